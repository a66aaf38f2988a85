// The drinker: he walks in from the left, drinks twice with gargling sounds,
// staggers to the middle while the desktop starts to look doubled, stands queasy,
// is sick while the desktop is upside down, straightens up hiccupping and walks off
// to the right; then the info sign slides in to the middle of the screen and, five
// seconds after it stops, the page opens and the program ends.
//
// An act machine advanced once a tick by the frame clock. Acts change only at the
// end of an animation cycle, the tick on which the frame index wraps to 0.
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
SpriteSlot g_slot;

namespace {

constexpr ColorRef kKeyRed = plat::rgb(255, 0, 0);  // every sheet is keyed pure red

// Window timers (the page timer, id 2, belongs to the host).
constexpr int kPageTimer = 2, kPageDelay = 5000;
constexpr int kWaitTimer = 3, kWaitDelay = 4000;

SpriteSheet g_walk_sheet, g_walk_off_sheet, g_drink_sheet, g_sick_sheet, g_queasy_sheet, g_sign_sheet;

// The sheets, in load order.
const SheetLoad kSheets[] = {
    {104, kKeyRed, &g_walk_sheet}, {148, kKeyRed, &g_walk_off_sheet}, {140, kKeyRed, &g_drink_sheet},
    {138, kKeyRed, &g_sick_sheet}, {122, kKeyRed, &g_queasy_sheet},   {133, kKeyRed, &g_sign_sheet},
};

// The acts: the sheet each draws, its frame size and count, the frame delay and the
// speed it starts with.
struct Act {
  int32_t act;
  const SpriteSheet* sheet;
  int32_t w, h, frames, delay, dx;
};
const Act kActs[] = {
    {kWalkIn, &g_walk_sheet, 121, 116, 6, 100, 10},       // walking in
    {kDrink, &g_drink_sheet, 90, 116, 32, 120, 0},        // bottle, then glass
    {kStagger, &g_walk_sheet, 121, 116, 6, 160, 10},      // walking, and a lurch each cycle
    {kQueasy, &g_queasy_sheet, 101, 116, 6, 200, 0},      // standing bent
    {kSick, &g_sick_sheet, 101, 116, 39, 120, 0},         // on all fours, then hiccupping
    {kWalkOff, &g_walk_off_sheet, 91, 116, 6, 120, 10},   // walking off
    {kSign, &g_sign_sheet, 262, 199, 1, 120, -10},        // the info sign, from beyond the right edge
};

const Act& act_row(int32_t act) {
  for (const Act& a : kActs)
    if (a.act == act) return a;
  return kActs[0];
}

// Selects the act's sheet and mask, unless they are already selected for it.
void select_sheet(int32_t act) {
  if (g_sheet_act == act) return;
  bind_sheet(g_slot, *act_row(act).sheet);
  g_sheet_act = act;
}

// The act's values from its row: frame size and count, frame delay and speed.
void begin_act(int32_t act) {
  const Act& a = act_row(act);
  g_act = act;
  g_w = a.w;
  g_h = a.h;
  g_frames = a.frames;
  g_frame_delay = a.delay;
  g_dx = a.dx;
}

// Enters an act: its row's values and its sheet.
void enter(int32_t act) {
  begin_act(act);
  select_sheet(act);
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

// ---- the act steps, once a cycle (every tick in act 11) ---------------------------

void act_step() {
  switch (g_act) {
    case kWalkIn:
      select_sheet(kWalkIn);  // first on the sixth tick: nothing is drawn before
      if (g_x > 200) enter(kDrink);
      break;
    case kDrink:
      enter(kStagger);
      // The drunk vision starts, on the distorted backdrops made after the first frame.
      wait_screen_copies();
      g_vision_ready = 1;
      g_vision_period = 200;
      g_vision_next = 1;
      plat::set_timer(g_stage_wnd, kVisionTimer, 0);
      break;
    case kStagger:
      if (++g_cycles == 2) g_vision_next = 2;
      if (g_x > g_cx / 2) {
        g_cycles = 0;
        enter(kQueasy);
        plat::set_timer(g_stage_wnd, kWaitTimer, kWaitDelay);
      } else {
        g_x += 10;  // a lurch on top of the walk: 70 pixels a cycle
      }
      break;
    case kQueasy:
      if (++g_cycles == 2) g_vision_next = 3;
      if (g_wait_over == 1) {
        enter(kSick);
        // The desktop turns upside down.
        g_vision_flip = 1;
        rebuild_vision();
      }
      break;
    case kSick:
      // The desktop turns right way up.
      g_vision_flip = 0;
      rebuild_vision();
      enter(kWalkOff);
      g_x -= 25;  // the walking-off sheet is narrower
      break;
    case kWalkOff:
      if (g_x > g_cx) enter(kSign);  // from where the drinker left off, beyond the right edge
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

void scene_init(Dc* screen_dc) {
  g_slot = make_sprite_slot(screen_dc);
  for (const SheetLoad& s : kSheets) *s.into = load_sprite_sheet(s.id, s.key);
  // The distorted backdrops are built from the straight backdrop once the first frame
  // is shown (scene_make_screen_copies); the vision waits for them as it starts.
  g_vision_ready = 0;
  select_vision_program(1);
  begin_act(kWalkIn);  // its sheet is selected at the end of the first cycle
  g_x = -g_w;          // just left of the screen
  g_y = g_cy - g_h;
  g_vision_pos = 0;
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
  if (id == kVisionTimer) vision_step();
  if (id == kWaitTimer) g_wait_over = 1;
}

bool sign_is_up() { return g_act == kSign; }

void set_hot_rect(plat::Rect* rect) { plat::set_rect(*rect, g_x, g_y, g_x + g_w, g_y + g_h); }
