// alcohol_scene: the drinker's script (drinker.cpp) and the drunk vision that
// shows the desktop doubled and, while he is sick, upside down (drunk_vision.cpp).
// The state the two halves share, all plain 32-bit globals read and written under
// the host's scene lock.
#pragma once
#include <cstdint>

#include "host/host.h"

// ---- the drinker ------------------------------------------------------------------

// The acts.
constexpr int32_t kWalkIn = 1, kDrink = 3, kStagger = 4, kQueasy = 5, kSick = 9, kWalkOff = 10, kSign = 11;

extern int32_t g_act;
extern int32_t g_sheet_act;  // act whose sheet is bound into g_slot; 0: none yet
extern int32_t g_frame, g_frames;
extern int32_t g_w, g_h;
extern int32_t g_x, g_y, g_dx;
extern SpriteSlot g_slot;  // the sheet DC and the mask DC

// ---- the drunk vision -------------------------------------------------------------

constexpr int32_t kVisionEndMarker = 101;
constexpr int kVisionTimer = 1;
constexpr int kVisionSeqRoom = 9;

extern Dc* g_flipped_dc;
extern int32_t g_vision_seq[kVisionSeqRoom];
extern int32_t g_vision_pos, g_drawn_pos;
extern int32_t g_vision_period, g_vision_armed, g_vision_next;
extern int32_t g_vision_flip, g_vision_ready;

int build_vision();
void select_vision_program(int n);
void vision_step();
