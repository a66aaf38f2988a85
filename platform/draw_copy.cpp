// Copies between contexts: blit in every raster operation and format pair, and
// masked_blit, a sprite's mask and sheet drawn in one pass. A sprite's mask and sheet
// are drawn over the remembered runs of each row they change. A whole copy of a large
// bitmap waits for the next call; an AND onto it then writes both in one pass.
#include "platform/draw_copy.h"

#include "platform/draw_damage.h"
#include "platform/draw_rows.h"
#include "platform/draw_runs.h"

namespace plat {
namespace drawing {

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

void copy_whole_rows(Bitmap& d, const Bitmap& s, int r0, int r1, int sy0) {
  const int dy = r0 - sy0;
  if (row_copy_redone(d, s, r0, r1, dy)) return;
  const Bitmap* from = source_for(&s, &d);
  if (d.spans) forget_spans(d);
  copy_block(d.row(r0), from->row(sy0), size_t(d.width) * size_t(r1 - r0));
  after_row_copy(d, s, r0, r1, dy);
}

namespace {

// A bitmap in a write's key (with its version, which no other content has had).
uint64_t key_of(const Bitmap* b) { return uint64_t(reinterpret_cast<uintptr_t>(b)); }

// A SRCAND of colour bitmap `t` onto `d` while a whole copy into `d` is held: every
// row of `d` written once, the copy's rows with the AND applied where it lies.
// False (the held copy done, if any) when the AND is not of that kind.
bool and_over_held_copy(Bitmap& d, const Bitmap& t, int x, int y, int w, int h, int sx, int sy) {
  if (d.mono || t.mono || &t == &d || w <= 0 || h <= 0) return false;
  const Span cols = clip_span(w, x, d.width, sx, t.width);
  const Span rows = clip_span(h, y, d.height, sy, t.height);
  if (cols.lo >= cols.hi || rows.lo >= rows.hi) return false;
  const Bitmap* s = take_held_copy(d);
  if (!s) return false;
  before_read(*s);
  before_read(t);
  before_whole_copy(d);
  const int a = x + cols.lo, b = x + cols.hi, r0 = y + rows.lo, r1 = y + rows.hi;
  for (int r = 0; r < d.height; ++r) {
    if (r >= r0 && r < r1)
      stream_and_row(d.row(r), s->row(r), d.width, t.row(sy + (r - y)) + sx + cols.lo, a, b);
    else
      stream_and_row(d.row(r), s->row(r), d.width, nullptr, 0, 0);
  }
  stream_fence();
  after_row_copy(d, *s, 0, d.height, 0);
  before_write(d, a, r0, b, r1);
  release_held_copy();
  return true;
}

}  // namespace

}  // namespace drawing

using namespace drawing;

void blit(Dc* dst, int x, int y, int w, int h, Dc* src, int sx, int sy, Rop rop) {
  Bitmap* s = surface(src);
  if (rop == Rop::srcand && s && dst && !dst->window && copy_held()) {
    Bitmap* d = surface(dst);
    if (d && and_over_held_copy(*d, *s, x, y, w, h, sx, sy)) {
      if (!screen_sized(*s)) detail::note_blit(x, y, w, h, sx, sy, *s, *d, rop);
      return;
    }
  }
  settle_held_copy();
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
  if (w <= 0 || h <= 0) return;

  Span cols = clip_span(w, x, d->width, sx, s->width);
  Span rows = clip_span(h, y, d->height, sy, s->height);
  if (cols.lo >= cols.hi || rows.lo >= rows.hi) return;
  before_read(*s);
  int n = cols.hi - cols.lo;
  if (!d->mono && !s->mono && rop == Rop::srccopy && n == d->width && n == s->width) {
    // Whole rows of equal width; a copy of the whole bitmap may wait for the next
    // call, in case that is an AND over it.
    const int r0 = y + rows.lo, r1 = y + rows.hi;
    const bool covers = (r0 == 0 && r1 == d->height) || d->damage.fill_pending;
    note_write_key(*d,
                   {1, key_of(s), s->damage.version, uint64_t(r0), uint64_t(r1), uint64_t(int64_t(y - sy)),
                    d->damage.fill_pending ? uint64_t(d->damage.fill) : ~uint64_t(0)},
                   covers, false);
    if (r0 == 0 && r1 == d->height && y == sy && hold_whole_copy(*d, *s)) return;
    copy_whole_rows(*d, *s, r0, r1, sy + rows.lo);
    return;
  }
  const Bitmap* from = source_for(s, d);
  note_write_key(*d,
                 {2, key_of(s), s->damage.version, uint64_t(rop), uint64_t(x), uint64_t(y), uint64_t(w), uint64_t(h),
                  uint64_t(sx), uint64_t(sy), src->bk_colour, dst->bk_colour, dst->text_colour},
                 false, true);
  before_write(*d, x + cols.lo, y + rows.lo, x + cols.hi, y + rows.hi);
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
          run_row<Rop::srcpaint>(*d, y + j, dx, *s, *sl, sy + j, c0, n, zero);
        else if (zero == 0)
          run_row<Rop::srccopy>(*d, y + j, dx, *s, *sl, sy + j, c0, n, zero);
        else
          run_row<Rop::srcand>(*d, y + j, dx, *s, *sl, sy + j, c0, n, zero);
      }
      return;
    }
  }
  RowCopier rc{d, from, rop, to_pixel(src->bk_colour), one, zero};
  for (int j = rows.lo; j < rows.hi; ++j)
    rc.run(y + j, x + cols.lo, rc.src_row(sy + j), from->stride, sx + cols.lo, n);
}

void masked_blit(Dc* dst, int x, int y, int w, int h, Dc* mask_dc, Dc* sheet_dc, int sx, int sy) {
  settle_held_copy();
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
  before_read(*m);
  before_read(*s);
  note_write_key(*d,
                 {3, key_of(m), m->damage.version, key_of(s), s->damage.version, uint64_t(x), uint64_t(y), uint64_t(w),
                  uint64_t(h), uint64_t(sx), uint64_t(sy), dst->bk_colour, dst->text_colour},
                 false, true);
  before_write(*d, x + cols.lo, y + rows.lo, x + cols.hi, y + rows.hi);

  const Pixel one = to_pixel(dst->bk_colour), zero = to_pixel(dst->text_colour);
  const int n = cols.hi - cols.lo, c0 = sx + cols.lo, dx = x + cols.lo;
  // With a white background the 1 bits change nothing where the sheet is black under
  // them (as make_sprite_mask leaves it): such rows are drawn over the mask's runs, from
  // the frame compiled once when the whole frame's columns are drawn.
  const bool whole_frame = one == 0xFFFFFF && cols.lo == 0 && cols.hi == w;
  if (whole_frame) {
    std::shared_ptr<const FrameRuns> made;
    if (const FrameRuns* f = frame_runs(*m, *s, c0, n, made)) {
      draw_frame(*d, *m, *s, *f, y, dx, sy, rows.lo, rows.hi, one, zero);
      return;
    }
  }
  std::shared_ptr<const SpanList> ml;
  std::shared_ptr<const std::vector<uint8_t>> quiet_rows;
  if (one == 0xFFFFFF && !whole_frame) {  // a whole frame has just asked for the runs
    ml = spans_for_drawing(*m);
    auto sl = spans_for_drawing(*s);
    if (ml && sl) quiet_rows = sheet_black_under_ones(*m, *s, *ml, sl);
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

}  // namespace plat
