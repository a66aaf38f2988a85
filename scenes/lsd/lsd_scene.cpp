// lsd_scene: its settings, state and start, the order of the layers in each frame,
// and the walker's four acts (walk, swallow, trip, sign).
#include "scenes/lsd/lsd_scene.h"

const StageSettings g_stage_settings = {
    .icon_id = 132,
    .menu_id = 126,
    .clock_renders = true,  // the clock composes every frame; the main thread only pumps messages
    .page_timer_id = 1,
    .page_name = "lsd.html",
    .black_brush = false,
};

// ---- state ---------------------------------------------------------------------------

SpriteSheet g_walk_sheet, g_swallow_sheet, g_trip_sheet, g_sign_sheet, g_cannon1_sheet, g_cannon2_sheet,
    g_duck3_sheet, g_duck2_sheet, g_duck1_sheet, g_elephant_sheet, g_giant1_sheet, g_giant2_sheet, g_mouth_sheet;
SpriteSlot g_walker_slot, g_mouth_slot, g_cannon_slot, g_duck_slot, g_elephant_slot, g_giant_slot;

int32_t g_act = 0;
int32_t g_x = 0, g_y = 0;
int32_t g_walk_cycles = 0, g_walk_frame = 0, g_walk_begun = 0;
int32_t g_swallow_cycles = 0, g_swallow_frame = 0, g_swallow_begun = 0;
int32_t g_trip_cycles = 0, g_trip_frame = 0, g_trip_begun = 0;
int32_t g_sign_begun = 0, g_page_timer_armed = 0;

namespace {

// The walker's sprites: frame sizes and frame counts of sheets 113, 122 and 121.
constexpr int32_t kWalkW = 121, kSwallowW = 71, kTripW = 95, kWalkerH = 116;
constexpr int32_t kWalkerFrames = 6;
constexpr int32_t kWalkerStartX = -121;
constexpr int32_t kWalkStep = 15;           // pixels a walking tick
constexpr int32_t kSwallowShift = 25;       // centres the 71-pixel swallow on the 121-pixel walker
constexpr int32_t kSwallowAtCycle = 4;     // walk cycles before the swallow
constexpr int32_t kTripAtCycle = 8;        // walk cycles before the trip
constexpr int32_t kWalkDelay = 120, kTripDelay = 60;  // ms between frames
constexpr int32_t kMouthAtTripCycle = 1, kElephantAtTripCycle = 4;
constexpr int32_t kMouthHalfW = 59, kMouthHalfH = 50;

// The info sign: 262 x 199, slides left 15 a tick until it is at or left of centre.
constexpr int32_t kSignW = 262, kSignH = 199;
constexpr int32_t kSignStep = -15;
constexpr int32_t kPageTimerMs = 4000;

// The thirteen sheets, in the order they are loaded: the red-keyed ones first.
const SheetLoad kSheets[] = {
    {113, kKeyRed, &g_walk_sheet},       {122, kKeyRed, &g_swallow_sheet},   {121, kKeyRed, &g_trip_sheet},
    {125, kKeyRed, &g_sign_sheet},       {119, kKeyRed, &g_cannon1_sheet},   {116, kKeyRed, &g_cannon2_sheet},
    {114, kKeyGreen, &g_duck3_sheet},    {120, kKeyGreen, &g_duck2_sheet},   {124, kKeyGreen, &g_duck1_sheet},
    {117, kKeyGreen, &g_elephant_sheet}, {118, kKeyGreen, &g_giant1_sheet},  {123, kKeyGreen, &g_giant2_sheet},
    {130, kKeyGreen, &g_mouth_sheet},
};

SpriteSlot* const kSlots[] = {&g_walker_slot, &g_mouth_slot, &g_cannon_slot,
                              &g_duck_slot,   &g_elephant_slot, &g_giant_slot};

// Advances an act's six-frame animation: the next frame, or 0 after the last one,
// which completes a cycle.
void next_walker_frame(int32_t& begun, int32_t& frame, int32_t& cycles, const SpriteSheet& sheet) {
  frame = previous_frame(begun, frame, g_walker_slot, sheet) + 1;
  if (frame > kWalkerFrames - 1) {
    frame = 0;
    cycles += 1;
  }
}

// The walker's acts and what each does on a tick.
struct WalkerAct {
  int32_t act;
  void (*tick)();
};
const WalkerAct kActs[] = {{kWalk, walk_tick}, {kSwallow, swallow_tick}, {kTrip, trip_tick}, {kSign, sign_tick}};

}  // namespace

// ---- sprite slots ----------------------------------------------------------------------

int32_t previous_frame(int32_t& begun, int32_t frame, SpriteSlot& slot, const SpriteSheet& sheet) {
  if (begun != 0) return frame;
  bind_sheet(slot, sheet);
  begun = 1;
  return -1;
}

// ---- start ---------------------------------------------------------------------------

// The wash surface, which the trip first uses.
void scene_make_screen_copies(Dc* screen_dc) { g_wash_dc = make_screen_copy(screen_dc); }

void scene_init(Dc* screen_dc) {
  for (SpriteSlot* slot : kSlots) *slot = make_sprite_slot(screen_dc);
  for (const SheetLoad& s : kSheets) *s.into = load_sprite_sheet(s.id, s.key);
  g_x = kWalkerStartX;
  g_y = g_cy - kWalkerH;
  g_frame_delay = kWalkDelay;
  g_act = kWalk;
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
  for (const WalkerAct& a : kActs)
    if (a.act == g_act) {
      a.tick();
      break;
    }
}

// ---- the walker's acts ------------------------------------------------------------------

void walk_tick() {
  if (g_walk_cycles == kSwallowAtCycle) {
    g_walk_cycles = kSwallowAtCycle + 1;
    g_walk_begun = 0;
    g_act = kSwallow;
    swallow_tick();
    return;
  }
  if (g_walk_cycles == kTripAtCycle) {
    g_walk_cycles = kTripAtCycle + 1;
    g_walk_begun = 0;
    g_act = kTrip;
    trip_tick();
    return;
  }
  if (g_x > g_cx) {  // wholly past the right edge
    g_act = kSign;
    sign_tick();
    return;
  }
  next_walker_frame(g_walk_begun, g_walk_frame, g_walk_cycles, g_walk_sheet);
  g_y = g_cy - kWalkerH;
  g_x += kWalkStep;
  draw_slot_frame(g_walker_slot, g_x, g_y, kWalkW, kWalkerH, g_walk_frame);
}

void swallow_tick() {
  if (g_swallow_cycles == 1) {
    // Back to walking; walk_tick adds the step back, so he resumes where he stood.
    g_act = kWalk;
    g_x -= kWalkStep;
    walk_tick();
    return;
  }
  if (g_swallow_begun == 0) g_x += kSwallowShift;
  next_walker_frame(g_swallow_begun, g_swallow_frame, g_swallow_cycles, g_swallow_sheet);
  g_y = g_cy - kWalkerH;
  draw_slot_frame(g_walker_slot, g_x, g_y, kSwallowW, kWalkerH, g_swallow_frame);
}

void trip_tick() {
  g_wash_on = 1;
  g_frame_delay = kTripDelay;
  if (g_elephant == -1 && g_duck == -1 && g_giant == -1) {
    // Everyone has played: the desktop shows its own colours again and he walks off.
    g_act = kWalk;
    stop_all_sound();
    g_wash_on = 0;
    g_frame_delay = kWalkDelay;
    walk_tick();
    return;
  }
  if (g_trip_cycles == kMouthAtTripCycle) {
    g_mouth_on = 1;
    g_mouth_x = g_cx / 2 - kMouthHalfW;
    g_mouth_y = g_cy / 2 - kMouthHalfH;
  } else if (g_trip_cycles == kElephantAtTripCycle) {
    g_elephant = 1;
  }
  next_walker_frame(g_trip_begun, g_trip_frame, g_trip_cycles, g_trip_sheet);
  g_y = g_cy - kWalkerH;
  draw_slot_frame(g_walker_slot, g_x, g_y, kTripW, kWalkerH, g_trip_frame);
}

void sign_tick() {
  int32_t step = kSignStep;
  if (g_x <= g_cx / 2 - kSignW / 2) {
    step = 0;
    if (g_page_timer_armed == 0) {
      plat::set_timer(g_stage_wnd, g_stage_settings.page_timer_id, kPageTimerMs);
      g_page_timer_armed = 1;
    }
  }
  if (g_sign_begun == 0) {
    bind_sheet(g_walker_slot, g_sign_sheet);
    g_sign_begun = 1;
    g_y = g_cy / 2 - kSignH / 2;
  }
  g_x += step;
  draw_slot_frame(g_walker_slot, g_x, g_y, kSignW, kSignH, 0);
}

// ---- host hooks ------------------------------------------------------------------------

bool sign_is_up() { return g_act == kSign; }

// The info sign's rectangle, whatever stands at (g_x, g_y).
void set_hot_rect(plat::Rect* rect) { plat::set_rect(*rect, g_x, g_y, g_x + kSignW, g_y + kSignH); }

// No timers of the scene's own. The clock composes the frames, so the polling hooks
// are the host's.
void scene_timer(int) {}
