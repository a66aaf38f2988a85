// What a write changed. Each bitmap carries a version, changed by every write, and
// the boxes written since its last whole-row copy and since it was last shown. A copy
// of whole rows from the same source at the same version and offset as the last one
// redraws only those boxes from the source, which gives the same pixels as copying
// everything: outside them the destination still holds what the last copy put there.
// A fill of a whole screen-size bitmap waits for the next call: a copy that covers
// every row makes it unneeded, anything else (a read, another write) does it first.
// A copy of a whole screen-size bitmap waits for the next call likewise: an AND onto
// it (a distorted backdrop: the desktop ANDed with itself shifted) is then written in
// the same pass as the copy; any other call does the copy first.
#include "platform/draw_damage.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/draw_copy.h"
#include "platform/draw_rows.h"
#include "platform/draw_runs.h"

namespace plat::drawing {
namespace {

std::atomic<uint64_t> g_versions{1};

// More boxes than this are merged into the box around them all.
constexpr size_t kMaxBoxes = 48;
// Frames of more writes than this are not told apart.
constexpr size_t kMaxRecipe = 4096;

// What was shown last, where, and the writes that made it.
std::mutex g_shown_mx;
const void* g_shown_window = nullptr;
const Bitmap* g_shown_bitmap = nullptr;
std::vector<uint64_t> g_shown_recipe;
bool g_shown_known = false;

void add_box(std::vector<Damage::Box>& boxes, const Damage::Box& box) {
  for (Damage::Box& b : boxes) {
    if (box.l >= b.l && box.r <= b.r && box.t >= b.t && box.b <= b.b) return;  // inside one already
  }
  if (boxes.size() < kMaxBoxes) {
    boxes.push_back(box);
    return;
  }
  Damage::Box all = box;
  for (const Damage::Box& b : boxes) {
    all.l = std::min(all.l, b.l);
    all.t = std::min(all.t, b.t);
    all.r = std::max(all.r, b.r);
    all.b = std::max(all.b, b.b);
  }
  boxes.assign(1, all);
}

void note_box(Bitmap& b, const Damage::Box& box) {
  Damage& dm = b.damage;
  dm.version = new_version();
  if (dm.copy_src) add_box(dm.since_copy, box);
  if (!dm.present_all) add_box(dm.since_present, box);
}

// Does a waiting fill, of every row outside r0..r1-1.
void do_fill(Bitmap& b, int r0, int r1) {
  Damage& dm = b.damage;
  dm.fill_pending = false;
  const Pixel p = dm.fill;
  for (int y = 0; y < b.height; ++y)
    if (y < r0 || y >= r1) std::fill_n(b.row(y), b.width, p);
  if (b.spans) forget_spans(b);
  dm.version = new_version();
  if (r0 > 0) note_box(b, {0, 0, b.width, std::min(r0, b.height)});
  if (r1 < b.height) note_box(b, {0, std::max(r1, 0), b.width, b.height});
}

const Bitmap* g_held_src = nullptr;  // the held copy's source
// Held from the moment a held copy is begun until it is done and g_held_copy cleared,
// so that a call on another thread finds either no held copy or its pixels written.
std::mutex g_held_mx;

}  // namespace

std::atomic<Bitmap*> g_held_copy{nullptr};

bool hold_whole_copy(Bitmap& d, const Bitmap& s) {
  // Only blocks larger than the caches, which a second pass fetches from memory again.
  // The screen copy is the backend's, which may write it outside the layer.
  const Bitmap* screen = detail::screen_bitmap();
  if (d.mono || s.mono || &d == &s || &s == screen || &d == screen || s.width != d.width ||
      s.height != d.height || d.pixels.size() < kLargeBlock)
    return false;
  settle_held_copy();
  std::lock_guard<std::mutex> lk(g_held_mx);
  g_held_src = &s;
  g_held_copy.store(&d, std::memory_order_release);
  return true;
}

void do_held_copy() {
  std::lock_guard<std::mutex> lk(g_held_mx);
  Bitmap* d = g_held_copy.load(std::memory_order_relaxed);
  if (!d) return;  // done by another thread meanwhile
  before_read(*g_held_src);
  copy_whole_rows(*d, *g_held_src, 0, d->height, 0);
  g_held_copy.store(nullptr, std::memory_order_release);
}

const Bitmap* take_held_copy(Bitmap& d) {
  g_held_mx.lock();
  Bitmap* held = g_held_copy.load(std::memory_order_relaxed);
  if (held == &d) return g_held_src;  // the lock stays until release_held_copy
  if (held) {
    before_read(*g_held_src);
    copy_whole_rows(*held, *g_held_src, 0, held->height, 0);
    g_held_copy.store(nullptr, std::memory_order_release);
  }
  g_held_mx.unlock();
  return nullptr;
}

void release_held_copy() {
  g_held_copy.store(nullptr, std::memory_order_release);
  g_held_mx.unlock();
}

void before_whole_copy(Bitmap& d) {
  if (d.damage.fill_pending) do_fill(d, 0, d.height);
  if (d.spans) forget_spans(d);
}

uint64_t new_version() { return g_versions.fetch_add(1, std::memory_order_relaxed); }

void before_read(const Bitmap& b) {
  if (!b.damage.fill_pending) return;
  // Reading is not writing as the program sees it, but the pixels must be there.
  Bitmap& m = const_cast<Bitmap&>(b);
  m.damage.recipe_known = false;
  m.damage.copy_src = nullptr;
  m.damage.since_copy.clear();
  do_fill(m, 0, 0);
}

void before_write(Bitmap& b, int l, int t, int r, int bottom) {
  if (!b.damage.keyed_write) b.damage.recipe_known = false;
  b.damage.keyed_write = false;
  if (b.damage.fill_pending) before_read(b);
  if (b.spans) forget_spans(b);
  note_box(b, {l, t, r, bottom});
}

bool row_copy_redone(Bitmap& d, const Bitmap& s, int r0, int r1, int dy) {
  Damage& dm = d.damage;
  if (dm.fill_pending) {
    // Rows the copy covers need no fill; only those outside it are filled.
    do_fill(d, r0, r1);
  }
  if (dm.copy_src != &s || dm.copy_version != s.damage.version || dm.copy_r0 != r0 || dm.copy_r1 != r1 ||
      dm.copy_dy != dy || &s == &d)
    return false;
  // The same copy as last time: only what was drawn over since needs its pixels back.
  if (!dm.since_copy.empty() && d.spans) forget_spans(d);
  for (const Damage::Box& box : dm.since_copy) {
    const int t = std::max(box.t, r0), bottom = std::min(box.b, r1);
    const int l = std::max(box.l, 0), r = std::min(box.r, d.width);
    if (t >= bottom || l >= r) continue;
    for (int y = t; y < bottom; ++y) std::memcpy(d.row(y) + l, s.row(y - dy) + l, size_t(r - l) * 4);
    dm.version = new_version();
    if (!dm.present_all) add_box(dm.since_present, {l, t, r, bottom});
  }
  dm.since_copy.clear();
  return true;
}

void after_row_copy(Bitmap& d, const Bitmap& s, int r0, int r1, int dy) {
  Damage& dm = d.damage;
  dm.version = new_version();
  dm.since_copy.clear();
  dm.copy_src = &s == &d ? nullptr : &s;
  dm.copy_version = s.damage.version;
  dm.copy_r0 = r0;
  dm.copy_r1 = r1;
  dm.copy_dy = dy;
  if (r0 == 0 && r1 == d.height) {
    dm.present_all = true;
    dm.since_present.clear();
  } else if (!dm.present_all) {
    add_box(dm.since_present, {0, r0, d.width, r1});
  }
}

bool defer_whole_fill(Bitmap& b, Pixel colour) {
  if (b.mono || !screen_sized(b) || b.pixels.empty()) return false;
  b.damage.fill_pending = true;
  b.damage.fill = colour;
  return true;
}

void note_write_key(Bitmap& d, std::initializer_list<uint64_t> key, bool anew, bool writes) {
  Damage& dm = d.damage;
  if (anew) {
    dm.recipe.clear();
    dm.recipe_known = true;
  }
  if (dm.recipe_known) {
    dm.recipe.push_back(key.size());
    dm.recipe.insert(dm.recipe.end(), key.begin(), key.end());
    if (dm.recipe.size() > kMaxRecipe) dm.recipe_known = false;
  }
  if (!dm.recipe_known) dm.recipe.clear();
  dm.keyed_write = writes;
}

void before_present(const Bitmap& d, const void* window) {
  Damage& dm = d.damage;
  std::lock_guard<std::mutex> lk(g_shown_mx);
  if (dm.recipe_known && g_shown_known && g_shown_window == window && g_shown_bitmap == &d &&
      dm.recipe == g_shown_recipe) {
    dm.since_present.clear();
    dm.present_all = false;
  }
  g_shown_window = window;
  g_shown_bitmap = &d;
  g_shown_recipe.swap(dm.recipe);
  g_shown_known = dm.recipe_known;
  // The next frame's writes count from here, beginning with one that covers it all.
  dm.recipe.clear();
  dm.recipe_known = false;
}

void forget_damage(Bitmap& b) {
  Damage& dm = b.damage;
  dm.recipe_known = false;
  dm.recipe.clear();
  dm.version = new_version();
  dm.copy_src = nullptr;
  dm.since_copy.clear();
  dm.present_all = true;
  dm.since_present.clear();
}

}  // namespace plat::drawing

namespace plat {

void finish_drawing(const Bitmap* bitmap) {
  drawing::settle_held_copy();
  if (bitmap) drawing::before_read(*bitmap);
}

}  // namespace plat
