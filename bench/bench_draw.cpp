// Full-screen drawing against memcpy, and the masked sprite draw against SDL2's
// colour-keyed RLE blit and pixman's OVER through a one-bit mask; the main program
// that runs every benchmark and prints the table rows.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "bench/bench_common.h"
#include "platform/draw_damage.h"
#include "platform/draw_runs.h"

namespace bench {

namespace {

struct Size {
  int w, h;
  const char* name;
};
constexpr Size kSizes[] = {{1920, 1080, "1080p"}, {3840, 2160, "4K"}};

std::string key_of(const char* op, const Size& s) { return std::string(op) + "/" + std::to_string(s.w) + "x" + std::to_string(s.h); }

// The surfaces of one screen size, made once and kept for every benchmark of that
// size. Frame buffers do not stay in cache while the programs run (a scene holds
// several screen-size bitmaps and the display server reads the frames too), so each
// iteration takes the next of several source/destination pairs, together well over
// the last-level cache: every pass, and the memcpy it is measured against, runs from
// memory.
struct Screen {
  std::vector<std::unique_ptr<Surface>> a, b;
  Surface mono, mono_dst;
  size_t turn = 0;
  Screen(int w, int h) : mono(plat::create_mono_bitmap(w, h)), mono_dst(plat::create_mono_bitmap(w, h)) {
    const int pairs = cold_pairs(w, h);
    for (int i = 0; i < pairs; ++i) {
      a.push_back(std::make_unique<Surface>(plat::create_bitmap(w, h)));
      b.push_back(std::make_unique<Surface>(plat::create_bitmap(w, h)));
      paint_desktop(*a.back()->bm, 1 + i);
      paint_desktop(*b.back()->bm, 100 + i);
    }
    paint_mono_runs(*mono.bm, 120, 3);
  }
  // The pair for this iteration.
  std::pair<Surface&, Surface&> next() {
    turn = (turn + 1) % a.size();
    return {*a[turn], *b[turn]};
  }
};
Screen& screen(const Size& s) {
  static std::map<int, std::unique_ptr<Screen>> all;
  auto& p = all[s.w];
  if (!p) p = std::make_unique<Screen>(s.w, s.h);
  return *p;
}

constexpr ColorRef kKey = plat::rgb(255, 0, 0);

}  // namespace

void register_draw() {
  for (const Size& sz : kSizes) {
    const double bytes = double(sz.w) * sz.h * 4;
    const std::string ref = memcpy_key(sz.w, sz.h);
    add(ref, [sz] {
      auto [a, b] = screen(sz).next();
      std::memcpy(b.bm->pixels.data(), a.bm->pixels.data(), b.bm->pixels.size() * sizeof(Pixel));
      benchmark::DoNotOptimize(b.bm->pixels.data());
    });

    struct Op {
      const char* name;
      const char* text;
      double target;
      std::function<void(Surface& a, Surface& b, Screen& s)> run;
    };
    const int w = sz.w, h = sz.h;
    const Op ops[] = {
        {"srccopy", "copy (SRCCOPY)", 0.9,
         [w, h](Surface& a, Surface& b, Screen&) { plat::blit(b.dc, 0, 0, w, h, a.dc, 0, 0, plat::Rop::srccopy); }},
        {"srcand", "AND (SRCAND)", 0.7,
         [w, h](Surface& a, Surface& b, Screen&) { plat::blit(b.dc, 0, 0, w, h, a.dc, 0, 0, plat::Rop::srcand); }},
        {"srcpaint", "OR (SRCPAINT)", 0.7,
         [w, h](Surface& a, Surface& b, Screen&) { plat::blit(b.dc, 0, 0, w, h, a.dc, 0, 0, plat::Rop::srcpaint); }},
        {"mono_and", "mono to colour AND, screen-size mask", 0.7,
         [w, h](Surface&, Surface& b, Screen& s) { plat::blit(b.dc, 0, 0, w, h, s.mono.dc, 0, 0, plat::Rop::srcand); }},
        {"colour_to_mono", "colour to mono copy", -1,
         [w, h](Surface& a, Surface&, Screen& s) {
           plat::set_bk_colour(a.dc, plat::to_colorref(a.bm->pixels[0]));
           plat::blit(s.mono_dst.dc, 0, 0, w, h, a.dc, 0, 0, plat::Rop::srccopy);
         }},
        {"mirror", "mirrored stretch (top to bottom)", -1,
         [w, h](Surface& a, Surface& b, Screen&) { plat::stretch_blit(b.dc, 0, h, w, -h, a.dc, 0, 0, w, h, plat::Rop::srccopy); }},
        {"rect", "rectangle fill", -1,
         [w, h](Surface&, Surface& b, Screen&) {
           plat::Brush* br = plat::create_solid_brush(plat::rgb(235, 185, 155));
           plat::Brush* old = plat::select(b.dc, br);
           plat::rectangle(b.dc, 0, 0, w, h);
           plat::select(b.dc, old);
           plat::delete_object(br);
         }},
    };
    for (const Op& op : ops) {
      const std::string key = key_of(op.name, sz);
      auto run = op.run;
      add(key, [sz, run] {
        Screen& s = screen(sz);
        auto [a, b] = s.next();
        // Every call does its whole work: the destination is as if drawn since (the
        // layer would otherwise find a repeated copy already there), and the mask has
        // been written, so its remembered runs are gone and the 1-bit rows are read.
        plat::bitmap_changed(b.bm);
        plat::bitmap_changed(s.mono.bm);
        run(a, b, s);
        plat::finish_drawing(b.bm);  // a whole copy the layer holds for its next call is done here
      });
      const double target = op.target;
      add_row({std::string(sz.name) + " " + op.text, [=](const Times& t) -> std::vector<std::string> {
                 double ours = get(t, key), base = get(t, ref);
                 double frac = ours > 0 && base > 0 ? base / ours : -1;
                 return {gbps(bytes, ours) + " (" + ms(ours) + ")", "memcpy " + gbps(bytes, base) + " (" + ms(base) + ")",
                         fmt(frac, 2) + " of memcpy", target > 0 ? "≥ " + fmt(target, 1) : "–",
                         target > 0 ? met(frac >= target) : "–"};
               }});
    }
  }
}

// ---- the masked sprite draw -----------------------------------------------------------

namespace {

struct SpriteCase {
  const char* what;
  const char* file;
  ColorRef key;
  int w, h, frames, frame;
};
// Frame sizes of the scenes' sheets; the frame is one from the middle of the sheet,
// so the source starts at an odd bit of the mask as it does in the scenes.
constexpr ColorRef kGreen = plat::rgb(0, 255, 0);
const SpriteCase kSprites[] = {
    {"lsd walker", "scenes/lsd/res/sheet_113.png", kKey, 121, 116, 6, 3},
    {"alcohol drinking", "scenes/alcohol/res/sheet_140.png", kKey, 90, 116, 32, 5},
    {"info sign", "scenes/shared/res/info_sign.png", kKey, 262, 199, 1, 0},
    {"lsd giant walking", "scenes/lsd/res/sheet_123.png", kGreen, 232, 257, 6, 3},
    {"lsd duck", "scenes/lsd/res/sheet_114.png", kGreen, 59, 61, 2, 1},
    {"lsd mouth", "scenes/lsd/res/sheet_130.png", kGreen, 119, 100, 15, 6},
    {"ecstasy bubble 1", "scenes/ecstasy/res/sheet_4.png", kKey, 236, 147, 1, 0},
};

struct SpriteBench {
  Sheet* sheet;
  int x, y, w, h, sx;
  Surface ours;                  // 1080p destinations, one per library, same picture
  std::vector<uint32_t> sdl_px, pix_px;
  SDL_Surface* sdl_dst = nullptr;
  SDL_Surface* sdl_sprite = nullptr;
  pixman_image_t* pix_dst = nullptr;
  pixman_image_t* pix_src = nullptr;
  pixman_image_t* pix_mask = nullptr;
  std::vector<uint32_t> frame_px, a1;
  long runs = 0;        // opaque runs in the frame's rows
  double opaque = 0;    // share of opaque pixels

  SpriteBench(const SpriteCase& c) : ours(plat::create_bitmap(1920, 1080)) {
    sheet = load_sheet(c.file, c.key, c.w, c.h, c.frames);
    w = c.w;
    h = c.h;
    sx = c.frame * c.w;
    x = 1920 / 2 - w / 2 + 3;
    y = 1080 - h - 40;
    // The back buffer holds a copy of the backdrop, as in the scenes, so that each draw
    // also notes its box as drawn over since that copy, as the program's draws do.
    static Surface backdrop(plat::create_bitmap(1920, 1080));
    static const bool painted = (paint_desktop(*backdrop.bm, 7), true);
    (void)painted;
    plat::blit(ours.dc, 0, 0, 1920, 1080, backdrop.dc, 0, 0, plat::Rop::srccopy);
    plat::drawing::settle_held_copy();  // the layer may hold a whole copy until the next call
    sdl_px = ours.bm->pixels;
    pix_px = ours.bm->pixels;

    // The frame as the other libraries get it: its own pixels with the key colour
    // still in place, and for pixman a one-bit mask of the opaque pixels.
    const Pixel key = plat::to_pixel(c.key);
    frame_px.resize(size_t(w) * h);
    const int a1_stride = (w + 31) / 32;
    a1.assign(size_t(a1_stride) * h, 0);
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) {
        Pixel p = sheet->original->row(j)[sx + i];
        frame_px[size_t(j) * w + i] = p;
        if (p != key) a1[size_t(j) * a1_stride + i / 32] |= 1u << (i % 32);
      }
    sdl_dst = SDL_CreateRGBSurfaceWithFormatFrom(sdl_px.data(), 1920, 1080, 32, 1920 * 4, SDL_PIXELFORMAT_RGB888);
    sdl_sprite = SDL_CreateRGBSurfaceWithFormatFrom(frame_px.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_RGB888);
    if (!sdl_dst || !sdl_sprite) {
      std::fprintf(stderr, "SDL surfaces: %s\n", SDL_GetError());
      std::exit(1);
    }
    SDL_SetColorKey(sdl_sprite, SDL_RLEACCEL, key);
    pix_dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, 1920, 1080, pix_px.data(), 1920 * 4);
    pix_src = pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, frame_px.data(), w * 4);
    pix_mask = pixman_image_create_bits(PIXMAN_a1, w, h, a1.data(), a1_stride * 4);

    // One draw each (SDL builds its RLE encoding here), and the three must agree.
    long opaque_px = 0;
    for (int j = 0; j < h; ++j) {
      bool in = false;
      for (int i = 0; i < w; ++i) {
        bool o = frame_px[size_t(j) * w + i] != key;
        opaque_px += o;
        if (o && !in) ++runs;
        in = o;
      }
    }
    opaque = double(opaque_px) / (double(w) * h);
    draw_ours();
    draw_sdl();
    draw_pixman();
    for (int j = 0; j < 1080; ++j)
      for (int i = 0; i < 1920; ++i) {
        size_t k = size_t(j) * 1920 + i;
        Pixel o = ours.bm->pixels[k] & 0xFFFFFF;
        if (o != (sdl_px[k] & 0xFFFFFF) || o != (pix_px[k] & 0xFFFFFF)) {
          std::fprintf(stderr, "sprite %s: the three draws differ at (%d, %d): %06x %06x %06x\n", c.what, i, j, o,
                       sdl_px[k] & 0xFFFFFF, pix_px[k] & 0xFFFFFF);
          std::exit(1);
        }
      }
  }
  void draw_ours() { draw_masked_frame(ours.dc, x, y, w, h, sheet->mask->dc, sheet->sheet->dc, sx / w); }
  void draw_sdl() {
    SDL_Rect r{x, y, w, h};
    SDL_BlitSurface(sdl_sprite, nullptr, sdl_dst, &r);
  }
  void draw_pixman() { pixman_image_composite32(PIXMAN_OP_OVER, pix_src, pix_mask, pix_dst, 0, 0, 0, 0, x, y, w, h); }
};

}  // namespace

void register_sprites() {
  for (const SpriteCase& c : kSprites) {
    auto* b = new SpriteBench(c);  // kept for the whole run
    std::string base = std::string("sprite/") + std::to_string(c.w) + "x" + std::to_string(c.h);
    add(base + "/ours", [b] { b->draw_ours(); });
    add(base + "/sdl_rle", [b] { b->draw_sdl(); });
    // The two calls of ours on their own.
    add(base + "/ours_mask", [b] { plat::blit(b->ours.dc, b->x, b->y, b->w, b->h, b->sheet->mask->dc, b->sx, 0, plat::Rop::srcand); });
    add(base + "/ours_sheet", [b] { plat::blit(b->ours.dc, b->x, b->y, b->w, b->h, b->sheet->sheet->dc, b->sx, 0, plat::Rop::srcpaint); });
    add(base + "/pixman_a1", [b] { b->draw_pixman(); });
    // Ours with each narrower run copy the processor has, beside the one chosen.
    using plat::drawing::RunCopy;
    for (RunCopy copy : {RunCopy::vec4, RunCopy::avx2})
      if (plat::drawing::run_copy_supported(copy))
        add(base + (copy == RunCopy::vec4 ? "/ours_vec4" : "/ours_avx2"), [b, copy] {
          const RunCopy chosen = plat::drawing::use_run_copy(copy);
          b->draw_ours();
          plat::drawing::use_run_copy(chosen);
        });
    std::string label = std::to_string(c.w) + "x" + std::to_string(c.h) + " masked draw, " + c.what + " (" +
                        fmt(100 * b->opaque, 0) + "% opaque, " + fmt(double(b->runs) / c.h, 1) + " runs a row)" +
                        (b->sheet->real ? "" : " (stand-in: sheet not drawn yet)");
    add_row({label, [base](const Times& t) -> std::vector<std::string> {
               double ours = get(t, base + "/ours"), sdl = get(t, base + "/sdl_rle"), pix = get(t, base + "/pixman_a1");
               double mask = get(t, base + "/ours_mask"), sheet = get(t, base + "/ours_sheet");
               double v4 = get(t, base + "/ours_vec4"), v8 = get(t, base + "/ours_avx2");
               double r = ours > 0 && sdl > 0 ? ours / sdl : -1;
               double rp = ours > 0 && pix > 0 ? ours / pix : -1;
               return {us(ours) + " (with four-pixel groups " + us(v4) + ", AVX2 " + us(v8) + "; mask pass " + us(mask) +
                           ", sheet pass " + us(sheet) + ")",
                       "SDL2 RLE key " + us(sdl) + "; pixman OVER a1 " + us(pix),
                       fmt(r, 2) + "x SDL's time; " + fmt(rp, 2) + "x pixman's", "≤ 1.0x SDL", met(r > 0 && r <= 1.0)};
             }});
  }
}

}  // namespace bench

// ---- running and reporting ---------------------------------------------------------------

namespace {

// Passes everything to the console reporter (on stderr) and keeps the fastest
// repetition of each benchmark.
class Collector : public benchmark::BenchmarkReporter {
 public:
  explicit Collector(benchmark::BenchmarkReporter* console) : console_(console) {}
  bool ReportContext(const Context& c) override { return console_->ReportContext(c); }
  void ReportRuns(const std::vector<Run>& runs) override {
    console_->ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations == 0) continue;
      double per = r.real_accumulated_time / double(r.iterations);
      auto it = times.find(r.run_name.function_name);
      if (it == times.end() || per < it->second) times[r.run_name.function_name] = per;
    }
  }
  void Finalize() override { console_->Finalize(); }
  bench::Times times;

 private:
  benchmark::BenchmarkReporter* console_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string reps = "--benchmark_repetitions=5", inter = "--benchmark_enable_random_interleaving=true",
              min_time = "--benchmark_min_time=0.1";
  bool given = false;
  for (int i = 1; i < argc; ++i) given |= std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
  if (!given) {
    args.push_back(reps.data());
    args.push_back(inter.data());
    args.push_back(min_time.data());
  }
  int n = int(args.size());
  benchmark::Initialize(&n, args.data());

  bench::register_draw();
  bench::register_sprites();
  bench::register_frames();
  bench::register_decode();

  benchmark::ConsoleReporter console(benchmark::ConsoleReporter::OO_Tabular);
  console.SetOutputStream(&std::cerr);
  console.SetErrorStream(&std::cerr);
  Collector collector(&console);
  benchmark::RunSpecifiedBenchmarks(&collector);

  for (const bench::Row& row : bench::rows()) {
    std::vector<std::string> c = row.cells(collector.times);
    std::cout << "| " << row.measure;
    for (const std::string& s : c) std::cout << " | " << s;
    std::cout << " |\n";
  }
  return 0;
}
