// The pictures of lsd_scene: the boy (walking, swallowing, tripping), the cannon,
// the three ducks, the elephant, the button giant, the mouth, and the program icon.
//
// Registration on screen: the walk frame (121 wide) has the boy's centre line at
// x = 60. The swallow sprite is drawn 25 px right of the walker's x and is 71 wide,
// so his centre there is at 35; the trip sprite is drawn at the walker's x, so his
// centre there is at 60 too. The cannon sheets are drawn at x = -10 and -5, the
// giant's at x = 0 and (walking) from x = 50.
#include <algorithm>
#include <cmath>
#include <functional>

#include "figure.h"
#include "registry.h"
#include "shared_art.h"

namespace art {
namespace {

constexpr double deg = M_PI / 180.0;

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

constexpr double walk_centre = 60;          // in the walk frame
constexpr double swallow_centre = 60 - 25;  // in the swallow frame
constexpr double trip_centre = 60;          // in the trip frame

void draw_walk(cairo_t* cr, int f) {
  static const std::vector<Pose> cycle =
      walk_cycle(boy_build, WalkStyle{.speed = 15, .hip_x = walk_centre, .ground = 116});
  draw_figure(cr, boy_build, boy_costume(), Face{}, View::Side, cycle[size_t(f)]);
}

// A small two-tone capsule pill held at the fingertips.
void pill(cairo_t* cr, Pt hand, double forearm) {
  const Pt d{std::sin(forearm * deg), std::cos(forearm * deg)};
  const Pt c{hand.x + d.x * 3.5, hand.y + d.y * 3.5};
  cairo_save(cr);
  cairo_translate(cr, c.x, c.y);
  cairo_rotate(cr, 0.5);
  round_rect_path(cr, -4.5, -2.5, 9, 5, 2.5);
  fill_stroke(cr, Rgb{255, 255, 255}, outline_navy, 1.2);
  cairo_rectangle(cr, 0, -2, 3.8, 4);
  set_rgb(cr, Rgb{150, 90, 220});
  cairo_fill(cr);
  cairo_restore(cr);
}

// Standing side-on, the near hand doing the swallowing.
void draw_swallow(cairo_t* cr, int f) {
  struct Key {
    double head, lean;
    double hand_dx, hand_dy;  // near hand from the head centre
    bool pill;
    Eyes eyes;
    Mouth mouth;
    bool bulge;
  };
  const double r = boy_build.head_r();
  const Key keys[6] = {
      {12, 1, r * 0.9, r * 1.6, true, Eyes::Open, Mouth::Smile, false},    // hand up with the pill
      {4, 0, r * 0.75, r * 0.6, true, Eyes::Open, Mouth::Open, false},     // hand at the mouth
      {-18, -3, r * 1.1, r * 1.5, false, Eyes::Shut, Mouth::Open, false},  // head back
      {-14, -2, r * 0.9, r * 2.4, false, Eyes::Shut, Mouth::Gulp, true},   // gulp
      {0, 0, r * 0.3, r * 3.0, false, Eyes::HalfShut, Mouth::Flat, false}, // a blink
      {2, 1, r * 0.2, r * 3.2, false, Eyes::Open, Mouth::Grin, false},     // a grin
  };
  const Key& k = keys[f];
  Pose p;
  p.x = swallow_centre;
  p.ground = 116;
  p.lean = k.lean;
  p.head = k.head;
  p.leg[0] = Limb{5, 2};
  p.leg[1] = Limb{-5, 2};
  p.arm[1] = Limb{-6 + k.lean, 14};
  // Place the near hand relative to the head: solve the arm for it.
  Pose probe = p;
  const Skeleton s0 = pose_skeleton(boy_build, View::Side, probe);
  const Pt target{s0.head.x + k.hand_dx, s0.head.y + k.hand_dy};
  p.arm[0] = arm_reach(boy_build, target.x - s0.shoulder[0].x, target.y - s0.shoulder[0].y);
  Costume c = boy_costume();
  if (k.pill) c.prop[0] = pill;
  Face face;
  face.eyes = k.eyes;
  face.mouth = k.mouth;
  face.throat_bulge = k.bulge;
  draw_figure(cr, boy_build, c, face, View::Side, p);
}

// Reeling on the spot, front view, spiral eyes turning a sixth of a turn a frame.
void draw_trip(cairo_t* cr, int f) {
  const double lean = 12 * std::sin(2 * M_PI * (f - 1.5) / 6);  // left, upright, right, upright
  const double give = 2.5 + 1.5 * std::cos(2 * M_PI * f / 3);  // knees give
  Pose p;
  p.x = trip_centre - lean * 0.35;  // the hips sway against the lean
  p.lean = lean;
  p.head = lean * 0.9;              // the head lolls further
  // Ankles placed so that the trainers' outlines end on the bottom row.
  const double foot_y = 116 - boy_build.line() / 2 - 1.4 * boy_build.sole() - 0.012 * boy_build.height;
  p.y = foot_y - (boy_build.thigh() + boy_build.shin()) + give + 1.0;
  for (int i = 0; i < 2; ++i) {
    const double side = i == 0 ? -1 : 1;
    const double hip_jx = p.x + side * boy_build.hip_dx();
    const double foot_x = trip_centre + side * 10;
    p.leg[i] = leg_reach(boy_build, foot_x - hip_jx, foot_y - p.y);
    // Knees bow outwards rather than forwards in front view.
    if (p.leg[i].bend > 0) {
      const double b = p.leg[i].bend;
      const double phi = std::atan2(foot_x - hip_jx, foot_y - p.y) / deg;
      p.leg[i].upper = phi + side * b * 0.5;
      p.leg[i].bend = side * b;
    }
    // Arms hang loose and swing behind the lean.
    p.arm[i] = Limb{side * 9 - lean * 0.3 + 4 * std::sin(2 * M_PI * f / 6 + i), side * 10};
  }
  Face face;
  face.eyes = Eyes::Spiral;
  face.spiral_turn = f / 6.0;
  face.mouth = (f % 3 == 1) ? Mouth::Oh : Mouth::Wavy;
  face.red_cheeks = 0.5;
  draw_figure(cr, boy_build, boy_costume(), face, View::Front, p);
}

// ---- the cannon ------------------------------------------------------------

constexpr double cannon_extra_w = 4;

// The largest bold size, up to `size`, at which `text` is at most `width` wide.
double fit_text_size(cairo_t* cr, const char* text, double width, double size) {
  cairo_save(cr);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  for (;; size -= 0.25) {
    cairo_set_font_size(cr, size);
    cairo_text_extents_t ex;
    cairo_text_extents(cr, text, &ex);
    if (ex.width <= width || size < 4) break;
  }
  cairo_restore(cr);
  return size;
}

// The Start button as a cannon: the button is the barrel, with a dark bore at its
// right end, on a spoked wheel whose axle is the pivot in
// the middle of its left end. (px, py) is the bottom left corner of the flat button in
// the frame, `angle` its tilt in degrees.
void draw_cannon(cairo_t* cr, double px, double py, double angle, bool bang) {
  // The barrel is the button drawn a little longer, so that the word fits whole
  // between the wheel and the muzzle's rim.
  const double w = start_button_w + cannon_extra_w, h = start_button_h;
  const double wheel_r = h / 2 - 1.5;
  const Rgb ink = outline_navy, iron{70, 72, 84}, bore{24, 22, 30}, wood{160, 100, 50};
  const double pvx = px + h / 2;
  // As it tilts, the barrel's lower left corner would swing through the ground (the
  // bottom of the frame, 2 px below the flat button): the cannon rises on its wheel
  // just enough to keep its outline above it.
  const double a = angle * deg, cr_r = h * 0.22;
  double low = 0;
  for (const Pt& q : {Pt{-h / 2 + cr_r, h / 2 - cr_r}, Pt{w - h / 2 - cr_r, h / 2 - cr_r}})
    low = std::max(low, q.x * -std::sin(a) + q.y * std::cos(a) + cr_r);
  const double pvy = std::min(py - h / 2, py + 2 - 1.25 - low);
  cairo_save(cr);
  cairo_translate(cr, pvx, pvy);
  cairo_rotate(cr, -angle * deg);
  cairo_translate(cr, -h / 2, h / 2);
  draw_start_button(cr, 0, -h, w, h, false);
  // The barrel's mouth: a dark round bore in a rim of iron.
  const double rim_rx = 4.2;
  ellipse_path(cr, w - 1, -h / 2, rim_rx, h / 2 + 0.5);
  fill_stroke(cr, iron, ink, 1.3);
  ellipse_path(cr, w - 0.5, -h / 2, 2.6, h / 2 - 3);
  set_rgb(cr, bore);
  cairo_fill(cr);
  // The word, whole, on the bare barrel between the wheel (drawn below, over the
  // emblem) and the rim, as large as that gap allows.
  const double left = h / 2 + wheel_r + 1.5, right = w - 1 - rim_rx - 1.5;
  const double size = fit_text_size(cr, "Start", right - left, h * 0.55);
  centred_text(cr, "Start", (left + right) / 2, -h / 2, size, ink);
  if (bang) {
    // Muzzle flash: a jagged star out of the bore.
    cairo_new_path(cr);
    const double cx = w + 4, cy = -h / 2;
    for (int k = 0; k < 16; ++k) {
      const double a = k * M_PI / 8;
      const double rr = (k & 1) ? 3.6 : (k % 4 == 0 ? 7.5 : 5.8);
      cairo_line_to(cr, cx + rr * std::cos(a) * 1.15, cy + rr * std::sin(a) * 0.85);
    }
    cairo_close_path(cr);
    fill_stroke(cr, Rgb{255, 200, 40}, Rgb{200, 70, 20}, 1.5);
    ellipse_path(cr, cx, cy, 4, 3.2);
    set_rgb(cr, Rgb{255, 250, 200});
    cairo_fill(cr);
  }
  cairo_restore(cr);
  // The wheel on the axle, in front of the barrel: a wooden rim, six spokes, a hub.
  const double wr = wheel_r;
  ellipse_path(cr, pvx, pvy, wr, wr);
  fill_stroke(cr, shade(wood, 0.8), ink, 1.5);
  ellipse_path(cr, pvx, pvy, wr - 3, wr - 3);
  set_rgb(cr, Rgb{200, 200, 204});
  cairo_fill(cr);
  for (int k = 0; k < 6; ++k) {
    const double a = k * M_PI / 3 + angle * deg;
    cairo_move_to(cr, pvx, pvy);
    cairo_line_to(cr, pvx + (wr - 2) * std::cos(a), pvy + (wr - 2) * std::sin(a));
  }
  set_rgb(cr, shade(wood, 0.8));
  cairo_set_line_width(cr, 1.6);
  cairo_stroke(cr);
  ellipse_path(cr, pvx, pvy, 2.2, 2.2);
  fill_stroke(cr, iron, ink, 1.0);
  if (bang) {
    // Smoke puffs drift up from the muzzle, over the barrel's upper side and clear of
    // the word. (bx, by): along the barrel from its left end, and up from its top side.
    const double a = angle * deg;
    auto on_barrel = [&](double bx, double by) {
      const double x = bx - h / 2, y = -h / 2 - by;
      return Pt{pvx + x * std::cos(a) + y * std::sin(a), pvy - x * std::sin(a) + y * std::cos(a)};
    };
    const Pt puffs[3] = {on_barrel(w - 4, 3), on_barrel(w - 11, 4), on_barrel(w - 7, 8)};
    for (const Pt& q : puffs) {
      ellipse_path(cr, q.x, q.y, 4.5, 3.6);
      fill_stroke(cr, Rgb{225, 225, 230}, Rgb{110, 110, 120}, 1.2);
    }
  }
}

// Shot 1: drawn at x = -10, y = height - 58; the taskbar's button (2, h - 24, 54 x 22)
// lies at frame (12, 34). Shot 2: drawn at x = -5, y = height - 68: frame (7, 44).
void draw_cannon_1(cairo_t* cr, int f) {
  const double angles[6] = {0, 6, 12, 18, 24, 28};
  draw_cannon(cr, 12, 56, angles[f], f == 5);
}
void draw_cannon_2(cairo_t* cr, int f) {
  const double angles[6] = {0, 14, 28, 41, 52, 60};
  draw_cannon(cr, 7, 66, angles[f], f == 5);
}

// ---- the ducks -------------------------------------------------------------

// A feathered wing rooted at (x, y), pointing along `angle` degrees (screen
// coordinates: 0 = right, 90 = down): a rounded leading edge, scalloped feathers.
void feather_wing(cairo_t* cr, double x, double y, double angle, double len, double width, Rgb fill,
                  Rgb ink, double lw, Rgb line) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_rotate(cr, angle * deg);
  cairo_new_path(cr);
  cairo_move_to(cr, 0, -width * 0.35);
  cairo_curve_to(cr, len * 0.45, -width * 0.6, len * 0.85, -width * 0.35, len, 0);
  // Three feather tips along the trailing edge, back to the root.
  const double tips[3][2] = {{0.72, 0.42}, {0.46, 0.62}, {0.2, 0.62}};
  double px = len, py = 0;
  for (const auto& t : tips) {
    const double tx = len * t[0], ty = width * t[1];
    cairo_curve_to(cr, px, py + width * 0.35, tx + width * 0.3, ty + width * 0.1, tx, ty);
    px = tx;
    py = ty - width * 0.25;
  }
  cairo_curve_to(cr, len * 0.1, width * 0.45, 0, width * 0.35, 0, width * 0.3);
  cairo_close_path(cr);
  fill_stroke(cr, fill, ink, lw);
  for (const auto& t : tips) {
    cairo_move_to(cr, len * t[0] * 0.55, width * 0.05);
    cairo_line_to(cr, len * t[0] - width * 0.08, width * t[1] * 0.8);
  }
  set_rgb(cr, line);
  cairo_set_line_width(cr, lw * 0.6);
  cairo_stroke(cr);
  cairo_restore(cr);
}

struct DuckColours {
  Rgb body, wing;
};

// A duck flying right: a rounded body with a short upturned tail, the neck stretched
// forward to a plump head, a flat, wide orange bill; the near wing beats down (frame 0)
// and up (frame 1). Body, neck and head are outlined together, then filled, so they
// read as one shape.
void draw_duck(cairo_t* cr, int f, DuckColours col) {
  const Rgb ink = outline_navy, bill{250, 140, 25};
  const double o = 2;
  const bool up = f == 1;
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  if (up) feather_wing(cr, 29, 28, -100, 21, 12, shade(col.wing, 0.8), ink, o, shade(col.wing, 0.6));
  // Short tail, tipped up behind the body.
  cairo_new_path(cr);
  cairo_move_to(cr, 12, 31);
  cairo_curve_to(cr, 8, 29.5, 5, 27.5, 2.8, 24.5);
  cairo_curve_to(cr, 2.8, 29, 4, 33, 8, 36);
  cairo_line_to(cr, 12, 38);
  cairo_close_path(cr);
  fill_stroke(cr, shade(col.body, 0.85), ink, o);
  // Feet tucked under the body.
  ellipse_path(cr, 16, 44.5, 5, 2.4);
  fill_stroke(cr, bill, ink, 1.5);
  auto body = [&] { ellipse_path(cr, 23, 35, 17.5, 10.5); };
  auto neck = [&] {
    cairo_new_path(cr);
    cairo_move_to(cr, 31, 27.5);
    cairo_curve_to(cr, 34, 26, 36, 23, 38.5, 20);
    cairo_line_to(cr, 44.5, 27.5);
    cairo_curve_to(cr, 42, 31, 40, 34, 37, 37);
    cairo_close_path(cr);
  };
  auto head = [&] { ellipse_path(cr, 42, 22.5, 7.5, 7); };
  const std::function<void()> shapes[3] = {body, neck, head};
  for (const auto& shape : shapes) {
    shape();
    set_rgb(cr, ink);
    cairo_set_line_width(cr, 2 * o);
    cairo_stroke(cr);
  }
  for (const auto& shape : shapes) {
    shape();
    set_rgb(cr, col.body);
    cairo_fill(cr);
  }
  // A paler breast.
  ellipse_path(cr, 31, 39, 8, 4.5);
  set_rgb(cr, mix(col.body, Rgb{255, 255, 255}, 0.3));
  cairo_fill(cr);
  // The bill: long, flat and level, set low on the face, a little wider at its
  // rounded tip, with the line between its halves.
  cairo_new_path(cr);
  cairo_move_to(cr, 46.5, 21.2);
  cairo_curve_to(cr, 50, 22.2, 53, 21.6, 55.4, 21.2);
  cairo_curve_to(cr, 57.4, 21.0, 57.6, 27.4, 55.4, 27.6);
  cairo_curve_to(cr, 52, 27.9, 49, 27.6, 46, 27.0);
  cairo_close_path(cr);
  fill_stroke(cr, bill, ink, 1.5);
  cairo_move_to(cr, 48, 24.6);
  cairo_line_to(cr, 56, 24.4);
  set_rgb(cr, shade(bill, 0.68));
  cairo_set_line_width(cr, 1.0);
  cairo_stroke(cr);
  // Eye: white with a black dot, high on the head.
  ellipse_path(cr, 42.5, 19.5, 2.7, 2.8);
  fill_stroke(cr, Rgb{255, 255, 255}, ink, 1.1);
  ellipse_path(cr, 43.2, 19.7, 1.3, 1.5);
  set_rgb(cr, Rgb{10, 10, 20});
  cairo_fill(cr);
  // The near wing: swept down below the body, or raised high above the back.
  if (up)
    feather_wing(cr, 24, 29, -120, 26, 14, col.wing, ink, o, shade(col.wing, 0.7));
  else
    feather_wing(cr, 23, 30, 106, 25, 14, col.wing, ink, o, shade(col.wing, 0.7));
}

void duck_yellow(cairo_t* cr, int f) { draw_duck(cr, f, {{250, 220, 45}, {232, 180, 30}}); }
void duck_red(cairo_t* cr, int f) { draw_duck(cr, f, {{220, 45, 45}, {45, 95, 220}}); }
void duck_cyan(cairo_t* cr, int f) { draw_duck(cr, f, {{60, 215, 235}, {250, 125, 195}}); }

// ---- the elephant ----------------------------------------------------------

void draw_elephant(cairo_t* cr, int f) {
  const Rgb ink = outline_navy, pink{250, 165, 195}, pink_dark{225, 125, 165};
  const Rgb white{255, 255, 255}, feather{215, 220, 235};
  const double o = 2;
  const bool up = f == 1;
  // Small white feathered wings rooted on the back.
  auto wing = [&](bool far) {
    if (up)
      feather_wing(cr, far ? 49 : 43, far ? 24 : 22, far ? -124 : -146, far ? 22 : 25, 14, far ? feather : white, ink, 1.8,
                   Rgb{150, 160, 190});
    else
      feather_wing(cr, 42, 16, 158, 30, 17, white, ink, 1.8, Rgb{150, 160, 190});
  };
  if (up) wing(true);
  // Tail.
  cairo_new_path(cr);
  cairo_move_to(cr, 16, 28);
  cairo_curve_to(cr, 8, 28, 6, 34, 4, 38);
  set_rgb(cr, ink);
  cairo_set_line_width(cr, 2.5);
  cairo_stroke(cr);
  // Legs dangling.
  for (double lx : {24.0, 34.0, 50.0, 60.0}) {
    const bool far = lx == 34.0 || lx == 60.0;
    round_rect_path(cr, lx - 5, 36, 10, 14, 4);
    fill_stroke(cr, far ? pink_dark : pink, ink, o);
    cairo_move_to(cr, lx - 3, 48);
    cairo_line_to(cr, lx + 3, 48);
    set_rgb(cr, white);
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);
  }
  // Body.
  ellipse_path(cr, 42, 30, 27, 17);
  fill_stroke(cr, pink, ink, o);
  // Trunk raised: a curve from the face up and forward.
  cairo_new_path(cr);
  cairo_move_to(cr, 80, 30);
  cairo_curve_to(cr, 88, 28, 90, 16, 86, 6);
  cairo_set_line_width(cr, 9);
  set_rgb(cr, ink);
  cairo_stroke_preserve(cr);
  cairo_set_line_width(cr, 5.4);
  set_rgb(cr, pink);
  cairo_stroke(cr);
  ellipse_path(cr, 86, 5.5, 3.8, 2.6);
  fill_stroke(cr, pink_dark, ink, 1.5);
  // Head.
  ellipse_path(cr, 72, 26, 14, 13);
  fill_stroke(cr, pink, ink, o);
  // Ear.
  cairo_new_path(cr);
  cairo_move_to(cr, 66, 16);
  cairo_curve_to(cr, 54, 12, 52, 34, 64, 36);
  cairo_curve_to(cr, 68, 30, 68, 22, 66, 16);
  cairo_close_path(cr);
  fill_stroke(cr, pink_dark, ink, 1.6);
  // Eye and smile.
  ellipse_path(cr, 77, 21, 2.6, 3);
  fill_stroke(cr, white, ink, 1.0);
  ellipse_path(cr, 77.8, 21.5, 1.2, 1.5);
  set_rgb(cr, Rgb{10, 10, 20});
  cairo_fill(cr);
  cairo_new_path(cr);
  cairo_arc(cr, 76, 30, 4, 0.2 * M_PI, 0.8 * M_PI);
  set_rgb(cr, ink);
  cairo_set_line_width(cr, 1.3);
  cairo_stroke(cr);
  wing(false);
}

// ---- the button giant ------------------------------------------------------

// A Start button centred on (cx, cy), turned by `angle` degrees.
void button_at(cairo_t* cr, double cx, double cy, double angle, double w = start_button_w,
               double h = start_button_h, bool text = true) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_rotate(cr, angle * deg);
  draw_start_button(cr, -w / 2, -h / 2, w, h, text);
  cairo_restore(cr);
}

// A limb segment made of a button laid along it (from a to b).
void button_bone(cairo_t* cr, Pt a, Pt b, double thick) {
  const double len = std::hypot(b.x - a.x, b.y - a.y) + thick * 0.5;
  const double ang = std::atan2(b.y - a.y, b.x - a.x) / deg;
  button_at(cr, (a.x + b.x) / 2, (a.y + b.y) / 2, ang, len, thick, true);
}

// The giant's proportions: legs of two buttons each, a torso of four stacked
// buttons, a button for the head. A pose comes from the shared walk cycle.
struct GiantPose {
  Pt hip;
  double lean;
  Limb leg[2];
  Limb arm[2];
  double foot[2] = {0, 0};  // foot angle, + lifts the toes
};

constexpr double giant_seg = 50;     // thigh, shin
constexpr double giant_arm = 44;     // upper arm, forearm
constexpr double giant_torso = 88;   // four buttons of 22

Pt seg(Pt a, double ang_deg, double len) {
  return Pt{a.x + std::sin(ang_deg * deg) * len, a.y + std::cos(ang_deg * deg) * len};
}

// The lowest point of the giant's foot buttons for a pose.
double giant_sole(const GiantPose& g);

void draw_giant(cairo_t* cr, const GiantPose& g0, double ground, double look = 1.6, bool eyes_open = true) {
  GiantPose g = g0;
  if (ground > 0) g.hip.y += (ground - 0.75) - giant_sole(g0);
  const double lt = 22;
  Pt knee[2], ankle[2], shoulder[2], elbow[2], hand[2], hip_j[2];
  const Pt up{std::sin(g.lean * deg), -std::cos(g.lean * deg)};
  const Pt neck{g.hip.x + up.x * giant_torso, g.hip.y + up.y * giant_torso};
  for (int i = 0; i < 2; ++i) {
    const double side = i == 0 ? -1 : 1;
    const Pt across{std::cos(g.lean * deg), std::sin(g.lean * deg)};
    shoulder[i] = Pt{neck.x - up.x * 12 + across.x * side * 36, neck.y - up.y * 12 + across.y * side * 36};
    hip_j[i] = Pt{g.hip.x + side * 14, g.hip.y};
    knee[i] = seg(hip_j[i], g.leg[i].upper, giant_seg);
    ankle[i] = seg(knee[i], g.leg[i].upper - g.leg[i].bend, giant_seg);
    elbow[i] = seg(shoulder[i], g.arm[i].upper, giant_arm);
    hand[i] = seg(elbow[i], g.arm[i].upper + g.arm[i].bend, giant_arm);
  }
  auto limb_leg = [&](int i) {
    button_bone(cr, hip_j[i], knee[i], lt);
    button_bone(cr, knee[i], ankle[i], lt);
    // A button for a foot, pointing forward, turned with the foot about the ankle.
    cairo_save(cr);
    cairo_translate(cr, ankle[i].x, ankle[i].y);
    cairo_rotate(cr, -g.foot[i] * deg);
    button_at(cr, 12, 7, 0, 40, 14, false);
    cairo_restore(cr);
  };
  auto limb_arm = [&](int i) {
    button_bone(cr, shoulder[i], elbow[i], 18);
    button_bone(cr, elbow[i], hand[i], 18);
  };
  limb_arm(0);  // the arm on the far side of the turned body goes behind it
  limb_leg(1);
  limb_leg(0);
  // Torso: four buttons stacked along the lean.
  for (int k = 0; k < 4; ++k) {
    const double d = 11 + 22 * k;
    button_at(cr, g.hip.x + up.x * d, g.hip.y + up.y * d, g.lean, start_button_w + 4, 22);
  }
  // Head: one button, with two eyes.
  const Pt head{neck.x + up.x * 16, neck.y + up.y * 16};
  button_at(cr, head.x, head.y, g.lean, 46, 24, false);
  for (double ex : {-8.0, 8.0}) {
    const double x = head.x + ex * std::cos(g.lean * deg) + 5, y = head.y + ex * std::sin(g.lean * deg);
    ellipse_path(cr, x, y, 4.2, 5);
    fill_stroke(cr, Rgb{255, 255, 255}, outline_navy, 1.3);
    if (eyes_open) {
      ellipse_path(cr, x + look, y + 0.5, 2, 2.4);
      set_rgb(cr, Rgb{10, 10, 20});
      cairo_fill(cr);
    }
  }
  limb_arm(1);
}

double giant_sole(const GiantPose& g) {
  double low = -1e9;
  for (int i = 0; i < 2; ++i) {
    const Pt hj{g.hip.x + (i == 0 ? -14 : 14), g.hip.y};
    const Pt knee = seg(hj, g.leg[i].upper, giant_seg);
    const Pt ankle = seg(knee, g.leg[i].upper - g.leg[i].bend, giant_seg);
    const double a = -g.foot[i] * deg;
    for (double cx : {-8.0, 32.0}) low = std::max(low, ankle.y + cx * std::sin(a) + 14 * std::cos(a));
  }
  return low;
}

// The giant's legs follow the shared walk cycle at 20 px a frame.
std::vector<GiantPose> giant_walk(double hip_x, double ground) {
  const Build legs{giant_seg / 0.185, 1.0};  // thigh and shin of giant_seg
  WalkStyle st{.speed = 20, .hip_x = hip_x, .ground = ground, .lean = 5};
  const std::vector<Pose> cycle = walk_cycle(legs, st);
  std::vector<GiantPose> out;
  for (const Pose& p : cycle) {
    GiantPose g;
    // The walk cycle stands the ankle a sole's height up; the giant's foot button is
    // 14 high around a point 7 below the ankle.
    g.hip = Pt{p.x, p.y};  // grounded when drawn
    g.lean = p.lean;
    for (int i = 0; i < 2; ++i) {
      g.leg[i] = p.leg[i];
      g.foot[i] = p.foot[i];
      g.arm[i] = Limb{-0.6 * p.leg[i].upper + 3, 14 + std::max(0.0, -p.leg[i].upper) * 0.5};
    }
    out.push_back(g);
  }
  return out;
}

// The walking giant's centre line in its 232-wide frame. The assembling sheet is
// drawn at x = 0 and the first walking frame at x = 50, so the finished man in the
// last assembling frame stands at 50 + centre - 20 (one step behind).
constexpr double giant_walk_centre = 68;
constexpr double giant_stand_centre = 50 + giant_walk_centre - 20;

GiantPose giant_standing(double cx, double ground) {
  GiantPose g;
  g.hip = Pt{cx, ground - 0.75 - 14.5 - 2 * giant_seg + 1};
  g.lean = 0;
  g.leg[0] = Limb{-3, 0};
  g.leg[1] = Limb{3, 0};
  g.arm[0] = Limb{-7, 6};
  g.arm[1] = Limb{5, -6};
  return g;
}

// One button at the lower left, two, four, a heap, the heap rises, a man of buttons.
void draw_assemble(cairo_t* cr, int f) {
  const double bottom = 277;
  // The taskbar's own button: (2, bottom - 24), 54 x 22.
  const Pt home{2 + 27, bottom - 24 + 11};
  struct B {
    double x, y, a;
  };
  std::vector<B> bs;
  switch (f) {
    case 0:
      bs = {{home.x, home.y, 0}};
      break;
    case 1:
      bs = {{home.x, home.y, 0}, {home.x + 40, home.y - 8, -12}};
      break;
    case 2:
      bs = {{home.x, home.y, 0}, {home.x + 54, home.y, 4}, {home.x + 26, home.y - 22, -8},
            {home.x + 64, home.y - 26, 14}};
      break;
    case 3:  // a heap, spreading towards where the man will stand
      bs = {{home.x, home.y, 0},          {home.x + 54, home.y, 2},        {home.x + 108, home.y, -3},
            {home.x + 27, home.y - 21, -6}, {home.x + 81, home.y - 22, 5},   {home.x + 11, home.y - 42, 24},
            {home.x + 54, home.y - 43, -10}, {home.x + 101, home.y - 40, 18}, {home.x + 39, home.y - 63, 8},
            {home.x + 77, home.y - 64, -6},  {home.x + 59, home.y - 84, -20}};
      break;
    case 4: {  // the heap rises into the man's shape, buttons still askew
      const double cx = giant_stand_centre;
      bs = {{cx - 12, home.y, 2},       {cx + 20, home.y - 1, -3},    {cx - 14, home.y - 40, 84},
            {cx + 15, home.y - 41, 95}, {cx - 1, home.y - 74, 6},     {cx + 2, home.y - 96, -5},
            {cx - 2, home.y - 118, 8},  {cx + 1, home.y - 140, -4},   {cx - 41, home.y - 112, 78},
            {cx + 42, home.y - 120, 102}, {cx + 4, home.y - 166, 10}};
      break;
    }
    default:
      draw_giant(cr, giant_standing(giant_stand_centre, bottom), bottom);
      return;
  }
  for (const B& b : bs) button_at(cr, b.x, b.y, b.a);
}

void draw_giant_walk(cairo_t* cr, int f) {
  static const std::vector<GiantPose> cycle = giant_walk(giant_walk_centre, 257);
  draw_giant(cr, cycle[size_t(f)], 257);
}

// ---- the mouth -------------------------------------------------------------

// Full red lips, no face: grow from a pucker (0-5), open wide (6-8), close and
// shrink away (9-14).
void draw_mouth(cairo_t* cr, int f) {
  const double scale[15] = {0.16, 0.3, 0.45, 0.6, 0.8, 1.0, 1.0, 1.0, 1.0, 1.0, 0.8, 0.6, 0.42, 0.26, 0.12};
  const double open[15] = {0, 0, 0, 0, 0, 0.15, 1.0, 0.95, 0.6, 0.1, 0, 0, 0, 0, 0};
  const double s = scale[f], op = open[f];
  const Rgb lip{212, 32, 52}, lip_hi{240, 90, 110}, ink{70, 10, 24};
  const Rgb inside{60, 8, 20}, tooth{255, 255, 250}, tongue{245, 130, 160};
  cairo_save(cr);
  cairo_translate(cr, 59.5, 50);
  cairo_scale(cr, s, s);
  const double w = 54;           // half width at full size
  const double gap = 26 * op;    // half height of the opening
  const double lw = 2.2 / s;
  // Outer lip outline: a bow on top, a full curve below.
  auto lips_path = [&]() {
    cairo_new_path(cr);
    cairo_move_to(cr, -w, 0);
    cairo_curve_to(cr, -w * 0.7, -15 - gap, -w * 0.35, -21 - gap, -w * 0.12, -17 - gap);
    cairo_curve_to(cr, -w * 0.05, -14 - gap, w * 0.05, -14 - gap, w * 0.12, -17 - gap);
    cairo_curve_to(cr, w * 0.35, -21 - gap, w * 0.7, -15 - gap, w, 0);
    cairo_curve_to(cr, w * 0.7, 22 + gap, -w * 0.7, 22 + gap, -w, 0);
    cairo_close_path(cr);
  };
  lips_path();
  set_rgb(cr, lip);
  cairo_fill_preserve(cr);
  set_rgb(cr, ink);
  cairo_set_line_width(cr, lw);
  cairo_stroke(cr);
  if (op > 0.05) {
    // The opening, dark inside, teeth top and bottom, the tongue.
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_move_to(cr, -w * 0.82, 0);
    cairo_curve_to(cr, -w * 0.5, -gap * 1.1 - 4, w * 0.5, -gap * 1.1 - 4, w * 0.82, 0);
    cairo_curve_to(cr, w * 0.5, gap * 1.1 + 4, -w * 0.5, gap * 1.1 + 4, -w * 0.82, 0);
    cairo_close_path(cr);
    set_rgb(cr, inside);
    cairo_fill_preserve(cr);
    cairo_clip_preserve(cr);
    set_rgb(cr, ink);
    cairo_set_line_width(cr, lw);
    cairo_stroke(cr);
    ellipse_path(cr, 0, gap * 0.9 + 6, w * 0.45, gap * 0.55 + 3);
    set_rgb(cr, tongue);
    cairo_fill(cr);
    for (int k = -3; k <= 3; ++k) {
      round_rect_path(cr, k * 10 - 4.5, -gap - 8, 9, 6 + gap * 0.3, 2);
      fill_stroke(cr, tooth, ink, lw * 0.5);
      round_rect_path(cr, k * 10 - 4.5, gap + 2 - gap * 0.3, 9, 6 + gap * 0.3, 2);
      fill_stroke(cr, tooth, ink, lw * 0.5);
    }
    cairo_restore(cr);
  } else {
    // Closed: the line between the lips.
    cairo_new_path(cr);
    cairo_move_to(cr, -w * 0.9, 0);
    cairo_curve_to(cr, -w * 0.4, 5, w * 0.4, 5, w * 0.9, 0);
    set_rgb(cr, ink);
    cairo_set_line_width(cr, lw);
    cairo_stroke(cr);
  }
  // A highlight in the middle of the lower lip (halfway between the opening's edge
  // and the lip's outer curve), with the outline stroked again over it.
  const double lower_mid = 0.5 * (0.72 * (22 + gap) + (op > 0.05 ? 0.72 * (gap * 1.1 + 4) : 3.5));
  ellipse_path(cr, -w * 0.3, lower_mid, w * 0.14, 2.2);
  set_rgb(cr, lip_hi);
  cairo_fill(cr);
  lips_path();
  set_rgb(cr, ink);
  cairo_set_line_width(cr, lw);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// ---- the icon --------------------------------------------------------------

void draw_icon(cairo_t* cr, int size) {
  // The boy's head, front view, drawn for the icon's few pixels: bigger eyes and,
  // at 16 x 16, lines twice as thick (the space is always 32 x 32).
  const Costume c = boy_costume();
  const bool small = size <= 16;
  const double lw = small ? 2.6 : 1.6;
  const Rgb ink = c.outline;
  const double cx = 16, cy = 19, r = small ? 11.5 : 11;
  for (double side : {-1.0, 1.0}) {
    ellipse_path(cr, cx + side * r * 0.98, cy + 1, 2.6, 3.4);
    fill_stroke(cr, shade(c.skin, 0.9), ink, lw * 0.8);
  }
  ellipse_path(cr, cx, cy, r, r);
  fill_stroke(cr, c.skin, ink, lw);
  // Spiky hair over the top.
  cairo_new_path(cr);
  const int n = 6;
  for (int k = 0; k <= n; ++k) {
    const double a = M_PI * (1.02 + 0.96 * k / n);
    cairo_line_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
    if (k < n) {
      const double am = M_PI * (1.02 + 0.96 * (k + 0.5) / n);
      const double tip = r * (small ? 1.3 : 1.42);
      cairo_line_to(cr, cx + tip * std::cos(am), cy + tip * std::sin(am));
    }
  }
  cairo_curve_to(cr, cx + r * 0.6, cy - r * 0.35, cx + r * 0.2, cy - r * 0.5, cx, cy - r * 0.45);
  cairo_curve_to(cr, cx - r * 0.3, cy - r * 0.55, cx - r * 0.7, cy - r * 0.35, cx - r, cy);
  cairo_close_path(cr);
  fill_stroke(cr, c.hair, ink, lw);
  // Eyes.
  for (double side : {-1.0, 1.0}) {
    const double ex = cx + side * (small ? 4.6 : 4.2), ey = cy + 0.5;
    if (small) {
      // Two pixels of white and one of pupil.
      cairo_rectangle(cr, side < 0 ? 8 : 18, 18, 6, 4);
      set_rgb(cr, Rgb{255, 255, 255});
      cairo_fill(cr);
      cairo_rectangle(cr, side < 0 ? 10 : 20, 18, 2, 4);
      set_rgb(cr, Rgb{20, 20, 30});
      cairo_fill(cr);
      continue;
    }
    ellipse_path(cr, ex, ey, 3.0, 3.5);
    fill_stroke(cr, Rgb{255, 255, 255}, ink, 1.1);
    ellipse_path(cr, ex + side * 0.3, ey + 0.6, 1.5, 1.7);
    set_rgb(cr, Rgb{20, 20, 30});
    cairo_fill(cr);
  }
  // Grin.
  if (small) {
    cairo_rectangle(cr, 12, 24, 8, 2);
    set_rgb(cr, ink);
    cairo_fill(cr);
    return;
  }
  cairo_new_path(cr);
  cairo_move_to(cr, cx - 5, cy + 5.2);
  cairo_curve_to(cr, cx - 3, cy + 10, cx + 3, cy + 10, cx + 5, cy + 5.2);
  cairo_close_path(cr);
  fill_stroke(cr, Rgb{255, 255, 255}, ink, small ? 1.8 : 1.2);
}

}  // namespace

static Register sheet_113(SheetSpec{.scene = "lsd", .id = 113, .frame_w = 121, .frame_h = 116, .frames = 6,
                                    .key = key_red, .draw = draw_walk, .edges = edge_bottom});
static Register sheet_122(SheetSpec{.scene = "lsd", .id = 122, .frame_w = 71, .frame_h = 116, .frames = 6,
                                    .key = key_red, .draw = draw_swallow, .edges = edge_bottom});
static Register sheet_121(SheetSpec{.scene = "lsd", .id = 121, .frame_w = 95, .frame_h = 116, .frames = 6,
                                    .key = key_red, .draw = draw_trip, .edges = edge_bottom});
static Register sheet_125(info_sign_sheet("lsd", 125));
static Register sheet_119(SheetSpec{.scene = "lsd", .id = 119, .frame_w = 84, .frame_h = 58, .frames = 6,
                                    .key = key_red, .draw = draw_cannon_1, .edges = edge_bottom});
static Register sheet_116(SheetSpec{.scene = "lsd", .id = 116, .frame_w = 84, .frame_h = 68, .frames = 6,
                                    .key = key_red, .draw = draw_cannon_2, .edges = edge_bottom});
static Register sheet_124(SheetSpec{.scene = "lsd", .id = 124, .frame_w = 59, .frame_h = 61, .frames = 2,
                                    .key = key_green, .draw = duck_yellow});
static Register sheet_120(SheetSpec{.scene = "lsd", .id = 120, .frame_w = 59, .frame_h = 61, .frames = 2,
                                    .key = key_green, .draw = duck_red});
static Register sheet_114(SheetSpec{.scene = "lsd", .id = 114, .frame_w = 59, .frame_h = 61, .frames = 2,
                                    .key = key_green, .draw = duck_cyan});
static Register sheet_117(SheetSpec{.scene = "lsd", .id = 117, .frame_w = 96, .frame_h = 64, .frames = 2,
                                    .key = key_green, .draw = draw_elephant, .shown_h = 54});
static Register sheet_118(SheetSpec{.scene = "lsd", .id = 118, .frame_w = 173, .frame_h = 277, .frames = 6,
                                    .key = key_green, .draw = draw_assemble, .edges = edge_bottom});
static Register sheet_123(SheetSpec{.scene = "lsd", .id = 123, .frame_w = 232, .frame_h = 257, .frames = 6,
                                    .key = key_green, .draw = draw_giant_walk, .edges = edge_bottom});
static Register sheet_130(SheetSpec{.scene = "lsd", .id = 130, .frame_w = 119, .frame_h = 100, .frames = 15,
                                    .key = key_green, .draw = draw_mouth});
// Each character keeps one set of colours across its sheets.
static Register palette_boy(shared_palette_job("lsd", "boy", {113, 122, 121}, key_red));
static Register palette_giant(shared_palette_job("lsd", "giant", {118, 123}, key_green));
static Register icon("lsd", IconSpec{.scene = "lsd", .draw = draw_icon, .crisp_16 = true, .crisp_32 = true});

}  // namespace art
