// Software drawing: screen-format and monochrome bitmaps, memory drawing contexts,
// brushes and pens, raster-operation copies, stretched copies and rectangles.
// Pure C++, no backend. Objects are plain heap objects owned by whoever made them;
// a bitmap may be selected into at most one context at a time. The layer remembers
// what each write changed (Damage), so that a whole-screen copy from an unchanged
// source redraws only what was drawn over since, and a window gets only what changed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace plat {

// Colours as the programs give them: 0x00BBGGRR (red in the low byte).
using ColorRef = uint32_t;
constexpr ColorRef rgb(int r, int g, int b) {
  return uint32_t(r & 255) | (uint32_t(g & 255) << 8) | (uint32_t(b & 255) << 16);
}
// Screen-format pixels: 0x00RRGGBB.
using Pixel = uint32_t;
constexpr Pixel to_pixel(ColorRef c) {
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
constexpr ColorRef to_colorref(Pixel p) { return to_pixel(p); }  // the swap is its own inverse

struct SpanList;
struct Bitmap;

// What the layer remembers of the writes to a bitmap, so that work whose result is
// already there is not done again (draw_damage.cpp). Bookkeeping, not pixels.
struct Damage {
  struct Box {
    int l, t, r, b;  // columns l..r-1, rows t..b-1
  };
  uint64_t version = 0;  // a new number at every write (unique over the process)
  // A fill of the whole bitmap, asked for and not yet done: a copy that covers the
  // whole bitmap next makes it unneeded; anything else does it first.
  bool fill_pending = false;
  Pixel fill = 0;
  // The last copy of whole rows into the bitmap: its source, the source's version
  // then, the rows it wrote (r0..r1-1) and the source row of row 0; and the boxes
  // written since. A copy with the same key needs only those boxes.
  const Bitmap* copy_src = nullptr;
  uint64_t copy_version = 0;
  int copy_r0 = 0, copy_r1 = 0, copy_dy = 0;
  std::vector<Box> since_copy;
  // The boxes written since the bitmap was last shown in a window; all of it when
  // `present_all`.
  std::vector<Box> since_present;
  bool present_all = true;
  // The writes since the bitmap was last shown, in order, each told by its arguments
  // and its sources' versions, while they began with a copy (with a waiting fill)
  // that covers every row and each was a copy or a sprite draw: the same writes
  // again give the same pixels, so a window shown them again has nothing to change.
  std::vector<uint64_t> recipe;
  bool recipe_known = false;
  bool keyed_write = false;  // the write under way is in `recipe`
};

// A bitmap: either screen format (32 bits a pixel, 0x00RRGGBB, rows of `width`
// pixels) or monochrome (1 bit a pixel, leftmost pixel in the top bit of each byte,
// rows padded to a multiple of 4 bytes).
struct Bitmap {
  int width = 0;
  int height = 0;
  bool mono = false;
  int stride = 0;                 // bytes per row
  std::vector<uint32_t> pixels;   // screen format: width*height words
  std::vector<uint8_t> bits;      // monochrome: stride*height bytes
  struct Dc* selected_in = nullptr;
  bool dc_default = false;        // a context's own 1x1 bitmap: deleted with the context only
  // Where copies from this bitmap change nothing, worked out when it is first used as
  // a source that can skip them; forgotten by every write (see bitmap_changed).
  mutable std::shared_ptr<const SpanList> spans;
  mutable Damage damage;

  Pixel* row(int y) { return pixels.data() + size_t(y) * size_t(width); }
  const Pixel* row(int y) const { return pixels.data() + size_t(y) * size_t(width); }
  uint8_t* mono_row(int y) { return bits.data() + size_t(y) * size_t(stride); }
  const uint8_t* mono_row(int y) const { return bits.data() + size_t(y) * size_t(stride); }
  bool mono_bit(int x, int y) const { return (mono_row(y)[x >> 3] >> (7 - (x & 7))) & 1; }
};

struct Brush {
  ColorRef colour = 0;
  bool stock = false;   // stock objects are never deleted
};

struct Pen {
  ColorRef colour = 0;
  int width = 1;        // 0 means no outline
  bool stock = false;
};

struct Window;

// A drawing context. A memory context draws into its selected bitmap; a window
// context (get_dc of a window) sends whatever is copied into it to the window; the
// screen context (get_dc of no window) reads the copy of the screen.
struct Dc {
  Bitmap* bitmap = nullptr;
  Brush* brush = nullptr;
  Pen* pen = nullptr;
  ColorRef bk_colour = rgb(255, 255, 255);
  ColorRef text_colour = rgb(0, 0, 0);
  Window* window = nullptr;   // set for a window context
  bool screen = false;        // set for the screen context
  Bitmap* default_bitmap = nullptr;  // the 1x1 monochrome bitmap a new memory context holds
};

enum class Rop { srccopy, srcand, srcpaint };

// Stock objects.
Brush* stock_white_brush();
Brush* stock_black_brush();
Pen* stock_black_pen();

Bitmap* create_bitmap(int width, int height);       // screen format, all black
Bitmap* create_mono_bitmap(int width, int height);  // monochrome, all 0
Bitmap* create_compatible_bitmap(Dc* like, int width, int height);  // screen format
Dc* create_compatible_dc(Dc* like);                 // memory context, defaults as above
Brush* create_solid_brush(ColorRef colour);
Pen* create_pen(ColorRef colour, int width);        // a solid pen

// Select an object into a context; returns the one it replaces.
Bitmap* select(Dc* dc, Bitmap* bitmap);
Brush* select(Dc* dc, Brush* brush);
Pen* select(Dc* dc, Pen* pen);

void delete_object(Bitmap* bitmap);  // ignored while selected
void delete_object(Brush* brush);    // stock objects are ignored
void delete_object(Pen* pen);
void delete_dc(Dc* dc);

ColorRef set_bk_colour(Dc* dc, ColorRef colour);    // returns the previous one
ColorRef set_text_colour(Dc* dc, ColorRef colour);

// Copy a w x h rectangle from src (sx, sy) to dst (x, y) with a raster operation.
// Clipped to the destination and to the source: the part of the source rectangle
// that lies outside its bitmap draws nothing and is never read.
// Colour to monochrome: source pixels equal to the source's background colour
// become 1, all others 0. Monochrome to colour: 1 bits become the destination's
// background colour, 0 bits its text colour; the raster operation then applies.
void blit(Dc* dst, int x, int y, int w, int h, Dc* src, int sx, int sy, Rop rop);

// A sprite's frame in one call: exactly what
//   blit(dst, x, y, w, h, mask_dc, sx, sy, Rop::srcand);
//   blit(dst, x, y, w, h, sheet_dc, sx, sy, Rop::srcpaint);
// give, traced as those two copies, but drawn in one pass over the destination when
// the mask is monochrome, the sheet and the destination are colour bitmaps and mask
// and sheet are of one size.
void masked_blit(Dc* dst, int x, int y, int w, int h, Dc* mask_dc, Dc* sheet_dc, int sx, int sy);

// Stretched copy of src (sx, sy, sw, sh) onto dst (x, y, w, h), nearest pixel. A
// negative destination height mirrors top to bottom: rows run upwards from y - 1.
void stretch_blit(Dc* dst, int x, int y, int w, int h, Dc* src, int sx, int sy, int sw, int sh, Rop rop);

// A rectangle covering pixels left..right-1, top..bottom-1: a one-pixel pen outline
// (none for a pen of width 0) and the inside filled with the selected brush.
void rectangle(Dc* dc, int left, int top, int right, int bottom);

// A palette image converted into a new screen-format bitmap. `rows` are bottom-up,
// each ceil(width * bits / 8) bytes padded to a multiple of 4, leftmost pixel in the
// most significant bits; `table` holds (1 << bits) entries of 4 bytes: blue, green,
// red, unused. bits is 1, 4 or 8. Returns null for a bad size or depth.
Bitmap* bitmap_from_palette(int width, int height, int bits, const uint8_t* rows, const uint8_t* table);

// A sprite's mask and sheet remember the runs of each row that a masked draw touches
// (the 0 bits of a mask, the non-black pixels of a sheet) once they have been drawn
// from, so that drawing them again skips the transparent pixels. Every write through
// the layer forgets them; code that changes `pixels` or `bits` directly after the
// bitmap has been drawn from calls this.
void bitmap_changed(Bitmap* bitmap);

// The layer may leave a fill of a whole screen-size bitmap, or a copy of a whole
// bitmap of a megabyte or more, for its next call (which may make it unneeded or do it
// in one pass with its own work). Code that reads or writes `pixels` directly after
// the layer has drawn into the bitmap calls this first: what was left is done.
void finish_drawing(const Bitmap* bitmap);

// Width and height of a bitmap.
inline void bitmap_size(const Bitmap* b, int& width, int& height) {
  width = b ? b->width : 0;
  height = b ? b->height : 0;
}

}  // namespace plat
