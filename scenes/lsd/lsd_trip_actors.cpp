// The duck chain of the trip: the mouth spits duck 3; when it lands the Start button
// becomes a cannon and fires duck 1; when that lands it fires duck 2, whose flight
// starts the giant; when duck 2 lands the chain is over. Flying ducks call every
// sixth drawn tick, and while the elephant crosses a call may be its trumpet.
#include "scenes/lsd/lsd_scene.h"

int32_t g_mouth_on = 0, g_mouth_x = 0, g_mouth_y = 0, g_mouth_frame = 0, g_mouth_begun = 0, g_mouth_runs = 0;
int32_t g_cannon_shot = 0, g_cannon_frame = 0, g_cannon_begun = 0;
plat::Rect g_work_area;
int32_t g_duck = 0, g_duck_begun = 0, g_duck_t = 0, g_duck_frame = 0, g_duck_voice = 0, g_duck_calls = 0;
int32_t g_duck_x0 = 0, g_duck_lift = 0, g_duck_vy = 0, g_duck_vx = 0;
int32_t g_giant_countdown = 0, g_dice_calls = 0;

namespace {

// ---- the mouth: sheet 130, 15 frames of 119 x 100 --------------------------------------
constexpr int32_t kMouthW = 119, kMouthH = 100;
constexpr int32_t kMouthSpitFrame = 6;   // wide open: duck 3 comes out
constexpr int32_t kMouthShutFrame = 15;  // past the last frame: draws nothing, closes

// ---- the cannon ------------------------------------------------------------------------
constexpr int32_t kCannonW = 84;
constexpr int32_t kCannonFireFrame = 4;  // the tick after this frame fires and bangs
constexpr int32_t kCannonBangFrame = 5;
constexpr int32_t kCannonDoneFrame = 6;  // the shot is over on the tick after this one

struct CannonShot {
  const SpriteSheet* sheet;
  int32_t h;  // frame height; the frame stands on the bottom edge
  int32_t x;
};
const CannonShot kCannonShots[] = {
    {&g_cannon1_sheet, 58, -10},  // shot 1 fires duck 1
    {&g_cannon2_sheet, 68, -5},   // shot 2 fires duck 2
};

// The grey that covers the taskbar's own Start button while the cannon stands there.
constexpr ColorRef kCoverGrey = 0xC0C0C0;
constexpr int32_t kCoverW = 58;
constexpr int32_t kCoverBelowWorkArea = 2;  // the taskbar's top two rows stay visible

// ---- the ducks: all three sheets 2 frames of 59 x 61 ------------------------------------
constexpr int32_t kDuckW = 59, kDuckH = 61;
constexpr int32_t kDuckCallEvery = 6;  // drawn ticks between calls
constexpr int32_t kGiantAfterTicks = 6;  // of duck 2's flight

// Launches of ducks 1 and 2 by the cannon (duck 3's depend on the mouth).
struct DuckLaunch {
  int32_t x0, lift, vy, vx;
};
constexpr DuckLaunch kCannonDucks[] = {
    {25, 60, 50, 25},  // duck 1: a high arc across the screen
    {0, 70, 60, 10},   // duck 2: almost straight up
};
constexpr int32_t kMouthDuckDx = 70, kMouthDuckVy = 5, kMouthDuckVx = 20;

// ---- the dice ----------------------------------------------------------------------------
constexpr int32_t kDiceCallsWrap = 10000;
constexpr int32_t kElephantRoll = 2;  // roll_dice(3) giving this trumpets instead

uint32_t g_random_state = 0;

void launch_duck(int32_t duck, const DuckLaunch& p) {
  g_duck_x0 = p.x0;
  g_duck_lift = p.lift;
  g_duck_vy = p.vy;
  g_duck_vx = p.vx;
  g_duck = duck;
}

}  // namespace

// ---- the mouth ---------------------------------------------------------------------------

void mouth_tick() {
  g_mouth_frame = previous_frame(g_mouth_begun, g_mouth_frame, g_mouth_slot, g_mouth_sheet) + 1;
  if (g_mouth_frame == kMouthSpitFrame) {
    // Duck 3 drops from the mouth's top edge; it flies its first tick in this frame.
    launch_duck(3, {g_mouth_x + kMouthDuckDx, g_cy - g_mouth_y, kMouthDuckVy, kMouthDuckVx});
  }
  if (g_mouth_frame == kMouthShutFrame) {
    g_mouth_on = 0;
    g_mouth_begun = 0;
    g_mouth_runs += 1;
  }
  draw_slot_frame(g_mouth_slot, g_mouth_x, g_mouth_y, kMouthW, kMouthH, g_mouth_frame);
}

// ---- the cannon --------------------------------------------------------------------------

// Eight ticks a shot: frames 0 to 4; then the duck's launch, frame 5 and the bang;
// then frame 6, past the sheet, so only the cover shows; then the end.
void cannon_tick() {
  if (g_cannon_frame == kCannonFireFrame) {
    launch_duck(g_cannon_shot, kCannonDucks[g_cannon_shot - 1]);
  } else if (g_cannon_frame == kCannonDoneFrame) {
    g_cannon_shot = 0;
    g_cannon_begun = 0;
    g_cannon_frame = 0;
    return;
  }
  const CannonShot& shot = kCannonShots[g_cannon_shot - 1];
  if (g_cannon_begun == 0) {
    bind_sheet(g_cannon_slot, *shot.sheet);
    g_cannon_begun = 1;
    g_cannon_frame = -1;
    g_work_area = plat::work_area();
  }
  g_cannon_frame += 1;

  // Taskbar grey over the left end of a taskbar at the bottom, where its Start button is.
  plat::Brush* brush = plat::create_solid_brush(kCoverGrey);
  plat::Pen* pen = plat::create_pen(kCoverGrey, 1);
  plat::Brush* old_brush = plat::select(g_back_dc, brush);
  plat::Pen* old_pen = plat::select(g_back_dc, pen);
  if (g_work_area.bottom != g_cy) plat::rectangle(g_back_dc, 0, g_work_area.bottom + kCoverBelowWorkArea, kCoverW, g_cy);
  plat::select(g_back_dc, old_brush);
  plat::select(g_back_dc, old_pen);
  plat::delete_object(brush);
  plat::delete_object(pen);

  draw_slot_frame(g_cannon_slot, shot.x, g_cy - shot.h, kCannonW, shot.h, g_cannon_frame);
  if (g_cannon_frame == kCannonBangFrame) {
    stop_all_sound();
    play_sound_once("Cannon");
  }
}

// ---- the ducks ---------------------------------------------------------------------------

void duck_tick() {
  int32_t previous, t;
  if (g_duck_begun == 0) {
    g_duck_calls = 0;
    if (g_duck == 1) {
      bind_sheet(g_duck_slot, g_duck1_sheet);
      g_duck_voice = 1;
    } else if (g_duck == 2) {
      bind_sheet(g_duck_slot, g_duck2_sheet);
      g_duck_voice = 2;
      g_giant_countdown = 1;
    } else {
      bind_sheet(g_duck_slot, g_duck3_sheet);
      g_duck_voice = 2;
    }
    g_duck_begun = 1;
    previous = -1;
    t = 0;
  } else {
    previous = g_duck_frame;
    t = g_duck_t;
  }

  if (g_giant_countdown > 0) {
    g_giant_countdown += 1;
    if (g_giant_countdown > kGiantAfterTicks) {
      g_giant = 1;
      g_giant_countdown = -1;
    }
  }

  t += 1;
  g_duck_t = t;
  const int32_t x = g_duck_x0 + g_duck_vx * t;
  const int32_t y = int32_t(1.5 * t * t - double(g_duck_vy * t) + double(g_cy - g_duck_lift));

  if (x < g_cx && y < g_cy) {
    g_duck_frame = previous + 1;
    if (g_duck_frame == 2) g_duck_frame = 0;
    draw_slot_frame(g_duck_slot, x, y, kDuckW, kDuckH, g_duck_frame);
    g_duck_calls += 1;
    if (g_duck_calls == kDuckCallEvery) {
      if (g_elephant == 1 && roll_dice(3) == kElephantRoll) {
        play_sound_once("Elephant");
      } else {
        play_sound_once(g_duck_voice == 1 ? "Quack1" : "Quack2");
      }
      g_duck_calls = 0;
    }
    return;
  }

  // Landed, past the right edge or the bottom: nothing is drawn.
  g_duck_begun = 0;
  if (g_mouth_runs == 1 || g_duck == 3) {
    // Duck 3 is down: the cannon's first shot. (On a screen so low that duck 3 lands
    // before the mouth has closed, it still starts the cannon.)
    g_duck = 0;
    g_mouth_runs = -1;
    g_cannon_shot = 1;
  } else {
    const int32_t next = g_duck + 1;
    if (next == 3) {  // duck 2 is down: the chain is over
      g_cannon_shot = 0;
      g_duck = -1;
    } else {          // duck 1 is down: the second shot
      g_cannon_shot = next;
      g_duck = 0;
    }
  }
}

// ---- the dice ----------------------------------------------------------------------------

void seed_random(uint32_t seed) { g_random_state = seed; }

int32_t draw_random() {
  g_random_state = g_random_state * 214013u + 2531011u;
  return int32_t((g_random_state >> 16) & 32767u);
}

// 1 to n for a fresh number, seeded anew each call from the calendar second divided
// by the number of calls, so two calls within one second differ.
int32_t roll_dice(int32_t n) {
  if (g_dice_calls > kDiceCallsWrap) {
    g_dice_calls = 1;
  } else {
    g_dice_calls += 1;
  }
  seed_random(plat::calendar_time() / uint32_t(g_dice_calls));
  draw_random();  // the first draw after seeding is thrown away
  const int32_t r = draw_random();
  return (r - 1) / (32767 / n) + 1;
}
