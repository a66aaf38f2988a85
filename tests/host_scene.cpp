// A small scene that exercises the stage host in either arrangement (built twice,
// with HOST_SCENE_POLLING for the clock-ticks arrangement). A 40 x 30 sprite walks
// right 10 pixels a tick for ten ticks, then the sign act begins: the sprite stands
// still, the sign is up, and the page timer is armed once for 1000 ms. The third tick
// plays "Beep"; the fifth sets a 50 ms delay for one pause. In the polling build a
// backdrop phase steps every 30 ms from the second tick, four times.
#include "host/host.h"

#ifdef HOST_SCENE_POLLING
const StageSettings g_stage_settings = {901, 902, false, 2, "test.html", true};
#else
const StageSettings g_stage_settings = {901, 902, true, 1, "test.html", false};
#endif

namespace {
constexpr int kW = 40, kH = 30;
constexpr int kPhaseTimer = 5;
int32_t g_x = 0, g_y = 0, g_act = 1, g_ticks = 0, g_timer_armed = 0;
int32_t g_phase = 0, g_drawn_phase = 0;
[[maybe_unused]] int32_t g_phase_started = 0;
Dc* g_sheet_dc = nullptr;
Dc* g_mask_dc = nullptr;

void tick() {
  ++g_ticks;
  g_frame_delay = 100;
  if (g_ticks == 3) {
    stop_all_sound();
    play_sound_once("beep");
  }
  if (g_ticks == 5) g_frame_delay = 50;
#ifdef HOST_SCENE_POLLING
  if (g_ticks == 2 && !g_phase_started) {
    g_phase_started = 1;
    plat::set_timer(g_stage_wnd, kPhaseTimer, 30);
  }
#endif
  if (g_act == 1 && g_ticks > 10) g_act = 2;
  if (g_act == 1) g_x += 10;
  if (g_act == 2 && !g_timer_armed) {
    g_timer_armed = 1;
    plat::set_timer(g_stage_wnd, g_stage_settings.page_timer_id, 1000);
  }
}
}  // namespace

void scene_make_screen_copies(Dc*) {}

void scene_init(Dc* screen_dc) {
  g_sheet_dc = plat::create_compatible_dc(screen_dc);
  g_mask_dc = plat::create_compatible_dc(screen_dc);
  // The sprite: a blue box on the red key, with a key-coloured hole in the middle.
  Dc* tmp = plat::create_compatible_dc(screen_dc);
  Bitmap* sheet = plat::create_compatible_bitmap(screen_dc, kW, kH);
  plat::select(tmp, sheet);
  plat::Brush* key = plat::create_solid_brush(plat::rgb(255, 0, 0));
  plat::Brush* blue = plat::create_solid_brush(plat::rgb(0, 0, 200));
  plat::select(tmp, key);
  plat::rectangle(tmp, 0, 0, kW, kH);
  plat::select(tmp, blue);
  plat::rectangle(tmp, 5, 5, kW - 5, kH - 5);
  plat::select(tmp, key);
  plat::rectangle(tmp, 15, 12, 25, 18);
  plat::select(tmp, plat::stock_white_brush());
  plat::select(tmp, plat::create_mono_bitmap(1, 1));
  plat::delete_dc(tmp);
  Bitmap* mask = make_sprite_mask(sheet, plat::rgb(255, 0, 0));
  plat::select(g_sheet_dc, sheet);
  plat::select(g_mask_dc, mask);
  g_x = -kW;
  g_y = g_cy - kH;
  g_frame_delay = 100;
}

void draw_scene() {
#ifndef HOST_SCENE_POLLING
  tick();  // in this arrangement the layers advance as they draw
#else
  plat::blit(g_back_dc, g_phase, 0, g_cx, g_cy, g_backdrop_dc, 0, 0, plat::Rop::srccopy);
#endif
  draw_masked_frame(g_back_dc, g_x, g_y, kW, kH, g_mask_dc, g_sheet_dc, 0);
}

void scene_tick() { tick(); }

void scene_timer(int id) {
  if (id != kPhaseTimer) return;
  if (++g_phase >= 4) plat::kill_timer(g_stage_wnd, kPhaseTimer);
}

bool sign_is_up() { return g_act == 2; }
void set_hot_rect(plat::Rect* r) { plat::set_rect(*r, g_x, g_y, g_x + kW, g_y + kH); }
bool scene_backdrop_moved() { return g_phase != g_drawn_phase; }
bool scene_render_allowed() { return true; }
void scene_frame_drawn() { g_drawn_phase = g_phase; }
