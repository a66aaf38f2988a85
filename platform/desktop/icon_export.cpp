// stage_icon_export ICON_FILE HICOLOR_DIR NAME: writes each size of a program's icon
// resource (ICN1) as HICOLOR_DIR/<W>x<H>/apps/NAME.png, the layout of the
// freedesktop icon theme, for installing beside the program. Of two images of one
// size the one with more colours is written. Every image must decode.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "platform/desktop/icon_resource.h"

namespace {

bool make_dirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    std::string part = path.substr(0, i);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: stage_icon_export ICON_FILE HICOLOR_DIR NAME\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) {
    std::fprintf(stderr, "stage_icon_export: cannot read %s\n", argv[1]);
    return 1;
  }
  auto images = plat::desktop::parse_icon(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (images.empty()) {
    std::fprintf(stderr, "stage_icon_export: %s is not an icon resource\n", argv[1]);
    return 1;
  }
  std::map<std::pair<int, int>, const plat::desktop::IconImage*> by_size;
  for (const auto& img : images) {
    std::vector<uint8_t> rgba;
    if (!plat::desktop::decode_icon(img, rgba)) {
      std::fprintf(stderr, "stage_icon_export: %s: the %dx%d image does not decode\n", argv[1], img.width, img.height);
      return 1;
    }
    auto& slot = by_size[{img.width, img.height}];
    if (!slot || img.colours > slot->colours) slot = &img;
  }
  for (const auto& [size, img] : by_size) {
    std::string dir = std::string(argv[2]) + "/" + std::to_string(size.first) + "x" + std::to_string(size.second) + "/apps";
    std::string file = dir + "/" + argv[3] + ".png";
    std::ofstream out;
    if (make_dirs(dir)) out.open(file, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(reinterpret_cast<const char*>(img->png), std::streamsize(img->png_size))) {
      std::fprintf(stderr, "stage_icon_export: cannot write %s\n", file.c_str());
      return 1;
    }
  }
  return 0;
}
