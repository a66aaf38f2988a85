// lsd_scene: a boy walks in, swallows something and trips while the desktop's
// colours shift; a mouth spits a duck, the Start button turns cannon and shoots two
// more, an elephant flies across, a man of Start buttons assembles and walks off;
// the boy walks off and the info sign slides in.
//
// One frame is one tick: draw_scene runs each actor whose activity variable says it
// runs, and every actor advances and draws in the same call. The state is plain
// globals, shared by the three scene files.
#pragma once
#include <cstdint>

#include "host/host.h"

// ---- sprite sheets and slots ------------------------------------------------------

constexpr ColorRef kKeyRed = plat::rgb(255, 0, 0);    // COLORREF 255
constexpr ColorRef kKeyGreen = plat::rgb(0, 255, 0);  // COLORREF 65280

extern SpriteSheet g_walk_sheet;      // 113
extern SpriteSheet g_swallow_sheet;   // 122
extern SpriteSheet g_trip_sheet;      // 121
extern SpriteSheet g_sign_sheet;      // 125
extern SpriteSheet g_cannon1_sheet;   // 119
extern SpriteSheet g_cannon2_sheet;   // 116
extern SpriteSheet g_duck3_sheet;     // 114
extern SpriteSheet g_duck2_sheet;     // 120
extern SpriteSheet g_duck1_sheet;     // 124
extern SpriteSheet g_elephant_sheet;  // 117
extern SpriteSheet g_giant1_sheet;    // 118
extern SpriteSheet g_giant2_sheet;    // 123
extern SpriteSheet g_mouth_sheet;     // 130

extern SpriteSlot g_walker_slot, g_mouth_slot, g_cannon_slot, g_duck_slot, g_elephant_slot, g_giant_slot;

// The frame before this tick's of an actor's animation: -1 on its first tick, when
// its sheet is bound into its slot and `begun` set.
int32_t previous_frame(int32_t& begun, int32_t frame, SpriteSlot& slot, const SpriteSheet& sheet);

// ---- the walker and the sign ---------------------------------------------------------

// The walker's acts.
constexpr int32_t kWalk = 1, kSwallow = 2, kTrip = 3, kSign = 4;
extern int32_t g_act;
extern int32_t g_x, g_y;
extern int32_t g_walk_cycles, g_walk_frame, g_walk_begun;
extern int32_t g_swallow_cycles, g_swallow_frame, g_swallow_begun;
extern int32_t g_trip_cycles, g_trip_frame, g_trip_begun;
extern int32_t g_sign_begun, g_page_timer_armed;

void walk_tick();
void swallow_tick();
void trip_tick();
void sign_tick();

// ---- mouth, cannon and ducks ----------------------------------------------------------

extern int32_t g_mouth_on, g_mouth_x, g_mouth_y, g_mouth_frame, g_mouth_begun, g_mouth_runs;
extern int32_t g_cannon_shot, g_cannon_frame, g_cannon_begun;
extern plat::Rect g_work_area;
extern int32_t g_duck, g_duck_begun, g_duck_t, g_duck_frame, g_duck_voice, g_duck_calls;
extern int32_t g_duck_x0, g_duck_lift, g_duck_vy, g_duck_vx;
extern int32_t g_giant_countdown, g_dice_calls;

void mouth_tick();
void cannon_tick();
void duck_tick();
int32_t roll_dice(int32_t n);

// The seedable 15-bit generator behind roll_dice.
void seed_random(uint32_t seed);
int32_t draw_random();

// ---- wash, elephant and giant -----------------------------------------------------------

extern int32_t g_wash_on, g_wash_r, g_wash_g, g_wash_b;
extern Dc* g_wash_dc;
extern int32_t g_elephant, g_elephant_x, g_elephant_frame, g_elephant_begun;
extern int32_t g_giant, g_giant_stage, g_giant_x, g_giant_y, g_giant_w, g_giant_h, g_giant_dx, g_giant_frame;

void wash_tick();
void elephant_tick();
void giant_tick();
