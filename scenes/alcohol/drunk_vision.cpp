// The drunk vision: from the drinker's stagger on, the desktop is shown doubled,
// ANDed with a copy of itself shifted right and down; the shift swings on every tick
// of the vision timer; while he is sick the doubled desktop is upside down.
//
// The doubling is made in advance: five distorted backdrops, one per shift, rebuilt
// from the flipped backdrop when act 9 begins and from the straight one when act 10
// begins. A frame copies one of them whole, then draws the drinker or the sign.
#include "scenes/alcohol/alcohol.h"

Dc* g_flipped_dc = nullptr;
int32_t g_vision_seq[kVisionSeqRoom] = {};
int32_t g_vision_pos = 0;     // position of the distorted backdrop on show; never on the marker
int32_t g_drawn_pos = 0;      // g_vision_pos at the last composed frame
int32_t g_vision_period = 0;  // ms per vision step; 0: vision off, straight backdrop
int32_t g_vision_armed = 0;   // the period the vision timer was last armed with
int32_t g_vision_next = 0;    // program to switch to when the running pass ends; 0: none
int32_t g_vision_flip = 0;    // source of the distorted backdrops: 1 the flipped backdrop
int32_t g_vision_ready = 0;   // 1 while the five distorted backdrops are complete

namespace {

// Shift of each distorted backdrop, in pixels, right and down.
constexpr int kShifts[] = {2, 3, 6, 8, 9};
constexpr int kDistorted = sizeof kShifts / sizeof kShifts[0];

Dc* g_distorted_dc[kDistorted] = {};
Bitmap* g_distorted_old[kDistorted] = {};  // what each DC held before its distorted bitmap

// The vision programs: indices of distorted backdrops, shown one per step.
struct Program {
  int length;
  int32_t entries[kVisionSeqRoom - 1];
};
constexpr Program kPrograms[] = {
    {5, {0, 0, 1, 1, 1}},              // 1: shifts 2, 2, 3, 3, 3
    {4, {0, 1, 2, 1}},                 // 2: shifts 2, 3, 6, 3
    {8, {0, 1, 2, 3, 4, 3, 2, 1}},     // 3: shifts 2, 3, 6, 8, 9, 8, 6, 3
};

}  // namespace

// The further screen-size copy: the desktop mirrored top to bottom, screen row r
// becoming row g_cy - 1 - r; then the five distorted backdrops from the straight
// backdrop. Both are first needed when the vision starts (act 4), which waits for them.
void scene_make_screen_copies(Dc* screen_dc) {
  g_flipped_dc = plat::create_compatible_dc(screen_dc);
  plat::select(g_flipped_dc, plat::create_compatible_bitmap(screen_dc, g_cx, g_cy));
  plat::stretch_blit(g_flipped_dc, 0, g_cy, g_cx, -g_cy, screen_dc, 0, 0, g_cx, g_cy, plat::Rop::srccopy);
  build_vision();  // g_vision_flip is 0 until act 9
}

// The distorted backdrops are made once and drawn again in place at each rebuild.
int build_vision() {
  Dc* source = g_vision_flip ? g_flipped_dc : g_backdrop_dc;
  Dc* screen_dc = plat::get_dc(nullptr);
  for (int i = 0; i < kDistorted; ++i) {
    const int d = kShifts[i];
    if (!g_distorted_dc[i]) {
      g_distorted_dc[i] = plat::create_compatible_dc(screen_dc);
      g_distorted_old[i] = plat::select(g_distorted_dc[i], plat::create_compatible_bitmap(screen_dc, g_cx, g_cy));
    }
    plat::blit(g_distorted_dc[i], 0, 0, g_cx, g_cy, source, 0, 0, plat::Rop::srccopy);
    plat::blit(g_distorted_dc[i], d, d, g_cx, g_cy, source, 0, 0, plat::Rop::srcand);
  }
  plat::release_dc(nullptr, screen_dc);
  return 1;
}

void select_vision_program(int n) {
  if (n < 1 || n > 3) return;
  const Program& p = kPrograms[n - 1];
  for (int i = 0; i < p.length; ++i) g_vision_seq[i] = p.entries[i];
  g_vision_seq[p.length] = kVisionEndMarker;  // entries past it keep what they held
}

// The vision timer's tick: one step along the sequence; at the end of a pass back
// to its start, switching to the requested program if there is one.
void vision_step() {
  g_vision_pos += 1;
  if (g_vision_seq[g_vision_pos] == kVisionEndMarker) {
    g_vision_pos = 0;
    if (g_vision_next != 0) {
      select_vision_program(g_vision_next);
      g_vision_next = 0;
    }
  }
  if (g_vision_period != g_vision_armed) {
    plat::set_timer(g_stage_wnd, kVisionTimer, g_vision_period);
    g_vision_armed = g_vision_period;
  }
}

void draw_scene() {
  Dc* backdrop = g_vision_period != 0 ? g_distorted_dc[g_vision_seq[g_vision_pos]] : g_backdrop_dc;
  plat::blit(g_back_dc, 0, 0, g_cx, g_cy, backdrop, 0, 0, plat::Rop::srccopy);
  // The sprite layer stays empty until the walking sheet is first selected: till then
  // the slot holds its placeholders.
  draw_slot_frame(g_slot, g_x, g_y, g_w, g_h, g_frame);
}

// The renderer's tests: the vision position is the backdrop phase, and nothing is
// composed while the distorted backdrops are incomplete and the vision shows them.
bool scene_backdrop_moved() { return g_vision_pos != g_drawn_pos; }
bool scene_render_allowed() { return g_vision_ready != 0 || g_vision_period == 0; }
void scene_frame_drawn() { g_drawn_pos = g_vision_pos; }
