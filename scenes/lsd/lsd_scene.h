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

// A sheet and its mask, made once at start.
struct sprite_sheet {
  Bitmap* sheet;
  Bitmap* mask;
};
// An actor's pair of drawing surfaces; the sheet of its current act is bound into it.
struct sprite_slot {
  Dc* sheet_dc;
  Dc* mask_dc;
};

constexpr ColorRef key_red = plat::rgb(255, 0, 0);    // COLORREF 255
constexpr ColorRef key_green = plat::rgb(0, 255, 0);  // COLORREF 65280

extern sprite_sheet g_walk_sheet;      // 113
extern sprite_sheet g_swallow_sheet;   // 122
extern sprite_sheet g_trip_sheet;      // 121
extern sprite_sheet g_sign_sheet;      // 125
extern sprite_sheet g_cannon1_sheet;   // 119
extern sprite_sheet g_cannon2_sheet;   // 116
extern sprite_sheet g_duck3_sheet;     // 114
extern sprite_sheet g_duck2_sheet;     // 120
extern sprite_sheet g_duck1_sheet;     // 124
extern sprite_sheet g_elephant_sheet;  // 117
extern sprite_sheet g_giant1_sheet;    // 118
extern sprite_sheet g_giant2_sheet;    // 123
extern sprite_sheet g_mouth_sheet;     // 130

extern sprite_slot g_walker_slot, g_mouth_slot, g_cannon_slot, g_duck_slot, g_elephant_slot, g_giant_slot;

// Binds a sheet into a slot. A sheet that did not load leaves the slot on its
// placeholder, so nothing is drawn for it.
void bind_sheet(sprite_slot& slot, const sprite_sheet& sheet);
// Frame i (w x h, from (i * w, 0)) of the slot's sheet at (x, y) in the back buffer.
void draw_slot_frame(const sprite_slot& slot, int32_t x, int32_t y, int32_t w, int32_t h, int32_t i);

// ---- the walker and the sign ---------------------------------------------------------

extern int32_t g_act;  // 1 walk, 2 swallow, 3 trip, 4 sign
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
