// The info sign, the Start button prop and the hand cursor.
#include "shared_art.h"

#include <cmath>

#include "registry.h"

namespace art {

namespace {

const Rgb rim{22, 34, 92};
const Rgb face{255, 214, 40};
const Rgb disc{28, 96, 205};
const Rgb white{255, 255, 255};

// Largest font size (<= max) at which `text` fits in `width`.
double fit_size(cairo_t* cr, const char* text, double width, double max) {
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  for (double s = max; s > 6; s -= 0.5) {
    cairo_set_font_size(cr, s);
    cairo_text_extents_t ex;
    cairo_text_extents(cr, text, &ex);
    if (ex.width <= width) return s;
  }
  return 6;
}

}  // namespace

void draw_info_sign(cairo_t* cr) {
  const double cx = info_sign_w / 2.0, cy = info_sign_h / 2.0;
  // Rim, a white ring, then the bright face.
  ellipse_path(cr, cx, cy, cx - 1, cy - 1);
  set_rgb(cr, rim);
  cairo_fill(cr);
  ellipse_path(cr, cx, cy, cx - 11, cy - 11);
  set_rgb(cr, white);
  cairo_fill(cr);
  ellipse_path(cr, cx, cy, cx - 15, cy - 15);
  fill_stroke(cr, face, rim, 2);

  // The information mark: a white "i" on a blue disc.
  const double ix = cx, iy = 60, ir = 37;
  ellipse_path(cr, ix, iy, ir, ir);
  fill_stroke(cr, disc, rim, 4);
  ellipse_path(cr, ix, iy - 19, 7, 7);
  set_rgb(cr, white);
  cairo_fill(cr);
  cairo_new_path(cr);
  cairo_move_to(cr, ix - 12, iy - 6);
  cairo_line_to(cr, ix + 6, iy - 6);
  cairo_line_to(cr, ix + 6, iy + 22);
  cairo_line_to(cr, ix + 12, iy + 22);
  cairo_line_to(cr, ix + 12, iy + 29);
  cairo_line_to(cr, ix - 12, iy + 29);
  cairo_line_to(cr, ix - 12, iy + 22);
  cairo_line_to(cr, ix - 6, iy + 22);
  cairo_line_to(cr, ix - 6, iy + 1);
  cairo_line_to(cr, ix - 12, iy + 1);
  cairo_close_path(cr);
  cairo_fill(cr);

  // "Click for the facts" on two lines, as big as the oval allows.
  const char* l1 = "Click for";
  const char* l2 = "the facts";
  const double size = std::min(fit_size(cr, l1, 180, 27), fit_size(cr, l2, 146, 27));
  centred_text(cr, l1, cx, 119, size, rim);
  centred_text(cr, l2, cx, 150, size, rim);
}

void draw_start_button(cairo_t* cr, double x, double y, double w, double h, bool with_text) {
  const Rgb grey{198, 198, 200}, light{250, 250, 250}, dark{120, 120, 128}, ink{28, 24, 48};
  cairo_save(cr);
  // Raised body: light top-left edge, dark bottom-right edge.
  round_rect_path(cr, x, y, w, h, h * 0.22);
  fill_stroke(cr, grey, ink, 1.5);
  cairo_new_path(cr);
  cairo_move_to(cr, x + 2.5, y + h - 4);
  cairo_line_to(cr, x + 2.5, y + 2.5);
  cairo_line_to(cr, x + w - 4, y + 2.5);
  set_rgb(cr, light);
  cairo_set_line_width(cr, 1.4);
  cairo_stroke(cr);
  cairo_new_path(cr);
  cairo_move_to(cr, x + 3.5, y + h - 2.5);
  cairo_line_to(cr, x + w - 2.5, y + h - 2.5);
  cairo_line_to(cr, x + w - 2.5, y + 3.5);
  set_rgb(cr, dark);
  cairo_stroke(cr);
  // Emblem: the campaign's own mark, a white "i" on a blue disc, as on the info sign.
  const double er = h * 0.33, ex = x + h * 0.52, ey = y + h / 2;
  ellipse_path(cr, ex, ey, er, er);
  fill_stroke(cr, disc, ink, 0.9);
  set_rgb(cr, white);
  ellipse_path(cr, ex, ey - er * 0.5, er * 0.21, er * 0.21);
  cairo_fill(cr);
  cairo_rectangle(cr, ex - er * 0.17, ey - er * 0.18, er * 0.34, er * 0.78);
  cairo_fill(cr);
  if (with_text) {
    const double tx = x + h * 0.95, tw = w - h * 0.95 - 3;
    cairo_save(cr);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    double size = h * 0.55;
    cairo_text_extents_t ex2;
    for (;; size -= 0.25) {
      cairo_set_font_size(cr, size);
      cairo_text_extents(cr, "Start", &ex2);
      if (ex2.width <= tw || size < 4) break;
    }
    cairo_restore(cr);
    centred_text(cr, "Start", tx + tw / 2, ey, size, ink);
  }
  cairo_restore(cr);
}

SheetSpec info_sign_sheet(const std::string& scene, int id) {
  SheetSpec s;
  s.scene = scene;
  s.id = id;
  s.frame_w = info_sign_w;
  s.frame_h = info_sign_h;
  s.frames = 1;
  s.key = key_red;
  s.outline = rim;
  s.draw = [](cairo_t* cr, int) { draw_info_sign(cr); };
  return s;
}

namespace {

SheetSpec shared_sign() {
  SheetSpec s = info_sign_sheet("shared", 0);
  s.file = "scenes/shared/res/info_sign.png";
  s.contact = "info_sign";
  return s;
}

// The pointing hand: index finger up and to the left, its tip on pixel (0, 0).
// All parts are outlined together first and filled after, so the silhouette has one
// clean black edge; a few short lines then mark the curled fingers and the thumb.
void draw_hand(cairo_t* cr, int) {
  const Rgb ink{0, 0, 0}, fill{255, 255, 255};
  cairo_save(cr);
  cairo_translate(cr, 3.7, 3.7);
  cairo_rotate(cr, -M_PI / 4);
  // Local frame: the index finger points to -y, its tip's centre at the origin.
  auto parts = [&]() {
    cairo_new_path(cr);
    round_rect_path(cr, -3.0, -3.0, 6.0, 19.0, 3.0);    // index finger
    round_rect_path(cr, -4.0, 9.0, 15.0, 13.5, 4.0);    // palm
    for (int k = 0; k < 3; ++k)                          // curled fingers' knuckles
      round_rect_path(cr, 2.0 + k * 3.0, 7.5 + k * 0.6, 3.6, 6.0, 1.8);
    round_rect_path(cr, -7.5, 12.0, 6.0, 8.5, 3.0);     // thumb
    round_rect_path(cr, -2.5, 21.0, 12.0, 4.0, 1.0);    // wrist
  };
  parts();
  set_rgb(cr, ink);
  cairo_set_line_width(cr, 3.2);
  cairo_stroke(cr);
  parts();
  set_rgb(cr, fill);
  cairo_fill(cr);
  cairo_new_path(cr);
  for (int k = 0; k < 2; ++k) {
    cairo_move_to(cr, 5.3 + k * 3.0, 9.0);
    cairo_line_to(cr, 5.3 + k * 3.0, 13.0);
  }
  cairo_move_to(cr, -1.5, 15.0);
  cairo_line_to(cr, -1.5, 19.5);
  set_rgb(cr, ink);
  cairo_set_line_width(cr, 1.2);
  cairo_stroke(cr);
  cairo_restore(cr);
  // The very tip is the hot spot: make it solid.
  cairo_rectangle(cr, 0, 0, 1.5, 1.5);
  set_rgb(cr, ink);
  cairo_fill(cr);
}

}  // namespace

static Register reg_info_sign(shared_sign());
static Register reg_hand("shared", "hand",
                         CursorSpec{.file = "scenes/shared/res/hand.cur", .hot_x = 0, .hot_y = 0,
                                    .supersample = 4, .draw = draw_hand});

}  // namespace art
