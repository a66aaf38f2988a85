// alcohol_scene: the drinker's script (drinker.cpp) and the drunk vision that
// shows the desktop doubled and, while he is sick, upside down (drunk_vision.cpp).
// The state the two halves share, all plain 32-bit globals read and written under
// the host's scene lock.
#pragma once
#include <cstdint>

#include "host/host.h"

// ---- the drinker ------------------------------------------------------------------

extern int32_t g_act;        // 1, 3, 4, 5, 9, 10 or 11
extern int32_t g_sheet_act;  // act whose sheet is selected in g_sheet_dc; 0: none yet
extern int32_t g_frame, g_frames;
extern int32_t g_w, g_h;
extern int32_t g_x, g_y, g_dx;
extern Dc* g_sheet_dc;
extern Dc* g_mask_dc;

// Whether the sheet of the selected act decoded (a sheet that did not is not drawn).
bool sheet_loaded();

// ---- the drunk vision -------------------------------------------------------------

constexpr int32_t vision_end_marker = 101;
constexpr int vision_timer_id = 1;
constexpr int vision_seq_room = 9;

extern Dc* g_flipped_dc;
extern int32_t g_vision_seq[vision_seq_room];
extern int32_t g_vision_pos, g_drawn_pos;
extern int32_t g_vision_period, g_vision_armed, g_vision_next;
extern int32_t g_vision_flip, g_vision_ready;

int build_vision();
void select_vision_program(int n);
void vision_step();
