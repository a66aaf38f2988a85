// The drawing objects and their selection: bitmaps, memory contexts, brushes and
// pens, stock objects, and who owns and deletes what.
#include "platform/draw.h"

#include <algorithm>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "platform/draw_damage.h"
#include "platform/internal.h"

namespace plat {

namespace {

int mono_stride(int width) { return ((width + 31) / 32) * 4; }

// From this size a bitmap's pixels have pages of their own (the allocator maps large
// blocks by themselves), which are asked for all at once.
constexpr size_t kPrefaultBytes = size_t(1) << 20;

}  // namespace

void detail::prefault(void* p, size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  if (!p || bytes == 0) return;
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t from = uintptr_t(p) & ~(page - 1), to = uintptr_t(p) + bytes;
  // Kernels before 5.14 answer EINVAL and the pages come at their faults as before.
  madvise(reinterpret_cast<void*>(from), size_t(to - from), MADV_POPULATE_WRITE);
#else
  (void)p;
  (void)bytes;
#endif
}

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
  const size_t count = size_t(b->width) * size_t(b->height);
  if (count * 4 >= kPrefaultBytes) {
    // A screen-size bitmap comes on fresh pages: had in one call, they come faster
    // than one fault at a time as the zeros are written.
    b->pixels.reserve(count);
    detail::prefault(b->pixels.data(), count * 4);
  }
  b->pixels.assign(count, 0);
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
