// libFuzzer target: any bytes as the desktop picture (STAGE_DESKTOP), through the
// libpng loader the headless backend uses, with limits that keep each input's
// memory small (a quarter million pixels; the programs' own are larger, the code the same).
// Beyond not crashing: a picture that comes out is within the limits and as large
// as it says; a refusal is one printable line that names the file, and a picture
// over the limits is called too large, never damaged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <zlib.h>

#include "platform/image_io.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "fuzz_desktop: %s: %s\n", what, detail.c_str());
  std::abort();
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::PictureLimits lim;
  lim.max_pixels = uint64_t(1) << 18;
  FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!f) return 0;
  plat::Bitmap b;
  std::string error;
  bool ok = plat::load_png_stream(f, "\"desktop.png\"", b, error, lim);
  std::fclose(f);
  if (ok) {
    if (b.width <= 0 || b.height <= 0 || b.width > lim.max_side || b.height > lim.max_side ||
        uint64_t(b.width) * uint64_t(b.height) > lim.max_pixels || b.mono ||
        b.pixels.size() != size_t(b.width) * size_t(b.height) || b.stride != b.width * 4)
      fail("bad picture", std::to_string(b.width) + "x" + std::to_string(b.height));
    for (uint32_t p : b.pixels)
      if (p >> 24) fail("pixel with a top byte", std::to_string(p));
    return 0;
  }
  if (error.empty() || error.find("\"desktop.png\"") == std::string::npos) fail("error without the name", error);
  for (unsigned char c : error)
    if (c < 0x20 || c == 0x7f) fail("error with a control character", error);
  // A sound header (its CRC right, its fields allowed) whose size is over the
  // limits: "too large", whatever follows it.
  if (size >= 33 && std::memcmp(data, "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) == 0 &&
      crc32(0, data + 12, 17) == be32(data + 29)) {
    uint64_t w = be32(data + 16), h = be32(data + 20);
    int depth = data[24], type = data[25];
    bool fields = data[26] == 0 && data[27] == 0 && data[28] <= 1 &&
                  ((type == 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)) ||
                   (type == 3 && (depth == 1 || depth == 2 || depth == 4 || depth == 8)) ||
                   ((type == 2 || type == 4 || type == 6) && (depth == 8 || depth == 16)));
    bool over = w > uint64_t(lim.max_side) || h > uint64_t(lim.max_side) || w * h > lim.max_pixels;
    if (fields && over && w > 0 && h > 0 && w <= 0x7fffffff && h <= 0x7fffffff &&
        error.find("too large") == std::string::npos)
      fail("a picture over the limits not called too large", error);
  }
  return 0;
}
