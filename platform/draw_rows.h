// The row kernels of the drawing code: one row (or one run of a row) of a copy in
// each raster operation and between the two formats. Colour rows go as memcpy or
// vectorised AND/OR loops, monochrome rows a byte (eight pixels) at a time, and
// screen-size blocks are streamed past the caches. Inline, so that each copy loop
// that calls them is compiled with them.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/draw.h"

namespace plat::drawing {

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
constexpr size_t kLargeBlock = size_t(1) << 18;  // pixels: 1 MB
inline void copy_block(Pixel* d, const Pixel* s, size_t n) {
#if defined(__SSE2__)
  if (n >= kLargeBlock) {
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
// One row of a large block written around the caches, as copy_block writes it:
// d[i] = s[i], and d[i] = s[i] & t[i - a] for a <= i < b. A copy and an AND over it
// in one pass. The caller ends the block with stream_fence.
inline void stream_and_row(Pixel* __restrict d, const Pixel* s, int n, const Pixel* t, int a, int b) {
  auto one = [&](int k) { return k >= a && k < b ? s[k] & t[k - a] : s[k]; };
#if defined(__SSE2__)
  auto load = [](const Pixel* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  auto put = [&](int k, __m128i v) { _mm_stream_si128(reinterpret_cast<__m128i*>(d + k), v); };
  int i = 0;
  for (; i < n && (reinterpret_cast<uintptr_t>(d + i) & 15) != 0; ++i) d[i] = one(i);
  // Groups of four pixels: copied up to a, ANDed up to b, copied to the end; a group
  // across either end of the AND is put together pixel by pixel.
  auto copy_to = [&](int end) {
    for (; i + 16 <= end; i += 16) {
      const __m128i v0 = load(s + i), v1 = load(s + i + 4), v2 = load(s + i + 8), v3 = load(s + i + 12);
      put(i, v0), put(i + 4, v1), put(i + 8, v2), put(i + 12, v3);
    }
    for (; i + 4 <= end; i += 4) put(i, load(s + i));
  };
  auto mixed = [&](int edge) {
    if (i < edge && i + 4 > edge && i + 4 <= n) {
      put(i, _mm_set_epi32(int(one(i + 3)), int(one(i + 2)), int(one(i + 1)), int(one(i))));
      i += 4;
    }
  };
  copy_to(a);
  mixed(a);
  for (; i + 16 <= b; i += 16) {
    const Pixel* u = t + (i - a);
    const __m128i v0 = _mm_and_si128(load(s + i), load(u)), v1 = _mm_and_si128(load(s + i + 4), load(u + 4));
    const __m128i v2 = _mm_and_si128(load(s + i + 8), load(u + 8)), v3 = _mm_and_si128(load(s + i + 12), load(u + 12));
    put(i, v0), put(i + 4, v1), put(i + 8, v2), put(i + 12, v3);
  }
  for (; i + 4 <= b; i += 4) put(i, _mm_and_si128(load(s + i), load(t + (i - a))));
  mixed(b);
  copy_to(n);
  for (; i < n; ++i) d[i] = one(i);
#else
  for (int i = 0; i < n; ++i) d[i] = one(i);
#endif
}
inline void stream_fence() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

// ---- colour rows ----

inline void colour_row(Pixel* __restrict d, const Pixel* __restrict s, int n, Rop rop) {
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

inline void mono_row(uint8_t* drow, int dx, const uint8_t* srow, int srow_bytes, long sbit, int n, Rop rop) {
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
inline void colour_to_mono_row(uint8_t* drow, int dx, const Pixel* s, int n, Pixel key, Rop rop) {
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
inline const ExpandTable& expand_table() {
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

inline void mono_to_colour_row(Pixel* d, const uint8_t* srow, int srow_bytes, long sbit, int n, Pixel one, Pixel zero,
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

// One row of a masked draw, every pixel: where the mask bit is 1, d = (d & one) | s;
// where it is 0, d = (d & zero) | s. The mask's bits start at bit `mbit` of its row.
inline void masked_row(Pixel* __restrict d, const uint8_t* mrow, int mrow_bytes, long mbit, const Pixel* __restrict s, int n,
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

}  // namespace plat::drawing
