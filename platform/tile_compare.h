// A frame against what a window shows: compared in 32 x 32 tiles, and only the tiles
// that differ copied over and listed as rectangles for the backend to send. Used by
// every backend that keeps the window's picture in memory of its own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/draw.h"

namespace plat {

constexpr int kCompareTile = 32;

// Copies into `dst` the tiles of `src` (w x h pixels, strides in pixels) that differ
// from it and appends each run of changed tiles as x, y, w, h to `rects`, a run joined
// to the one above it when it has the same columns. Only the tiles that meet one of
// `boxes` are looked at, or all of them when `boxes` is null.
void copy_changed_tiles(const uint32_t* src, size_t src_stride, uint32_t* dst, size_t dst_stride, int w, int h,
                        const std::vector<Damage::Box>* boxes, std::vector<int>& rects);

}  // namespace plat
