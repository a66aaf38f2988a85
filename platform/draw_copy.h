// What the copying functions share: the bitmap behind a context, clipping a copy to
// both bitmaps, and the snapshot a copy reads when its source is its destination.
#pragma once
#include <algorithm>

#include "platform/draw.h"
#include "platform/internal.h"
#include "platform/window.h"

namespace plat::drawing {

// Rows and columns a context draws into or reads from.
inline Bitmap* surface(Dc* dc) {
  if (!dc) return nullptr;
  if (dc->screen) return detail::screen_bitmap();
  return dc->bitmap;
}

inline bool screen_sized(const Bitmap& b) { return b.width == screen_width() && b.height == screen_height(); }

// When a copy reads the bitmap it writes, it reads from a snapshot instead.
const Bitmap* source_for(const Bitmap* src, const Bitmap* dst);

// A copy of rows r0..r1-1 of `d` from rows sy0.. of `s`, whole rows of colour bitmaps
// of one width: one block, or only what was drawn over since the same copy last ran.
void copy_whole_rows(Bitmap& d, const Bitmap& s, int r0, int r1, int sy0);

struct Span {
  int lo, hi;  // offsets into the copy, lo..hi-1
};

// Offsets i in 0..n-1 with d+i inside 0..dlimit-1 and s+i inside 0..slimit-1.
inline Span clip_span(int n, int d, int dlimit, int s, int slimit) {
  long lo = std::max({0L, -long(d), -long(s)});
  long hi = std::min({long(n), long(dlimit) - d, long(slimit) - s});
  return {int(lo), int(std::max(lo, hi))};
}

}  // namespace plat::drawing
