// The drawing objects and their selection: bitmaps, memory contexts, brushes and
// pens, stock objects, and who owns and deletes what.
#include "platform/draw.h"

#include <algorithm>

#include "platform/draw_damage.h"

namespace plat {

namespace {

int mono_stride(int width) { return ((width + 31) / 32) * 4; }

}  // namespace

Brush* stock_white_brush() {
  static Brush b{rgb(255, 255, 255), true};
  return &b;
}
Brush* stock_black_brush() {
  static Brush b{rgb(0, 0, 0), true};
  return &b;
}
Pen* stock_black_pen() {
  static Pen p{rgb(0, 0, 0), 1, true};
  return &p;
}

Bitmap* create_bitmap(int width, int height) {
  auto* b = new Bitmap;
  b->width = std::max(width, 0);
  b->height = std::max(height, 0);
  b->stride = b->width * 4;
  b->pixels.assign(size_t(b->width) * size_t(b->height), 0);
  b->damage.version = drawing::new_version();
  return b;
}

Bitmap* create_mono_bitmap(int width, int height) {
  auto* b = new Bitmap;
  b->width = std::max(width, 0);
  b->height = std::max(height, 0);
  b->mono = true;
  b->stride = mono_stride(b->width);
  b->bits.assign(size_t(b->stride) * size_t(b->height), 0);
  b->damage.version = drawing::new_version();
  return b;
}

Bitmap* create_compatible_bitmap(Dc*, int width, int height) { return create_bitmap(width, height); }

Dc* create_compatible_dc(Dc*) {
  auto* dc = new Dc;
  dc->default_bitmap = create_mono_bitmap(1, 1);
  dc->default_bitmap->dc_default = true;
  dc->default_bitmap->selected_in = dc;
  dc->bitmap = dc->default_bitmap;
  dc->brush = stock_white_brush();
  dc->pen = stock_black_pen();
  return dc;
}

Brush* create_solid_brush(ColorRef colour) { return new Brush{colour, false}; }
Pen* create_pen(ColorRef colour, int width) { return new Pen{colour, std::max(width, 0), false}; }

Bitmap* select(Dc* dc, Bitmap* bitmap) {
  if (!dc || !bitmap || dc->window || dc->screen) return nullptr;
  if (bitmap->selected_in && bitmap->selected_in != dc) return nullptr;  // held by another context
  Bitmap* old = dc->bitmap;
  if (old) old->selected_in = nullptr;
  dc->bitmap = bitmap;
  bitmap->selected_in = dc;
  return old;
}

Brush* select(Dc* dc, Brush* brush) {
  if (!dc) return nullptr;
  Brush* old = dc->brush;
  dc->brush = brush;
  return old;
}

Pen* select(Dc* dc, Pen* pen) {
  if (!dc) return nullptr;
  Pen* old = dc->pen;
  dc->pen = pen;
  return old;
}

void delete_object(Bitmap* bitmap) {
  drawing::settle_held_copy();  // it may be a held copy's source
  if (!bitmap || bitmap->selected_in || bitmap->dc_default) return;
  delete bitmap;
}
void delete_object(Brush* brush) {
  if (brush && !brush->stock) delete brush;
}
void delete_object(Pen* pen) {
  if (pen && !pen->stock) delete pen;
}

void delete_dc(Dc* dc) {
  if (!dc) return;
  if (dc->bitmap) dc->bitmap->selected_in = nullptr;
  if (dc->default_bitmap) {
    // Owned by this context; anyone else still holding it keeps a dangling pointer,
    // just as they would after deleting any other object they hold.
    if (dc->default_bitmap->selected_in && dc->default_bitmap->selected_in != dc)
      dc->default_bitmap->dc_default = false;  // now belongs to the context that holds it
    else
      delete dc->default_bitmap;
  }
  delete dc;
}

ColorRef set_bk_colour(Dc* dc, ColorRef colour) {
  ColorRef old = dc->bk_colour;
  dc->bk_colour = colour;
  return old;
}
ColorRef set_text_colour(Dc* dc, ColorRef colour) {
  ColorRef old = dc->text_colour;
  dc->text_colour = colour;
  return old;
}

}  // namespace plat
