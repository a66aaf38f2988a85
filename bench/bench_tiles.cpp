// Tile changes per frame: the share of 32 x 32 tiles of each shown frame that differ
// from the frame before, from a folder of frames the headless backend wrote
// (STAGE_FRAMES). It is the least a present that sends only what changed can send.
// Usage: bench_tiles NAME FOLDER [NAME FOLDER ...]; prints one markdown row per folder.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <png.h>

namespace {

constexpr int kTile = 32;

struct Frame {
  int width = 0, height = 0;
  std::vector<uint32_t> px;
  const uint32_t* row(int y) const { return px.data() + size_t(y) * size_t(width); }
};

// A frame file as 0x00RRGGBB pixels; false when it is not there.
bool load(const std::string& path, Frame& f) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  img.format = PNG_FORMAT_BGRA;
  f.width = int(img.width);
  f.height = int(img.height);
  f.px.assign(size_t(f.width) * size_t(f.height), 0);
  if (!png_image_finish_read(&img, nullptr, f.px.data(), 0, nullptr)) {
    png_image_free(&img);
    return false;
  }
  return true;
}

// Share of tiles of `b` that differ from `a` (same size).
double changed_share(const Frame& a, const Frame& b) {
  const int tx = (a.width + kTile - 1) / kTile, ty = (a.height + kTile - 1) / kTile;
  long changed = 0;
  for (int j = 0; j < ty; ++j)
    for (int i = 0; i < tx; ++i) {
      bool differs = false;
      for (int y = j * kTile; y < std::min(a.height, (j + 1) * kTile) && !differs; ++y)
        for (int x = i * kTile; x < std::min(a.width, (i + 1) * kTile) && !differs; ++x)
          differs = (a.row(y)[x] & 0xFFFFFF) != (b.row(y)[x] & 0xFFFFFF);
      changed += differs;
    }
  return double(changed) / double(long(tx) * ty);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc % 2 == 0) {
    std::fprintf(stderr, "usage: %s NAME FOLDER [NAME FOLDER ...]\n", argv[0]);
    return 2;
  }
  std::printf("| Scene | frames | mean share of tiles changed | median | 90th percentile | frames with nothing changed | "
              "frames with every tile changed |\n|---|---|---|---|---|---|---|\n");
  for (int k = 1; k + 1 < argc; k += 2) {
    std::vector<double> shares;
    Frame prev, cur;
    for (int n = 1;; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "/%05d.png", n);
      if (!load(std::string(argv[k + 1]) + name, cur)) break;
      if (n > 1 && prev.width == cur.width && prev.height == cur.height) shares.push_back(changed_share(prev, cur));
      std::swap(prev, cur);
    }
    if (shares.empty()) {
      std::fprintf(stderr, "%s: fewer than two frames in %s\n", argv[k], argv[k + 1]);
      return 1;
    }
    double sum = 0;
    long none = 0, all = 0;
    for (double s : shares) {
      sum += s;
      none += s == 0;
      all += s == 1;
    }
    std::vector<double> sorted = shares;
    std::sort(sorted.begin(), sorted.end());
    auto pct = [&](double q) { return 100.0 * sorted[size_t(q * double(sorted.size() - 1))]; };
    std::printf("| %s | %zu | %.1f%% | %.1f%% | %.1f%% | %.0f%% | %.0f%% |\n", argv[k], shares.size() + 1,
                100.0 * sum / double(shares.size()), pct(0.5), pct(0.9), 100.0 * double(none) / double(shares.size()),
                100.0 * double(all) / double(shares.size()));
  }
  return 0;
}
