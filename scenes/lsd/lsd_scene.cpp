// lsd_scene: its settings, state and start, the order of the layers in each frame,
// and the walker's four acts (walk, swallow, trip, sign).
#include "scenes/lsd/lsd_scene.h"

#include "png/png_decoder.h"

// icon 132, menu 126, the clock renders, page timer 1, "lsd.html", no black brush.
const StageSettings g_stage_settings = {132, 126, true, 1, "lsd.html", false};

// ---- state ---------------------------------------------------------------------------

sprite_sheet g_walk_sheet, g_swallow_sheet, g_trip_sheet, g_sign_sheet, g_cannon1_sheet, g_cannon2_sheet,
    g_duck3_sheet, g_duck2_sheet, g_duck1_sheet, g_elephant_sheet, g_giant1_sheet, g_giant2_sheet, g_mouth_sheet;
sprite_slot g_walker_slot, g_mouth_slot, g_cannon_slot, g_duck_slot, g_elephant_slot, g_giant_slot;

int32_t g_act = 0;
int32_t g_x = 0, g_y = 0;
int32_t g_walk_cycles = 0, g_walk_frame = 0, g_walk_begun = 0;
int32_t g_swallow_cycles = 0, g_swallow_frame = 0, g_swallow_begun = 0;
int32_t g_trip_cycles = 0, g_trip_frame = 0, g_trip_begun = 0;
int32_t g_sign_begun = 0, g_page_timer_armed = 0;

namespace {

// The walker's sprites: frame sizes and frame counts of sheets 113, 122 and 121.
constexpr int32_t walk_w = 121, swallow_w = 71, trip_w = 95, walker_h = 116;
constexpr int32_t walker_frames = 6;
constexpr int32_t walker_start_x = -121;
constexpr int32_t walk_step = 15;           // pixels a walking tick
constexpr int32_t swallow_shift = 25;       // centres the 71-pixel swallow on the 121-pixel walker
constexpr int32_t swallow_at_cycle = 4;     // walk cycles before the swallow
constexpr int32_t trip_at_cycle = 8;        // walk cycles before the trip
constexpr int32_t walk_delay = 120, trip_delay = 60;  // ms between frames
constexpr int32_t mouth_at_trip_cycle = 1, elephant_at_trip_cycle = 4;
constexpr int32_t mouth_half_w = 59, mouth_half_h = 50;

// The info sign: 262 x 199, slides left 15 a tick until it is at or left of centre.
constexpr int32_t sign_w = 262, sign_h = 199;
constexpr int32_t sign_step = -15;
constexpr int32_t page_timer_ms = 4000;

// The thirteen sheets, in the order they are loaded: the red-keyed ones first.
struct sheet_load {
  int id;
  ColorRef key;
  sprite_sheet* into;
};
const sheet_load sheets[] = {
    {113, key_red, &g_walk_sheet},       {122, key_red, &g_swallow_sheet},   {121, key_red, &g_trip_sheet},
    {125, key_red, &g_sign_sheet},       {119, key_red, &g_cannon1_sheet},   {116, key_red, &g_cannon2_sheet},
    {114, key_green, &g_duck3_sheet},    {120, key_green, &g_duck2_sheet},   {124, key_green, &g_duck1_sheet},
    {117, key_green, &g_elephant_sheet}, {118, key_green, &g_giant1_sheet},  {123, key_green, &g_giant2_sheet},
    {130, key_green, &g_mouth_sheet},
};

sprite_slot* const slots[] = {&g_walker_slot, &g_mouth_slot, &g_cannon_slot,
                              &g_duck_slot,   &g_elephant_slot, &g_giant_slot};

// Advances an act's six-frame animation: the next frame, or 0 after the last one,
// which completes a cycle.
void next_walker_frame(int32_t& begun, int32_t& frame, int32_t& cycles, const sprite_sheet& sheet) {
  int32_t previous;
  if (begun == 0) {
    bind_sheet(g_walker_slot, sheet);
    begun = 1;
    previous = -1;
  } else {
    previous = frame;
  }
  frame = previous + 1;
  if (frame > walker_frames - 1) {
    frame = 0;
    cycles += 1;
  }
}

}  // namespace

// ---- sprite slots ----------------------------------------------------------------------

void bind_sheet(sprite_slot& slot, const sprite_sheet& sheet) {
  plat::select(slot.sheet_dc, sheet.sheet ? sheet.sheet : slot.sheet_dc->default_bitmap);
  plat::select(slot.mask_dc, sheet.mask ? sheet.mask : slot.mask_dc->default_bitmap);
}

void draw_slot_frame(const sprite_slot& slot, int32_t x, int32_t y, int32_t w, int32_t h, int32_t i) {
  draw_masked_frame(g_back_dc, x, y, w, h, slot.mask_dc, slot.sheet_dc, i);
}

// ---- start ---------------------------------------------------------------------------

void scene_make_screen_copies(Dc* screen_dc) { g_wash_dc = make_screen_copy(screen_dc); }

void scene_init(Dc* screen_dc) {
  for (sprite_slot* slot : slots) {
    slot->sheet_dc = plat::create_compatible_dc(screen_dc);
    slot->mask_dc = plat::create_compatible_dc(screen_dc);
  }
  for (const sheet_load& s : sheets) {
    s.into->sheet = load_png_resource(s.id);
    s.into->mask = make_sprite_mask(s.into->sheet, s.key);
  }
  g_x = walker_start_x;
  g_y = g_cy - walker_h;
  g_frame_delay = walk_delay;
  g_act = 1;
}

// ---- each frame ------------------------------------------------------------------------

// The layers from the bottom up; each condition is read when its turn comes, so what
// an earlier layer starts runs in this same frame.
void draw_scene() {
  if (g_wash_on == 1) wash_tick();
  if (g_mouth_on > 0) mouth_tick();
  if (g_cannon_shot > 0) cannon_tick();
  if (g_duck > 0) duck_tick();
  if (g_elephant > 0) elephant_tick();
  if (g_giant > 0) giant_tick();
  switch (g_act) {
    case 1: walk_tick(); break;
    case 2: swallow_tick(); break;
    case 3: trip_tick(); break;
    case 4: sign_tick(); break;
    default: break;
  }
}

// ---- the walker's acts ------------------------------------------------------------------

void walk_tick() {
  if (g_walk_cycles == swallow_at_cycle) {
    g_walk_cycles = swallow_at_cycle + 1;
    g_walk_begun = 0;
    g_act = 2;
    swallow_tick();
    return;
  }
  if (g_walk_cycles == trip_at_cycle) {
    g_walk_cycles = trip_at_cycle + 1;
    g_walk_begun = 0;
    g_act = 3;
    trip_tick();
    return;
  }
  if (g_x > g_cx) {  // wholly past the right edge
    g_act = 4;
    sign_tick();
    return;
  }
  next_walker_frame(g_walk_begun, g_walk_frame, g_walk_cycles, g_walk_sheet);
  g_y = g_cy - walker_h;
  g_x += walk_step;
  draw_slot_frame(g_walker_slot, g_x, g_y, walk_w, walker_h, g_walk_frame);
}

void swallow_tick() {
  if (g_swallow_cycles == 1) {
    // Back to walking; walk_tick adds the step back, so he resumes where he stood.
    g_act = 1;
    g_x -= walk_step;
    walk_tick();
    return;
  }
  if (g_swallow_begun == 0) g_x += swallow_shift;
  next_walker_frame(g_swallow_begun, g_swallow_frame, g_swallow_cycles, g_swallow_sheet);
  g_y = g_cy - walker_h;
  draw_slot_frame(g_walker_slot, g_x, g_y, swallow_w, walker_h, g_swallow_frame);
}

void trip_tick() {
  g_wash_on = 1;
  g_frame_delay = trip_delay;
  if (g_elephant == -1 && g_duck == -1 && g_giant == -1) {
    // Everyone has played: the desktop shows its own colours again and he walks off.
    g_act = 1;
    stop_all_sound();
    g_wash_on = 0;
    g_frame_delay = walk_delay;
    walk_tick();
    return;
  }
  if (g_trip_cycles == mouth_at_trip_cycle) {
    g_mouth_on = 1;
    g_mouth_x = g_cx / 2 - mouth_half_w;
    g_mouth_y = g_cy / 2 - mouth_half_h;
  } else if (g_trip_cycles == elephant_at_trip_cycle) {
    g_elephant = 1;
  }
  next_walker_frame(g_trip_begun, g_trip_frame, g_trip_cycles, g_trip_sheet);
  g_y = g_cy - walker_h;
  draw_slot_frame(g_walker_slot, g_x, g_y, trip_w, walker_h, g_trip_frame);
}

void sign_tick() {
  int32_t step = sign_step;
  if (g_x <= g_cx / 2 - sign_w / 2) {
    step = 0;
    if (g_page_timer_armed == 0) {
      plat::set_timer(g_stage_wnd, g_stage_settings.page_timer_id, page_timer_ms);
      g_page_timer_armed = 1;
    }
  }
  if (g_sign_begun == 0) {
    bind_sheet(g_walker_slot, g_sign_sheet);
    g_sign_begun = 1;
    g_y = g_cy / 2 - sign_h / 2;
  }
  g_x += step;
  draw_slot_frame(g_walker_slot, g_x, g_y, sign_w, sign_h, 0);
}

// ---- host hooks ------------------------------------------------------------------------

bool sign_is_up() { return g_act == 4; }

// The info sign's rectangle, whatever stands at (g_x, g_y).
void set_hot_rect(plat::Rect* rect) { plat::set_rect(*rect, g_x, g_y, g_x + sign_w, g_y + sign_h); }

// No timers of the scene's own. The clock composes the frames, so the polling hooks
// are the host's.
void scene_timer(int) {}
