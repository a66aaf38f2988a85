// The remembered runs of masks and sheets: working them out, handing them to a copy
// and the rule by which a write forgets them.
#include "platform/draw_runs.h"

#include "platform/draw_damage.h"

#include <mutex>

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

namespace {

// A mask's list keeps at most this many compiled frames (a sheet has up to a few dozen).
constexpr size_t kMaxFrames = 64;

// The frame for columns c0..c0+n-1 made with the sheet's list `sl`, or null.
std::shared_ptr<const FrameRuns> find_frame(const SpanList& ml, const std::shared_ptr<const SpanList>& sl, int c0,
                                            int n) {
  for (const auto& f : ml.frames)
    if (f->c0 == c0 && f->n == n && !f->sheet.owner_before(sl) && !sl.owner_before(f->sheet)) return f;
  return nullptr;
}

}  // namespace

std::shared_ptr<const FrameRuns> frame_runs(const Bitmap& mask, const Bitmap& sheet, int c0, int n) {
  {
    // Once made, a frame is found under one lock and no list is copied.
    std::lock_guard<std::mutex> lk(g_spans_mx);
    const auto &ml = mask.spans, &sl = sheet.spans;
    if (ml && sl && ml->useful && sl->useful)
      if (auto f = find_frame(*ml, sl, c0, n)) return f;
  }
  auto ml = spans_for_drawing(mask);
  auto sl = spans_for_drawing(sheet);
  if (!ml || !sl) return nullptr;
  auto quiet = sheet_black_under_ones(mask, *ml, sl);
  auto f = std::make_shared<FrameRuns>();
  f->c0 = c0;
  f->n = n;
  f->sheet = sl;
  f->quiet = *quiet;
  f->first.reserve(size_t(mask.height) + 1);
  const int c1 = c0 + n;
  for (int r = 0; r < mask.height; ++r) {
    f->first.push_back(uint32_t(f->runs.size()));
    for (uint32_t i = ml->first[size_t(r)]; i < ml->first[size_t(r) + 1]; ++i) {
      const int lo = std::max(ml->runs[i].lo, c0), hi = std::min(ml->runs[i].hi, c1);
      if (lo >= hi) continue;
      f->runs.push_back({lo - c0, hi - lo, uint32_t(f->packed.size())});
      if (f->quiet[size_t(r)]) f->packed.insert(f->packed.end(), sheet.row(r) + lo, sheet.row(r) + hi);
    }
  }
  f->first.push_back(uint32_t(f->runs.size()));
  std::lock_guard<std::mutex> lk(g_spans_mx);
  // Kept only while both lists are still the bitmaps' own.
  if (mask.spans == ml && sheet.spans == sl && ml->frames.size() < kMaxFrames && !find_frame(*ml, sl, c0, n))
    ml->frames.push_back(f);
  return f;
}

}  // namespace drawing

void bitmap_changed(Bitmap* bitmap) {
  if (!bitmap) return;
  drawing::forget_spans(*bitmap);
  drawing::forget_damage(*bitmap);
}

}  // namespace plat
