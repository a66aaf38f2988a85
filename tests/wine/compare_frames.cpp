// compare_frames A B: whether two folders of dumped frames hold the same frames
// (the same names, each the same size and pixel for pixel); the first difference
// is named. Reads both through the Linux build's PNG reader, so that the two
// writers' different compressions do not matter.
// compare_frames --shots FRAMES SHOT...: whether each screenshot is, pixel for pixel,
// one of the dumped frames (a window that missed a changed tile, or showed part of
// the next frame beside the last one, matches none); prints the frame each matched,
// or the nearest one and how many pixels differ.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/image_io.h"

namespace fs = std::filesystem;

std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
  return names;
}

bool load(const std::string& path, plat::Bitmap& b) {
  std::string err;
  if (plat::load_png_file(path, b, err)) return true;
  std::printf("%s: %s\n", path.c_str(), err.c_str());
  return false;
}

int match_shots(const std::string& dir, int n, char** paths) {
  std::vector<plat::Bitmap> shots(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    if (!load(paths[i], shots[size_t(i)])) return 1;
  std::vector<size_t> best(size_t(n), SIZE_MAX);
  std::vector<std::string> nearest(static_cast<size_t>(n));
  std::set<std::string> frames = names_in(dir);
  for (const std::string& name : frames) {
    plat::Bitmap f;
    if (!load(dir + "/" + name, f)) return 1;
    for (size_t i = 0; i < shots.size(); ++i) {
      const plat::Bitmap& s = shots[i];
      if (s.width != f.width || s.height != f.height || best[i] == 0) continue;
      size_t diff = 0;
      for (size_t p = 0; p < f.pixels.size() && diff < best[i]; ++p) diff += s.pixels[p] != f.pixels[p];
      if (diff < best[i]) {
        best[i] = diff;
        nearest[i] = name;
      }
    }
  }
  int failed = 0;
  for (int i = 0; i < n; ++i) {
    if (best[size_t(i)] == 0) {
      std::printf("%s: frame %s\n", paths[i], nearest[size_t(i)].c_str());
    } else if (nearest[size_t(i)].empty()) {
      std::printf("%s: no frame of its size among %zu\n", paths[i], frames.size());
      failed = 1;
    } else {
      std::printf("%s: no frame; the nearest, %s, differs in %zu pixels\n", paths[i], nearest[size_t(i)].c_str(),
                  best[size_t(i)]);
      failed = 1;
    }
  }
  return failed;
}

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--shots") return match_shots(argv[2], argc - 3, argv + 3);
  if (argc != 3) {
    std::fprintf(stderr, "usage: compare_frames A B | compare_frames --shots FRAMES SHOT...\n");
    return 2;
  }
  std::set<std::string> a = names_in(argv[1]), b = names_in(argv[2]);
  if (a.empty() || a != b) {
    std::printf("the folders hold %zu and %zu frames, not the same names\n", a.size(), b.size());
    return 1;
  }
  for (const std::string& n : a) {
    plat::Bitmap x, y;
    std::string err;
    if (!plat::load_png_file(std::string(argv[1]) + "/" + n, x, err) ||
        !plat::load_png_file(std::string(argv[2]) + "/" + n, y, err)) {
      std::printf("%s: %s\n", n.c_str(), err.c_str());
      return 1;
    }
    if (x.width != y.width || x.height != y.height) {
      std::printf("%s: %dx%d against %dx%d\n", n.c_str(), x.width, x.height, y.width, y.height);
      return 1;
    }
    for (int r = 0; r < x.height; ++r)
      for (int c = 0; c < x.width; ++c)
        if (x.row(r)[c] != y.row(r)[c]) {
          std::printf("%s: pixel %d,%d is %06x against %06x\n", n.c_str(), c, r, x.row(r)[c], y.row(r)[c]);
          return 1;
        }
  }
  std::printf("%zu frames the same\n", a.size());
  return 0;
}
