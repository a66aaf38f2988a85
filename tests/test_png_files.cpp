// The zlib-only PNG reader and writer (what the Windows build uses) against libpng's
// (what the Linux build uses): every kind of file libpng writes reads the same
// through both, what the zlib writer writes reads back through libpng, and damaged
// files are refused.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/image_io.h"
#include "tests/support/run_scene.h"

namespace {

struct Kind {
  int colour, depth, interlace;
};

int channels(int colour) { return colour == 0 ? 1 : colour == 2 ? 3 : colour == 3 ? 1 : colour == 4 ? 2 : 4; }

// Writes a w x h file of kind `k` with random samples through libpng.
void write_with_libpng(const std::string& path, const Kind& k, int w, int h, unsigned seed) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, k.depth, k.colour, k.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::mt19937 rng(seed);
  if (k.colour == PNG_COLOR_TYPE_PALETTE) {
    std::vector<png_color> pal(size_t(1) << k.depth);
    for (auto& c : pal) c = {png_byte(rng()), png_byte(rng()), png_byte(rng())};
    png_set_PLTE(png, info, pal.data(), int(pal.size()));
    png_byte trans[2] = {0, 128};
    png_set_tRNS(png, info, trans, 2, nullptr);
  }
  png_write_info(png, info);
  size_t rb = (size_t(w) * channels(k.colour) * k.depth + 7) / 8;
  std::vector<std::vector<png_byte>> rows(size_t(h), std::vector<png_byte>(rb, 0));
  std::vector<png_bytep> ptrs;
  for (auto& r : rows) {
    for (auto& b : r) b = png_byte(rng());
    // Smooth runs too, so that every filter type is chosen somewhere.
    for (size_t i = rb / 2; i < rb; ++i) r[i] = png_byte(i);
    ptrs.push_back(r.data());
  }
  png_write_image(png, ptrs.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

std::string read_bytes(const std::string& path) {
  std::string bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  std::fclose(f);
  return bytes;
}

void expect_same(const plat::Bitmap& a, const plat::Bitmap& b, const std::string& what) {
  ASSERT_EQ(a.width, b.width) << what;
  ASSERT_EQ(a.height, b.height) << what;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      ASSERT_EQ(a.row(y)[x], b.row(y)[x]) << what << " at " << x << "," << y;
}

TEST(PngFilesZlib, ReadsEveryKindAsLibpngDoes) {
  const Kind kinds[] = {
      {0, 1, 0}, {0, 2, 1}, {0, 4, 0}, {0, 8, 1}, {0, 16, 0}, {2, 8, 0},  {2, 16, 1}, {3, 1, 1},
      {3, 2, 0}, {3, 4, 1}, {3, 8, 0}, {3, 8, 1}, {4, 8, 0}, {4, 16, 1}, {6, 8, 1},  {6, 16, 0},
  };
  std::string dir = stage_test::temp_dir();
  unsigned seed = 1;
  for (const Kind& k : kinds) {
    // Sizes below, at and past the interlace passes' steps.
    for (auto [w, h] : {std::pair{1, 1}, {3, 5}, {9, 8}, {37, 21}}) {
      std::string what = "colour " + std::to_string(k.colour) + " depth " + std::to_string(k.depth) +
                         (k.interlace ? " interlaced " : " ") + std::to_string(w) + "x" + std::to_string(h);
      std::string path = dir + "/kind.png";
      write_with_libpng(path, k, w, h, seed++);
      plat::Bitmap by_libpng, by_zlib;
      std::string e1, e2;
      ASSERT_TRUE(plat::load_png_file(path, by_libpng, e1)) << what << ": " << e1;
      ASSERT_TRUE(plat::png_zlib::load(path, by_zlib, e2)) << what << ": " << e2;
      expect_same(by_libpng, by_zlib, what);
    }
  }
}

TEST(PngFilesZlib, WritesWhatLibpngReadsBack) {
  std::string dir = stage_test::temp_dir();
  plat::Bitmap b;
  b.width = 67;
  b.height = 13;
  b.stride = b.width * 4;
  b.pixels.resize(size_t(b.width) * b.height);
  std::mt19937 rng(7);
  for (auto& p : b.pixels) p = rng() & 0xffffff;
  for (bool fast : {true, false}) {
    std::string path = dir + "/out.png";
    ASSERT_TRUE(plat::png_zlib::save(path, b, fast));
    plat::Bitmap back;
    std::string err;
    ASSERT_TRUE(plat::load_png_file(path, back, err)) << err;
    expect_same(b, back, fast ? "fast" : "small");
  }
}

TEST(PngFilesZlib, RefusesDamagedAndForeignFiles) {
  std::string dir = stage_test::temp_dir();
  std::string good = dir + "/good.png";
  write_with_libpng(good, {2, 8, 0}, 20, 20, 3);
  std::string bytes = read_bytes(good);
  struct Case {
    const char* what;
    std::string data;
    const char* error_part;
  };
  std::string flipped = bytes;
  flipped[bytes.find("IDAT") + 10] ^= 0x40;  // the CRC no longer matches
  std::string no_ihdr = bytes;
  no_ihdr[12] = 'X';
  const Case cases[] = {
      {"a bit flipped in the image data", flipped, "damaged"},
      {"cut short", bytes.substr(0, bytes.size() / 2), "damaged"},
      {"an unknown critical first chunk", no_ihdr, "damaged"},
      {"not a PNG", "GIF89a and more text", "not a PNG"},
      {"empty", "", "not a PNG"},
  };
  for (const Case& c : cases) {
    std::string path = dir + "/bad.png";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(c.data.data(), 1, c.data.size(), f);
    std::fclose(f);
    plat::Bitmap out;
    std::string err;
    EXPECT_FALSE(plat::png_zlib::load(path, out, err)) << c.what;
    EXPECT_NE(err.find(c.error_part), std::string::npos) << c.what << ": " << err;
  }
  plat::Bitmap out;
  std::string err;
  EXPECT_FALSE(plat::png_zlib::load(dir + "/missing.png", out, err));
  EXPECT_NE(err.find("cannot open"), std::string::npos) << err;
}

// Both readers refuse a picture larger than the limits before decoding it, in the
// same words, and read one within them.
TEST(PngFilesZlib, RefusesTooLargeAsLibpngDoes) {
  std::string dir = stage_test::temp_dir();
  std::string path = dir + "/pic.png";
  write_with_libpng(path, {2, 8, 0}, 40, 30, 5);
  struct Case {
    plat::PictureLimits lim;
    const char* says;  // empty: read
  };
  const Case cases[] = {
      {{32, 10000}, "is too large: 40x30 pixels, more than 32 on a side"},
      {{100, 1000}, "is too large: 40x30 pixels, more than 1000 pixels in all"},
      {{40, 1200}, ""},
  };
  for (const Case& c : cases) {
    plat::Bitmap a, b;
    std::string e1, e2;
    bool ok1 = plat::load_png_file(path, a, e1, c.lim), ok2 = plat::png_zlib::load(path, b, e2, c.lim);
    EXPECT_EQ(ok1, !*c.says) << e1;
    EXPECT_EQ(ok2, !*c.says) << e2;
    EXPECT_EQ(e1, e2);
    if (*c.says) {
      EXPECT_NE(e2.find(c.says), std::string::npos) << e2;
    }
  }
  // A small file that claims a huge picture costs nothing to refuse.
  std::string bytes = read_bytes(path);
  for (int i = 0; i < 4; ++i) bytes[16 + i] = bytes[20 + i] = char(i == 2 ? 0x75 : i == 3 ? 0x30 : 0);
  uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(&bytes[12]), 17));
  for (int i = 0; i < 4; ++i) bytes[29 + i] = char(crc >> (24 - 8 * i));
  std::string huge = dir + "/huge.png";
  FILE* f = std::fopen(huge.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  plat::Bitmap out;
  std::string err;
  EXPECT_FALSE(plat::png_zlib::load(huge, out, err));
  EXPECT_NE(err.find("is too large: 30000x30000 pixels, more than 16384 on a side"), std::string::npos) << err;
}

}  // namespace
