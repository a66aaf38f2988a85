// Composing a frame, from back to front: black (the host's Rectangle), the desktop
// shifted down by the bounce, the current speech bubble, the current frame of the
// dancer or of the info sign. The host's polling render_frame calls draw_scene when
// the clock has ticked or the bounce has moved, and records both afterwards.
#include "png/png_decoder.h"
#include "scenes/ecstasy/ecstasy.h"

Dc* g_sheet_dc = nullptr;
Dc* g_mask_dc = nullptr;
Picture g_sheets[kSheets] = {};
Dc* g_bubble_dc[kBubbles] = {};
Dc* g_bubble_mask_dc[kBubbles] = {};

// The speech bubbles, 1 to 7: picture, size, and where its corner stands from the
// dancer's. Bubble 5 stands to his right, the others to his left.
const Bubble g_bubbles[kBubbles] = {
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
constexpr int32_t g_bounce_dy[12] = {0, 1, 3, 6, 10, 13, 15, 13, 10, 6, 3, 1};

// The backdrop phase and the act as they were when the last frame was composed.
int32_t g_drawn_bounce = 0;
int32_t g_sheet_act = 0;

// The sheet of each act, by PNG id: walking, the pill, dancing, the sign, swaying.
int sheet_id_of_act(int32_t act) {
  switch (act) {
    case 1:
    case 3:
    case 5:
      return 104;
    case 2:
      return 103;
    case 4:
      return 102;
    case 6:
      return 109;
    case 7:
      return 113;
    default:
      return 0;
  }
}

// Selects a picture and its mask into the sheet and mask DCs. A picture that did
// not load leaves the DCs on their own empty bitmaps, so nothing is drawn for it.
void select_sheet(int id) {
  for (const Picture& p : g_sheets) {
    if (p.id != id) continue;
    plat::select(g_sheet_dc, p.sheet ? p.sheet : g_sheet_dc->default_bitmap);
    plat::select(g_mask_dc, p.mask ? p.mask : g_mask_dc->default_bitmap);
    return;
  }
}

}  // namespace

Picture load_picture(int id) {
  Bitmap* sheet = load_png_resource(id);
  Bitmap* mask = make_sprite_mask(sheet, kKeyRed);
  return {id, sheet, mask};
}

void draw_scene() {
  // The desktop, shifted down; the black band above it is left from the clear.
  plat::blit(g_back_dc, 0, g_bounce_dy[g_bounce], g_cx, g_cy, g_backdrop_dc, 0, 0, plat::Rop::srccopy);

  // The bubble, whole, at its offset from the dancer; the blit clips it at the
  // screen's edges.
  if (g_bubble >= 1 && g_bubble <= kBubbles) {
    const Bubble& b = g_bubbles[g_bubble - 1];
    draw_masked_frame(g_back_dc, g_x + b.dx, g_y + b.dy, b.w, b.h, g_bubble_mask_dc[g_bubble - 1],
                      g_bubble_dc[g_bubble - 1], 0);
  }

  // The act's sheet, selected when the act has changed, and again on every frame
  // of the sign.
  if (g_act != g_sheet_act || g_act == 6) {
    if (int id = sheet_id_of_act(g_act)) select_sheet(id);
  }

  // The dancer or the sign, over the bubble. Right after the sign begins the frame
  // index is still 1 while its sheet holds one frame: the rectangle asked for lies
  // just right of the sheet, and the blit, which never reads outside its source,
  // draws nothing of it.
  draw_masked_frame(g_back_dc, g_x, g_y, g_w, g_h, g_mask_dc, g_sheet_dc, g_frame);
}

bool scene_backdrop_moved() { return g_bounce != g_drawn_bounce; }

bool scene_render_allowed() { return true; }

void scene_frame_drawn() {
  g_sheet_act = g_act;
  g_drawn_bounce = g_bounce;
}
