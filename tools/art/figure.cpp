#include "figure.h"

#include <cmath>

namespace art {

namespace {

constexpr double deg = M_PI / 180.0;

Pt dir(double a_deg) { return Pt{std::sin(a_deg * deg), std::cos(a_deg * deg)}; }
Pt add(Pt a, Pt b, double k = 1) { return Pt{a.x + b.x * k, a.y + b.y * k}; }

Skeleton skeleton_at(const Build& b, View v, const Pose& p, double hip_y) {
  Skeleton s;
  s.hip = Pt{p.x, hip_y};
  const Pt up{std::sin(p.lean * deg), -std::cos(p.lean * deg)};
  const Pt across{std::cos(p.lean * deg), std::sin(p.lean * deg)};  // towards +x
  s.neck = add(s.hip, up, b.torso_len());
  s.head_angle = p.lean + p.head;
  const Pt head_up{std::sin(s.head_angle * deg), -std::cos(s.head_angle * deg)};
  // The neck joint sits a little below the shoulder line's top; the head rests on it.
  s.head = add(add(s.neck, up, 0.02 * b.height), head_up, b.head_r() * 0.95);
  const Pt sh = add(s.neck, up, -0.09 * b.torso_len());
  for (int i = 0; i < 2; ++i) {
    const double side = i == 0 ? -1 : 1;
    s.shoulder[i] = v == View::Front ? add(sh, across, side * b.shoulder_dx()) : add(sh, across, i == 0 ? 0.5 : -0.5);
    s.shoulder[i].y -= p.shoulder_lift[i];
    s.elbow[i] = add(s.shoulder[i], dir(p.arm[i].upper), b.upper_arm());
    s.forearm_angle[i] = p.arm[i].upper + p.arm[i].bend;
    s.hand[i] = add(s.elbow[i], dir(s.forearm_angle[i]), b.forearm());
    s.hip_joint[i] = v == View::Front ? Pt{s.hip.x + side * b.hip_dx(), s.hip.y} : s.hip;
    s.knee[i] = add(s.hip_joint[i], dir(p.leg[i].upper), b.thigh());
    s.shin_angle[i] = p.leg[i].upper - p.leg[i].bend;
    s.ankle[i] = add(s.knee[i], dir(s.shin_angle[i]), b.shin());
  }
  return s;
}

// Heel and toe bottom points of a side-view foot.
void foot_points(const Build& b, Pt ankle, double foot_deg, Pt& heel, Pt& toe) {
  const Pt fwd{std::cos(foot_deg * deg), -std::sin(foot_deg * deg)};
  const Pt down{std::sin(foot_deg * deg), std::cos(foot_deg * deg)};
  heel = add(add(ankle, fwd, -0.3 * b.foot_len()), down, b.sole());
  toe = add(add(ankle, fwd, 0.7 * b.foot_len()), down, b.sole());
}

void stroke_poly(cairo_t* cr, const Pt* pts, int n, double width, Rgb colour) {
  cairo_move_to(cr, pts[0].x, pts[0].y);
  for (int i = 1; i < n; ++i) cairo_line_to(cr, pts[i].x, pts[i].y);
  set_rgb(cr, colour);
  cairo_set_line_width(cr, width);
  cairo_stroke(cr);
}

Rgb skin_of(const Costume& c, const Face& f) {
  Rgb s = mix(c.skin, Rgb{160, 205, 120}, std::clamp(f.green, 0.0, 1.0) * 0.7);
  return s;
}

void draw_arm(cairo_t* cr, const Build& b, const Costume& c, const Face& f, const Skeleton& s, int i,
              bool far) {
  const double k = far ? 0.82 : 1.0;
  const Rgb skin = shade(skin_of(c, f), k), sleeve = shade(c.shirt, k);
  const double t = b.arm_t(), o = b.line();
  const Pt pts[3] = {s.shoulder[i], s.elbow[i], s.hand[i]};
  stroke_poly(cr, pts, 3, t + 2 * o, c.outline);
  stroke_poly(cr, pts + 1, 2, t, skin);
  if (c.short_sleeves) {
    const Pt mid = add(s.shoulder[i], Pt{s.elbow[i].x - s.shoulder[i].x, s.elbow[i].y - s.shoulder[i].y}, 0.6);
    const Pt sl[2] = {s.shoulder[i], mid};
    stroke_poly(cr, sl, 2, t + 2 * o, c.outline);
    stroke_poly(cr, pts + 1, 2, t, skin);
    stroke_poly(cr, sl, 2, t + 1.0, sleeve);
  } else {
    const Pt sl[3] = {s.shoulder[i], s.elbow[i], add(s.elbow[i], dir(s.forearm_angle[i]), b.forearm() * 0.8)};
    stroke_poly(cr, sl, 3, t + 0.6, sleeve);
  }
  ellipse_path(cr, s.hand[i].x, s.hand[i].y, b.hand_r(), b.hand_r());
  fill_stroke(cr, skin, c.outline, o * 0.8);
  if (c.prop[i]) c.prop[i](cr, s.hand[i], s.forearm_angle[i]);
}

void draw_leg(cairo_t* cr, const Build& b, const Costume& c, View v, const Pose& p, const Skeleton& s, int i,
              bool far) {
  const double k = far ? 0.82 : 1.0;
  const double t = b.leg_t() * (c.wide_trousers ? 1.4 : 1.0), o = b.line();
  // The trouser leg ends a little above the ankle, inside the shoe, so that its
  // square hem cannot reach below the sole when the foot is tilted.
  const Pt hem = add(s.ankle[i], dir(s.shin_angle[i]), v == View::Side ? -0.35 * t : 0.0);
  const Pt pts[3] = {s.hip_joint[i], s.knee[i], hem};
  stroke_poly(cr, pts, 3, t + 2 * o, c.outline);
  stroke_poly(cr, pts, 3, t, shade(c.trousers, k));
  // The shoe over the trouser hem.
  if (v == View::Side) {
    Pt heel, toe;
    foot_points(b, s.ankle[i], p.foot[i], heel, toe);
    const double a = std::atan2(toe.y - heel.y, toe.x - heel.x);
    const double len = std::hypot(toe.x - heel.x, toe.y - heel.y);
    const double hgt = b.sole() + 0.04 * b.height;
    cairo_save(cr);
    cairo_translate(cr, heel.x, heel.y);
    cairo_rotate(cr, a);
    // Trainer: rounded toe box, flat sole. Filled, then the sole's band, then the
    // outline over both, so the band never shows outside it.
    auto shoe = [&] {
      cairo_new_path(cr);
      cairo_move_to(cr, 0, 0);
      cairo_line_to(cr, len - hgt * 0.3, 0);
      cairo_curve_to(cr, len + hgt * 0.25, 0, len + hgt * 0.2, -hgt * 0.9, len - hgt * 0.6, -hgt);
      cairo_line_to(cr, 0.35 * len, -hgt * 1.35);
      cairo_line_to(cr, 0.0, -hgt * 1.35);
      cairo_close_path(cr);
    };
    shoe();
    set_rgb(cr, shade(c.shoes, k));
    cairo_fill(cr);
    cairo_move_to(cr, 0.5, -o * 0.9);
    cairo_line_to(cr, len - 1, -o * 0.9);
    set_rgb(cr, shade(c.soles, k));
    cairo_set_line_width(cr, o);
    cairo_stroke(cr);
    shoe();
    set_rgb(cr, c.outline);
    cairo_set_line_width(cr, o);
    cairo_stroke(cr);
    cairo_restore(cr);
  } else {
    const double side = i == 0 ? -1 : 1;
    ellipse_path(cr, s.ankle[i].x + side * 0.02 * b.height, s.ankle[i].y + b.sole() * 0.4, 0.06 * b.height,
                 b.sole() + 0.012 * b.height);
    fill_stroke(cr, shade(c.shoes, k), c.outline, o);
  }
}

void draw_torso(cairo_t* cr, const Build& b, const Costume& c, View v, const Pose& p, const Skeleton& s) {
  const double o = b.line();
  const double w = v == View::Front ? b.torso_w() : b.torso_d();
  const double len = b.torso_len();
  cairo_save(cr);
  cairo_translate(cr, s.hip.x, s.hip.y);
  cairo_rotate(cr, p.lean * deg);  // +lean turns the torso's top towards +x
  // Trousers' seat and waistband.
  const double seat_w = w * (v == View::Front ? 0.92 : 1.0) * (c.wide_trousers ? 1.15 : 1.0);
  round_rect_path(cr, -seat_w / 2, -0.16 * len, seat_w, 0.16 * len + b.leg_t() * 0.55, b.leg_t() * 0.45);
  fill_stroke(cr, c.trousers, c.outline, o);
  // Shirt from the shoulders down to the waist (or over it when hanging out).
  const double bottom = c.shirt_hanging ? 0.2 * len : -0.08 * len;
  const double belly = (b.girth - 1.0) * w * 0.35;
  cairo_new_path(cr);
  const double top = -len * 1.02;
  const double r = w * 0.28;
  cairo_move_to(cr, -w / 2, top + r);
  cairo_curve_to(cr, -w / 2, top, -w / 2, top, -w / 2 + r, top);
  cairo_line_to(cr, w / 2 - r, top);
  cairo_curve_to(cr, w / 2, top, w / 2, top, w / 2, top + r);
  if (v == View::Side && belly > 0) {
    cairo_curve_to(cr, w / 2 + belly, -len * 0.5, w / 2 + belly, bottom, w / 2 - 1, bottom);
  } else {
    cairo_line_to(cr, w / 2 + belly * 0.3, bottom);
  }
  if (c.shirt_hanging) {
    cairo_line_to(cr, w * 0.15, bottom - 0.06 * len);
    cairo_line_to(cr, -w * 0.1, bottom + 0.02 * len);
  }
  cairo_line_to(cr, -w / 2 - belly * 0.3, bottom);
  cairo_close_path(cr);
  fill_stroke(cr, c.shirt, c.outline, o);
  if (!(c.shirt_print == c.shirt)) {
    if (v == View::Front) {
      // A five-pointed star on the chest.
      const double cx = 0, cy = -len * 0.62, R = w * 0.2;
      cairo_new_path(cr);
      for (int k = 0; k < 10; ++k) {
        const double rr = (k & 1) ? R * 0.45 : R;
        const double a = -M_PI / 2 + k * M_PI / 5;
        cairo_line_to(cr, cx + rr * std::cos(a), cy + rr * std::sin(a));
      }
      cairo_close_path(cr);
      fill_stroke(cr, c.shirt_print, c.outline, o * 0.6);
    } else {
      // A stripe across the chest.
      cairo_rectangle(cr, -w / 2 + o / 2, -len * 0.66, w - o, len * 0.14);
      set_rgb(cr, c.shirt_print);
      cairo_fill(cr);
    }
  }
  cairo_restore(cr);
}

void spiral(cairo_t* cr, double cx, double cy, double r, double turn, Rgb col, double lw) {
  cairo_new_path(cr);
  const int steps = 48;
  const double turns = 2.0;
  for (int k = 0; k <= steps; ++k) {
    const double u = double(k) / steps;
    const double a = 2 * M_PI * (turns * u + turn);
    const double rr = r * u;
    cairo_line_to(cr, cx + rr * std::cos(a), cy + rr * std::sin(a));
  }
  set_rgb(cr, col);
  cairo_set_line_width(cr, lw);
  cairo_stroke(cr);
}

void draw_eye(cairo_t* cr, const Build& b, const Costume& c, const Face& f, double x, double y, double r,
              double inward) {
  const double o = b.line();
  const Rgb ink = c.outline;
  switch (f.eyes) {
    case Eyes::Shut:
      cairo_new_path(cr);
      cairo_arc(cr, x, y - r * 0.4, r, 0.15 * M_PI, 0.85 * M_PI);
      set_rgb(cr, ink);
      cairo_set_line_width(cr, o * 0.8);
      cairo_stroke(cr);
      return;
    case Eyes::Spiral: {
      const double R = r * 1.45;
      ellipse_path(cr, x, y, R, R);
      fill_stroke(cr, Rgb{255, 255, 255}, ink, o * 0.6);
      spiral(cr, x, y, R * 0.92, f.spiral_turn, Rgb{120, 30, 150}, std::max(1.0, o * 0.6));
      return;
    }
    default:
      break;
  }
  const double ry = f.eyes == Eyes::Wide ? r * 1.35 : r * 1.15;
  ellipse_path(cr, x, y, r, ry);
  fill_stroke(cr, Rgb{255, 255, 255}, ink, o * 0.6);
  double px = x + f.look * r * 0.45;
  if (f.eyes == Eyes::Crossed) px = x + inward * r * 0.45;
  const double pr = r * 0.55;
  ellipse_path(cr, px, y + r * 0.1, pr, pr * 1.1);
  set_rgb(cr, Rgb{20, 20, 30});
  cairo_fill(cr);
  if (f.eyes == Eyes::HalfShut) {
    // Lid over the top half.
    cairo_new_path(cr);
    cairo_rectangle(cr, x - r * 1.3, y - ry * 1.3, r * 2.6, ry * 1.25);
    set_rgb(cr, skin_of(c, f));
    cairo_fill(cr);
    cairo_move_to(cr, x - r, y - ry * 0.05);
    cairo_line_to(cr, x + r, y - ry * 0.05);
    set_rgb(cr, ink);
    cairo_set_line_width(cr, o * 0.8);
    cairo_stroke(cr);
  }
}

void draw_mouth(cairo_t* cr, const Build& b, const Costume& c, const Face& f, double x, double y, double w) {
  const double o = b.line();
  const Rgb ink = c.outline;
  const Rgb dark{90, 20, 30};
  cairo_new_path(cr);
  switch (f.mouth) {
    case Mouth::Smile:
      cairo_arc(cr, x, y - w * 0.5, w * 0.75, 0.25 * M_PI, 0.75 * M_PI);
      set_rgb(cr, ink);
      cairo_set_line_width(cr, o * 0.8);
      cairo_stroke(cr);
      break;
    case Mouth::Grin:
      cairo_move_to(cr, x - w, y - w * 0.15);
      cairo_curve_to(cr, x - w * 0.5, y + w * 0.9, x + w * 0.5, y + w * 0.9, x + w, y - w * 0.15);
      cairo_close_path(cr);
      fill_stroke(cr, Rgb{255, 255, 255}, ink, o * 0.7);
      break;
    case Mouth::Open:
      ellipse_path(cr, x, y + w * 0.1, w * 0.6, w * 0.55);
      fill_stroke(cr, dark, ink, o * 0.7);
      break;
    case Mouth::Oh:
      ellipse_path(cr, x, y, w * 0.3, w * 0.35);
      fill_stroke(cr, dark, ink, o * 0.6);
      break;
    case Mouth::Flat:
    case Mouth::Gulp:
      cairo_move_to(cr, x - w * 0.55, y);
      cairo_line_to(cr, x + w * 0.55, y);
      set_rgb(cr, ink);
      cairo_set_line_width(cr, o * 0.8);
      cairo_stroke(cr);
      if (f.mouth == Mouth::Gulp) {
        for (double side : {-1.0, 1.0}) {
          cairo_move_to(cr, x + side * w * 0.55, y - w * 0.2);
          cairo_line_to(cr, x + side * w * 0.6, y + w * 0.2);
        }
        cairo_set_line_width(cr, o * 0.6);
        cairo_stroke(cr);
      }
      break;
    case Mouth::Puffed:
      ellipse_path(cr, x, y, w * 0.22, w * 0.18);
      fill_stroke(cr, dark, ink, o * 0.5);
      break;
    case Mouth::Wavy:
      cairo_move_to(cr, x - w * 0.7, y);
      for (int k = 1; k <= 4; ++k) cairo_line_to(cr, x - w * 0.7 + k * w * 0.35, y + ((k & 1) ? -w * 0.18 : w * 0.18));
      set_rgb(cr, ink);
      cairo_set_line_width(cr, o * 0.8);
      cairo_stroke(cr);
      break;
  }
}

// A fabric bucket hat: a short crown with a flat top and a brim sloping down all round
// (head-local coordinates, radius r; the side view shows more brim in front).
void soft_bucket(cairo_t* cr, double r, View v, const Costume& c, double o) {
  const double dx = v == View::Side ? r * 0.12 : 0;
  cairo_new_path(cr);
  cairo_move_to(cr, dx - r * 0.95, -r * 0.36);
  cairo_line_to(cr, dx - r * 0.8, -r * 0.98);
  cairo_curve_to(cr, dx - r * 0.72, -r * 1.2, dx + r * 0.72, -r * 1.2, dx + r * 0.8, -r * 0.98);
  cairo_line_to(cr, dx + r * 0.95, -r * 0.36);
  cairo_close_path(cr);
  fill_stroke(cr, c.hat_colour, c.outline, o);
  // A band round the crown.
  cairo_move_to(cr, dx - r * 0.92, -r * 0.52);
  cairo_curve_to(cr, dx - r * 0.3, -r * 0.6, dx + r * 0.3, -r * 0.6, dx + r * 0.92, -r * 0.52);
  set_rgb(cr, shade(c.hat_colour, 0.72));
  cairo_set_line_width(cr, r * 0.12);
  cairo_stroke(cr);
  // The brim: its top edge round the crown's foot, its lower edge drooping at the sides.
  const double top = -r * 0.42, d = c.brim_droop * r, w = r * 0.45;
  const double front = v == View::Side ? r * 0.15 : 0;
  cairo_new_path(cr);
  cairo_move_to(cr, dx - r * 1.0, top);
  cairo_curve_to(cr, dx - r * 0.4, top - r * 0.07, dx + r * 0.4, top - r * 0.07, dx + r * 1.0, top);
  cairo_line_to(cr, dx + r * 1.0 + w + front, top + d);
  cairo_curve_to(cr, dx + r * 0.5, top + d * 0.35, dx - r * 0.5, top + d * 0.35, dx - r * 1.0 - w + front * 0.3,
                 top + d);
  cairo_close_path(cr);
  fill_stroke(cr, shade(c.hat_colour, 0.88), c.outline, o);
}

void spiky_hair(cairo_t* cr, double r, View v, Rgb hair, Rgb ink, double o) {
  // Spikes over the top of the head; in side view they sweep back (-x).
  cairo_new_path(cr);
  const int n = 7;
  const double a0 = v == View::Side ? -M_PI * 1.08 : -M_PI * 1.02;
  const double a1 = v == View::Side ? -M_PI * 0.12 : -M_PI * -0.02;
  cairo_arc(cr, 0, 0, r * 0.98, a1, a1);  // start point on the circle
  for (int k = n; k >= 0; --k) {
    const double u = double(k) / n;
    const double a = a0 + (a1 - a0) * u;
    const double base = r * 0.98;
    const double tip = r * (1.42 - 0.12 * std::abs(u - 0.5));
    const double sweep = v == View::Side ? -0.22 : 0.0;
    cairo_line_to(cr, base * std::cos(a), base * std::sin(a));
    if (k > 0) {
      const double am = a - (a1 - a0) / n * 0.5 + sweep;
      cairo_line_to(cr, tip * std::cos(am), tip * std::sin(am));
    }
  }
  // Hairline across the forehead back to the start.
  if (v == View::Side) {
    cairo_curve_to(cr, -r * 0.8, -r * 0.1, -r * 0.2, -r * 0.55, r * 0.3, -r * 0.6);
    cairo_line_to(cr, r * 0.98 * std::cos(a1), r * 0.98 * std::sin(a1));
  } else {
    cairo_curve_to(cr, -r * 0.7, -r * 0.4, -r * 0.3, -r * 0.55, 0, -r * 0.5);
    cairo_curve_to(cr, r * 0.3, -r * 0.55, r * 0.7, -r * 0.4, r * 0.98 * std::cos(a1), r * 0.98 * std::sin(a1));
  }
  cairo_close_path(cr);
  fill_stroke(cr, hair, ink, o);
}

}  // namespace

Skeleton pose_skeleton(const Build& b, View v, const Pose& p) {
  if (p.ground <= 0) return skeleton_at(b, v, p, p.y);
  Skeleton s0 = skeleton_at(b, v, p, 0);
  const double bottom = sole_bottom(b, v, p, s0);
  return skeleton_at(b, v, p, (p.ground - b.line() / 2) - bottom - p.lift);
}

double sole_bottom(const Build& b, View v, const Pose& p, const Skeleton& s) {
  double low = -1e9;
  for (int i = 0; i < 2; ++i) {
    if (v == View::Side) {
      Pt heel, toe;
      foot_points(b, s.ankle[i], p.foot[i], heel, toe);
      low = std::max({low, heel.y, toe.y});
    } else {
      low = std::max(low, s.ankle[i].y + b.sole() * 0.4 + b.sole() + 0.012 * b.height);
    }
  }
  return low;
}

void draw_head(cairo_t* cr, const Build& b, const Costume& c, const Face& f, View v, Pt centre, double tilt_deg) {
  const double r = b.head_r(), o = b.line();
  const Rgb skin = skin_of(c, f);
  cairo_save(cr);
  cairo_translate(cr, centre.x, centre.y);
  cairo_rotate(cr, tilt_deg * deg);

  // Ears (the side view's ear is drawn on the head below).
  if (v == View::Front) {
    for (double side : {-1.0, 1.0}) {
      ellipse_path(cr, side * r * 0.98, r * 0.1, r * 0.2, r * 0.27);
      fill_stroke(cr, shade(skin, 0.92), c.outline, o * 0.8);
    }
  }
  // The head: round, a little fuller at the jaw.
  ellipse_path(cr, 0, 0, r, r * 1.0);
  fill_stroke(cr, skin, c.outline, o);
  if (v == View::Side) {
    ellipse_path(cr, -r * 0.22, r * 0.12, r * 0.14, r * 0.19);
    fill_stroke(cr, shade(skin, 0.9), c.outline, o * 0.7);
  }

  if (f.stubble) {
    cairo_save(cr);
    ellipse_path(cr, 0, 0, r - o / 2, r - o / 2);
    cairo_clip(cr);
    if (v == View::Side)
      ellipse_path(cr, r * 0.45, r * 0.7, r * 0.62, r * 0.42);
    else
      ellipse_path(cr, 0, r * 0.75, r * 0.8, r * 0.45);
    set_rgb(cr, mix(skin, Rgb{90, 90, 110}, 0.35));
    cairo_fill(cr);
    cairo_restore(cr);
  }
  if (f.red_cheeks > 0) {
    const Rgb flush = mix(skin, Rgb{235, 90, 90}, std::min(1.0, f.red_cheeks) * 0.6);
    if (v == View::Side) {
      ellipse_path(cr, r * 0.42, r * 0.35, r * 0.2, r * 0.13);
    } else {
      ellipse_path(cr, -r * 0.55, r * 0.35, r * 0.18, r * 0.12);
      ellipse_path(cr, r * 0.55, r * 0.35, r * 0.18, r * 0.12);
    }
    set_rgb(cr, flush);
    cairo_fill(cr);
  }
  if (f.mouth == Mouth::Puffed) {
    if (v == View::Side) {
      ellipse_path(cr, r * 0.55, r * 0.45, r * 0.35, r * 0.3);
      fill_stroke(cr, shade(skin, 1.08), c.outline, o * 0.7);
    } else {
      for (double side : {-1.0, 1.0}) {
        ellipse_path(cr, side * r * 0.55, r * 0.45, r * 0.33, r * 0.28);
        fill_stroke(cr, shade(skin, 1.08), c.outline, o * 0.7);
      }
    }
  }

  // Hair and hat.
  if (c.hat == Hat::Bucket && c.brim_droop > 0) {
    soft_bucket(cr, r, v, c, o);
  } else if (c.hat == Hat::Bucket) {
    cairo_new_path(cr);
    cairo_move_to(cr, -r * 1.0, -r * 0.25);
    cairo_curve_to(cr, -r * 0.95, -r * 1.35, r * 0.95, -r * 1.35, r * 1.0, -r * 0.25);
    cairo_close_path(cr);
    fill_stroke(cr, c.hat_colour, c.outline, o);
    cairo_new_path(cr);
    ellipse_path(cr, v == View::Side ? r * 0.1 : 0, -r * 0.25, r * 1.38, r * 0.22);
    fill_stroke(cr, shade(c.hat_colour, 0.85), c.outline, o);
  } else if (c.hair_style == Hair::Spiky) {
    spiky_hair(cr, r, v, c.hair, c.outline, o);
  } else if (c.hair_style == Hair::Short) {
    cairo_new_path(cr);
    if (v == View::Side) {
      cairo_arc(cr, 0, 0, r * 1.04, -M_PI * 1.05, -M_PI * 0.2);
      cairo_curve_to(cr, r * 0.4, -r * 0.6, -r * 0.3, -r * 0.7, -r * 0.35, -r * 0.1);
      cairo_line_to(cr, -r * 0.7, r * 0.3);
    } else {
      cairo_arc(cr, 0, 0, r * 1.04, -M_PI * 1.02, M_PI * 0.02);
      cairo_curve_to(cr, r * 0.8, -r * 0.6, -r * 0.8, -r * 0.6, -r * 1.04, 0);
    }
    cairo_close_path(cr);
    fill_stroke(cr, c.hair, c.outline, o);
  }

  // Face.
  const double er = r * 0.19;
  if (v == View::Side) {
    Face side = f;
    side.look = std::clamp(f.look + 0.6, -1.0, 1.0);  // looking where he faces
    draw_eye(cr, b, c, side, r * 0.5, -r * 0.08, er, -1);
    // Nose.
    const Rgb nose = f.red_nose > 0 ? mix(skin, Rgb{215, 50, 55}, std::min(1.0, f.red_nose)) : skin;
    const double nr = f.red_nose > 0 ? r * 0.2 : r * 0.14;
    ellipse_path(cr, r * 0.98, r * 0.16, nr, nr * 0.9);
    fill_stroke(cr, nose, c.outline, o * 0.8);
    draw_mouth(cr, b, c, f, r * 0.62, r * 0.55, r * 0.22);
  } else {
    draw_eye(cr, b, c, f, -r * 0.36, -r * 0.05, er, 1);
    draw_eye(cr, b, c, f, r * 0.36, -r * 0.05, er, -1);
    const Rgb nose = f.red_nose > 0 ? mix(skin, Rgb{215, 50, 55}, std::min(1.0, f.red_nose)) : shade(skin, 0.9);
    const double nr = f.red_nose > 0 ? r * 0.17 : r * 0.1;
    ellipse_path(cr, 0, r * 0.22, nr, nr * 0.9);
    fill_stroke(cr, nose, c.outline, o * 0.6);
    draw_mouth(cr, b, c, f, 0, r * 0.55, r * 0.3);
  }
  cairo_restore(cr);
}

void draw_figure(cairo_t* cr, const Build& b, const Costume& c, const Face& f, View v, const Pose& p) {
  const Skeleton s = pose_skeleton(b, v, p);
  const double o = b.line();
  cairo_save(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);

  if (v == View::Side) {
    draw_arm(cr, b, c, f, s, 1, true);
    draw_leg(cr, b, c, v, p, s, 1, true);
    draw_leg(cr, b, c, v, p, s, 0, false);
  } else {
    draw_leg(cr, b, c, v, p, s, 0, false);
    draw_leg(cr, b, c, v, p, s, 1, false);
  }
  draw_torso(cr, b, c, v, p, s);

  // Neck.
  const Rgb skin = skin_of(c, f);
  const Pt neck_top = add(s.neck, Pt{std::sin(s.head_angle * deg), -std::cos(s.head_angle * deg)}, b.head_r() * 0.5);
  capsule(cr, s.neck.x, s.neck.y + 1, neck_top.x, neck_top.y, 0.09 * b.height, skin, c.outline, o);
  if (f.throat_bulge) {
    const Pt at = add(s.neck, Pt{std::sin(s.head_angle * deg), -std::cos(s.head_angle * deg)}, b.head_r() * 0.1);
    const double dx = v == View::Side ? 0.05 * b.height : 0;
    ellipse_path(cr, at.x + dx, at.y, 0.045 * b.height, 0.04 * b.height);
    fill_stroke(cr, shade(skin, 0.95), c.outline, o * 0.7);
  }
  if (c.whistle) {
    // Cord from the neck down to a whistle on the chest.
    const Pt chest = add(s.neck, Pt{std::sin(p.lean * deg), -std::cos(p.lean * deg)}, -0.45 * b.torso_len());
    const double dx = v == View::Side ? 0.06 * b.height : 0;
    cairo_move_to(cr, s.neck.x - 0.05 * b.height, s.neck.y);
    cairo_line_to(cr, chest.x + dx, chest.y);
    cairo_line_to(cr, s.neck.x + 0.05 * b.height, s.neck.y);
    set_rgb(cr, Rgb{250, 250, 250});
    cairo_set_line_width(cr, o * 0.6);
    cairo_stroke(cr);
    round_rect_path(cr, chest.x + dx - 0.035 * b.height, chest.y - 0.01 * b.height, 0.07 * b.height,
                    0.035 * b.height, 0.012 * b.height);
    fill_stroke(cr, Rgb{250, 220, 40}, c.outline, o * 0.6);
  }

  draw_head(cr, b, c, f, v, s.head, s.head_angle);

  if (v == View::Side) {
    draw_arm(cr, b, c, f, s, 0, false);
  } else {
    draw_arm(cr, b, c, f, s, 0, false);
    draw_arm(cr, b, c, f, s, 1, false);
  }
  cairo_restore(cr);
}

Limb leg_reach(const Build& b, double dx, double dy) {
  const double l1 = b.thigh(), l2 = b.shin();
  double d = std::hypot(dx, dy);
  const double phi = std::atan2(dx, dy) / deg;
  if (d >= l1 + l2 - 1e-6) return Limb{phi, 0};
  d = std::max(d, std::abs(l1 - l2) + 1e-3);
  const double alpha = std::acos(std::clamp((l1 * l1 + d * d - l2 * l2) / (2 * l1 * d), -1.0, 1.0)) / deg;
  const double inner = std::acos(std::clamp((l1 * l1 + l2 * l2 - d * d) / (2 * l1 * l2), -1.0, 1.0)) / deg;
  return Limb{phi + alpha, 180.0 - inner};
}

Limb arm_reach(const Build& b, double dx, double dy) {
  const double l1 = b.upper_arm(), l2 = b.forearm();
  double d = std::hypot(dx, dy);
  const double phi = std::atan2(dx, dy) / deg;
  if (d >= l1 + l2 - 1e-6) return Limb{phi, 0};
  d = std::max(d, std::abs(l1 - l2) + 1e-3);
  const double alpha = std::acos(std::clamp((l1 * l1 + d * d - l2 * l2) / (2 * l1 * d), -1.0, 1.0)) / deg;
  const double inner = std::acos(std::clamp((l1 * l1 + l2 * l2 - d * d) / (2 * l1 * l2), -1.0, 1.0)) / deg;
  return Limb{phi - alpha, 180.0 - inner};
}

std::vector<Pose> walk_cycle(const Build& b, const WalkStyle& st) {
  const double s = st.speed;
  const double L = b.thigh() + b.shin();
  // Each foot is planted for three frames, sliding back `s` a frame, then lifts on its
  // toe as the other heel lands, swings back and comes through with the knee up.
  struct FootKey {
    double dx;      // ankle x from the hip
    double lift;    // ankle raised above the flat-foot position (px; < 0: compute)
    double foot;    // foot angle
    bool planted;
  };
  const FootKey keys[6] = {
      {4.0 / 3 * s, -1, 14, true},        // contact: heel strike, toes up
      {1.0 / 3 * s, -1, 0, true},         // down
      {-2.0 / 3 * s, -1, 0, true},        // passing (stance leg)
      {-5.0 / 3 * s, -1, -28, true},      // toe-off as the other heel lands
      {-0.8 * s, 0.10 * b.height, -22, false},  // swinging back leg lifts
      {0.4 * s, 0.085 * b.height, -4, false},   // passing, knee up
  };
  const double contact_h = std::sqrt(std::max(1.0, (L * 0.985) * (L * 0.985) - keys[0].dx * keys[0].dx));
  const double pass_h = std::min(contact_h + 2, std::sqrt(std::max(1.0, L * L * 0.995 - keys[2].dx * keys[2].dx)));
  const double hip_h[6] = {contact_h, contact_h - 2, pass_h + st.bounce, contact_h, contact_h - 2, pass_h + st.bounce};

  auto flat_lift = [&](double foot_deg) {
    // How far the ankle must rise so that the foot's lowest point is on the ground.
    Pt heel, toe;
    foot_points(b, Pt{0, 0}, foot_deg, heel, toe);
    return std::max(heel.y, toe.y) - b.sole();
  };

  std::vector<Pose> out(6);
  for (int f = 0; f < 6; ++f) {
    Pose& p = out[size_t(f)];
    p.x = st.hip_x;
    p.y = st.ground - b.line() / 2 - hip_h[f] - b.sole();
    p.lean = st.lean;
    p.head = st.wobble * std::sin(f * M_PI / 3);
    for (int i = 0; i < 2; ++i) {
      const FootKey& k = keys[(f + 3 * i) % 6];
      const double lift = k.lift >= 0 ? k.lift : flat_lift(k.foot);
      const double ankle_y = st.ground - b.line() / 2 - b.sole() - lift;
      p.leg[i] = leg_reach(b, k.dx, ankle_y - p.y);
      p.foot[i] = k.foot;
    }
    for (int i = 0; i < 2; ++i) {
      // Arms swing against the legs.
      const double a = -0.85 * st.arm_swing * p.leg[i].upper;
      p.arm[i] = Limb{a + st.lean, 12 + std::max(0.0, a) * 0.8};
    }
  }
  return out;
}

}  // namespace art
