// The pictures of lsd_scene: the boy (walking, swallowing, tripping), the cannon,
// the ducks, the elephant, the button giant, the mouth, and the program icon.
#include <cmath>

#include "figure.h"
#include "registry.h"
#include "shared_art.h"

namespace art {
namespace {

// ---- the boy ---------------------------------------------------------------

const Build boy_build{106, 1.0};

Costume boy_costume() {
  Costume c;
  c.skin = {247, 200, 160};
  c.hair = {150, 82, 28};
  c.shirt = {255, 138, 30};
  c.shirt_print = {255, 228, 70};
  c.trousers = {52, 86, 168};
  c.shoes = {245, 245, 245};
  c.soles = {96, 96, 110};
  c.hair_style = Hair::Spiky;
  return c;
}

// The body's centre line in the walk frame; the other acts are registered on it.
constexpr double walk_centre = 60;

void draw_walk(cairo_t* cr, int f) {
  static const std::vector<Pose> cycle = walk_cycle(boy_build, WalkStyle{.speed = 15, .hip_x = walk_centre, .ground = 116});
  draw_figure(cr, boy_build, boy_costume(), Face{}, View::Side, cycle[size_t(f)]);
}

}  // namespace

static Register sheet_113(SheetSpec{.scene = "lsd", .id = 113, .frame_w = 121, .frame_h = 116, .frames = 6,
                                    .key = key_red, .draw = draw_walk});
static Register sheet_125(info_sign_sheet("lsd", 125));

}  // namespace art
