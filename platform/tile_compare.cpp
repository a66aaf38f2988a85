// The tile comparison of a frame with a window's picture (tile_compare.h).
#include "platform/tile_compare.h"

#include <algorithm>
#include <cstring>

namespace plat {
namespace {

// A rectangle in the list: joined to the one just above it when it has the same
// columns, else added.
void add_rect(std::vector<int>& rects, int x, int y, int w, int h) {
  for (size_t i = rects.size(); i >= 4; i -= 4) {
    int* r = &rects[i - 4];
    if (r[1] + r[3] < y) break;
    if (r[0] == x && r[2] == w && r[1] + r[3] == y) {
      r[3] += h;
      return;
    }
  }
  rects.insert(rects.end(), {x, y, w, h});
}

}  // namespace

void copy_changed_tiles(const uint32_t* src, size_t src_stride, uint32_t* dst, size_t dst_stride, int w, int h,
                        const std::vector<Damage::Box>* boxes, std::vector<int>& rects) {
  const int tiles = (w + kCompareTile - 1) / kCompareTile;
  std::vector<uint8_t> changed(static_cast<size_t>(tiles)), wanted(static_cast<size_t>(tiles));
  for (int y0 = 0; y0 < h; y0 += kCompareTile) {
    const int y1 = std::min(h, y0 + kCompareTile);
    bool any_wanted = !boxes;
    std::fill(wanted.begin(), wanted.end(), boxes ? 0 : 1);
    if (boxes) {
      for (const Damage::Box& b : *boxes) {
        if (b.b <= y0 || b.t >= y1 || b.r <= 0 || b.l >= w) continue;
        const int t0 = std::max(b.l, 0) / kCompareTile, t1 = (std::min(b.r, w) - 1) / kCompareTile;
        for (int t = t0; t <= t1; ++t) wanted[size_t(t)] = 1;
        any_wanted = true;
      }
    }
    if (!any_wanted) continue;
    std::fill(changed.begin(), changed.end(), 0);
    bool any = false;
    for (int y = y0; y < y1; ++y) {
      const uint32_t* s = src + size_t(y) * src_stride;
      const uint32_t* d = dst + size_t(y) * dst_stride;
      if (!boxes && std::memcmp(s, d, size_t(w) * 4) == 0) continue;
      for (int t = 0; t < tiles; ++t) {
        if (changed[size_t(t)] || !wanted[size_t(t)]) continue;
        const int x0 = t * kCompareTile, n = std::min(kCompareTile, w - x0);
        if (std::memcmp(s + x0, d + x0, size_t(n) * 4) != 0) {
          changed[size_t(t)] = 1;
          any = true;
        }
      }
    }
    if (!any) continue;
    for (int t = 0; t < tiles;) {
      if (!changed[size_t(t)]) {
        ++t;
        continue;
      }
      int t1 = t;
      while (t1 < tiles && changed[size_t(t1)]) ++t1;
      const int x0 = t * kCompareTile, x1 = std::min(w, t1 * kCompareTile);
      for (int y = y0; y < y1; ++y)
        std::memcpy(dst + size_t(y) * dst_stride + x0, src + size_t(y) * src_stride + x0, size_t(x1 - x0) * 4);
      add_rect(rects, x0, y0, x1 - x0, y1 - y0);
      t = t1;
    }
  }
}

}  // namespace plat
