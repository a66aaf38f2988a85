// The remembered runs of masks and sheets: working them out, handing them to a copy
// and the rule by which a write forgets them.
#include "platform/draw_runs.h"

#include "platform/draw_damage.h"

#include <atomic>
#include <mutex>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(_WIN32)
#include <immintrin.h>
#endif

namespace plat {
namespace drawing {

namespace {

// The list pointer of any bitmap is read and replaced under this lock; the lists
// themselves never change once made.
std::mutex g_spans_mx;

// Larger bitmaps, or rows with more runs than one per eight pixels on average, are
// drawn with the plain row loops.
constexpr long kSpanMaxPixels = 1L << 24;
constexpr int kSpanGap = 16;  // black pixels in a row that end a colour run

std::shared_ptr<const SpanList> make_spans(const Bitmap& b) {
  auto list = std::make_shared<SpanList>();
  const long pixels = long(b.width) * long(b.height);
  if (pixels == 0 || pixels > kSpanMaxPixels) return list;
  const size_t limit = size_t(pixels / 8) + 1;
  const int w = b.width;
  list->first.reserve(size_t(b.height) + 1);
  for (int y = 0; y < b.height; ++y) {
    list->first.push_back(uint32_t(list->runs.size()));
    int x = 0;
    if (b.mono) {
      const uint8_t* r = b.mono_row(y);
      auto bit = [r](int i) { return (r[i >> 3] >> (7 - (i & 7))) & 1; };
      // Whole bytes of one value at a time, single bits at the edges of a run.
      auto skip = [&](int value) {
        const uint8_t whole = value ? 0xFF : 0x00;
        while (x < w) {
          if ((x & 7) == 0 && x + 8 <= w && r[x >> 3] == whole) {
            x += 8;
          } else if (bit(x) == value) {
            ++x;
          } else {
            break;
          }
        }
      };
      while (x < w) {
        skip(1);
        if (x >= w) break;
        const int lo = x;
        skip(0);
        list->runs.push_back({lo, x});
      }
    } else {
      // ORing black changes nothing either way, so a short gap of black (an outline,
      // an eye) stays inside its run rather than splitting it.
      const Pixel* r = b.row(y);
      while (x < w) {
        while (x < w && r[x] == 0) ++x;
        if (x >= w) break;
        const int lo = x;
        int end = x;  // one past the last non-black pixel so far
        while (x < w && x - end < kSpanGap) {
          if (r[x] != 0) end = x + 1;
          ++x;
        }
        list->runs.push_back({lo, end});
        x = end;
      }
    }
    if (list->runs.size() > limit) return std::make_shared<SpanList>();
  }
  list->first.push_back(uint32_t(list->runs.size()));
  list->blocks = (w + SpanList::kBlock - 1) / SpanList::kBlock;
  list->block_first.resize(size_t(list->blocks) * size_t(b.height));
  for (int y = 0; y < b.height; ++y) {
    uint32_t i = list->first[size_t(y)];
    for (int k = 0; k < list->blocks; ++k) {
      while (i < list->first[size_t(y) + 1] && list->runs[i].hi <= k * SpanList::kBlock) ++i;
      list->block_first[size_t(y) * size_t(list->blocks) + size_t(k)] = i;
    }
  }
  list->useful = true;
  return list;
}

// The runs of a source about to be drawn from, or null when the plain loops should
// draw. A bitmap's runs are worked out the second time it is drawn from without a

}  // namespace

// The runs of a source about to be drawn from, or null when the plain loops should
// draw. A bitmap's runs are worked out the second time it is drawn from without a
// write in between, so a bitmap that changes after every use never pays for them.
std::shared_ptr<const SpanList> spans_for_drawing(const Bitmap& b) {
  static const std::shared_ptr<const SpanList> seen = [] {
    auto s = std::make_shared<SpanList>();
    s->seen_once = true;
    return s;
  }();
  std::shared_ptr<const SpanList> have;
  {
    std::lock_guard<std::mutex> lk(g_spans_mx);
    if (!b.spans) {
      b.spans = seen;
      return nullptr;
    }
    have = b.spans;
  }
  if (!have->seen_once) return have->useful ? have : nullptr;
  auto made = make_spans(b);
  std::lock_guard<std::mutex> lk(g_spans_mx);
  b.spans = made;
  return made->useful ? made : nullptr;
}

void forget_spans(Bitmap& b) {
  std::lock_guard<std::mutex> lk(g_spans_mx);
  b.spans.reset();
}

// Per row of a sprite, whether its sheet is black under every 1 bit of its mask: the
// non-black pixels of each sheet run checked against the mask's bits.
std::shared_ptr<const std::vector<uint8_t>> sheet_black_under_ones(const Bitmap& mask, const Bitmap& sheet,
                                                                  const SpanList& ml,
                                                                  const std::shared_ptr<const SpanList>& sl) {
  {
    std::lock_guard<std::mutex> lk(g_spans_mx);
    if (ml.black_under_ones && !ml.checked_sheet.owner_before(sl) && !sl.owner_before(ml.checked_sheet))
      return ml.black_under_ones;
  }
  auto rows = std::make_shared<std::vector<uint8_t>>(size_t(mask.height), uint8_t(1));
  for (int r = 0; r < mask.height; ++r) {
    const Pixel* row = sheet.row(r);
    for (uint32_t i = sl->first[size_t(r)]; i < sl->first[size_t(r) + 1] && (*rows)[size_t(r)]; ++i) {
      const SpanList::Run& run = sl->runs[i];
      for (int c = run.lo; c < run.hi; ++c)
        if (row[c] != 0 && mask.mono_bit(c, r)) {
          (*rows)[size_t(r)] = 0;
          break;
        }
    }
  }
  std::lock_guard<std::mutex> lk(g_spans_mx);
  ml.checked_sheet = sl;
  ml.black_under_ones = rows;
  return rows;
}

namespace {

// A mask's list keeps at most this many compiled frames (a sheet has up to a few dozen).
constexpr size_t kMaxFrames = 64;

// The frame for columns c0..c0+n-1 made with the sheet's list `sl`, or null.
const FrameRuns* find_frame(const SpanList& ml, const std::shared_ptr<const SpanList>& sl, int c0, int n) {
  for (const auto& f : ml.frames)
    if (f->c0 == c0 && f->n == n && !f->sheet.owner_before(sl) && !sl.owner_before(f->sheet)) return f.get();
  return nullptr;
}

}  // namespace

const FrameRuns* frame_runs(const Bitmap& mask, const Bitmap& sheet, int c0, int n,
                            std::shared_ptr<const FrameRuns>& made) {
  {
    // Once made, a frame is found under one lock and no list or frame is copied.
    std::lock_guard<std::mutex> lk(g_spans_mx);
    const auto &ml = mask.spans, &sl = sheet.spans;
    if (ml && sl && ml->useful && sl->useful)
      if (const FrameRuns* f = find_frame(*ml, sl, c0, n)) return f;
  }
  if (n > FrameRuns::kMaxWidth) return nullptr;
  auto ml = spans_for_drawing(mask);
  auto sl = spans_for_drawing(sheet);
  if (!ml || !sl) return nullptr;
  auto quiet = sheet_black_under_ones(mask, sheet, *ml, sl);
  auto f = std::make_shared<FrameRuns>();
  f->c0 = c0;
  f->n = n;
  f->sheet = sl;
  f->row_at.reserve(size_t(mask.height));
  const int c1 = c0 + n;
  for (int r = 0; r < mask.height; ++r) {
    f->row_at.push_back(uint32_t(f->stream.size()));
    if (!(*quiet)[size_t(r)]) {
      f->stream.push_back(FrameRuns::kWholeRow);
      continue;
    }
    const size_t count_at = f->stream.size();
    f->stream.push_back(0);
    for (uint32_t i = ml->first[size_t(r)]; i < ml->first[size_t(r) + 1]; ++i) {
      const int lo = std::max(ml->runs[i].lo, c0), hi = std::min(ml->runs[i].hi, c1);
      if (lo >= hi) continue;
      ++f->stream[count_at];
      f->stream.push_back(uint32_t(lo - c0) << 16 | uint32_t(hi - lo));
      f->stream.insert(f->stream.end(), sheet.row(r) + lo, sheet.row(r) + hi);
    }
  }
  f->stream.shrink_to_fit();
  std::lock_guard<std::mutex> lk(g_spans_mx);
  // Kept only while both lists are still the bitmaps' own.
  if (mask.spans == ml && sheet.spans == sl && ml->frames.size() < kMaxFrames && !find_frame(*ml, sl, c0, n))
    ml->frames.push_back(f);
  else
    made = f;
  return f.get();
}

// ---- drawing a compiled frame ----

namespace {

// g++ would turn the group loops of a run copy into a memmove call per run, which is
// what they are here to avoid.
#if defined(__GNUC__) && !defined(__clang__)
#define STAGE_NO_LIBRARY_LOOPS __attribute__((optimize("no-tree-loop-distribute-patterns")))
#else
#define STAGE_NO_LIBRARY_LOOPS
#endif

// What a row loop needs besides the stream: the bitmaps for rows that take the whole
// formula.
struct FrameDraw {
  Pixel* drow;           // destination row of the first row drawn, from column dx
  size_t dstride;        // pixels
  const uint32_t* p;     // the stream at the first row drawn
  int rows;
  const Bitmap* mask;
  const Bitmap* sheet;
  int sr, c0, n;         // first source row drawn; the frame's columns
  Pixel one, zero;
};

// A row the runs do not describe: every pixel through the whole formula.
[[gnu::noinline]] void whole_row(const FrameDraw& fd, Pixel* drow, int j) {
  const int sr = fd.sr + j;
  masked_row(drow, fd.mask->mono_row(sr), fd.mask->stride, fd.c0, fd.sheet->row(sr) + fd.c0, fd.n, fd.one, fd.zero);
}

// The stream walked row by row, each run handed to `copy.run(d, s, k)`.
template <class Copy>
STAGE_NO_LIBRARY_LOOPS inline void frame_rows(const FrameDraw& fd, const Copy& copy) {
  const uint32_t* p = fd.p;
  Pixel* drow = fd.drow;
  for (int j = 0; j < fd.rows; ++j, drow += fd.dstride) {
    uint32_t runs = *p++;
    if (runs == FrameRuns::kWholeRow) {
      whole_row(fd, drow, j);
      continue;
    }
    for (; runs != 0; --runs) {
      const uint32_t w = *p;
      const uint32_t k = w & 0xFFFF;
      copy.run(drow + (w >> 16), p + 1, k);
      p += 1 + k;
    }
  }
}

template <class V>
inline void copy_vec(Pixel* d, const Pixel* s) {
  V a;
  std::memcpy(&a, s, sizeof a);
  std::memcpy(d, &a, sizeof a);
}

// Runs of 1 to 3 pixels: one pixel, or two pairs that overlap.
inline void copy_short(Pixel* d, const Pixel* s, uint32_t k) {
  using V2 = uint32_t __attribute__((vector_size(8)));
  if (k >= 2) {
    copy_vec<V2>(d, s);
    copy_vec<V2>(d + k - 2, s + k - 2);
  } else {
    d[0] = s[0];
  }
}

// Four-pixel groups, the last one overlapping the one before (a copy done twice gives
// the same pixels); long runs, where a library call pays, by memcpy.
struct CopyVec4 {
  STAGE_NO_LIBRARY_LOOPS inline void run(Pixel* __restrict d, const Pixel* __restrict s, uint32_t k) const {
    constexpr uint32_t kLongRun = 64;
    if (k < 4) return copy_short(d, s, k);
    if (k >= kLongRun) {
      std::memcpy(d, s, size_t(k) * sizeof(Pixel));
      return;
    }
    for (uint32_t i = 0; i + 4 < k; i += 4) copy_vec<V4>(d + i, s + i);
    copy_vec<V4>(d + k - 4, s + k - 4);
  }
};

// With a text colour other than black: d = (d & zero) | s, in the same groups.
struct CopyAndOr {
  V4 z;
  STAGE_NO_LIBRARY_LOOPS inline void run(Pixel* __restrict d, const Pixel* __restrict s, uint32_t k) const {
    if (k < 4) {
      for (uint32_t i = 0; i < k; ++i) d[i] = (d[i] & z[0]) | s[i];
      return;
    }
    auto group = [&](uint32_t i) {
      V4 a, b;
      std::memcpy(&a, d + i, sizeof a);
      std::memcpy(&b, s + i, sizeof b);
      a = (a & z) | b;
      std::memcpy(d + i, &a, sizeof a);
    };
    for (uint32_t i = 0; i + 4 < k; i += 4) group(i);
    group(k - 4);
  }
};

// Each row loop is one function with its copy inlined, compiled for that copy's
// instructions.
#if defined(__GNUC__) && !defined(__clang__)
#define STAGE_ROW_LOOP STAGE_NO_LIBRARY_LOOPS __attribute__((flatten))
#else
#define STAGE_ROW_LOOP
#endif

STAGE_ROW_LOOP void frame_rows_vec4(const FrameDraw& fd) { frame_rows(fd, CopyVec4{}); }
STAGE_ROW_LOOP void frame_rows_and_or(const FrameDraw& fd) {
  frame_rows(fd, CopyAndOr{V4{fd.zero, fd.zero, fd.zero, fd.zero}});
}

using FrameRowsFn = void (*)(const FrameDraw&);

// The wider copies are built for x86-64 with g++ alone, and not for Windows, where the
// compiler cannot align the stack for spilled 32- and 64-byte vectors.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(_WIN32)
#define STAGE_WIDE_RUN_COPY 1

#pragma GCC push_options
#pragma GCC target("avx2")
// Up to eight pixels in two copies that overlap, longer runs in eight-pixel groups.
struct CopyAvx2 {
  using V8 = uint32_t __attribute__((vector_size(32)));
  STAGE_NO_LIBRARY_LOOPS inline void run(Pixel* __restrict d, const Pixel* __restrict s, uint32_t k) const {
    if (k < 4) return copy_short(d, s, k);
    if (k <= 8) {
      copy_vec<V4>(d, s);
      copy_vec<V4>(d + k - 4, s + k - 4);
      return;
    }
    for (uint32_t i = 0; i + 8 < k; i += 8) copy_vec<V8>(d + i, s + i);
    copy_vec<V8>(d + k - 8, s + k - 8);
  }
};
STAGE_ROW_LOOP void frame_rows_avx2(const FrameDraw& fd) { frame_rows(fd, CopyAvx2{}); }
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx512f,avx512vl")
// A run of up to eight pixels is one load and one store under a mask of its length;
// longer runs go in eight-pixel groups, the last one overlapping the one before.
// Sixteen-pixel vectors measured slower here: the processor splits them in two, and an
// unaligned one always straddles two cache lines.
struct CopyAvx512 {
  using V8 = uint32_t __attribute__((vector_size(32)));
  STAGE_NO_LIBRARY_LOOPS inline void run(Pixel* __restrict d, const Pixel* __restrict s, uint32_t k) const {
    if (k <= 8) {
      const __mmask8 m = __mmask8((1u << k) - 1u);
      _mm256_mask_storeu_epi32(d, m, _mm256_maskz_loadu_epi32(m, s));
      return;
    }
    for (uint32_t i = 0; i + 8 < k; i += 8) copy_vec<V8>(d + i, s + i);
    copy_vec<V8>(d + k - 8, s + k - 8);
  }
};
STAGE_ROW_LOOP void frame_rows_avx512(const FrameDraw& fd) { frame_rows(fd, CopyAvx512{}); }
#pragma GCC pop_options

#endif

RunCopy best_run_copy() {
#ifdef STAGE_WIDE_RUN_COPY
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl")) return RunCopy::avx512;
  if (__builtin_cpu_supports("avx2")) return RunCopy::avx2;
#endif
  return RunCopy::vec4;
}

FrameRowsFn rows_for(RunCopy c) {
  switch (c) {
#ifdef STAGE_WIDE_RUN_COPY
    case RunCopy::avx512:
      return frame_rows_avx512;
    case RunCopy::avx2:
      return frame_rows_avx2;
#endif
    default:
      return frame_rows_vec4;
  }
}

struct RunCopyChoice {
  RunCopy which;
  std::atomic<FrameRowsFn> rows;
  RunCopyChoice() : which(best_run_copy()), rows(rows_for(which)) {}
};

RunCopyChoice& run_copy_choice() {
  static RunCopyChoice c;
  return c;
}

}  // namespace

bool run_copy_supported(RunCopy c) {
  switch (c) {
    case RunCopy::vec4:
      return true;
#ifdef STAGE_WIDE_RUN_COPY
    case RunCopy::avx2:
      return __builtin_cpu_supports("avx2");
    case RunCopy::avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
#endif
    default:
      return false;
  }
}

RunCopy use_run_copy(RunCopy c) {
  RunCopyChoice& choice = run_copy_choice();
  const RunCopy before = choice.which;
  choice.which = c;
  choice.rows.store(rows_for(c), std::memory_order_relaxed);
  return before;
}

void draw_frame(Bitmap& d, const Bitmap& mask, const Bitmap& sheet, const FrameRuns& f, int y, int dx, int sy, int j0,
                int j1, Pixel one, Pixel zero) {
  if (j0 >= j1) return;
  const FrameDraw fd{d.row(y + j0) + dx, size_t(d.width), f.stream.data() + f.row_at[size_t(sy + j0)], j1 - j0,
                     &mask, &sheet, sy + j0, f.c0, f.n, one, zero};
  if (zero == 0)
    run_copy_choice().rows.load(std::memory_order_relaxed)(fd);
  else
    frame_rows_and_or(fd);
}

}  // namespace drawing

void bitmap_changed(Bitmap* bitmap) {
  drawing::settle_held_copy();
  if (!bitmap) return;
  drawing::forget_spans(*bitmap);
  drawing::forget_damage(*bitmap);
}

}  // namespace plat
