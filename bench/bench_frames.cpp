// The heaviest frame of each scene, composed with the layer's calls in the order the
// scenes and the host make them, with the real sheets, at 1080p and 4K. The window's
// share is the copy of the finished frame into a front buffer, which is what showing
// a frame asks of the layer.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "bench/bench_common.h"

namespace bench {

namespace {

using plat::Rop;

// The screen-size surfaces a scene holds, and its sheets.
struct Stage {
  int w, h;
  Surface backdrop, back, extra, front;  // extra: lsd's wash, alcohol's distorted backdrop
  Stage(int w_, int h_)
      : w(w_), h(h_), backdrop(plat::create_bitmap(w_, h_)), back(plat::create_bitmap(w_, h_)),
        extra(plat::create_bitmap(w_, h_)), front(plat::create_bitmap(w_, h_)) {
    paint_desktop(*backdrop.bm, 11);
  }
};

void masked(Stage& s, const Sheet& sh, int x, int y, int w, int h, int i) {
  draw_masked_frame(s.back.dc, x, y, w, h, sh.mask->dc, sh.sheet->dc, i);
}

// The host's clear before a polling scene draws: the selected (black) brush over the
// back buffer, with the default pen's outline.
void clear_back(Stage& s) { plat::rectangle(s.back.dc, 0, 0, s.w, s.h); }

// The layer holds a whole copy for its next call: the frame's own copy is done here.
void present(Stage& s) {
  plat::blit(s.front.dc, 0, 0, s.w, s.h, s.back.dc, 0, 0, Rop::srccopy);
  plat::finish_drawing(s.front.bm);
}

// ---- lsd_scene: the trip with the wash and every actor up ---------------------------------

struct LsdSheets {
  Sheet *mouth, *cannon2, *duck, *elephant, *giant, *trip;
};
LsdSheets& lsd_sheets() {
  static LsdSheets s = [] {
    const ColorRef red = plat::rgb(255, 0, 0), green = plat::rgb(0, 255, 0);
    return LsdSheets{load_sheet("scenes/lsd/res/sheet_130.png", green, 119, 100, 15),
                     load_sheet("scenes/lsd/res/sheet_116.png", red, 84, 68, 6),
                     load_sheet("scenes/lsd/res/sheet_124.png", green, 59, 61, 2),
                     load_sheet("scenes/lsd/res/sheet_117.png", green, 96, 64, 2),
                     load_sheet("scenes/lsd/res/sheet_123.png", green, 232, 257, 6),
                     load_sheet("scenes/lsd/res/sheet_121.png", red, 95, 116, 6)};
  }();
  return s;
}

void lsd_trip_frame(Stage& s) {
  LsdSheets& sh = lsd_sheets();
  // The clock's render: the backdrop over the back buffer, the scene, the window.
  plat::blit(s.back.dc, 0, 0, s.w, s.h, s.backdrop.dc, 0, 0, Rop::srccopy);
  // The wash: its colour filled over its own screen copy, then ANDed over the frame.
  plat::Brush* brush = plat::create_solid_brush(plat::rgb(235, 185, 155));
  plat::Brush* old = plat::select(s.extra.dc, brush);
  plat::rectangle(s.extra.dc, 0, 0, s.w, s.h);
  plat::blit(s.back.dc, 0, 0, s.w, s.h, s.extra.dc, 0, 0, Rop::srcand);
  plat::select(s.extra.dc, old);
  plat::delete_object(brush);
  masked(s, *sh.mouth, s.w / 2 - 59, s.h / 2 - 50, 119, 100, 6);
  // The cannon: the grey cover over the Start button, then its frame.
  plat::Brush* grey = plat::create_solid_brush(0xC0C0C0);
  plat::Pen* pen = plat::create_pen(0xC0C0C0, 1);
  plat::Brush* old_brush = plat::select(s.back.dc, grey);
  plat::Pen* old_pen = plat::select(s.back.dc, pen);
  plat::rectangle(s.back.dc, 0, s.h - 30 + 2, 58, s.h);
  plat::select(s.back.dc, old_brush);
  plat::select(s.back.dc, old_pen);
  plat::delete_object(grey);
  plat::delete_object(pen);
  masked(s, *sh.cannon2, -5, s.h - 68, 84, 68, 4);
  masked(s, *sh.duck, s.w / 3, s.h / 3, 59, 61, 1);
  masked(s, *sh.elephant, s.w / 2, 200, 96, 54, 1);
  masked(s, *sh.giant, s.w / 4, s.h - 257, 232, 257, 3);
  masked(s, *sh.trip, s.w / 2 + 200, s.h - 116, 95, 116, 2);
  present(s);
}

// ---- alcohol_scene: a distorted-backdrop frame with the staggering drinker ----------------

void alcohol_frame(Stage& s) {
  static Sheet* stagger = load_sheet("scenes/alcohol/res/sheet_104.png", plat::rgb(255, 0, 0), 121, 116, 6);
  clear_back(s);
  plat::blit(s.back.dc, 0, 0, s.w, s.h, s.extra.dc, 0, 0, Rop::srccopy);  // one of the distorted backdrops
  masked(s, *stagger, s.w / 3, s.h - 116, 121, 116, 3);
  present(s);
}

// ---- ecstasy_scene: the bounce at its lowest, the dancer and bubble 1 ---------------------

void ecstasy_frame(Stage& s) {
  static Sheet* dancing = load_sheet("scenes/ecstasy/res/sheet_102.png", plat::rgb(255, 0, 0), 121, 116, 6);
  static Sheet* bubble = load_sheet("scenes/ecstasy/res/sheet_4.png", plat::rgb(255, 0, 0), 236, 147, 1);
  clear_back(s);
  plat::blit(s.back.dc, 0, 15, s.w, s.h, s.backdrop.dc, 0, 0, Rop::srccopy);
  const int x = s.w / 2, y = s.h - 116;
  masked(s, *bubble, x - 230, y - 130, 236, 147, 0);
  masked(s, *dancing, x, y, 121, 116, 2);
  present(s);
}

// The stages of one size: enough of them that the frame buffers come from memory,
// as they do in a running program; each frame is composed on the next one.
Stage& stage(int w, int h) {
  static std::map<int, std::vector<std::unique_ptr<Stage>>> all;
  static std::map<int, size_t> turn;
  auto& list = all[w];
  if (list.empty()) {
    const int n = std::max(1, cold_pairs(w, h) / 2);  // a stage holds two pairs
    for (int i = 0; i < n; ++i) {
      auto p = std::make_unique<Stage>(w, h);
      // The polling scenes' back buffer holds a black brush.
      plat::select(p->back.dc, plat::create_solid_brush(0));
      // A distorted backdrop as alcohol_scene builds it: the desktop ANDed with
      // itself shifted by 6.
      plat::blit(p->extra.dc, 0, 0, w, h, p->backdrop.dc, 0, 0, Rop::srccopy);
      plat::blit(p->extra.dc, 6, 6, w, h, p->backdrop.dc, 0, 0, Rop::srcand);
      list.push_back(std::move(p));
    }
  }
  size_t& t = turn[w];
  t = (t + 1) % list.size();
  // The heaviest frames: the backdrop has moved since this stage's last frame (the
  // layer would otherwise redraw only what the sprites covered).
  plat::bitmap_changed(list[t]->back.bm);
  return *list[t];
}

// alcohol_scene's rebuild tick: five distorted backdrops, each the desktop ANDed with
// itself shifted, drawn again in place (`reuse`), or made anew and the old ones
// deleted, as the scene did before.
struct Vision {
  int w, h;
  Surface backdrop;
  std::vector<std::unique_ptr<Surface>> distorted;
  Vision(int w_, int h_) : w(w_), h(h_), backdrop(plat::create_bitmap(w_, h_)) {
    paint_desktop(*backdrop.bm, 5);
    for (int i = 0; i < 5; ++i) distorted.push_back(std::make_unique<Surface>(plat::create_bitmap(w_, h_)));
  }
};
void rebuild_tick(Vision& v, bool reuse) {
  static const int shifts[5] = {2, 3, 6, 8, 9};
  for (int i = 0; i < 5; ++i) {
    if (!reuse) v.distorted[size_t(i)] = std::make_unique<Surface>(plat::create_bitmap(v.w, v.h));
    Dc* dc = v.distorted[size_t(i)]->dc;
    plat::blit(dc, 0, 0, v.w, v.h, v.backdrop.dc, 0, 0, Rop::srccopy);
    plat::blit(dc, shifts[i], shifts[i], v.w, v.h, v.backdrop.dc, 0, 0, Rop::srcand);
  }
}

}  // namespace

void register_frames() {
  struct Scene {
    const char* name;
    const char* text;
    void (*compose)(Stage&);
    bool lsd;
  };
  const Scene scenes[] = {
      {"lsd", "lsd_scene trip frame: backdrop, wash, mouth, cannon, duck, elephant, giant, walker", lsd_trip_frame, true},
      {"alcohol", "alcohol_scene distorted-backdrop frame with the drinker", alcohol_frame, false},
      {"ecstasy", "ecstasy_scene bounce frame with bubble 1 and the dancer", ecstasy_frame, false},
  };
  for (int size = 0; size < 2; ++size) {
    const int w = size ? 3840 : 1920, h = size ? 2160 : 1080;
    for (bool reuse : {true, false}) {
      std::string key = std::string("rebuild/alcohol/") + (reuse ? "reuse/" : "new/") + std::to_string(w) + "x" +
                        std::to_string(h);
      add(key, [w, h, reuse] {
        static std::map<int, std::unique_ptr<Vision>> v;
        auto& p = v[w];
        if (!p) p = std::make_unique<Vision>(w, h);
        rebuild_tick(*p, reuse);
      });
      std::string ref = memcpy_key(w, h);
      add_row({std::string(size ? "4K " : "1080p ") + "alcohol_scene rebuild tick: five distorted backdrops, " +
                   (reuse ? "drawn again in place (as the scene does)" : "made anew each time (as the scene did)"),
               [key, ref, reuse](const Times& t) -> std::vector<std::string> {
                 double ours = get(t, key), base = get(t, ref);
                 double n = ours > 0 && base > 0 ? ours / base : -1;
                 return {ms(ours) + " a tick", "memcpy " + ms(base), fmt(n, 1) + " memcpys", "≤ 8",
                         reuse ? met(n > 0 && n <= 8) : "–"};
               }});
    }
    for (const Scene& sc : scenes) {
      std::string key = std::string("frame/") + sc.name + "/" + std::to_string(w) + "x" + std::to_string(h);
      auto compose = sc.compose;
      add(key, [compose, w, h] { compose(stage(w, h)); });
      std::string ref = memcpy_key(w, h);
      add_row({std::string(size ? "4K " : "1080p ") + sc.text, [key, ref](const Times& t) -> std::vector<std::string> {
                 double ours = get(t, key), base = get(t, ref);
                 double n = ours > 0 && base > 0 ? ours / base : -1;
                 return {ms(ours) + " a frame", "memcpy " + ms(base), fmt(n, 2) + " memcpys", "≤ 5", met(n > 0 && n <= 5)};
               }});
    }
  }
}

}  // namespace bench
