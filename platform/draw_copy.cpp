// Copies between contexts: blit in every raster operation and format pair, and
// masked_blit, a sprite's mask and sheet drawn in one pass. A sprite's mask and sheet
// are drawn over the remembered runs of each row they change.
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

}  // namespace drawing

using namespace drawing;

void blit(Dc* dst, int x, int y, int w, int h, Dc* src, int sx, int sy, Rop rop) {
  Bitmap* s = surface(src);
  if (!dst || !s) return;
  if (dst->window) {
    before_read(*s);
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
    // Whole rows of equal width: one block, or only what was drawn over since the
    // same copy last ran.
    const int r0 = y + rows.lo, r1 = y + rows.hi;
    if (row_copy_redone(*d, *s, r0, r1, y - sy)) return;
    const Bitmap* from = source_for(s, d);
    if (d->spans) forget_spans(*d);
    copy_block(d->row(r0), from->row(sy + rows.lo), size_t(n) * size_t(rows.hi - rows.lo));
    after_row_copy(*d, *s, r0, r1, y - sy);
    return;
  }
  const Bitmap* from = source_for(s, d);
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
