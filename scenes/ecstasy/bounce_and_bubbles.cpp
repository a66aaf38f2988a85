// Composing a frame, from back to front: black (the host's Rectangle), the desktop
// shifted down by the bounce, the current speech bubble, the current frame of the
// dancer or of the info sign. The host's polling render_frame calls draw_scene when
// the clock has ticked or the bounce has moved, and records both afterwards.
#include "scenes/ecstasy/ecstasy.h"

SpriteSheet g_walk_sheet, g_dance_sheet, g_pill_sheet, g_sign_sheet, g_sway_sheet;
SpriteSlot g_slot;
SpriteSlot g_bubble_slot[kBubbles];

// The speech bubbles, 1 to 7: picture, size, and where its corner stands from the
// dancer's. Bubble 5 stands to his right, the others to his left.
const Bubble kBubblePictures[kBubbles] = {
    {4, 236, 147, -230, -130},   // "Whack some choons" / "in the CD tray, Man -" / "I'm coming up!"
    {118, 166, 136, -150, -118}, // "Too slow..." / "I'll play some" / "phat beats"
    {116, 135, 108, -110, -90},  // "lovin it" / "lovin it"
    {114, 188, 146, -160, -110}, // "Big Fish" / "Little Fish" / "Cardboard Box"
    {119, 159, 113, 110, -90},   // "Rushin me" / "nuts off!"
    {120, 159, 113, -110, -90},  // "Jambon"
    {121, 159, 113, -120, -90},  // "Choon!"
};

namespace {

// How far down the desktop is drawn at each bounce step: down 15 and back.
constexpr int32_t kBounceDy[12] = {0, 1, 3, 6, 10, 13, 15, 13, 10, 6, 3, 1};

// The backdrop phase and the act as they were when the last frame was composed.
int32_t g_drawn_bounce = 0;
int32_t g_sheet_act = 0;

// The sheets, in load order.
const SheetLoad kSheets[] = {
    {104, kKeyRed, &g_walk_sheet}, {102, kKeyRed, &g_dance_sheet}, {103, kKeyRed, &g_pill_sheet},
    {109, kKeyRed, &g_sign_sheet}, {113, kKeyRed, &g_sway_sheet},
};

// The sheet each act draws.
struct Act {
  int32_t act;
  const SpriteSheet* sheet;
};
const Act kActs[] = {
    {kWalkIn, &g_walk_sheet}, {kPill, &g_pill_sheet},     {kWalkOn, &g_walk_sheet}, {kDance, &g_dance_sheet},
    {kWalkOff, &g_walk_sheet}, {kSign, &g_sign_sheet}, {kSway, &g_sway_sheet},
};

}  // namespace

void load_pictures(Dc* screen_dc) {
  for (const SheetLoad& s : kSheets) *s.into = load_sprite_sheet(s.id, s.key);
  SpriteSheet bubbles[kBubbles];
  for (int i = 0; i < kBubbles; ++i) bubbles[i] = load_sprite_sheet(kBubblePictures[i].id, kKeyRed);
  for (int i = 0; i < kBubbles; ++i) {
    g_bubble_slot[i] = make_sprite_slot(screen_dc);
    bind_sheet(g_bubble_slot[i], bubbles[i]);
  }
}

void draw_scene() {
  // The desktop, shifted down; the black band above it is left from the clear.
  plat::blit(g_back_dc, 0, kBounceDy[g_bounce], g_cx, g_cy, g_backdrop_dc, 0, 0, plat::Rop::srccopy);

  // The bubble, whole, at its offset from the dancer; the blit clips it at the
  // screen's edges.
  if (g_bubble >= 1 && g_bubble <= kBubbles) {
    const Bubble& b = kBubblePictures[g_bubble - 1];
    draw_slot_frame(g_bubble_slot[g_bubble - 1], g_x + b.dx, g_y + b.dy, b.w, b.h, 0);
  }

  // The act's sheet, selected when the act has changed, and again on every frame
  // of the sign.
  if (g_act != g_sheet_act || g_act == kSign) {
    for (const Act& a : kActs)
      if (a.act == g_act) bind_sheet(g_slot, *a.sheet);
  }

  // The dancer or the sign, over the bubble. Right after the sign begins the frame
  // index is still 1 while its sheet holds one frame: the rectangle asked for lies
  // just right of the sheet, and the blit, which never reads outside its source,
  // draws nothing of it.
  draw_slot_frame(g_slot, g_x, g_y, g_w, g_h, g_frame);
}

bool scene_backdrop_moved() { return g_bounce != g_drawn_bounce; }

bool scene_render_allowed() { return true; }

void scene_frame_drawn() {
  g_sheet_act = g_act;
  g_drawn_bounce = g_bounce;
}
