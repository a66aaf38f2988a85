// The ecstasy scene's state, shared by its three files: the dancer's script and
// timers (dancer.cpp), the frame composing (bounce_and_bubbles.cpp) and the CD tray
// (cd_tray.cpp). Every value is read and written under g_scene_lock.
#pragma once
#include <cstdint>

#include "host/host.h"

// ---- the script (dancer.cpp) ------------------------------------------------------

extern int32_t g_act;     // 1 to 7; the order of play is 1, 2, 7, 3, 4, 5, 6
extern int32_t g_x, g_y;  // top-left corner of the dancer, or of the sign in act 6
extern int32_t g_w, g_h;  // frame size of the current sheet
extern int32_t g_frames;  // frames in the current sheet
extern int32_t g_frame;   // frame shown
extern int32_t g_dx;      // x step of the sign in act 6
extern int32_t g_bubble;  // speech bubble shown: 0 none, 1 to 7
extern int32_t g_bounce;  // bounce step of the desktop, 0 to 11
extern int32_t g_talk_over;
extern int32_t g_resumed;
extern int32_t g_tray_started;

// Window timers of the stage window.
constexpr int kBounceTimer = 1;
constexpr int kPageTimer = 3;
constexpr int kBubbleTimer = 4;
constexpr int kTalkDelayTimer = 7;

// How long each of bubbles 1 and 2 shows.
constexpr int kBubble1Ms = 4000;

// Every picture of the scene has pure red as its colour key.
constexpr ColorRef kKeyRed = plat::rgb(255, 0, 0);

// ---- the pictures (bounce_and_bubbles.cpp) ----------------------------------------

// The sheet DC and the mask DC into which the renderer selects the current act's
// sheet and mask.
extern Dc* g_sheet_dc;
extern Dc* g_mask_dc;

// One loaded picture and its sprite mask.
struct Picture {
  int id;
  Bitmap* sheet;
  Bitmap* mask;
};

// The dancer's four sheets and the sign; filled by scene_init.
constexpr int kSheets = 5;
extern Picture g_sheets[kSheets];
// The seven speech bubbles, and their picture and mask DCs.
constexpr int kBubbles = 7;
struct Bubble {
  int id;
  int w, h;
  int dx, dy;  // offset of the picture's corner from the dancer's
};
extern const Bubble g_bubbles[kBubbles];
extern Dc* g_bubble_dc[kBubbles];
extern Dc* g_bubble_mask_dc[kBubbles];

// Loads and masks a picture of the program's resources.
Picture load_picture(int id);

// ---- the CD tray (cd_tray.cpp) -----------------------------------------------------

void cd_tray_thread(void* param);
void cycle_cd_tray();
