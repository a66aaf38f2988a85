// The remembered runs of a bitmap: for each row, where a masked draw from it does
// something (the 0 bits of a mask, the non-black pixels of a sheet). They are worked
// out the second time a bitmap is drawn from without a write in between, and every
// write through the layer forgets them. Also the kernels that draw over them.
#pragma once
#include <memory>
#include <vector>

#include "platform/draw.h"
#include "platform/draw_rows.h"

namespace plat {

// The runs of each row of a bitmap where a masked draw from it does something: the 0
// bits of a monochrome mask ANDed onto a white background, the non-black pixels of a
// colour sheet ORed. Outside them such a copy leaves the destination as it is.
struct FrameRuns;

struct SpanList {
  struct Run {
    int32_t lo, hi;  // columns lo..hi-1
  };
  std::vector<uint32_t> first;  // row r's runs: runs[first[r]] .. runs[first[r + 1] - 1]
  // For row r and each block of 64 columns from column 64 * k, the first run of the row
  // that ends past the block's start: where a copy starting in that block looks first.
  static constexpr int kBlock = 64;
  int blocks = 0;
  std::vector<uint32_t> block_first;
  std::vector<Run> runs;
  bool useful = false;     // false: not worked out, or too many short runs to pay
  bool seen_once = false;  // drawn from once since the last write; worked out on the next
  // A mask's list: per row, whether the sheet whose list is `checked_sheet` is black
  // wherever the mask is 1, so that a masked draw can leave those pixels alone. Read
  // and replaced under g_spans_mx; a write to either bitmap replaces its list and so
  // makes the answer stale.
  mutable std::weak_ptr<const SpanList> checked_sheet;
  mutable std::shared_ptr<const std::vector<uint8_t>> black_under_ones;
  // A mask's list: the frames compiled from it (FrameRuns), each with the sheet list
  // it was checked against. Read and extended under g_spans_mx.
  mutable std::vector<std::shared_ptr<const FrameRuns>> frames;
};

// One frame of a sprite compiled for drawing, as an RLE blitter keeps it: for each
// row of the mask, the runs of 0 bits within the frame's columns c0..c0+n-1 and the
// sheet's pixels of each run, in one stream that a draw walks with one pointer. A row
// opens with its number of runs, or kWholeRow where the sheet is not black under every
// 1 bit of the row (a draw with a white background then changes more than the runs, and
// the row takes the whole formula); each run is one word, its first column from c0 in
// the high half and its length in the low half, followed by its pixels. It belongs to
// the mask's list and names the sheet's list it was made with: a write to either bitmap
// replaces its list and so forgets the frame.
struct FrameRuns {
  static constexpr uint32_t kWholeRow = ~0u;
  static constexpr int kMaxWidth = 0xFFFF;  // columns and lengths fit half a word
  int c0 = 0, n = 0;
  std::weak_ptr<const SpanList> sheet;
  std::vector<uint32_t> row_at;  // where each row of the mask opens in `stream`
  std::vector<uint32_t> stream;
};

}  // namespace plat

namespace plat::drawing {

// The runs of a source about to be drawn from, or null when the plain loops should
// draw (not yet worth working out, or not useful for this bitmap).
std::shared_ptr<const SpanList> spans_for_drawing(const Bitmap& b);

// The forgetting rule: every write to a bitmap drops its runs.
void forget_spans(Bitmap& b);

// Per row of a sprite, whether its sheet is black under every 1 bit of its mask;
// remembered on the mask's list until either list is replaced.
std::shared_ptr<const std::vector<uint8_t>> sheet_black_under_ones(const Bitmap& mask, const Bitmap& sheet,
                                                                  const SpanList& ml,
                                                                  const std::shared_ptr<const SpanList>& sl);

// The compiled frame of the mask and sheet for source columns c0..c0+n-1, made the
// first time it is asked for once both bitmaps' runs are worked out; null while they
// are not (or not useful, or the frame is wider than a run's column can say), so the
// caller draws from the rows. A frame the mask's list keeps lives until either bitmap
// is written (which a draw from them cannot overlap); one made and not kept (the list
// full, or replaced meanwhile) is held by `made` for the caller.
const FrameRuns* frame_runs(const Bitmap& mask, const Bitmap& sheet, int c0, int n,
                            std::shared_ptr<const FrameRuns>& made);

// Rows sy+j0..sy+j1-1 of a compiled frame drawn at column dx of destination rows
// y+j0..y+j1-1: d = (d & zero) | s over each run, the whole formula on the other rows.
void draw_frame(Bitmap& d, const Bitmap& mask, const Bitmap& sheet, const FrameRuns& f, int y, int dx, int sy, int j0,
                int j1, Pixel one, Pixel zero);

// How a frame's runs are copied when the text colour is black (the runs are then plain
// copies): with four-pixel vectors on any processor, or where the processor and the
// build have them, eight-pixel vectors (AVX2), or eight-pixel vectors and a length
// mask, one masked copy for any run up to eight pixels (AVX-512). The best one the
// processor has is chosen once; every one of them gives the same pixels.
enum class RunCopy { vec4, avx2, avx512 };
bool run_copy_supported(RunCopy c);
// Makes `c` (which must be supported) the copy used from now on; returns the one before.
RunCopy use_run_copy(RunCopy c);

// One run of a masked draw: d[0..k) ORed with s[0..k) (srcpaint), ANDed with `z`
// (srcand) or made black (srccopy). ORing and ANDing give the same result when
// repeated, so a run is done in groups of eight or four pixels with its last group
// overlapping the one before: the loop has one exit and no tail whose length changes
// from row to row.
template <Rop R>
inline void op4(Pixel* d, const Pixel* s, V4 z) {
  V4 a;
  std::memcpy(&a, d, sizeof a);
  if constexpr (R == Rop::srcpaint) {
    V4 b;
    std::memcpy(&b, s, sizeof b);
    a |= b;
  } else {
    a &= z;
  }
  std::memcpy(d, &a, sizeof a);
}

template <Rop R>
inline void run_op(Pixel* d, const Pixel* s, int k, V4 z) {
  if constexpr (R == Rop::srccopy) {
    std::memset(d, 0, size_t(k) * sizeof(Pixel));  // aligned wide stores, whatever the run's length
    return;
  }
  if (k >= 8) {
    int i = 0;
    for (; i + 8 < k; i += 8) {
      op4<R>(d + i, s + i, z);
      op4<R>(d + i + 4, s + i + 4, z);
    }
    op4<R>(d + k - 8, s + k - 8, z);
    op4<R>(d + k - 4, s + k - 4, z);
  } else if (k >= 4) {
    op4<R>(d, s, z);
    op4<R>(d + k - 4, s + k - 4, z);
  } else {
    for (int i = 0; i < k; ++i) d[i] = R == Rop::srcpaint ? (d[i] | s[i]) : (d[i] & z[0]);
  }
}

// One row of a masked-draw copy over the runs of source row `sr` that meet the source
// columns c0..c0+n-1; destination column dx takes source column c0. R is srcpaint for
// a sheet (the pixels of `src`'s row under its runs ORed in), srcand for a mask
// (`zero`, the destination's text colour, ANDed in) or srccopy for a mask whose text
// colour is black (stored).
template <Rop R>
inline void run_row(Bitmap& d, int dy, int dx, const Bitmap& src, const SpanList& sl, int sr, int c0, int n,
                    Pixel zero) {
  const SpanList::Run* r = sl.runs.data() + sl.block_first[size_t(sr) * size_t(sl.blocks) + size_t(c0 / SpanList::kBlock)];
  const SpanList::Run* end = sl.runs.data() + sl.first[size_t(sr) + 1];
  while (r != end && r->hi <= c0) ++r;
  const int c1 = c0 + n;
  Pixel* drow = d.row(dy) + dx;
  const V4 z = {zero, zero, zero, zero};
  for (; r != end && r->lo < c1; ++r) {
    const int lo = std::max(r->lo, c0), hi = std::min(r->hi, c1);
    const Pixel* s = R == Rop::srcpaint ? src.row(sr) + lo : nullptr;
    run_op<R>(drow + (lo - c0), s, hi - lo, z);
  }
}

// sheet that is black under them): only the mask's 0-bit runs that meet the source
// columns c0..c0+n-1 are drawn, d = (d & zero) | s, which is a copy of the sheet's
// pixels when `zero` is black. `s` is the sheet's row from column c0.
inline void masked_runs_row(Pixel* __restrict d, const SpanList& ml, int sr, int c0, int n, const Pixel* __restrict s,
                     Pixel zero) {
  const SpanList::Run* r = ml.runs.data() + ml.block_first[size_t(sr) * size_t(ml.blocks) + size_t(c0 / SpanList::kBlock)];
  const SpanList::Run* end = ml.runs.data() + ml.first[size_t(sr) + 1];
  while (r != end && r->hi <= c0) ++r;
  const int c1 = c0 + n;
  for (; r != end && r->lo < c1; ++r) {
    const int lo = std::max(r->lo, c0) - c0, hi = std::min(r->hi, c1) - c0;
    if (zero == 0) {
      std::memcpy(d + lo, s + lo, size_t(hi - lo) * sizeof(Pixel));
    } else {
      for (int i = lo; i < hi; ++i) d[i] = (d[i] & zero) | s[i];
    }
  }
}

}  // namespace plat::drawing
