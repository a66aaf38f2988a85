// Software drawing over plain bitmaps. Every copy works a whole row at a time:
// colour rows as memcpy or vectorised AND/OR loops, monochrome rows a byte (eight
// pixels) at a time; screen-size blocks are streamed past the caches, and a sprite's
// mask and sheet are drawn over the runs of each row they change. Nothing is
// allocated per copy once a thread's scratch buffers have grown to the largest size
// it has needed, and a bitmap's runs are worked out once until it is written again.
#include "platform/draw.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/internal.h"
#include "platform/window.h"

namespace plat {

// The runs of each row of a bitmap where a masked draw from it does something: the 0
// bits of a monochrome mask ANDed onto a white background, the non-black pixels of a
// colour sheet ORed. Outside them such a copy leaves the destination as it is.
struct SpanList {
  struct Run {
    int32_t lo, hi;  // columns lo..hi-1
    uint32_t at;     // colour: where the run's pixels start in `packed`
  };
  std::vector<uint32_t> first;  // row r's runs: runs[first[r]] .. runs[first[r + 1] - 1]
  // For row r and each block of 64 columns from column 64 * k, the first run of the row
  // that ends past the block's start: where a copy starting in that block looks first.
  static constexpr int kBlock = 64;
  int blocks = 0;
  std::vector<uint32_t> block_first;
  std::vector<Run> runs;
  std::vector<Pixel> packed;    // colour: the pixels of every run, one after another
  bool useful = false;     // false: not worked out, or too many short runs to pay
  bool seen_once = false;  // drawn from once since the last write; worked out on the next
  // A mask's list: per row, whether the sheet whose list is `checked_sheet` is black
  // wherever the mask is 1, so that a masked draw can leave those pixels alone. Read
  // and replaced under g_spans_mx; a write to either bitmap replaces its list and so
  // makes the answer stale.
  mutable std::weak_ptr<const SpanList> checked_sheet;
  mutable std::shared_ptr<const std::vector<uint8_t>> black_under_ones;
};

namespace {

using V8 = uint32_t __attribute__((vector_size(32)));
using V4 = uint32_t __attribute__((vector_size(16)));

// Eight pixels at a time, as two four-lane vectors: the width that every x86-64 and
// ARM64 has in registers, so nothing goes through the stack without AVX.
inline void and8(Pixel* d, const Pixel* s) {
  V4 a0, a1, b0, b1;
  std::memcpy(&a0, d, sizeof a0);
  std::memcpy(&a1, d + 4, sizeof a1);
  std::memcpy(&b0, s, sizeof b0);
  std::memcpy(&b1, s + 4, sizeof b1);
  a0 &= b0;
  a1 &= b1;
  std::memcpy(d, &a0, sizeof a0);
  std::memcpy(d + 4, &a1, sizeof a1);
}
inline void or8(Pixel* d, const Pixel* s) {
  V4 a0, a1, b0, b1;
  std::memcpy(&a0, d, sizeof a0);
  std::memcpy(&a1, d + 4, sizeof a1);
  std::memcpy(&b0, s, sizeof b0);
  std::memcpy(&b1, s + 4, sizeof b1);
  a0 |= b0;
  a1 |= b1;
  std::memcpy(d, &a0, sizeof a0);
  std::memcpy(d + 4, &a1, sizeof a1);
}

// A copy of a block of pixels. A block of screen size is far larger than the caches,
// and whatever it overwrites would be thrown out of them unread, so where the processor
// has streaming stores the block is written around the caches: no line is fetched only
// to be overwritten. That takes a 1080p copy from 0.85 ms (the library's memcpy) to
// about 0.5 ms here.
void copy_block(Pixel* d, const Pixel* s, size_t n) {
#if defined(__SSE2__)
  constexpr size_t kStreamFrom = size_t(1) << 18;  // pixels: 1 MB
  if (n >= kStreamFrom) {
    size_t i = 0;
    for (; (reinterpret_cast<uintptr_t>(d + i) & 15) != 0; ++i) d[i] = s[i];
    for (; i + 16 <= n; i += 16) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 4));
      __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
      __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 12));
      _mm_stream_si128(reinterpret_cast<__m128i*>(d + i), a);
      _mm_stream_si128(reinterpret_cast<__m128i*>(d + i + 4), b);
      _mm_stream_si128(reinterpret_cast<__m128i*>(d + i + 8), e);
      _mm_stream_si128(reinterpret_cast<__m128i*>(d + i + 12), f);
    }
    _mm_sfence();  // the streamed stores are seen before anything that follows
    for (; i < n; ++i) d[i] = s[i];
    return;
  }
#endif
  std::memcpy(d, s, n * sizeof(Pixel));
}

int mono_stride(int width) { return ((width + 31) / 32) * 4; }

// Rows and columns a context draws into or reads from.
Bitmap* surface(Dc* dc) {
  if (!dc) return nullptr;
  if (dc->screen) return detail::screen_bitmap();
  return dc->bitmap;
}

bool screen_sized(const Bitmap& b) { return b.width == screen_width() && b.height == screen_height(); }

// ---- colour rows ----

void colour_row(Pixel* __restrict d, const Pixel* __restrict s, int n, Rop rop) {
  int i = 0;
  switch (rop) {
    case Rop::srccopy:
      std::memcpy(d, s, size_t(n) * sizeof(Pixel));
      return;
    case Rop::srcand:
      for (; i + 8 <= n; i += 8) and8(d + i, s + i);
      for (; i < n; ++i) d[i] &= s[i];
      return;
    case Rop::srcpaint:
      for (; i + 8 <= n; i += 8) or8(d + i, s + i);
      for (; i < n; ++i) d[i] |= s[i];
      return;
  }
}

// ---- monochrome rows ----

// Eight bits of a monochrome row starting at bit `bit` (top bit first); bits past
// the end of the row read as 0.
inline unsigned get8(const uint8_t* row, int row_bytes, long bit) {
  long b = bit >> 3;
  int sh = int(bit & 7);
  unsigned v = unsigned(row[b]) << sh;
  if (sh && b + 1 < row_bytes) v |= unsigned(row[b + 1]) >> (8 - sh);
  return v & 0xFF;
}

inline void apply_byte(uint8_t& d, unsigned v, unsigned mask, Rop rop) {
  unsigned r = rop == Rop::srccopy ? v : rop == Rop::srcand ? (d & v) : (d | v);
  d = uint8_t((d & ~mask) | (r & mask));
}

// Visits the destination bits dx..dx+n-1 one destination byte at a time: f(pos, off, k)
// yields the k source bits for destination positions pos..pos+k-1, placed in the byte
// starting at bit `off` from the top.
template <class F>
void mono_dest_row(uint8_t* drow, int dx, int n, Rop rop, F f) {
  int pos = 0;
  while (pos < n) {
    int dbit = dx + pos;
    int off = dbit & 7;
    int k = std::min(8 - off, n - pos);
    unsigned mask = (0xFFu >> off) & (0xFFu << (8 - off - k)) & 0xFFu;
    apply_byte(drow[dbit >> 3], f(pos, off, k), mask, rop);
    pos += k;
  }
}

void mono_row(uint8_t* drow, int dx, const uint8_t* srow, int srow_bytes, long sbit, int n, Rop rop) {
  mono_dest_row(drow, dx, n, rop, [&](int pos, int off, int) { return get8(srow, srow_bytes, sbit + pos) >> off; });
}

// Eight pixels compared with `key`, packed into a byte, the first pixel on top.
inline unsigned pack8(const Pixel* p, Pixel key) {
  using S8 = int32_t __attribute__((vector_size(32)));
  V8 v;
  std::memcpy(&v, p, sizeof v);
  S8 eq = (v == key) & S8{128, 64, 32, 16, 8, 4, 2, 1};
  return unsigned(eq[0] | eq[1] | eq[2] | eq[3] | eq[4] | eq[5] | eq[6] | eq[7]);
}

// Colour to monochrome: a pixel equal to `key` is 1. A partial first and last
// destination byte go bit by bit; the whole bytes between, eight pixels at a time.
void colour_to_mono_row(uint8_t* drow, int dx, const Pixel* s, int n, Pixel key, Rop rop) {
  auto bits = [&](int pos, int off, int k) {
    unsigned v = 0;
    for (int i = 0; i < k; ++i) v |= unsigned(s[pos + i] == key) << (7 - off - i);
    return v;
  };
  int head = std::min(n, (8 - (dx & 7)) & 7);
  if (head) mono_dest_row(drow, dx, head, rop, bits);
  uint8_t* d = drow + ((dx + head) >> 3);
  const Pixel* p = s + head;
  const int whole = (n - head) / 8;
  switch (rop) {
    case Rop::srccopy:
      for (int g = 0; g < whole; ++g) d[g] = uint8_t(pack8(p + 8 * g, key));
      break;
    case Rop::srcand:
      for (int g = 0; g < whole; ++g) d[g] &= uint8_t(pack8(p + 8 * g, key));
      break;
    case Rop::srcpaint:
      for (int g = 0; g < whole; ++g) d[g] |= uint8_t(pack8(p + 8 * g, key));
      break;
  }
  const int done = head + whole * 8;
  if (done < n)
    mono_dest_row(drow, dx + done, n - done, rop, [&](int pos, int off, int k) { return bits(done + pos, off, k); });
}

// For each byte, eight lanes of all-ones where its bit is set, top bit first.
struct ExpandTable {
  alignas(32) std::array<std::array<uint32_t, 8>, 256> lanes;
  ExpandTable() {
    for (int b = 0; b < 256; ++b)
      for (int i = 0; i < 8; ++i) lanes[b][i] = ((b >> (7 - i)) & 1) ? 0xFFFFFFFFu : 0u;
  }
};
const ExpandTable& expand_table() {
  static const ExpandTable t;
  return t;
}

// Eight destination pixels from one source byte, through the lane table.
template <Rop R>
inline void expand8(Pixel* d, unsigned byte, const uint32_t* lanes, Pixel one, Pixel zero) {
  V8 m, px;
  std::memcpy(&m, lanes + byte * 8, sizeof m);
  px = (m & one) | (~m & zero);
  if constexpr (R != Rop::srccopy) {
    V8 old;
    std::memcpy(&old, d, sizeof old);
    px = R == Rop::srcand ? (px & old) : (px | old);
  }
  std::memcpy(d, &px, sizeof px);
}

// Monochrome to colour: 1 bits become `one`, 0 bits `zero`. Every bit of a whole
// group of eight lies inside the row, so only the tail needs the bounded read.
template <Rop R>
void mono_to_colour_row(Pixel* __restrict d, const uint8_t* srow, int srow_bytes, long sbit, int n, Pixel one,
                        Pixel zero) {
  const uint32_t* lanes = expand_table().lanes[0].data();
  const uint8_t* p = srow + (sbit >> 3);
  const int sh = int(sbit & 7);
  const int groups = n / 8;
  if (sh == 0) {
    for (int g = 0; g < groups; ++g) expand8<R>(d + 8 * g, p[g], lanes, one, zero);
  } else {
    for (int g = 0; g < groups; ++g)
      expand8<R>(d + 8 * g, ((unsigned(p[g]) << sh) | (unsigned(p[g + 1]) >> (8 - sh))) & 0xFF, lanes, one, zero);
  }
  int i = groups * 8;
  if (i < n) {
    unsigned bits = get8(srow, srow_bytes, sbit + i);
    for (int j = 0; i < n; ++i, ++j) {
      Pixel px = ((bits >> (7 - j)) & 1) ? one : zero;
      d[i] = R == Rop::srccopy ? px : R == Rop::srcand ? (d[i] & px) : (d[i] | px);
    }
  }
}

void mono_to_colour_row(Pixel* d, const uint8_t* srow, int srow_bytes, long sbit, int n, Pixel one, Pixel zero,
                        Rop rop) {
  switch (rop) {
    case Rop::srccopy: return mono_to_colour_row<Rop::srccopy>(d, srow, srow_bytes, sbit, n, one, zero);
    case Rop::srcand: return mono_to_colour_row<Rop::srcand>(d, srow, srow_bytes, sbit, n, one, zero);
    case Rop::srcpaint: return mono_to_colour_row<Rop::srcpaint>(d, srow, srow_bytes, sbit, n, one, zero);
  }
}

// One destination row span from one source row span, converting as the formats ask.
struct RowCopier {
  Bitmap* dst;
  const Bitmap* src;
  Rop rop;
  Pixel key;   // colour to mono: the source's background colour
  Pixel one;   // mono to colour: the destination's background colour
  Pixel zero;  // mono to colour: the destination's text colour

  // src row given as a pointer: colour pixels from s_col, or mono bits from s_col.
  void run(int dy, int dx, const void* srow, int srow_bytes, long s_col, int n) const {
    if (!dst->mono) {
      Pixel* d = dst->row(dy) + dx;
      if (!src->mono)
        colour_row(d, static_cast<const Pixel*>(srow) + s_col, n, rop);
      else
        mono_to_colour_row(d, static_cast<const uint8_t*>(srow), srow_bytes, s_col, n, one, zero, rop);
    } else {
      uint8_t* d = dst->mono_row(dy);
      if (!src->mono)
        colour_to_mono_row(d, dx, static_cast<const Pixel*>(srow) + s_col, n, key, rop);
      else
        mono_row(d, dx, static_cast<const uint8_t*>(srow), srow_bytes, s_col, n, rop);
    }
  }
  const void* src_row(int sy) const {
    return src->mono ? static_cast<const void*>(src->mono_row(sy)) : static_cast<const void*>(src->row(sy));
  }
};

// When a copy reads the bitmap it writes, it reads from a snapshot instead.
const Bitmap* source_for(const Bitmap* src, const Bitmap* dst) {
  if (src != dst) return src;
  thread_local Bitmap snapshot;
  snapshot.width = src->width;
  snapshot.height = src->height;
  snapshot.mono = src->mono;
  snapshot.stride = src->stride;
  snapshot.pixels = src->pixels;
  snapshot.bits = src->bits;
  snapshot.spans.reset();
  return &snapshot;
}

struct Span {
  int lo, hi;  // offsets into the copy, lo..hi-1
};

// Offsets i in 0..n-1 with d+i inside 0..dlimit-1 and s+i inside 0..slimit-1.
Span clip_span(int n, int d, int dlimit, int s, int slimit) {
  long lo = std::max({0L, -long(d), -long(s)});
  long hi = std::min({long(n), long(dlimit) - d, long(slimit) - s});
  return {int(lo), int(std::max(lo, hi))};
}

void forget_spans(Bitmap& b);

// Screen-size bitmaps are made and dropped whole (alcohol_scene remakes five of them
// when the vision turns over). After the first large block is freed, glibc's
// allocator raises the size from which it asks the system for a block of its own and
// keeps later screen-size blocks in its heaps, where freed ones stay resident beside
// their successors: alcohol_scene peaked 40 MB higher. A fixed threshold keeps every
// block of a megabyte or more in a mapping of its own, given back when it is freed.
[[maybe_unused]] const bool g_large_blocks_mapped = [] {
#if defined(__GLIBC__) && defined(M_MMAP_THRESHOLD)
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
  return true;
}();

// Fills l..r-1 x t..b-1 (clipped) with a colour.
void fill(Bitmap& bm, int l, int t, int r, int b, ColorRef colour) {
  l = std::max(l, 0);
  t = std::max(t, 0);
  r = std::min(r, bm.width);
  b = std::min(b, bm.height);
  if (l >= r || t >= b) return;
  if (bm.spans) forget_spans(bm);
  if (!bm.mono) {
    Pixel p = to_pixel(colour);
    for (int y = t; y < b; ++y) std::fill_n(bm.row(y) + l, r - l, p);
  } else {
    unsigned v = (colour & 0xFFFFFF) == 0xFFFFFF ? 0xFF : 0x00;
    for (int y = t; y < b; ++y)
      mono_dest_row(bm.mono_row(y), l, r - l, Rop::srccopy, [v](int, int, int) { return v; });
  }
}

// ---- spans ----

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
        list->runs.push_back({lo, x, 0});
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
        list->runs.push_back({lo, end, uint32_t(list->packed.size())});
        list->packed.insert(list->packed.end(), r + lo, r + end);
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
// a sheet (its packed pixels ORed in), srcand for a mask (`zero`, the destination's
// text colour, ANDed in) or srccopy for a mask whose text colour is black (stored).
template <Rop R>
void run_row(Bitmap& d, int dy, int dx, const SpanList& sl, int sr, int c0, int n, Pixel zero) {
  const SpanList::Run* r = sl.runs.data() + sl.block_first[size_t(sr) * size_t(sl.blocks) + size_t(c0 / SpanList::kBlock)];
  const SpanList::Run* end = sl.runs.data() + sl.first[size_t(sr) + 1];
  while (r != end && r->hi <= c0) ++r;
  const int c1 = c0 + n;
  Pixel* drow = d.row(dy) + dx;
  const V4 z = {zero, zero, zero, zero};
  for (; r != end && r->lo < c1; ++r) {
    const int lo = std::max(r->lo, c0), hi = std::min(r->hi, c1);
    const Pixel* s = R == Rop::srcpaint ? sl.packed.data() + r->at + (lo - r->lo) : nullptr;
    run_op<R>(drow + (lo - c0), s, hi - lo, z);
  }
}

// ---- masked draws in one pass ----

// Per row of a sprite, whether its sheet is black under every 1 bit of its mask: the
// non-black pixels of each sheet run checked against the mask's bits.
std::shared_ptr<const std::vector<uint8_t>> sheet_black_under_ones(const Bitmap& mask, const SpanList& ml,
                                                                  const std::shared_ptr<const SpanList>& sl) {
  {
    std::lock_guard<std::mutex> lk(g_spans_mx);
    if (ml.black_under_ones && !ml.checked_sheet.owner_before(sl) && !sl.owner_before(ml.checked_sheet))
      return ml.black_under_ones;
  }
  auto rows = std::make_shared<std::vector<uint8_t>>(size_t(mask.height), uint8_t(1));
  for (int r = 0; r < mask.height; ++r) {
    for (uint32_t i = sl->first[size_t(r)]; i < sl->first[size_t(r) + 1] && (*rows)[size_t(r)]; ++i) {
      const SpanList::Run& run = sl->runs[i];
      for (int c = run.lo; c < run.hi; ++c)
        if (sl->packed[run.at + uint32_t(c - run.lo)] != 0 && mask.mono_bit(c, r)) {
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

// One row of a masked draw, every pixel: where the mask bit is 1, d = (d & one) | s;
// where it is 0, d = (d & zero) | s. The mask's bits start at bit `mbit` of its row.
void masked_row(Pixel* __restrict d, const uint8_t* mrow, int mrow_bytes, long mbit, const Pixel* __restrict s, int n,
                Pixel one, Pixel zero) {
  const uint32_t* lanes = expand_table().lanes[0].data();
  const uint8_t* p = mrow + (mbit >> 3);
  const int sh = int(mbit & 7);
  const int groups = n / 8;
  for (int g = 0; g < groups; ++g) {
    const unsigned byte = sh == 0 ? p[g] : ((unsigned(p[g]) << sh) | (unsigned(p[g + 1]) >> (8 - sh))) & 0xFF;
    V8 m, old, sv;
    std::memcpy(&m, lanes + byte * 8, sizeof m);
    std::memcpy(&old, d + 8 * g, sizeof old);
    std::memcpy(&sv, s + 8 * g, sizeof sv);
    old = (old & ((m & one) | (~m & zero))) | sv;
    std::memcpy(d + 8 * g, &old, sizeof old);
  }
  int i = groups * 8;
  if (i < n) {
    const unsigned bits = get8(mrow, mrow_bytes, mbit + i);
    for (int j = 0; i < n; ++i, ++j) d[i] = (d[i] & (((bits >> (7 - j)) & 1) ? one : zero)) | s[i];
  }
}

// One row of a masked draw whose 1 bits change nothing (a white background over a
// sheet that is black under them): only the mask's 0-bit runs that meet the source
// columns c0..c0+n-1 are drawn, d = (d & zero) | s, which is a copy of the sheet's
// pixels when `zero` is black. `s` is the sheet's row from column c0.
void masked_runs_row(Pixel* __restrict d, const SpanList& ml, int sr, int c0, int n, const Pixel* __restrict s,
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

}  // namespace

// ---- objects ----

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
  return b;
}

Bitmap* create_mono_bitmap(int width, int height) {
  auto* b = new Bitmap;
  b->width = std::max(width, 0);
  b->height = std::max(height, 0);
  b->mono = true;
  b->stride = mono_stride(b->width);
  b->bits.assign(size_t(b->stride) * size_t(b->height), 0);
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

void bitmap_changed(Bitmap* bitmap) {
  if (bitmap) forget_spans(*bitmap);
}

// ---- copies ----

void blit(Dc* dst, int x, int y, int w, int h, Dc* src, int sx, int sy, Rop rop) {
  Bitmap* s = surface(src);
  if (!dst || !s) return;
  if (dst->window) {
    detail::present(dst->window, *s);
    return;
  }
  Bitmap* d = surface(dst);
  if (!d) return;
  if (!screen_sized(*s)) detail::note_blit(x, y, w, h, sx, sy, *s, *d, rop);
  if (w <= 0 || h <= 0) return;

  Span cols = clip_span(w, x, d->width, sx, s->width);
  Span rows = clip_span(h, y, d->height, sy, s->height);
  if (cols.lo >= cols.hi || rows.lo >= rows.hi) return;
  const Bitmap* from = source_for(s, d);
  if (d->spans) forget_spans(*d);
  int n = cols.hi - cols.lo;

  if (!d->mono && !from->mono && rop == Rop::srccopy && n == d->width && n == from->width) {
    // Whole rows of equal width: one block.
    copy_block(d->row(y + rows.lo), from->row(sy + rows.lo), size_t(n) * size_t(rows.hi - rows.lo));
    return;
  }
  const Pixel one = to_pixel(dst->bk_colour), zero = to_pixel(dst->text_colour);
  // A sprite's mask ANDed onto a white background (its 1 bits change nothing), or its
  // sheet ORed (its black pixels change nothing): only the runs between are drawn.
  // Screen-format pixels keep their top byte clear, so ANDing white changes nothing.
  const bool mask_and = from->mono && rop == Rop::srcand && one == 0xFFFFFF;
  const bool sheet_or = !from->mono && rop == Rop::srcpaint;
  if (!d->mono && from == s && (mask_and || sheet_or)) {
    if (auto sl = spans_for_drawing(*s)) {
      const int c0 = sx + cols.lo, dx = x + cols.lo;
      for (int j = rows.lo; j < rows.hi; ++j) {
        if (sheet_or)
          run_row<Rop::srcpaint>(*d, y + j, dx, *sl, sy + j, c0, n, zero);
        else if (zero == 0)
          run_row<Rop::srccopy>(*d, y + j, dx, *sl, sy + j, c0, n, zero);
        else
          run_row<Rop::srcand>(*d, y + j, dx, *sl, sy + j, c0, n, zero);
      }
      return;
    }
  }
  RowCopier rc{d, from, rop, to_pixel(src->bk_colour), one, zero};
  for (int j = rows.lo; j < rows.hi; ++j)
    rc.run(y + j, x + cols.lo, rc.src_row(sy + j), from->stride, sx + cols.lo, n);
}

void masked_blit(Dc* dst, int x, int y, int w, int h, Dc* mask_dc, Dc* sheet_dc, int sx, int sy) {
  Bitmap* m = surface(mask_dc);
  Bitmap* s = surface(sheet_dc);
  Bitmap* d = dst && !dst->window && !dst->screen ? dst->bitmap : nullptr;
  // One pass needs a colour destination, a monochrome mask and a colour sheet of one
  // size (so both copies clip alike), neither of them the destination itself.
  if (!d || !m || !s || d->mono || !m->mono || s->mono || m == d || s == d || m->width != s->width ||
      m->height != s->height) {
    blit(dst, x, y, w, h, mask_dc, sx, sy, Rop::srcand);
    blit(dst, x, y, w, h, sheet_dc, sx, sy, Rop::srcpaint);
    return;
  }
  if (!screen_sized(*m)) detail::note_blit(x, y, w, h, sx, sy, *m, *d, Rop::srcand);
  if (!screen_sized(*s)) detail::note_blit(x, y, w, h, sx, sy, *s, *d, Rop::srcpaint);
  if (w <= 0 || h <= 0) return;
  const Span cols = clip_span(w, x, d->width, sx, m->width);
  const Span rows = clip_span(h, y, d->height, sy, m->height);
  if (cols.lo >= cols.hi || rows.lo >= rows.hi) return;
  if (d->spans) forget_spans(*d);

  const Pixel one = to_pixel(dst->bk_colour), zero = to_pixel(dst->text_colour);
  const int n = cols.hi - cols.lo, c0 = sx + cols.lo, dx = x + cols.lo;
  // With a white background the 1 bits change nothing where the sheet is black under
  // them (as make_sprite_mask leaves it): such rows are drawn over the mask's runs.
  std::shared_ptr<const SpanList> ml;
  std::shared_ptr<const std::vector<uint8_t>> quiet_rows;
  if (one == 0xFFFFFF) {
    ml = spans_for_drawing(*m);
    auto sl = spans_for_drawing(*s);
    if (ml && sl) quiet_rows = sheet_black_under_ones(*m, *ml, sl);
  }
  for (int j = rows.lo; j < rows.hi; ++j) {
    const int sr = sy + j;
    Pixel* drow = d->row(y + j) + dx;
    const Pixel* srow = s->row(sr) + c0;
    if (quiet_rows && (*quiet_rows)[size_t(sr)])
      masked_runs_row(drow, *ml, sr, c0, n, srow, zero);
    else
      masked_row(drow, m->mono_row(sr), m->stride, c0, srow, n, one, zero);
  }
}

void stretch_blit(Dc* dst, int x, int y, int w, int h, Dc* src, int sx, int sy, int sw, int sh, Rop rop) {
  Bitmap* s = surface(src);
  if (!dst || !s) return;
  if (dst->window) {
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

  const Bitmap* from = source_for(s, d);
  if (d->spans) forget_spans(*d);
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
  Bitmap* bm = surface(dc);
  if (!bm || dc->window) return;
  detail::note_rect(left, top, right, bottom, *bm, dc->brush, dc->pen);
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  if (left == right || top == bottom) return;
  const bool outline = dc->pen && dc->pen->width > 0;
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
