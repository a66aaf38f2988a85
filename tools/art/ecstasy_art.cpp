// The pictures of ecstasy_scene: the dancer walking, taking the pill, swaying and
// dancing; his seven speech bubbles; the info sign and the program icon.
//
// Registration on screen. The walk, pill and dance frames (121 wide) have the
// dancer's centre line at x = 58. The swaying sprite is drawn 25 px right of the pill
// one and is 67 wide, so his centre there is at 58 - 25 = 33. (When he walks on, the
// walker is drawn at the swayer's x, so that change shows a step forward.)
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "figure.h"
#include "registry.h"
#include "shared_art.h"

namespace art {
namespace {

constexpr double deg = M_PI / 180.0;
constexpr double ground = 116;

// ---- the dancer ------------------------------------------------------------

const Build dancer{100, 1.0};
const Build small_dancer{90, 1.0};  // the swaying sheet is 101 px tall

constexpr double centre = 58;        // walk, pill and dance frames
constexpr double sway_centre = 33;   // sway frame

Costume dancer_costume() {
  Costume c;
  c.skin = {236, 186, 146};
  c.hair = {60, 40, 30};
  c.shirt = {150, 250, 70};        // neon lime
  c.shirt_print = {255, 80, 200};  // hot pink
  c.trousers = {70, 76, 160};
  c.shoes = {248, 248, 248};
  c.soles = {90, 90, 110};
  c.hair_style = Hair::Short;
  c.hat = Hat::Bucket;
  c.hat_colour = {70, 205, 250};
  c.brim_droop = 0.32;
  c.wide_trousers = true;
  c.whistle = true;
  c.short_sleeves = true;
  return c;
}

Face dancer_face() {
  Face f;
  f.mouth = Mouth::Grin;
  return f;
}

Pt plus(Pt a, Pt b) { return Pt{a.x + b.x, a.y + b.y}; }

// ---- walking -----------------------------------------------------------------

void draw_walk(cairo_t* cr, int f) {
  static const std::vector<Pose> cycle = walk_cycle(
      dancer, WalkStyle{.speed = 10, .hip_x = centre, .ground = ground, .lean = 3, .bounce = 3, .arm_swing = 1.2});
  Face face = dancer_face();
  face.mouth = Mouth::Smile;
  draw_figure(cr, dancer, dancer_costume(), face, View::Side, cycle[size_t(f)]);
}

// ---- the pill ----------------------------------------------------------------

// A round pastel tablet, 9 px across with its outline, scored across the middle;
// `angle` turns the score line (it spins in the air).
void draw_pill(cairo_t* cr, Pt c, double angle) {
  cairo_save(cr);
  cairo_translate(cr, c.x, c.y);
  cairo_rotate(cr, angle * deg);
  ellipse_path(cr, 0, 0, 3.8, 3.8);
  fill_stroke(cr, Rgb{255, 205, 235}, outline_navy, 1.5);
  cairo_move_to(cr, -2.6, 0);
  cairo_line_to(cr, 2.6, 0);
  set_rgb(cr, Rgb{215, 120, 185});
  cairo_set_line_width(cr, 1.0);
  cairo_stroke(cr);
  ellipse_path(cr, -1.3, -1.6, 1.1, 0.8);
  set_rgb(cr, Rgb{255, 255, 255});
  cairo_fill(cr);
  cairo_restore(cr);
}

// The program shows this sheet from frame 1 round to frame 0 (it starts the act on
// the tick that shows a sheet's second frame), so the flick is frame 1 and the grin
// frame 0.
void draw_pill_frame(cairo_t* cr, int f) {
  struct Key {
    double head;
    double hand_dx, hand_dy;  // near hand from its shoulder
    int pill;                 // 0 none, 1 on the fingers, 2 flying
    Pt pill_at;               // flying: from the open mouth
    Eyes eyes;
    Mouth mouth;
    bool bulge;
  };
  const Key keys[6] = {
      {2, 6, 27, 0, {}, Eyes::Open, Mouth::Grin, false},              // 0: a grin
      {-4, 15, 12, 1, {}, Eyes::Open, Mouth::Smile, false},           // 1: the flick
      {-16, 17, 2, 2, {10, -33}, Eyes::Wide, Mouth::Open, false},     // 2: up it goes
      {-28, 14, 10, 2, {2, -1}, Eyes::Wide, Mouth::Open, false},      // 3: down into the mouth
      {-30, 8, 22, 0, {}, Eyes::Shut, Mouth::Flat, false},            // 4: caught
      {-12, 6, 26, 0, {}, Eyes::Shut, Mouth::Gulp, true},             // 5: swallowed
  };
  const Key& k = keys[f];
  Pose p;
  p.x = centre;
  p.ground = ground;
  p.lean = 1;
  p.head = k.head;
  p.leg[0] = Limb{6, 3};
  p.leg[1] = Limb{-6, 3};
  const Skeleton s0 = pose_skeleton(dancer, View::Side, p);
  p.arm[0] = arm_reach(dancer, k.hand_dx, k.hand_dy);
  p.arm[1] = Limb{-8, 16};
  (void)s0;
  Costume c = dancer_costume();
  if (k.pill == 1)
    c.prop[0] = [](cairo_t* cr2, Pt hand, double) { draw_pill(cr2, Pt{hand.x + 1, hand.y - 7}, -20); };
  Face face = dancer_face();
  face.eyes = k.eyes;
  face.mouth = k.mouth;
  face.throat_bulge = k.bulge;
  draw_figure(cr, dancer, c, face, View::Side, p);
  if (k.pill == 2) {
    const Skeleton s = pose_skeleton(dancer, View::Side, p);
    // The lips of the side-view head: forward and down from its centre, turned with it.
    const double r = dancer.head_r(), a = s.head_angle * deg;
    const Pt lips{r * 0.62, r * 0.55};
    const Pt mouth{s.head.x + lips.x * std::cos(a) - lips.y * std::sin(a),
                   s.head.y + lips.x * std::sin(a) + lips.y * std::cos(a)};
    draw_pill(cr, plus(mouth, k.pill_at), f * 70.0);
  }
}

// ---- swaying -----------------------------------------------------------------

// A front-view leg from its hip joint to a foot on the floor, the knee bowing out.
Limb front_leg(const Build& b, double dx, double dy, double side) {
  Limb l = leg_reach(b, dx, dy);
  if (l.bend > 0) {
    const double bend = l.bend;
    const double phi = std::atan2(dx, dy) / deg;
    l.upper = phi + side * bend * 0.5;
    l.bend = side * bend;
  }
  return l;
}

// Places a front-view pose with its feet at (foot_x[i], floor) and the hips `drop` px
// below straight legs, on the row above `floor`.
void front_stand(const Build& b, Pose& p, const double foot_x[2], double drop, double floor = ground) {
  const double foot_y = floor - 0.5 - b.sole() - (b.sole() * 0.4 + 0.012 * b.height) + 0.5;
  p.y = foot_y - (b.thigh() + b.shin()) * 0.99 + drop;
  for (int i = 0; i < 2; ++i) {
    const double side = i == 0 ? -1 : 1;
    const double hip_jx = p.x + side * b.hip_dx();
    p.leg[i] = front_leg(b, foot_x[i] - hip_jx, foot_y - p.y, side);
  }
  // Rest the lowest sole exactly on the bottom row.
  const Skeleton s = pose_skeleton(b, View::Front, p);
  p.y += (floor - 0.5) - sole_bottom(b, View::Front, p, s);
}

void draw_sway(cairo_t* cr, int f) {
  const Build& b = small_dancer;
  const double ph = 2 * M_PI * f / 6;
  const double lean = 9 * std::sin(ph);
  Pose p;
  p.x = sway_centre - lean * 0.3;
  p.lean = lean;
  p.head = lean * 0.8;
  const double feet[2] = {sway_centre - 8, sway_centre + 8};
  front_stand(b, p, feet, 1.5 + 1.0 * std::cos(2 * ph), 101);
  for (int i = 0; i < 2; ++i) {
    const double side = i == 0 ? -1 : 1;
    // Arms hang loose and trail the sway.
    p.arm[i] = Limb{side * 8 - lean * 0.5, side * 8};
  }
  Face face;
  face.eyes = Eyes::HalfShut;
  face.mouth = Mouth::Smile;
  face.red_cheeks = 0.4;
  draw_figure(cr, b, dancer_costume(), face, View::Front, p);
}

// ---- dancing -----------------------------------------------------------------

// A white or yellow four-pointed sparkle.
void sparkle(cairo_t* cr, double x, double y, double r, bool yellow) {
  cairo_new_path(cr);
  for (int k = 0; k < 8; ++k) {
    const double a = k * M_PI / 4 - M_PI / 2;
    const double rr = (k & 1) ? r * 0.3 : r;
    cairo_line_to(cr, x + rr * std::cos(a), y + rr * std::sin(a));
  }
  cairo_close_path(cr);
  fill_stroke(cr, yellow ? Rgb{255, 236, 80} : Rgb{255, 255, 255}, outline_navy, 1.0);
}

void draw_dance(cairo_t* cr, int f) {
  struct Key {
    double hip_dx, drop, lean, head;
    double foot0, foot1;         // from the centre line
    Limb arm0, arm1;
  };
  // Step left, bounce, up; step right, bounce, up.
  const Key keys[6] = {
      {-4, 1, -4, -6, -17, 7, Limb{-148, -22}, Limb{100, 62}},
      {-2, 6, -2, 4, -15, 9, Limb{-100, -72}, Limb{100, 72}},
      {0, 0, 0, 0, -10, 10, Limb{-150, 0}, Limb{150, 0}},
      {4, 1, 4, 6, -7, 17, Limb{-100, -62}, Limb{148, 22}},
      {2, 6, 2, -4, -9, 15, Limb{-100, -72}, Limb{100, 72}},
      {0, 0, 0, 0, -10, 10, Limb{-152, -18}, Limb{112, 24}},
  };
  const Key& k = keys[f];
  Pose p;
  p.x = centre + k.hip_dx;
  p.lean = k.lean;
  p.head = k.head;
  const double feet[2] = {centre + k.foot0, centre + k.foot1};
  front_stand(dancer, p, feet, k.drop);
  p.arm[0] = k.arm0;
  p.arm[1] = k.arm1;
  Face face = dancer_face();
  face.red_cheeks = 0.5;
  draw_figure(cr, dancer, dancer_costume(), face, View::Front, p);

  struct Spark {
    double x, y, r;
    bool yellow;
  };
  const Spark sparks[6][5] = {
      {{16, 30, 5, false}, {100, 20, 4, true}, {24, 70, 3, true}, {104, 62, 6, false}, {88, 8, 3, false}},
      {{10, 50, 4, true}, {108, 38, 5, false}, {30, 14, 6, false}, {96, 86, 3, true}, {20, 96, 3, false}},
      {{14, 22, 3, false}, {106, 12, 6, true}, {24, 58, 5, false}, {100, 76, 4, false}, {34, 9, 3, true}},
      {{18, 40, 6, false}, {98, 28, 3, true}, {12, 84, 4, false}, {108, 52, 4, true}, {84, 9, 4, false}},
      {{28, 24, 4, true}, {102, 44, 6, false}, {14, 64, 3, false}, {94, 96, 4, true}, {110, 14, 3, false}},
      {{12, 12, 5, false}, {110, 30, 4, false}, {22, 46, 3, true}, {98, 66, 5, true}, {28, 90, 4, false}},
  };
  for (const Spark& s : sparks[f]) sparkle(cr, s.x, s.y, s.r * 1.5 + 1, s.yellow);
}

// ---- speech bubbles ------------------------------------------------------------

const Rgb bubble_blue{36, 84, 220};
constexpr double bubble_line = 3;

struct Bubble {
  int id, w, h;
  bool tail_left;                   // the tail at the lower left (else lower right)
  std::vector<std::string> lines;
};

const std::array<Bubble, 7>& bubbles() {
  static const std::array<Bubble, 7> list = {{
      {4, 236, 147, false, {"Whack some choons", "in the CD tray, Man -", "I'm coming up!"}},
      {118, 166, 136, false, {"Too slow...", "I'll play some", "phat beats"}},
      {116, 135, 108, false, {"lovin it", "lovin it"}},
      {114, 188, 146, false, {"Big Fish", "Little Fish", "Cardboard Box"}},
      {119, 159, 113, true, {"Rushin me", "nuts off!"}},
      {120, 159, 113, false, {"Jambon"}},
      {121, 159, 113, false, {"Choon!"}},
  }};
  return list;
}

// The balloon's body: a rounded oval (a superellipse) in the box, inset by `in`.
struct Oval {
  double cx, cy, a, b;
};
Oval body_of(const Bubble& bb) {
  const double tail_w = bb.w * 0.06, tail_h = bb.h * 0.17;
  const double m = bubble_line + 0.5;  // the outline's outer edge stays inside the picture
  const double x0 = bb.tail_left ? m + tail_w : m, x1 = bb.tail_left ? bb.w - m : bb.w - m - tail_w;
  const double y0 = m, y1 = bb.h - m - tail_h;
  return Oval{(x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2, (y1 - y0) / 2};
}
constexpr double oval_power = 3.2;
Pt oval_point(const Oval& o, double t, double in = 0) {
  const double c = std::cos(t), s = std::sin(t);
  const double e = 2.0 / oval_power;
  return Pt{o.cx + (o.a - in) * std::copysign(std::pow(std::abs(c), e), c),
            o.cy + (o.b - in) * std::copysign(std::pow(std::abs(s), e), s)};
}
void oval_path(cairo_t* cr, const Oval& o, double in = 0) {
  cairo_new_path(cr);
  const int n = 160;
  for (int k = 0; k < n; ++k) {
    const Pt q = oval_point(o, 2 * M_PI * k / n, in);
    cairo_line_to(cr, q.x, q.y);
  }
  cairo_close_path(cr);
}

// The tail: a curved wedge from inside the body out to the corner nearest the dancer.
void tail_path(cairo_t* cr, const Bubble& bb, const Oval& o) {
  const double m = bubble_line + 1;
  const double sx = bb.tail_left ? -1 : 1;
  const Pt tip{bb.tail_left ? m : bb.w - m, bb.h - m};
  // Base: two points on the body's lower side towards that corner, pulled inside.
  const double t1 = bb.tail_left ? M_PI - 0.55 : 0.55, t2 = bb.tail_left ? M_PI - 1.05 : 1.05;
  const Pt b1 = oval_point(o, t1, 6), b2 = oval_point(o, t2, 6);
  cairo_new_path(cr);
  cairo_move_to(cr, b1.x, b1.y);
  cairo_curve_to(cr, b1.x + sx * 2, b1.y + (tip.y - b1.y) * 0.5, tip.x - sx * 4, tip.y - 6, tip.x, tip.y);
  cairo_curve_to(cr, tip.x - sx * 10, tip.y - 3, b2.x + sx * 3, b2.y + 6, b2.x, b2.y);
  cairo_close_path(cr);
}

// Largest bold font size at which every line fits inside the body with a margin.
double fit_text(cairo_t* cr, const Bubble& bb, const Oval& o) {
  cairo_save(cr);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  oval_path(cr, o, bubble_line + 2);
  double best = 6;
  for (double size = 40; size >= 6; size -= 0.25) {
    cairo_set_font_size(cr, size);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    const double lh = size * 1.1;
    const double total = lh * double(bb.lines.size());
    bool fits = true;
    for (size_t i = 0; i < bb.lines.size() && fits; ++i) {
      cairo_text_extents_t te;
      cairo_text_extents(cr, bb.lines[i].c_str(), &te);
      const double top = o.cy - total / 2 + lh * double(i) + (lh - size) / 2;
      const double corners[4][2] = {{o.cx - te.width / 2, top},
                                     {o.cx + te.width / 2, top},
                                     {o.cx - te.width / 2, top + size},
                                     {o.cx + te.width / 2, top + size}};
      for (const auto& q : corners) fits = fits && cairo_in_fill(cr, q[0], q[1]);
    }
    if (fits) {
      best = size;
      break;
    }
  }
  cairo_restore(cr);
  return best;
}

void draw_bubble(cairo_t* cr, const Bubble& bb) {
  const Oval o = body_of(bb);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  // Outline both shapes twice the line wide, then fill them: 3 px shows outside.
  for (int pass = 0; pass < 2; ++pass) {
    oval_path(cr, o);
    if (pass == 0) {
      set_rgb(cr, bubble_blue);
      cairo_set_line_width(cr, 2 * bubble_line);
      cairo_stroke(cr);
      tail_path(cr, bb, o);
      cairo_stroke(cr);
    } else {
      set_rgb(cr, Rgb{255, 255, 255});
      cairo_fill(cr);
      tail_path(cr, bb, o);
      cairo_fill(cr);
    }
  }
  const double size = fit_text(cr, bb, o);
  const double lh = size * 1.1;
  const double total = lh * double(bb.lines.size());
  for (size_t i = 0; i < bb.lines.size(); ++i) {
    const double mid = o.cy - total / 2 + lh * (double(i) + 0.5);
    centred_text(cr, bb.lines[i], o.cx, mid, size, Rgb{0, 0, 0});
  }
}

SheetSpec bubble_sheet(const Bubble& bb) {
  SheetSpec s;
  s.scene = "ecstasy";
  s.id = bb.id;
  s.frame_w = bb.w;
  s.frame_h = bb.h;
  s.frames = 1;
  s.key = key_red;
  s.outline = bubble_blue;
  s.edges = edge_left | edge_top | edge_right | edge_bottom;  // the balloon fills its frame
  s.draw = [bb](cairo_t* cr, int) { draw_bubble(cr, bb); };
  return s;
}

// ---- the icon --------------------------------------------------------------

void draw_icon(cairo_t* cr, int size) {
  // The dancer's head from the front: bucket hat, wide eyes, a big grin. Drawn bold
  // for 32 and 16 pixels.
  const Costume c = dancer_costume();
  const Rgb ink = c.outline;
  const bool small = size == 16;
  const double lw = small ? 2.2 : 1.5;
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  // Ears and face.
  for (double side : {-1.0, 1.0}) {
    ellipse_path(cr, 16 + side * 11.3, 19.5, 2.4, 3.2);
    fill_stroke(cr, shade(c.skin, 0.9), ink, lw);
  }
  ellipse_path(cr, 16, 19.5, 11, 11.3);
  fill_stroke(cr, c.skin, ink, lw);
  // Crown, band and drooping brim.
  cairo_new_path(cr);
  cairo_move_to(cr, 6.5, 12);
  cairo_line_to(cr, 8.5, 3.5);
  cairo_curve_to(cr, 10, 1, 22, 1, 23.5, 3.5);
  cairo_line_to(cr, 25.5, 12);
  cairo_close_path(cr);
  fill_stroke(cr, c.hat_colour, ink, lw);
  if (!small) {
    cairo_move_to(cr, 7.2, 9.6);
    cairo_curve_to(cr, 12, 8.6, 20, 8.6, 24.8, 9.6);
    set_rgb(cr, shade(c.hat_colour, 0.72));
    cairo_set_line_width(cr, 1.6);
    cairo_stroke(cr);
  }
  cairo_new_path(cr);
  cairo_move_to(cr, 5.5, 11);
  cairo_curve_to(cr, 12, 10, 20, 10, 26.5, 11);
  cairo_line_to(cr, 31, 16.5);
  cairo_curve_to(cr, 22, 13.5, 10, 13.5, 1, 16.5);
  cairo_close_path(cr);
  fill_stroke(cr, shade(c.hat_colour, 0.88), ink, lw);
  // Cheeks, eyes, nose, grin.
  if (!small) {
    for (double side : {-1.0, 1.0}) {
      ellipse_path(cr, 16 + side * 7, 22.5, 2.4, 1.5);
      set_rgb(cr, mix(c.skin, Rgb{235, 90, 90}, 0.45));
      cairo_fill(cr);
    }
  }
  for (double side : {-1.0, 1.0}) {
    const double ex = 16 + side * 4.6, ey = 18.3;
    ellipse_path(cr, ex, ey, 2.6, 2.9);
    fill_stroke(cr, Rgb{255, 255, 255}, ink, small ? 1.4 : 1.0);
    ellipse_path(cr, ex, ey + 0.4, small ? 1.6 : 1.4, small ? 1.7 : 1.5);
    set_rgb(cr, Rgb{20, 20, 30});
    cairo_fill(cr);
  }
  if (!small) {
    ellipse_path(cr, 16, 21.6, 1.6, 1.2);
    set_rgb(cr, shade(c.skin, 0.8));
    cairo_fill(cr);
  }
  cairo_new_path(cr);
  cairo_move_to(cr, 10, 24);
  cairo_curve_to(cr, 12, 29.5, 20, 29.5, 22, 24);
  cairo_close_path(cr);
  fill_stroke(cr, Rgb{255, 255, 255}, ink, small ? 1.8 : 1.3);
}

}  // namespace

static Register sheet_104(SheetSpec{.scene = "ecstasy", .id = 104, .frame_w = 121, .frame_h = 116, .frames = 6,
                                    .key = key_red, .draw = draw_walk, .edges = edge_bottom});
static Register sheet_102(SheetSpec{.scene = "ecstasy", .id = 102, .frame_w = 121, .frame_h = 116, .frames = 6,
                                    .key = key_red, .draw = draw_dance, .edges = edge_bottom});
static Register sheet_103(SheetSpec{.scene = "ecstasy", .id = 103, .frame_w = 121, .frame_h = 116, .frames = 6,
                                    .key = key_red, .draw = draw_pill_frame, .edges = edge_bottom});
static Register sheet_109(info_sign_sheet("ecstasy", 109));
static Register sheet_113(SheetSpec{.scene = "ecstasy", .id = 113, .frame_w = 67, .frame_h = 101, .frames = 6,
                                    .key = key_red, .draw = draw_sway, .edges = edge_bottom});
static Register bubble_1(bubble_sheet(bubbles()[0]));
static Register bubble_2(bubble_sheet(bubbles()[1]));
static Register bubble_3(bubble_sheet(bubbles()[2]));
static Register bubble_4(bubble_sheet(bubbles()[3]));
static Register bubble_5(bubble_sheet(bubbles()[4]));
static Register bubble_6(bubble_sheet(bubbles()[5]));
static Register bubble_7(bubble_sheet(bubbles()[6]));
// Each character keeps one set of colours across its sheets.
static Register palette_dancer(shared_palette_job("ecstasy", "dancer", {104, 102, 103, 113}, key_red));
static Register icon("ecstasy", IconSpec{.scene = "ecstasy", .draw = draw_icon, .crisp_32 = true});

}  // namespace art
