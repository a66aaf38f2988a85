// The colour wash that tints the desktop through the trip, the winged elephant that
// crosses once at a fixed height, and the giant of Start buttons that assembles at
// the lower left and walks off to the right.
#include "scenes/lsd/lsd_scene.h"

int32_t g_wash_on = 0, g_wash_r = 230, g_wash_g = 180, g_wash_b = 150;
Dc* g_wash_dc = nullptr;
int32_t g_elephant = 0, g_elephant_x = -96, g_elephant_frame = 0, g_elephant_begun = 0;
int32_t g_giant = 0, g_giant_stage = 0, g_giant_x = 0, g_giant_y = 0, g_giant_w = 0, g_giant_h = 0, g_giant_dx = 0,
        g_giant_frame = 0;

namespace {

// ---- the wash: each component creeps up 5 a tick from 150 to 250, then falls back --------
constexpr int32_t kWashStep = 5, kWashLow = 150, kWashHigh = 250;

void step_wash_component(int32_t& c) {
  c += kWashStep;
  if (c > kWashHigh) c = kWashLow;
}

// ---- the elephant: sheet 117, 2 frames of 96 x 64, drawn 96 x 54 ---------------------------
constexpr int32_t kElephantW = 96, kElephantH = 54;
constexpr int32_t kElephantY = 200;  // the same on every screen
constexpr int32_t kElephantStep = 15;

// ---- the giant ----------------------------------------------------------------------------
constexpr int32_t kGiantFrames = 6;
struct GiantStage {
  const SpriteSheet* sheet;
  int32_t w, h, dx;
};
const GiantStage kAssembling = {&g_giant1_sheet, 173, 277, 0};  // one cycle at x = 0
const GiantStage kWalkingOff = {&g_giant2_sheet, 232, 257, 20};    // until gone at the right
constexpr int32_t kGiantWalkShift = 30;  // the walking figure starts this far right of the heap

}  // namespace

void wash_tick() {
  wait_screen_copies();  // the wash surface is made after the first frame
  step_wash_component(g_wash_r);
  step_wash_component(g_wash_g);
  step_wash_component(g_wash_b);
  // The wash colour with the surface's default black pen round it: ANDed over the
  // frame, it keeps only the colour's bits and blackens the outermost pixels.
  plat::Brush* brush = plat::create_solid_brush(plat::rgb(g_wash_r, g_wash_g, g_wash_b));
  plat::Brush* old = plat::select(g_wash_dc, brush);
  plat::rectangle(g_wash_dc, 0, 0, g_cx, g_cy);
  plat::blit(g_back_dc, 0, 0, g_cx, g_cy, g_wash_dc, 0, 0, plat::Rop::srcand);
  plat::select(g_wash_dc, old);
  plat::delete_object(brush);
}

void elephant_tick() {
  g_elephant_frame = previous_frame(g_elephant_begun, g_elephant_frame, g_elephant_slot, g_elephant_sheet) + 1;
  if (g_elephant_frame == 2) g_elephant_frame = 0;
  g_elephant_x += kElephantStep;
  if (g_elephant_x >= g_cx) {
    g_elephant = -1;
    return;
  }
  draw_slot_frame(g_elephant_slot, g_elephant_x, kElephantY, kElephantW, kElephantH, g_elephant_frame);
}

void giant_tick() {
  int32_t previous;
  if (g_giant_stage == 0) {
    bind_sheet(g_giant_slot, *kAssembling.sheet);
    g_giant_w = kAssembling.w;
    g_giant_h = kAssembling.h;
    g_giant_y = g_cy - kAssembling.h;
    g_giant_dx = kAssembling.dx;
    g_giant_stage = 1;
    previous = -1;
  } else {
    previous = g_giant_frame;
    if (previous == kGiantFrames - 1 && g_giant_stage == 1) {
      // The heap has shown its six frames: the man of Start buttons walks.
      bind_sheet(g_giant_slot, *kWalkingOff.sheet);
      g_giant_dx = kWalkingOff.dx;
      g_giant_w = kWalkingOff.w;
      g_giant_y = g_cy - kWalkingOff.h;
      g_giant_x += kGiantWalkShift;
      g_giant_h = kWalkingOff.h;
      g_giant_stage = 2;
    }
  }
  g_giant_frame = previous + 1;
  if (g_giant_frame >= kGiantFrames) g_giant_frame = 0;
  g_giant_x += g_giant_dx;
  if (g_giant_x >= g_cx) {
    g_giant = -1;
    return;
  }
  draw_slot_frame(g_giant_slot, g_giant_x, g_giant_y, g_giant_w, g_giant_h, g_giant_frame);
}
