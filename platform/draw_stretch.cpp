// Stretched copies (nearest pixel, either way mirrored), rectangles filled and
// outlined, and palette images converted to screen format.
#include "platform/draw.h"

#include <algorithm>
#include <vector>

#include "platform/draw_copy.h"
#include "platform/draw_damage.h"
#include "platform/draw_rows.h"
#include "platform/draw_runs.h"

namespace plat {

using namespace drawing;

namespace {

// Fills l..r-1 x t..b-1 (clipped) with a colour.
void fill(Bitmap& bm, int l, int t, int r, int b, ColorRef colour) {
  l = std::max(l, 0);
  t = std::max(t, 0);
  r = std::min(r, bm.width);
  b = std::min(b, bm.height);
  if (l >= r || t >= b) return;
  before_write(bm, l, t, r, b);
  if (!bm.mono) {
    Pixel p = to_pixel(colour);
    for (int y = t; y < b; ++y) std::fill_n(bm.row(y) + l, r - l, p);
  } else {
    unsigned v = (colour & 0xFFFFFF) == 0xFFFFFF ? 0xFF : 0x00;
    for (int y = t; y < b; ++y)
      mono_dest_row(bm.mono_row(y), l, r - l, Rop::srccopy, [v](int, int, int) { return v; });
  }
}

}  // namespace

void stretch_blit(Dc* dst, int x, int y, int w, int h, Dc* src, int sx, int sy, int sw, int sh, Rop rop) {
  settle_held_copy();
  Bitmap* s = surface(src);
  if (!dst || !s) return;
  if (dst->window) {
    before_read(*s);
    before_present(*s, dst->window);
    detail::present(dst->window, *s);
    return;
  }
  Bitmap* d = surface(dst);
  if (!d) return;
  if (!screen_sized(*s)) detail::note_blit(x, y, w, h, sx, sy, *s, *d, rop);
  if (w == 0 || h == 0 || sw <= 0 || sh <= 0) return;

  const int aw = w < 0 ? -w : w;
  const int ah = h < 0 ? -h : h;
  // Copy step j goes to destination column x + j (or x - 1 - j when mirrored) and
  // reads source column sx + j * sw / aw; rows likewise.
  auto dcol = [&](int j) { return w > 0 ? x + j : x - 1 - j; };
  auto drow = [&](int j) { return h > 0 ? y + j : y - 1 - j; };
  auto scol = [&](int j) { return int(sx + long(j) * sw / aw); };
  auto srow = [&](int j) { return int(sy + long(j) * sh / ah); };

  // Both mappings are monotonic, so the steps that land inside both bitmaps form one
  // run: trim the steps that fall outside from either end.
  auto valid_run = [](int n, auto inside) {
    int lo = 0;
    while (lo < n && !inside(lo)) ++lo;
    int hi = n;
    while (hi > lo && !inside(hi - 1)) --hi;
    return Span{lo, hi};
  };
  Span cols = valid_run(aw, [&](int j) {
    int dc = dcol(j), sc = scol(j);
    return dc >= 0 && dc < d->width && sc >= 0 && sc < s->width;
  });
  Span rows = valid_run(ah, [&](int j) {
    int dr = drow(j), sr = srow(j);
    return dr >= 0 && dr < d->height && sr >= 0 && sr < s->height;
  });
  if (cols.lo >= cols.hi || rows.lo >= rows.hi) return;

  before_read(*s);
  const Bitmap* from = source_for(s, d);
  before_write(*d, 0, 0, d->width, d->height);  // the whole bitmap, to be safe: mirrored rows run upwards
  RowCopier rc{d, from, rop, to_pixel(src->bk_colour), to_pixel(dst->bk_colour), to_pixel(dst->text_colour)};
  const int n = cols.hi - cols.lo;
  const int dx = w > 0 ? dcol(cols.lo) : dcol(cols.hi - 1);  // leftmost destination column
  // Rows are written top to bottom whichever way they are mirrored: the memory
  // system streams ascending stores best.
  auto step = [&](int t) { return h > 0 ? t : rows.lo + rows.hi - 1 - t; };

  if (aw == sw && w > 0) {
    // Columns one to one: each row is a plain row copy.
    for (int t = rows.lo; t < rows.hi; ++t) {
      const int j = step(t);
      rc.run(drow(j), dx, rc.src_row(srow(j)), from->stride, scol(cols.lo), n);
    }
    return;
  }

  // General columns: gather each source row into destination order, then copy.
  thread_local std::vector<int> map;
  thread_local std::vector<Pixel> row32;
  thread_local std::vector<uint8_t> row1;
  map.resize(size_t(n));
  for (int k = 0; k < n; ++k) {
    int dcx = dx + k;
    int j = w > 0 ? dcx - x : x - 1 - dcx;
    map[size_t(k)] = scol(j);
  }
  Bitmap gathered;  // describes the scratch row to the copier; owns nothing
  gathered.mono = from->mono;
  rc.src = &gathered;
  if (!from->mono) {
    row32.resize(size_t(n));
    for (int t = rows.lo; t < rows.hi; ++t) {
      const int j = step(t);
      const Pixel* sp = from->row(srow(j));
      for (int k = 0; k < n; ++k) row32[size_t(k)] = sp[map[size_t(k)]];
      rc.run(drow(j), dx, row32.data(), n * 4, 0, n);
    }
  } else {
    const int bytes = (n + 7) / 8;
    row1.resize(size_t(bytes));
    for (int t = rows.lo; t < rows.hi; ++t) {
      const int j = step(t);
      const uint8_t* sp = from->mono_row(srow(j));
      std::fill(row1.begin(), row1.end(), 0);
      for (int k = 0; k < n; ++k) {
        int c = map[size_t(k)];
        if ((sp[c >> 3] >> (7 - (c & 7))) & 1) row1[size_t(k >> 3)] |= uint8_t(0x80 >> (k & 7));
      }
      rc.run(drow(j), dx, row1.data(), bytes, 0, n);
    }
  }
}

// ---- rectangles ----

void rectangle(Dc* dc, int left, int top, int right, int bottom) {
  settle_held_copy();
  Bitmap* bm = surface(dc);
  if (!bm || dc->window) return;
  detail::note_rect(left, top, right, bottom, *bm, dc->brush, dc->pen);
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  if (left == right || top == bottom) return;
  const bool outline = dc->pen && dc->pen->width > 0;
  // One colour over the whole of a screen-size bitmap (the clear before a frame):
  // left until the next call, which may cover it whole.
  if (dc->brush && left <= 0 && top <= 0 && right >= bm->width && bottom >= bm->height &&
      (!outline || dc->pen->colour == dc->brush->colour) && defer_whole_fill(*bm, to_pixel(dc->brush->colour)))
    return;
  if (outline) {
    if (dc->brush) fill(*bm, left + 1, top + 1, right - 1, bottom - 1, dc->brush->colour);
    ColorRef c = dc->pen->colour;
    fill(*bm, left, top, right, top + 1, c);
    fill(*bm, left, bottom - 1, right, bottom, c);
    fill(*bm, left, top, left + 1, bottom, c);
    fill(*bm, right - 1, top, right, bottom, c);
  } else if (dc->brush) {
    fill(*bm, left, top, right, bottom, dc->brush->colour);
  }
}

// ---- palette images ----

Bitmap* bitmap_from_palette(int width, int height, int bits, const uint8_t* rows, const uint8_t* table) {
  if (width <= 0 || height <= 0 || !rows || !table) return nullptr;
  if (bits != 1 && bits != 4 && bits != 8) return nullptr;
  const long long row_bytes = ((long long)width * bits + 31) / 32 * 4;
  if (row_bytes * height > (1LL << 31) || (long long)width * height > (1LL << 29)) return nullptr;

  Pixel colours[256];
  for (int i = 0; i < (1 << bits); ++i)
    colours[i] = (Pixel(table[i * 4 + 2]) << 16) | (Pixel(table[i * 4 + 1]) << 8) | Pixel(table[i * 4]);

  Bitmap* b = create_bitmap(width, height);
  const unsigned mask = (1u << bits) - 1;
  const int per_byte = 8 / bits;
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = rows + size_t(height - 1 - y) * size_t(row_bytes);  // bottom-up
    Pixel* d = b->row(y);
    if (bits == 8) {
      for (int x = 0; x < width; ++x) d[x] = colours[src[x]];
    } else {
      for (int x = 0; x < width; ++x) {
        int shift = 8 - bits * (x % per_byte + 1);
        d[x] = colours[(src[x / per_byte] >> shift) & mask];
      }
    }
  }
  return b;
}

}  // namespace plat
