// compare_frames A B: whether two folders of dumped frames hold the same frames
// (the same names, each the same size and pixel for pixel); the first difference
// is named. Reads both through the Linux build's PNG reader, so that the two
// writers' different compressions do not matter.
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "platform/image_io.h"

namespace fs = std::filesystem;

std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
  return names;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: compare_frames A B\n");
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
