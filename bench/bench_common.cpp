#include "bench/bench_common.h"

#include <benchmark/benchmark.h>
#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "png/png_decoder.h"

// The host's sprite code is linked as it is, with the host's empty scene hooks; these
// are the settings a program would bring. Nothing here runs a stage.
const StageSettings g_stage_settings = {0, 0, true, 0, "bench.html", false};

namespace bench {

Surface::Surface(Bitmap* b) : dc(plat::create_compatible_dc(nullptr)), bm(b) { plat::select(dc, bm); }

Surface::~Surface() {
  if (!dc) return;
  plat::select(dc, dc->default_bitmap);
  plat::delete_object(bm);
  plat::delete_dc(dc);
}

namespace {
uint32_t next(uint32_t& s) {
  s = s * 1664525u + 1013904223u;
  return s >> 8;
}
}  // namespace

void paint_desktop(Bitmap& b, uint32_t seed) {
  for (int y = 0; y < b.height; ++y) {
    Pixel* row = b.row(y);
    for (int x = 0; x < b.width; ++x) {
      uint32_t r = uint32_t(40 + 120 * y / std::max(b.height, 1));
      uint32_t g = uint32_t(60 + 100 * x / std::max(b.width, 1));
      uint32_t bl = 180u + ((x ^ y) & 31u);
      row[x] = (r << 16) | (g << 8) | bl;
    }
  }
  // A few "icons": small blocks of detail.
  uint32_t s = seed;
  for (int i = 0; i < 40; ++i) {
    int x0 = int(next(s) % uint32_t(std::max(b.width - 48, 1)));
    int y0 = int(next(s) % uint32_t(std::max(b.height - 48, 1)));
    for (int y = y0; y < std::min(y0 + 48, b.height); ++y)
      for (int x = x0; x < std::min(x0 + 48, b.width); ++x) b.row(y)[x] = next(s) & 0xFFFFFF;
  }
}

void paint_runs(Bitmap& b, Pixel a, Pixel c, int max_run, uint32_t seed) {
  uint32_t s = seed;
  bool on = false;
  int left = 0;
  for (size_t i = 0; i < b.pixels.size(); ++i) {
    if (left == 0) {
      on = !on;
      left = 1 + int(next(s) % uint32_t(max_run));
    }
    b.pixels[i] = on ? a : c;
    --left;
  }
}

void paint_mono_runs(Bitmap& b, int max_run, uint32_t seed) {
  uint32_t s = seed;
  bool on = false;
  int left = 0;
  for (int y = 0; y < b.height; ++y) {
    uint8_t* row = b.mono_row(y);
    for (int x = 0; x < b.width; ++x) {
      if (left == 0) {
        on = !on;
        left = 1 + int(next(s) % uint32_t(max_run));
      }
      if (on) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
      else row[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
      --left;
    }
  }
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

Sheet* load_sheet(const std::string& file, ColorRef key, int frame_w, int frame_h, int frames) {
  auto* s = new Sheet;
  s->file = file;
  s->key = key;
  s->frame_w = frame_w;
  s->frame_h = frame_h;
  std::vector<uint8_t> bytes = read_file(std::string(STAGE_SOURCE_DIR) + "/" + file);
  Bitmap* decoded = bytes.empty() ? nullptr : decode_png(bytes.data(), bytes.size());
  s->real = decoded != nullptr;
  if (!decoded) {
    // Not drawn yet: an opaque ellipse in each frame, the rest the key colour.
    decoded = plat::create_bitmap(frame_w * frames, frame_h);
    for (int y = 0; y < frame_h; ++y)
      for (int x = 0; x < frame_w * frames; ++x) {
        double u = (x % frame_w + 0.5) / frame_w * 2 - 1, v = (y + 0.5) / frame_h * 2 - 1;
        decoded->row(y)[x] = u * u + v * v < 0.9 ? 0x00203040u + uint32_t(x * 7 + y) % 0x8080 : plat::to_pixel(key);
      }
  }
  s->original = plat::create_bitmap(decoded->width, decoded->height);
  s->original->pixels = decoded->pixels;
  s->mask = std::make_unique<Surface>(make_sprite_mask(decoded, key));
  s->sheet = std::make_unique<Surface>(decoded);
  return s;
}

const std::vector<PngFile>& scene_pngs() {
  static const std::vector<PngFile> files = [] {
    std::vector<PngFile> out;
    for (const char* dir : {"scenes/lsd/res", "scenes/alcohol/res", "scenes/ecstasy/res", "scenes/shared/res"}) {
      std::string path = std::string(STAGE_SOURCE_DIR) + "/" + dir;
      DIR* d = opendir(path.c_str());
      if (!d) continue;
      std::vector<std::string> names;
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 4 && n.substr(n.size() - 4) == ".png") names.push_back(n);
      }
      closedir(d);
      std::sort(names.begin(), names.end());
      for (const std::string& n : names) out.push_back({std::string(dir) + "/" + n, read_file(path + "/" + n)});
    }
    return out;
  }();
  return files;
}

// ---- the table ----------------------------------------------------------------------

namespace {
std::vector<Row>& row_list() {
  static std::vector<Row> r;
  return r;
}
}  // namespace

void add_row(Row row) { row_list().push_back(std::move(row)); }
const std::vector<Row>& rows() { return row_list(); }

std::string fmt(double v, int decimals) {
  if (!std::isfinite(v) || v < 0) return "n/a";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}
std::string ms(double s) { return s < 0 ? "n/a" : fmt(s * 1e3, s < 0.01 ? 2 : 1) + " ms"; }
std::string us(double s) { return s < 0 ? "n/a" : fmt(s * 1e6, s < 1e-5 ? 2 : 1) + " us"; }
std::string gbps(double bytes, double s) { return s <= 0 ? "n/a" : fmt(bytes / s / 1e9, 1) + " GB/s"; }
std::string met(bool ok) { return ok ? "yes" : "**no**"; }

double get(const Times& t, const std::string& key) {
  auto it = t.find(key);
  return it == t.end() ? -1.0 : it->second;
}

void add(const std::string& key, std::function<void()> body) {
  benchmark::RegisterBenchmark(key.c_str(), [body](benchmark::State& st) {
    for (auto _ : st) {
      body();
      benchmark::ClobberMemory();
    }
  })->UseRealTime();
}

int cold_pairs(int w, int h) {
  const double pair = 2.0 * w * h * 4;
  return std::max(1, int(std::ceil(96e6 / pair)));
}

std::string memcpy_key(int w, int h) { return "memcpy/" + std::to_string(w) + "x" + std::to_string(h); }

}  // namespace bench
