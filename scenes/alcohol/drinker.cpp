// The drinker: he walks in from the left, drinks twice with gargling sounds,
// staggers to the middle while the desktop starts to look doubled, stands queasy,
// is sick while the desktop is upside down, straightens up hiccupping and walks off
// to the right; then the info sign slides in to the middle of the screen and, five
// seconds after it stops, the page opens and the program ends.
//
// An act machine advanced once a tick by the frame clock. Acts change only at the
// end of an animation cycle, the tick on which the frame index wraps to 0.
#include "png/png_decoder.h"
#include "scenes/alcohol/alcohol.h"

const StageSettings g_stage_settings = {
    .icon_id = 137,
    .menu_id = 106,
    .clock_renders = false,  // the clock ticks, the main thread's polling loop renders
    .page_timer_id = 2,
    .page_name = "alcohol.html",
    .black_brush = true,
};

int32_t g_act = 0;
int32_t g_sheet_act = 0;
int32_t g_frame = 0, g_frames = 0;
int32_t g_w = 0, g_h = 0;
int32_t g_x = 0, g_y = 0, g_dx = 0;
int32_t g_cycles = 0;        // cycles completed, in acts 4 and 5
int32_t g_queasy_ticks = 0;  // ticks spent in act 5
int32_t g_wait_over = 0;     // set by the wait timer
Dc* g_sheet_dc = nullptr;
Dc* g_mask_dc = nullptr;

namespace {

constexpr ColorRef kKey = plat::rgb(255, 0, 0);  // every sheet is keyed pure red

// The acts.
constexpr int32_t kWalkIn = 1, kDrink = 3, kStagger = 4, kQueasy = 5, kSick = 9, kWalkOff = 10, kSign = 11;

// Window timers (the page timer, id 2, belongs to the host).
constexpr int kPageTimer = 2, kPageDelay = 5000;
constexpr int kWaitTimer = 3, kWaitDelay = 4000;

// The sheets, in load order, and the acts that draw them.
struct Sheet {
  int id;
  Bitmap* bitmap;
  Bitmap* mask;
};
Sheet g_sheets[] = {{104, nullptr, nullptr}, {148, nullptr, nullptr}, {140, nullptr, nullptr},
                    {138, nullptr, nullptr}, {122, nullptr, nullptr}, {133, nullptr, nullptr}};

int sheet_id_of_act(int32_t act) {
  switch (act) {
    case kWalkIn:
    case kStagger: return 104;  // walking
    case kDrink: return 140;    // bottle, then glass
    case kQueasy: return 122;   // standing bent
    case kSick: return 138;     // on all fours, then hiccupping
    case kWalkOff: return 148;  // walking off
    case kSign: return 133;     // the info sign
    default: return 0;
  }
}

Sheet* sheet_of_act(int32_t act) {
  for (Sheet& s : g_sheets)
    if (s.id == sheet_id_of_act(act)) return &s;
  return nullptr;
}

// Selects the act's sheet and mask, unless they are already selected for it.
void select_sheet(int32_t act) {
  if (g_sheet_act == act) return;
  Sheet* s = sheet_of_act(act);
  plat::select(g_sheet_dc, s->bitmap);
  plat::select(g_mask_dc, s->mask);
  g_sheet_act = act;
}

// The vision's distorted backdrops are rebuilt from the source g_vision_flip names.
// This runs inside a tick, under the scene lock, so no render reads them meanwhile.
void rebuild_vision() {
  g_vision_ready = 0;
  g_vision_ready = build_vision();
}

void play(const char* name) {
  stop_all_sound();
  play_sound_once(name);
}

// ---- entering the acts ------------------------------------------------------------

void enter_drink() {
  g_act = kDrink;
  g_frame_delay = 120;
  g_dx = 0;
  g_w = 90;
  g_h = 116;
  g_frames = 32;
  select_sheet(kDrink);
}

void enter_stagger() {
  g_act = kStagger;
  g_frame_delay = 160;
  g_dx = 10;
  g_w = 121;
  g_h = 116;
  g_frames = 6;
  select_sheet(kStagger);
  // The drunk vision starts.
  g_vision_period = 200;
  g_vision_next = 1;
  plat::set_timer(g_stage_wnd, vision_timer_id, 0);
}

void enter_queasy() {
  g_act = kQueasy;
  g_cycles = 0;
  g_frame_delay = 200;
  g_dx = 0;
  g_w = 101;
  g_h = 116;
  g_frames = 6;
  select_sheet(kQueasy);
  plat::set_timer(g_stage_wnd, kWaitTimer, kWaitDelay);
}

void enter_sick() {
  g_act = kSick;
  g_frame_delay = 120;
  g_w = 101;
  g_h = 116;
  g_frames = 39;
  select_sheet(kSick);
  // The desktop turns upside down.
  g_vision_flip = 1;
  rebuild_vision();
}

void enter_walk_off() {
  g_act = kWalkOff;
  g_frames = 6;
  g_dx = 10;
  g_frame_delay = 120;
  g_w = 91;
  g_h = 116;
  select_sheet(kWalkOff);
  g_x -= 25;  // the walking-off sheet is narrower
}

void enter_sign() {
  g_act = kSign;
  g_dx = -10;  // from where the drinker left off, beyond the right edge
  g_frames = 1;
  g_w = 262;
  g_h = 199;
  select_sheet(kSign);
}

// ---- the act steps, once a cycle (every tick in act 11) ---------------------------

void act_step() {
  switch (g_act) {
    case kWalkIn:
      select_sheet(kWalkIn);  // first on the sixth tick: nothing is drawn before
      if (g_x > 200) enter_drink();
      break;
    case kDrink:
      enter_stagger();
      break;
    case kStagger:
      if (++g_cycles == 2) g_vision_next = 2;
      if (g_x > g_cx / 2) {
        enter_queasy();
      } else {
        g_x += 10;  // a lurch on top of the walk: 70 pixels a cycle
      }
      break;
    case kQueasy:
      if (++g_cycles == 2) g_vision_next = 3;
      if (g_wait_over == 1) enter_sick();
      break;
    case kSick:
      // The desktop turns right way up.
      g_vision_flip = 0;
      rebuild_vision();
      enter_walk_off();
      break;
    case kWalkOff:
      if (g_x > g_cx) enter_sign();
      break;
    case kSign:
      if (g_x <= g_cx / 2 - g_w / 2 && g_dx != 0) {
        plat::set_timer(g_stage_wnd, kPageTimer, kPageDelay);
        g_dx = 0;
      }
      break;
  }
}

// ---- sounds tied to frames --------------------------------------------------------

struct FrameSound {
  int32_t act, frame;
  const char* name;
};
constexpr FrameSound kFrameSounds[] = {
    {kDrink, 3, "Gargle"}, {kDrink, 19, "Gargle"},
    {kSick, 2, "Liquid"},  {kSick, 10, "Burp2"}, {kSick, 19, "Liquid"},
    {kSick, 26, "Burp1"},  {kSick, 35, "Hicup"}, {kSick, 37, "Hicup"},
};
constexpr int32_t kOoohTick = 10;  // of act 5, counting the tick that enters it

void sounds() {
  if (g_act == kQueasy && ++g_queasy_ticks == kOoohTick) play("Oooh");
  for (const FrameSound& s : kFrameSounds)
    if (s.act == g_act && s.frame == g_frame) play(s.name);
}

}  // namespace

// ---- hooks ----------------------------------------------------------------------------

void load_scene_sheets() {
  for (Sheet& s : g_sheets) {
    s.bitmap = load_png_resource(s.id);
    s.mask = make_sprite_mask(s.bitmap, kKey);
  }
}

bool sheet_loaded() {
  Sheet* s = sheet_of_act(g_sheet_act);
  return s && s->bitmap && s->mask;
}

void scene_init(Dc* screen_dc) {
  g_sheet_dc = plat::create_compatible_dc(screen_dc);
  g_mask_dc = plat::create_compatible_dc(screen_dc);
  load_scene_sheets();
  g_vision_ready = 0;
  g_vision_ready = build_vision();  // from the straight backdrop
  select_vision_program(1);
  g_frame_delay = 100;
  g_w = 121;
  g_h = 116;
  g_act = kWalkIn;
  g_x = -121;  // just left of the screen
  g_y = g_cy - 116;
  g_vision_pos = 0;
  g_frames = 6;
  g_dx = 10;
}

void scene_tick() {
  // 1. Advance the frame; the act step runs at the end of each cycle.
  if (g_frame + 1 >= g_frames) {
    g_frame = 0;
    act_step();  // 2.
  } else {
    g_frame += 1;
  }
  // 3. Move.
  g_x += g_dx;
  // 4. Place: the sign in the middle, everything else on the bottom edge.
  if (g_act == kSign) {
    g_y = g_cy / 2 - g_h / 2;
    return;
  }
  g_y = g_cy - g_h;
  // 5. Sounds.
  sounds();
}

void scene_timer(int id) {
  if (id == vision_timer_id) vision_step();
  if (id == kWaitTimer) g_wait_over = 1;
}

bool sign_is_up() { return g_act == kSign; }

void set_hot_rect(plat::Rect* rect) { plat::set_rect(*rect, g_x, g_y, g_x + g_w, g_y + g_h); }
