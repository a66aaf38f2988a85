// The ecstasy scene's state, shared by its three files: the dancer's script and
// timers (dancer.cpp), the frame composing (bounce_and_bubbles.cpp) and the CD tray
// (cd_tray.cpp). Every value is read and written under g_scene_lock.
#pragma once
#include <cstdint>

#include "host/host.h"

// ---- the script (dancer.cpp) ------------------------------------------------------

// The acts, in the order of play: walk in, the pill, sway, walk on, dance, walk off,
// the sign.
constexpr int32_t kWalkIn = 1, kPill = 2, kWalkOn = 3, kDance = 4, kWalkOff = 5, kSign = 6, kSway = 7;

extern int32_t g_act;
extern int32_t g_x, g_y;  // top-left corner of the dancer, or of the sign
extern int32_t g_w, g_h;  // frame size of the current sheet
extern int32_t g_frames;  // frames in the current sheet
extern int32_t g_frame;   // frame shown
extern int32_t g_dx;      // x step of the sign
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

// The dancer's four sheets and the sign, and the slot (the sheet DC and the mask DC)
// that the renderer binds the current act's sheet into.
extern SpriteSheet g_walk_sheet, g_dance_sheet, g_pill_sheet, g_sign_sheet, g_sway_sheet;
extern SpriteSlot g_slot;

// The seven speech bubbles, each bound into a slot of its own for good.
constexpr int kBubbles = 7;
struct Bubble {
  int id;
  int w, h;
  int dx, dy;  // offset of the picture's corner from the dancer's
};
extern const Bubble kBubblePictures[kBubbles];
extern SpriteSlot g_bubble_slot[kBubbles];

// Loads the sheets, then the bubbles, and binds each bubble into its slot.
void load_pictures(Dc* screen_dc);

// ---- the CD tray (cd_tray.cpp) -----------------------------------------------------

void cd_tray_thread(void* param);
void cycle_cd_tray();
