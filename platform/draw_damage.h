// What a write changed: the hooks every drawing function calls before it reads or
// writes a bitmap, the whole-row copy that redraws only what was drawn over since the
// last copy from the same unchanged source, the whole-bitmap fill that waits for the
// next call in case a copy covers it, and the whole-bitmap copy that waits for the
// next call in case that is an AND over the copy, which then writes both in one pass.
#pragma once
#include <atomic>
#include <initializer_list>

#include "platform/draw.h"

namespace plat::drawing {

// Before a bitmap is read: a waiting fill is done.
void before_read(const Bitmap& b);
// Before l..r-1 x t..b-1 (clipped already) of a bitmap is written: a waiting fill is
// done, the remembered runs are forgotten and the box is remembered.
void before_write(Bitmap& b, int l, int t, int r, int bottom);

// A copy of whole rows r0..r1-1 of `d` from rows r0-dy.. of `s` (bitmaps of one
// width). Returns true when it has been done by redrawing only what was drawn over
// since the same copy last ran (or when the pixels are already there); false when the
// caller must copy the rows, and then call after_row_copy.
bool row_copy_redone(Bitmap& d, const Bitmap& s, int r0, int r1, int dy);
void after_row_copy(Bitmap& d, const Bitmap& s, int r0, int r1, int dy);

// A fill of the whole of a screen-size colour bitmap with one colour: left until the
// bitmap is next used (a whole copy over it makes it unneeded). False when `b` is
// not such a bitmap; the caller fills then.
bool defer_whole_fill(Bitmap& b, Pixel colour);

// A copy of the whole of a large colour bitmap (a screen's) into another of its size:
// held until the next call of the layer. That call does it first, unless it is a
// SRCAND onto the same destination, which writes the copy's rows with the AND applied
// (take_held_copy). False when the copy cannot wait; the caller copies then.
bool hold_whole_copy(Bitmap& d, const Bitmap& s);
extern std::atomic<Bitmap*> g_held_copy;  // the held copy's destination, or null
void do_held_copy();
// At the start of every call of the layer: a held copy is done.
inline void settle_held_copy() {
  if (g_held_copy.load(std::memory_order_acquire)) do_held_copy();
}
inline bool copy_held() { return g_held_copy.load(std::memory_order_relaxed) != nullptr; }
// The source of the copy held for `d`, which the caller then writes itself, calling
// release_held_copy when its rows are all written (another thread's call waits until
// then). Null when no copy is held for `d`; a copy held for another bitmap is done.
const Bitmap* take_held_copy(Bitmap& d);
void release_held_copy();
// Before all rows of `d` are written from a copy: a waiting fill is dropped and the
// remembered runs are forgotten.
void before_whole_copy(Bitmap& d);
// A copy or sprite draw into `d`, told by `key`, about to be done: `anew` when it
// covers every row (what was there before no longer matters), `writes` when
// before_write follows for it.
void note_write_key(Bitmap& d, std::initializer_list<uint64_t> key, bool anew, bool writes);
// `d` is about to be shown in `window`: when it is the bitmap shown there last and
// the writes since are known and the same as those before that showing, nothing
// differs from what the window shows and the boxes written are dropped.
void before_present(const Bitmap& d, const void* window);

// Every write to a bitmap the layer did not make (code that changed its pixels).
void forget_damage(Bitmap& b);

// A number no bitmap's version has had.
uint64_t new_version();

}  // namespace plat::drawing
