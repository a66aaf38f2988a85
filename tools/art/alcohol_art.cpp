// The pictures of alcohol_scene: the drinker walking in, drinking from the bottle and
// from a glass, queasy, sick on all fours and up again hiccupping, walking off; the
// info sign and the program icon.
//
// Registration on screen. The walk frame (121 wide) has the drinker's centre line at
// x = 46. The drinking, queasy and sick sprites are drawn at the walker's x, so his
// centre there is at 46 too. The walk-off sprite is drawn 25 px left of the sick one
// and moves 10 px on its first tick, so his centre there is at 46 + 15 = 61: he starts
// off from where he stood.
#include <algorithm>
#include <cmath>

#include "figure.h"
#include "registry.h"
#include "shared_art.h"

namespace art {
namespace {

constexpr double deg = M_PI / 180.0;
constexpr double ground = 116;

// ---- the drinker -----------------------------------------------------------

const Build man{102, 1.5};

constexpr double centre = 46;           // walk, drink, queasy and sick frames
constexpr double walk_off_centre = 61;  // walk-off frame

const Rgb glass_green{40, 125, 70};
const Rgb label_cream{236, 222, 170};
const Rgb drink_amber{225, 150, 40};
const Rgb sick_green{170, 196, 60};

Costume drinker_costume() {
  Costume c;
  c.outline = outline_brown;
  c.skin = {238, 188, 150};
  c.hair = {112, 84, 60};
  c.shirt = {150, 190, 232};
  c.shirt_print = c.shirt;
  c.trousers = {84, 90, 112};
  c.shoes = {128, 78, 44};
  c.soles = {60, 44, 36};
  c.hair_style = Hair::Short;
  c.shirt_hanging = true;
  c.short_sleeves = false;
  return c;
}

// One nose, one flush and one queasy tinge for every sheet, so that his colours do
// not change when the program changes sheet.
constexpr double drinker_nose = 0.85;
constexpr double queasy_green = 0.8;

Face drinker_face() {
  Face f;
  f.stubble = true;
  f.red_nose = drinker_nose;
  f.red_cheeks = drinker_nose - 0.4;
  return f;
}

Pt rotate(Pt v, double a_deg) {
  const double c = std::cos(a_deg * deg), s = std::sin(a_deg * deg);
  return Pt{v.x * c - v.y * s, v.x * s + v.y * c};
}
Pt plus(Pt a, Pt b) { return Pt{a.x + b.x, a.y + b.y}; }

// The lips in frame pixels (the side-view mouth of draw_head).
Pt mouth_of(const Build& b, const Skeleton& s) {
  const double r = b.head_r();
  return plus(s.head, rotate(Pt{r * 0.8, r * 0.55}, s.head_angle));
}

// Lowest drawn point of a pose: soles, knees and hands (kneeling and on all fours).
double lowest(const Build& b, View v, const Pose& p, const Skeleton& s) {
  double low = sole_bottom(b, v, p, s);
  for (int i = 0; i < 2; ++i) {
    low = std::max(low, s.knee[i].y + b.leg_t() * 0.5 + b.line());
    low = std::max(low, s.hand[i].y + b.hand_r() + b.line() * 0.4);
  }
  return low;
}
// Sets p.y so that the lowest point of the pose rests on the bottom row, then lifts.
void stand_on_ground(const Build& b, View v, Pose& p, double lift = 0) {
  p.ground = 0;
  p.y = 0;
  const Skeleton s0 = pose_skeleton(b, v, p);
  p.y = (ground - b.line() / 2) - lowest(b, v, p, s0) - lift;
}

// Clips away a hand's disc, so that what is drawn next shows behind the fist.
void clip_out_hand(cairo_t* cr, const Build& b, Pt hand) {
  cairo_new_path(cr);
  cairo_rectangle(cr, -1000, -1000, 3000, 3000);
  cairo_arc(cr, hand.x, hand.y, b.hand_r() + b.line() * 0.45, 0, 2 * M_PI);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_clip(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_new_path(cr);
}

// The bottle, gripped at its shoulder. `angle` is the direction of its mouth
// (0 = mouth up, + turns the mouth towards +x).
constexpr double bottle_grip = 11;  // from the mouth to the grip
void draw_bottle(cairo_t* cr, Pt grip, double angle, Rgb outline, const Build* fist = nullptr) {
  cairo_save(cr);
  if (fist) clip_out_hand(cr, *fist, grip);
  cairo_translate(cr, grip.x, grip.y);
  cairo_rotate(cr, angle * deg);
  cairo_translate(cr, 0, -bottle_grip);
  // Local: mouth at y = 0, base at y = 27.
  cairo_new_path(cr);
  cairo_move_to(cr, -1.9, 0);
  cairo_line_to(cr, 1.9, 0);
  cairo_line_to(cr, 1.9, 8);
  cairo_curve_to(cr, 4.3, 9.5, 4.3, 10.5, 4.3, 12);
  cairo_line_to(cr, 4.3, 25.5);
  cairo_curve_to(cr, 4.3, 27, 4.3, 27, 2.8, 27);
  cairo_line_to(cr, -2.8, 27);
  cairo_curve_to(cr, -4.3, 27, -4.3, 27, -4.3, 25.5);
  cairo_line_to(cr, -4.3, 12);
  cairo_curve_to(cr, -4.3, 10.5, -4.3, 9.5, -1.9, 8);
  cairo_close_path(cr);
  fill_stroke(cr, glass_green, outline, 1.5);
  cairo_rectangle(cr, -3.5, 15, 7, 7);
  fill_stroke(cr, label_cream, outline, 1.0);
  // A glint down one side.
  cairo_move_to(cr, -2.3, 13);
  cairo_line_to(cr, -2.3, 14.5);
  set_rgb(cr, Rgb{150, 215, 160});
  cairo_set_line_width(cr, 1.2);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// A tumbler held at its middle, `angle` as for the bottle, `fill` 0..1.
void draw_glass(cairo_t* cr, Pt grip, double angle, double fill, Rgb outline, const Build* fist = nullptr) {
  cairo_save(cr);
  if (fist) clip_out_hand(cr, *fist, grip);
  cairo_translate(cr, grip.x, grip.y);
  cairo_rotate(cr, angle * deg);
  // Local: rim at y = -6, base at y = 6.
  const Rgb glass{215, 236, 245};
  cairo_new_path(cr);
  cairo_move_to(cr, -5, -6);
  cairo_line_to(cr, 5, -6);
  cairo_line_to(cr, 4, 6);
  cairo_line_to(cr, -4, 6);
  cairo_close_path(cr);
  fill_stroke(cr, glass, outline, 1.4);
  if (fill > 0) {
    // The drink stays level while the glass tilts.
    cairo_save(cr);
    cairo_move_to(cr, -5, -6);
    cairo_line_to(cr, 5, -6);
    cairo_line_to(cr, 4, 6);
    cairo_line_to(cr, -4, 6);
    cairo_close_path(cr);
    cairo_clip(cr);
    cairo_rotate(cr, -angle * deg);
    const double level = 6 - 12 * fill;
    cairo_rectangle(cr, -12, level, 24, 20);
    set_rgb(cr, drink_amber);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_move_to(cr, -5, -6);
    cairo_line_to(cr, 5, -6);
    cairo_line_to(cr, 4, 6);
    cairo_line_to(cr, -4, 6);
    cairo_close_path(cr);
    set_rgb(cr, outline);
    cairo_set_line_width(cr, 1.4);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

// Small round bubbles rising from a gargling mouth.
void gargle_bubbles(cairo_t* cr, Pt mouth, int phase, Rgb outline) {
  const Pt at[3][3] = {{{2, -4}, {5, -9}, {2, -14}}, {{4, -3}, {1, -8}, {5, -13}}, {{1, -5}, {5, -10}, {3, -16}}};
  const double rad[3] = {2.0, 2.6, 1.7};
  for (int k = 0; k < 3; ++k) {
    const Pt q = plus(mouth, at[phase % 3][k]);
    ellipse_path(cr, q.x, q.y, rad[(k + phase) % 3], rad[(k + phase) % 3]);
    fill_stroke(cr, Rgb{235, 245, 255}, outline, 1.0);
  }
}

// ---- walking -------------------------------------------------------------

std::vector<Pose> drunk_walk(double hip_x) {
  std::vector<Pose> cycle = walk_cycle(
      man, WalkStyle{.speed = 10, .hip_x = hip_x, .ground = ground, .lean = 5, .arm_swing = 0.8, .wobble = 8});
  for (size_t f = 0; f < cycle.size(); ++f) {
    // The lean comes and goes: he lurches.
    const double sway = 3.0 * std::sin(f * M_PI / 3 + 0.8);
    cycle[f].lean += sway;
    for (auto& a : cycle[f].arm) a.upper += sway;
  }
  return cycle;
}

void draw_walk(cairo_t* cr, int f) {
  static const std::vector<Pose> cycle = drunk_walk(centre);
  Costume c = drinker_costume();
  c.prop[0] = [&c](cairo_t* cr2, Pt hand, double forearm) {
    draw_bottle(cr2, hand, forearm * 0.5, c.outline, &man);
  };
  Face face = drinker_face();
  face.eyes = Eyes::HalfShut;
  face.mouth = Mouth::Smile;
  draw_figure(cr, man, c, face, View::Side, cycle[size_t(f)]);
}

void draw_walk_off(cairo_t* cr, int f) {
  static const std::vector<Pose> cycle = drunk_walk(walk_off_centre);
  Costume c = drinker_costume();
  c.prop[0] = [&c](cairo_t* cr2, Pt hand, double forearm) {
    draw_bottle(cr2, hand, forearm * 0.5, c.outline, &man);
  };
  Face face = drinker_face();
  face.eyes = Eyes::HalfShut;
  face.mouth = Mouth::Wavy;
  draw_figure(cr, man, c, face, View::Side, cycle[size_t(f)]);
}

// ---- drinking --------------------------------------------------------------

// Where a hand is put: free (from its shoulder), or holding its prop to the lips.
enum class Hold { Free, Lips, Wipe, OverGlass };
enum class Prop { None, Bottle, Glass };

struct HandKey {
  Prop prop = Prop::None;
  Hold hold = Hold::Free;
  double dx = 0, dy = 0;   // Free: hand from shoulder
  double angle = 0;        // prop angle
};

struct DrinkKey {
  double lean, head;
  HandKey hand[2];
  Eyes eyes;
  Mouth mouth;
  double glass_fill = 0;
  bool bulge = false;
  int bubbles = -1;        // gargle bubbles phase, -1 none
  bool pour = false;       // a stream from the bottle into the glass
  Pt flying_glass{-1, -1}; // a tossed glass in the air (frame pixels)
  double flying_angle = 0;
};

// Arm reach from the shoulder, and where the prop ends up. For Lips the prop's mouth
// (bottle) or rim (glass) touches the lips.
Pt hand_target(const HandKey& h, const HandKey& other, const Skeleton& s, int i) {
  if (h.hold == Hold::Wipe) return plus(mouth_of(man, s), Pt{-1 + h.dx, 3 + h.dy});
  if (h.hold == Hold::OverGlass) {
    // The bottle's mouth just above the rim of the glass in the other hand.
    const int j = 1 - i;
    const Pt glass{s.shoulder[j].x + other.dx, s.shoulder[j].y + other.dy};
    const Pt along = rotate(Pt{0, 1}, h.angle);
    return plus(Pt{glass.x + 1, glass.y - 9}, Pt{along.x * bottle_grip, along.y * bottle_grip});
  }
  if (h.hold == Hold::Lips) {
    const Pt lips = mouth_of(man, s);
    const Pt along = rotate(Pt{0, 1}, h.angle);  // from the prop's mouth towards its base
    const double reach = h.prop == Prop::Bottle ? bottle_grip : 6.5;
    return plus(plus(lips, Pt{along.x * reach, along.y * reach}), Pt{1.5, 0});
  }
  return Pt{s.shoulder[i].x + h.dx, s.shoulder[i].y + h.dy};
}

const DrinkKey* drink_keys() {
  using H = HandKey;
  constexpr Prop B = Prop::Bottle, G = Prop::Glass, N = Prop::None;
  constexpr Hold F = Hold::Free, L = Hold::Lips, W = Hold::Wipe, O = Hold::OverGlass;
  static const DrinkKey k[32] = {
      // 0-15: from the bottle.
      {5, 6, {H{B, F, 6, 27, 0}, H{N, F, -3, 28}}, Eyes::HalfShut, Mouth::Smile},
      {3, 10, {H{B, F, 18, 12, -20}, H{N, F, -5, 27}}, Eyes::Open, Mouth::Smile},
      {0, -8, {H{B, L, 0, 0, -105}, H{N, F, -7, 26}}, Eyes::Open, Mouth::Oh},
      {-4, -22, {H{B, L, 0, 0, -130}, H{N, F, -9, 25}}, Eyes::Shut, Mouth::Oh, 0, false, 0},
      {-6, -28, {H{B, L, 0, 0, -145}, H{N, F, -10, 24}}, Eyes::Shut, Mouth::Oh, 0, true, 1},
      {-6, -30, {H{B, L, 0, 0, -152}, H{N, F, -10, 24}}, Eyes::Shut, Mouth::Oh, 0, false, 2},
      {-7, -31, {H{B, L, 0, 0, -156}, H{N, F, -10, 24}}, Eyes::Shut, Mouth::Oh, 0, true},
      {-7, -32, {H{B, L, 0, 0, -160}, H{N, F, -10, 24}}, Eyes::Shut, Mouth::Oh, 0, false},
      {-7, -33, {H{B, L, 0, 0, -164}, H{N, F, -10, 24}}, Eyes::Shut, Mouth::Oh, 0, true},
      {-6, -30, {H{B, L, 0, 0, -158}, H{N, F, -10, 24}}, Eyes::HalfShut, Mouth::Oh},
      {-2, -12, {H{B, F, 20, -4, -100}, H{N, F, -9, 25}}, Eyes::Open, Mouth::Open},
      {2, 2, {H{B, F, 16, 12, -30}, H{N, F, -7, 26}}, Eyes::HalfShut, Mouth::Open},
      {3, 4, {H{B, W, 0, 0, 30}, H{N, F, -6, 27}}, Eyes::HalfShut, Mouth::Flat},
      {4, 6, {H{B, W, 7, 1, 45}, H{N, F, -5, 27}}, Eyes::HalfShut, Mouth::Smile},
      {5, 6, {H{B, F, 6, 27, 0}, H{N, F, -3, 28}}, Eyes::HalfShut, Mouth::Smile},
      // The bottle changes hands; the near hand finds a glass in the back pocket.
      {4, 10, {H{N, F, -8, 26}, H{B, F, 10, 24, 10}}, Eyes::Open, Mouth::Smile},
      // 16-31: from the glass.
      {4, 14, {H{G, F, 16, 16, 0}, H{B, O, 0, 0, -140}}, Eyes::Open, Mouth::Smile, 0.15, false, -1, true},
      {4, 14, {H{G, F, 17, 16, 0}, H{B, O, 0, 0, -158}}, Eyes::Open, Mouth::Smile, 0.6, false, -1, true},
      {2, 0, {H{G, F, 19, 2, -10}, H{B, F, 8, 25, 10}}, Eyes::Open, Mouth::Oh, 0.85},
      {-3, -20, {H{G, L, 0, 0, -60}, H{B, F, 4, 26, 5}}, Eyes::Shut, Mouth::Oh, 0.6, false, 0},
      {-6, -28, {H{G, L, 0, 0, -85}, H{B, F, 3, 26, 5}}, Eyes::Shut, Mouth::Oh, 0.4, false, 1},
      {-6, -30, {H{G, L, 0, 0, -95}, H{B, F, 3, 26, 5}}, Eyes::Shut, Mouth::Oh, 0.25, false, 2},
      {-7, -32, {H{G, L, 0, 0, -105}, H{B, F, 3, 26, 5}}, Eyes::Shut, Mouth::Oh, 0.1, true},
      {-2, -12, {H{G, F, 20, 0, -20}, H{B, F, 4, 26, 5}}, Eyes::HalfShut, Mouth::Open, 0},
      {2, 2, {H{G, F, 16, 12, 0}, H{B, F, 5, 26, 5}}, Eyes::HalfShut, Mouth::Open, 0},
      {6, 10, {H{G, F, 14, 14, 0}, H{B, F, 5, 26, 5}}, Eyes::HalfShut, Mouth::Smile, 0},
      // He flings the glass away behind him.
      {4, 6, {H{G, F, -22, 16, -40}, H{B, F, 5, 26, 5}}, Eyes::Open, Mouth::Grin, 0},
      {4, 4, {H{N, F, -24, 6}, H{B, F, 5, 26, 5}}, Eyes::Open, Mouth::Grin, 0, false, -1, false, {10, 44}, -100},
      {5, 8, {H{N, F, -10, 24}, H{B, F, 6, 26, 5}}, Eyes::HalfShut, Mouth::Grin, 0, false, -1, false, {11, 15}, -190},
      // The bottle back to the near hand, and off he goes.
      {5, 8, {H{B, F, 12, 22, 0}, H{N, F, 10, 22}}, Eyes::HalfShut, Mouth::Smile},
      {6, 6, {H{B, F, 6, 27, 0}, H{N, F, -3, 28}}, Eyes::HalfShut, Mouth::Smile},
      {6, 6, {H{B, F, 8, 27, 5}, H{N, F, -5, 27}}, Eyes::HalfShut, Mouth::Smile},
  };
  return k;
}

void draw_drink(cairo_t* cr, int f) {
  const DrinkKey& k = drink_keys()[f];
  Pose p;
  p.x = centre;
  p.ground = ground;
  p.lean = k.lean;
  p.head = k.head;
  // Feet a little apart, knees soft; a step forward on the last frames.
  p.leg[0] = Limb{7, 4};
  p.leg[1] = Limb{-6, 3};
  const Skeleton s0 = pose_skeleton(man, View::Side, p);
  for (int i = 0; i < 2; ++i) {
    const Pt t = hand_target(k.hand[i], k.hand[1 - i], s0, i);
    p.arm[i] = arm_reach(man, t.x - s0.shoulder[i].x, t.y - s0.shoulder[i].y);
  }
  Costume c = drinker_costume();
  for (int i = 0; i < 2; ++i) {
    const HandKey h = k.hand[i];
    const double fill = k.glass_fill;
    if (h.prop == Prop::Bottle)
      c.prop[i] = [h, &c](cairo_t* cr2, Pt hand, double) { draw_bottle(cr2, hand, h.angle, c.outline, &man); };
    else if (h.prop == Prop::Glass)
      c.prop[i] = [h, fill, &c](cairo_t* cr2, Pt hand, double) {
        draw_glass(cr2, hand, h.angle, fill, c.outline, &man);
      };
  }
  // The face reddens drink by drink.
  Face face = drinker_face();
  face.eyes = k.eyes;
  face.mouth = k.mouth;
  face.throat_bulge = k.bulge;
  draw_figure(cr, man, c, face, View::Side, p);

  const Skeleton s = pose_skeleton(man, View::Side, p);
  if (k.pour) {
    // A stream from the bottle's mouth down into the glass.
    const Pt mouth = plus(s.hand[1], rotate(Pt{0, -bottle_grip}, k.hand[1].angle));
    const Pt rim{s.hand[0].x + 1, s.hand[0].y - 4};
    for (int pass = 0; pass < 2; ++pass) {
      cairo_move_to(cr, mouth.x, mouth.y);
      cairo_curve_to(cr, mouth.x - 1, mouth.y + 2, rim.x, rim.y - 3, rim.x, rim.y);
      set_rgb(cr, pass == 0 ? c.outline : drink_amber);
      cairo_set_line_width(cr, pass == 0 ? 3.6 : 1.8);
      cairo_stroke(cr);
    }
  }
  if (k.bubbles >= 0) gargle_bubbles(cr, mouth_of(man, s), k.bubbles, c.outline);
  if (k.flying_glass.x >= 0) draw_glass(cr, k.flying_glass, k.flying_angle, 0, c.outline);
}


// ---- queasy and sick ---------------------------------------------------------

// A standing pose with both feet flat at the given x, the hips `drop` px below their
// standing height.
Pose planted(double hip_x, double drop, double lean, double foot0_x, double foot1_x) {
  Pose p;
  p.x = hip_x;
  const double ankle_y = ground - man.line() / 2 - man.sole();
  p.y = ankle_y - (man.thigh() + man.shin()) * 0.995 + drop;
  p.lean = lean;
  p.leg[0] = leg_reach(man, foot0_x - hip_x, ankle_y - p.y);
  p.leg[1] = leg_reach(man, foot1_x - hip_x, ankle_y - p.y);
  return p;
}

// The front of the belly, where a hand rests on it.
Pt belly_point(const Pose& p) {
  const double w = man.torso_d(), len = man.torso_len();
  const Pt local{w / 2 + (man.girth - 1.0) * w * 0.33 + man.hand_r() * 0.5, -len * 0.2};
  return plus(Pt{p.x, p.y}, rotate(local, p.lean));
}

void hand_on_belly(Pose& p) {
  const Skeleton s = pose_skeleton(man, View::Side, p);
  const Pt t = belly_point(p);
  p.arm[0] = arm_reach(man, t.x - s.shoulder[0].x, t.y - s.shoulder[0].y);
}

Costume bottle_in_far_hand(double angle_add = 0) {
  Costume c = drinker_costume();
  c.prop[1] = [angle_add](cairo_t* cr, Pt hand, double forearm) {
    draw_bottle(cr, hand, forearm * 0.5 + angle_add, outline_brown, &man);
  };
  return c;
}

// The drinker's nose from the front: bigger and redder than the figure's own.
void big_nose(cairo_t* cr, const Build& b, const Costume& c, const Face& f, Pt head, double tilt) {
  const double r = b.head_r();
  const Pt n = plus(head, rotate(Pt{0, r * 0.24}, tilt));
  ellipse_path(cr, n.x, n.y, r * 0.25, r * 0.22);
  fill_stroke(cr, mix(c.skin, Rgb{205, 45, 55}, std::min(1.0, f.red_nose)), c.outline, b.line() * 0.7);
  ellipse_path(cr, n.x - r * 0.08, n.y - r * 0.07, r * 0.06, r * 0.05);
  set_rgb(cr, Rgb{250, 190, 180});
  cairo_fill(cr);
}

// Redraws the head facing the viewer (crossed eyes and puffed cheeks read only from
// the front), first clearing the profile's nose where it stands out of the head.
void face_the_viewer(cairo_t* cr, const Costume& c, const Face& f, const Pose& p, double tilt) {
  const Skeleton s = pose_skeleton(man, View::Side, p);
  const double r = man.head_r();
  const Pt nose = plus(s.head, rotate(Pt{r * 0.98, r * 0.16}, s.head_angle));
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  ellipse_path(cr, nose.x, nose.y, r * 0.34, r * 0.32);
  cairo_fill(cr);
  cairo_restore(cr);
  draw_head(cr, man, c, f, View::Front, s.head, tilt);
  big_nose(cr, man, c, f, s.head, tilt);
}

Face queasy_face() {
  Face f = drinker_face();
  f.green = queasy_green;
  f.eyes = Eyes::Crossed;
  f.mouth = Mouth::Puffed;
  return f;
}

void draw_queasy(cairo_t* cr, int f) {
  const double ph = 2 * M_PI * f / 6;
  const double sway = 2.5 * std::sin(ph);
  Pose p = planted(centre - 3 + sway, 3 + 1.0 * std::cos(2 * ph), 24 + 4 * std::sin(ph + 0.7), centre + 9,
                   centre - 9);
  p.head = -10 + 6 * std::sin(ph + 1.6);
  // The far hand hangs forward with the bottle, clear of the body in every frame.
  p.arm[1] = Limb{p.lean * 0.2 + 16 + 3 * std::sin(ph), 14};
  hand_on_belly(p);
  const Costume c = bottle_in_far_hand();
  const Face face = queasy_face();
  draw_figure(cr, man, c, face, View::Side, p);
  face_the_viewer(cr, c, face, p, 5 * std::sin(ph + 1.6));
  // The hand on the belly stays in front of the chin.
  const Skeleton s = pose_skeleton(man, View::Side, p);
  (void)s;
}

// On all fours: knees on the floor under the hips, shins flat behind, arms straight
// down to the floor. `rise` lifts the shoulders (a heave), `head` is the head's angle
// from the torso.
Pose all_fours(double hip_x, double heave, double head) {
  Pose p;
  p.x = hip_x;
  p.lean = 71 - heave * 2.5;
  p.head = head;
  for (int i = 0; i < 2; ++i) {
    p.leg[i] = Limb{i == 0 ? 6.0 : 2.0, i == 0 ? 96.0 : 92.0};
    p.foot[i] = 172;
  }
  // Arms reach the floor below the shoulders (the far hand a little ahead).
  p.y = 0;
  const Skeleton s0 = pose_skeleton(man, View::Side, p);
  const double knee_low = s0.knee[0].y + man.leg_t() * 0.5 + man.line();
  for (int i = 0; i < 2; ++i) {
    const Pt hand{s0.shoulder[i].x + (i == 0 ? 1.0 : 5.0), knee_low - man.hand_r() - man.line() * 0.4};
    p.arm[i] = arm_reach(man, hand.x - s0.shoulder[i].x, hand.y - s0.shoulder[i].y);
  }
  stand_on_ground(man, View::Side, p);
  return p;
}

// Kneeling upright, or with the near foot forward; `rise` 0..1 lifts the hips
// (knees unbend) for getting up.
Pose kneeling(double hip_x, double lean) {
  Pose p;
  p.x = hip_x;
  p.lean = lean;
  for (int i = 0; i < 2; ++i) {
    p.leg[i] = Limb{i == 0 ? 4.0 : -2.0, i == 0 ? 94.0 : 88.0};
    p.foot[i] = 172;
  }
  p.arm[0] = Limb{lean * 0.6 + 10, 25};
  p.arm[1] = Limb{lean * 0.6 + 4, 20};
  stand_on_ground(man, View::Side, p);
  return p;
}

Pose lunge(double hip_x, double lean) {
  // Near foot flat on the floor ahead, far knee down.
  Pose p;
  p.x = hip_x;
  p.lean = lean;
  p.leg[1] = Limb{-4, 90};
  p.foot[1] = 172;
  p.y = 0;
  stand_on_ground(man, View::Side, p);
  const double ankle_y = ground - man.line() / 2 - man.sole();
  p.leg[0] = leg_reach(man, 14, ankle_y - p.y);
  return p;
}

struct SickKey {
  enum Kind { Bend, Fours, Kneel, Lunge, Rise, Stand } kind;
  double a = 0, b = 0, c = 0;  // per kind: (drop, lean) / (heave, head) / ...
};

void draw_vomit(cairo_t* cr, Pt mouth, double width, bool splash, int f) {
  const double floor_y = ground - 4;  // into the puddle, above its outline
  const Pt end{mouth.x + 3, floor_y};
  for (int pass = 0; pass < 2; ++pass) {
    cairo_move_to(cr, mouth.x, mouth.y);
    cairo_curve_to(cr, mouth.x + 4, mouth.y + 4, end.x, end.y - 10, end.x, end.y);
    set_rgb(cr, pass == 0 ? outline_brown : sick_green);
    cairo_set_line_width(cr, pass == 0 ? width + 3 : width);
    cairo_stroke(cr);
  }
  if (splash) {
    const Pt drops[5] = {{-9, -6}, {8, -8}, {-4, -12}, {12, -3}, {3, -15}};
    for (int k = 0; k < 5; ++k) {
      const Pt q = plus(end, drops[k]);
      const double r = 1.6 + 0.5 * ((k + f) % 3);
      ellipse_path(cr, q.x, q.y, r, r);
      fill_stroke(cr, sick_green, outline_brown, 1.0);
    }
  }
}

void draw_puddle(cairo_t* cr, double x, double rx) {
  ellipse_path(cr, x, ground - 3.2, rx, 2.2);  // its outline on the bottom row
  fill_stroke(cr, sick_green, outline_brown, 1.3);
  ellipse_path(cr, x - rx * 0.3, ground - 3.7, rx * 0.25, 0.8);
  set_rgb(cr, Rgb{210, 226, 120});
  cairo_fill(cr);
}

// A puff of wind in front of the mouth (a burp), `size` 1 or 1.4.
void draw_burp(cairo_t* cr, Pt mouth, double size) {
  const Pt c{mouth.x + 6 * size, mouth.y - 1};
  const Pt lobes[4] = {{0, 0}, {4, -3}, {7, 1}, {3, 3}};
  for (const Pt& l : lobes) {
    ellipse_path(cr, c.x + l.x * size, c.y + l.y * size, 3.2 * size, 2.8 * size);
    fill_stroke(cr, Rgb{214, 232, 190}, outline_brown, 1.2);
  }
  for (const Pt& l : lobes) {
    ellipse_path(cr, c.x + l.x * size, c.y + l.y * size, 3.2 * size - 1.3, 2.8 * size - 1.3);
    set_rgb(cr, Rgb{214, 232, 190});
    cairo_fill(cr);
  }
  // Motion lines behind the puff.
  for (int k = -1; k <= 1; ++k) {
    cairo_move_to(cr, c.x + 11.5 * size, c.y + k * 4 * size);
    cairo_line_to(cr, c.x + (14 + 1.5 * (k == 0)) * size, c.y + k * 5 * size);
  }
  set_rgb(cr, outline_brown);
  cairo_set_line_width(cr, 1.3);
  cairo_stroke(cr);
}

// Jolt lines about the shoulders and head (a hiccup).
void draw_jolt(cairo_t* cr, const Skeleton& s) {
  const Pt h = s.head;
  const double r = man.head_r();
  const Pt lines[3][2] = {{{-r - 4, -r * 0.6}, {-r - 9, -r * 0.9}},
                          {{0, -r - 4}, {-1, -r - 9}},
                          {{r + 2, -r * 0.8}, {r + 6, -r * 1.2}}};
  for (const auto& l : lines) {
    cairo_move_to(cr, h.x + l[0].x, h.y + l[0].y);
    cairo_line_to(cr, h.x + l[1].x, h.y + l[1].y);
  }
  set_rgb(cr, outline_brown);
  cairo_set_line_width(cr, 1.6);
  cairo_stroke(cr);
}

constexpr double fours_hip = centre - 16;

void draw_sick(cairo_t* cr, int f) {
  Pose p;
  Face face = queasy_face();
  Costume c = bottle_in_far_hand();
  double heave = 0;
  int stream = 0;  // 0 none, 1 dribble, 2 flow, 3 splash
  double burp = 0;
  bool hiccup = false;
  if (f <= 1) {
    // Going down: bent, knees giving, then kneeling with the hands reaching down.
    if (f == 0) {
      p = planted(centre - 4, 14, 42, centre + 9, centre - 9);
      p.head = -14;
      hand_on_belly(p);
      p.arm[1] = Limb{30, 20};
    } else {
      p = kneeling(fours_hip + 2, 48);
      p.head = -10;
      p.arm[0] = Limb{22, 6};
      p.arm[1] = Limb{28, 4};
      stand_on_ground(man, View::Side, p);
    }
  } else if (f <= 26) {
    // On all fours: splash, heaves, burps.
    const bool up = f == 10 || f == 26;
    heave = (f % 2 == 0) ? 1.0 : 0.0;
    if (f == 18) heave = 1.5;
    double head = -8 + 4 * std::sin(f * 1.3);
    if (up) head = f == 10 ? -48 : -60;
    if (f == 2 || f == 19) stream = 3;
    else if (f == 3 || f == 4 || f == 20 || f == 21) stream = 2;
    else if (f == 5 || f == 22) stream = 1;
    p = all_fours(fours_hip, up ? 2.0 : heave, head);
    if (f == 26) p.shoulder_lift[0] = p.shoulder_lift[1] = 2;
    burp = f == 10 ? 1.0 : f == 26 ? 1.4 : 0.0;
    face.eyes = stream >= 2 ? Eyes::Shut : up ? Eyes::Wide : Eyes::Crossed;
    face.mouth = stream ? Mouth::Open : up ? Mouth::Open : (f == 18 || f % 4 == 1) ? Mouth::Puffed : Mouth::Wavy;
    c = bottle_in_far_hand(0);
    c.prop[1] = [](cairo_t* cr2, Pt hand, double) {
      // The bottle lies on the floor under his hand.
      draw_bottle(cr2, Pt{hand.x, ground - 5.5}, 90, outline_brown, &man);
    };
  } else {
    // Getting up, then standing with two hiccups.
    // The tinge goes once he stands upright again.
    face.green = f < 33 ? queasy_green : 0.0;
    face.mouth = Mouth::Wavy;
    face.eyes = Eyes::HalfShut;
    switch (f) {
      case 27:
        p = kneeling(fours_hip, 40);
        p.head = -20;
        break;
      case 28:
        p = kneeling(fours_hip + 3, 14);
        p.head = -8;
        break;
      case 29:
        p = lunge(fours_hip + 4, 22);
        p.head = -12;
        p.arm[0] = Limb{40, 20};
        break;
      case 30:
        p = planted(centre - 6, 16, 36, centre + 9, centre - 9);
        p.head = -18;
        p.arm[0] = Limb{48, 12};
        break;
      case 31:
        p = planted(centre - 4, 9, 26, centre + 9, centre - 9);
        p.head = -14;
        p.arm[0] = Limb{34, 10};
        break;
      case 32:
        p = planted(centre - 2, 4, 14, centre + 8, centre - 8);
        p.head = -6;
        p.arm[0] = Limb{16, 10};
        break;
      default:
        p = planted(centre, 1, 5, centre + 7, centre - 7);
        p.head = 2;
        p.arm[0] = Limb{6, 12};
        break;
    }
    if (f == 35 || f == 37) {
      hiccup = true;
      p.y -= 2.5;
      p.shoulder_lift[0] = p.shoulder_lift[1] = 3;
      p.arm[0] = Limb{14, 30};
      face.eyes = Eyes::Wide;
      face.mouth = Mouth::Oh;
      p.head = -6;
      for (auto& l : p.leg) l.bend = std::max(0.0, l.bend - 2);
    }
    // The far hand keeps the bottle where it shows, in front of his thigh; once he
    // stands upright it is in the near hand, as he walks off with it.
    if (f >= 30) p.arm[1] = Limb{p.lean * 0.5 + 8, 12};
    if (f >= 32) {
      c.prop[0] = c.prop[1];
      c.prop[1] = nullptr;
    }
    else p.arm[1] = Limb{p.lean * 0.5 + 8, 12};
  }
  // The puddle: there from the first splash, bigger after the second.
  if (f >= 2) draw_puddle(cr, fours_hip + 44 + (f >= 19 ? 2 : 0), f >= 19 ? 16 : 11);
  draw_figure(cr, man, c, face, View::Side, p);
  const Skeleton s = pose_skeleton(man, View::Side, p);
  const Pt m = mouth_of(man, s);
  if (stream) draw_vomit(cr, m, stream == 1 ? 1.6 : 3.4, stream == 3, f);
  if (burp > 0) draw_burp(cr, m, burp);
  if (hiccup) draw_jolt(cr, s);
  if (f == 0) face_the_viewer(cr, c, face, p, 0);
}

// ---- the icon --------------------------------------------------------------

void draw_icon(cairo_t* cr, int size) {
  // The drinker's head from the front, drawn bold for 32 and 16 pixels: stubble,
  // heavy-lidded eyes, a big red nose.
  const Costume c = drinker_costume();
  const Rgb ink = c.outline;
  const bool small = size == 16;
  const double lw = small ? 2.2 : 1.5;
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  // Ears, then the head.
  for (double side : {-1.0, 1.0}) {
    ellipse_path(cr, 16 + side * 12.2, 17.5, 2.6, 3.6);
    fill_stroke(cr, shade(c.skin, 0.9), ink, lw);
  }
  ellipse_path(cr, 16, 17.5, 12, 13);
  fill_stroke(cr, c.skin, ink, lw);
  // Stubble over the jaw, inside the head (too fine for 16 pixels).
  if (!small) {
  cairo_save(cr);
  ellipse_path(cr, 16, 17.5, 11.2, 12.2);
  cairo_clip(cr);
  ellipse_path(cr, 16, 27.5, 11, 6.5);
  set_rgb(cr, mix(c.skin, Rgb{90, 90, 110}, 0.4));
  cairo_fill(cr);
  cairo_restore(cr);
  }
  // Hair: a short dark cap with a receding line.
  cairo_new_path(cr);
  cairo_move_to(cr, 4.3, 15);
  cairo_curve_to(cr, 3.5, 1.5, 28.5, 1.5, 27.7, 15);
  cairo_curve_to(cr, 26, 10.5, 23, 8.5, 20, 9.5);
  cairo_curve_to(cr, 17.5, 7.5, 14.5, 7.5, 12, 9.5);
  cairo_curve_to(cr, 9, 8.5, 6, 10.5, 4.3, 15);
  cairo_close_path(cr);
  fill_stroke(cr, c.hair, ink, lw);
  // Cheeks.
  for (double side : {-1.0, 1.0}) {
    ellipse_path(cr, 16 + side * 7.5, 20.5, 2.8, 1.8);
    set_rgb(cr, mix(c.skin, Rgb{235, 90, 90}, 0.55));
    cairo_fill(cr);
  }
  // Eyes, the lids half down.
  for (double side : {-1.0, 1.0}) {
    const double ex = 16 + side * 5, ey = 14.5;
    ellipse_path(cr, ex, ey, 2.9, 3.1);
    fill_stroke(cr, Rgb{255, 255, 255}, ink, small ? 1.4 : 1.0);
    ellipse_path(cr, ex - side * 0.5, ey + 0.9, small ? 1.7 : 1.4, small ? 1.8 : 1.5);
    set_rgb(cr, Rgb{20, 20, 30});
    cairo_fill(cr);
    if (!small) {
      cairo_save(cr);
      ellipse_path(cr, ex, ey, 2.9, 3.1);
      cairo_clip(cr);
      cairo_rectangle(cr, ex - 4, ey - 4, 8, 2.6);
      set_rgb(cr, shade(c.skin, 0.92));
      cairo_fill(cr);
      cairo_restore(cr);
      cairo_move_to(cr, ex - 3, ey - 1.3);
      cairo_line_to(cr, ex + 3, ey - 1.3);
      set_rgb(cr, ink);
      cairo_set_line_width(cr, 1.0);
      cairo_stroke(cr);
    }
  }
  // A wide lopsided grin.
  cairo_new_path(cr);
  cairo_move_to(cr, 10, 24.2);
  cairo_curve_to(cr, 12.5, 28.5, 19.5, 28.5, 22.5, 23.4);
  set_rgb(cr, ink);
  cairo_set_line_width(cr, small ? 2.0 : 1.4);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_stroke(cr);
  // The nose.
  ellipse_path(cr, 16, 19.5, small ? 4.4 : 4.0, small ? 3.8 : 3.4);
  fill_stroke(cr, Rgb{212, 44, 56}, ink, small ? 1.6 : 1.2);
  if (!small) {
    ellipse_path(cr, 14.8, 18.4, 1.1, 0.8);
    set_rgb(cr, Rgb{250, 185, 180});
    cairo_fill(cr);
  }
}

}  // namespace

static Register sheet_104(SheetSpec{.scene = "alcohol", .id = 104, .frame_w = 121, .frame_h = 116, .frames = 6,
                                    .key = key_red, .draw = draw_walk, .outline = outline_brown, .edges = edge_bottom});
static Register sheet_140(SheetSpec{.scene = "alcohol", .id = 140, .frame_w = 90, .frame_h = 116, .frames = 32,
                                    .key = key_red, .draw = draw_drink, .outline = outline_brown, .edges = edge_bottom});
static Register sheet_122(SheetSpec{.scene = "alcohol", .id = 122, .frame_w = 101, .frame_h = 116, .frames = 6,
                                    .key = key_red, .draw = draw_queasy, .outline = outline_brown, .edges = edge_bottom});
static Register sheet_138(SheetSpec{.scene = "alcohol", .id = 138, .frame_w = 101, .frame_h = 116, .frames = 39,
                                    .key = key_red, .draw = draw_sick, .outline = outline_brown, .edges = edge_bottom});
static Register sheet_148(SheetSpec{.scene = "alcohol", .id = 148, .frame_w = 91, .frame_h = 116, .frames = 6,
                                    .key = key_red, .draw = draw_walk_off, .outline = outline_brown, .edges = edge_bottom});
static Register sheet_133(info_sign_sheet("alcohol", 133));
// Each character keeps one set of colours across its sheets.
static Register palette_drinker(shared_palette_job("alcohol", "drinker", {104, 140, 122, 138, 148}, key_red));
static Register icon("alcohol", IconSpec{.scene = "alcohol", .with_256 = true, .outline = outline_brown, .draw = draw_icon, .crisp_32 = true});

}  // namespace art
