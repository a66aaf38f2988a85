#include "platform/image_io.h"

#include "platform/os.h"
#include "platform/settings.h"

#if !defined(STAGE_PNG_FILES_ZLIB)
#include <png.h>
#endif

#include <cstdio>
#include <vector>

namespace plat {

#if defined(STAGE_PNG_FILES_ZLIB)

bool load_png_file(const std::string& path, Bitmap& out, std::string& error) { return png_zlib::load(path, out, error); }
bool save_png_file(const std::string& path, const Bitmap& b, bool fast) { return png_zlib::save(path, b, fast); }

#else

namespace {

enum class Decode { ok, damaged, no_memory };

// Decodes an opened PNG (its signature already read) into 3 bytes a pixel. libpng
// reports an error by a longjmp back to the setjmp here, so no object with a
// destructor begins its life between the two: the buffers belong to the caller.
// libpng's own handlers would print to stderr: the caller says what went wrong, in
// one line of its own.
void quiet_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void quiet_warning(png_structp, png_const_charp) {}

Decode decode_rgb(FILE* f, std::vector<uint8_t>& rgb, std::vector<png_bytep>& rows, png_uint_32& w, png_uint_32& h) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, quiet_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return Decode::no_memory;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Decode::damaged;
  }
  png_init_io(png, f);
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  w = png_get_image_width(png, info);
  h = png_get_image_height(png, info);
  if (w == 0 || h == 0 || w > 32768 || h > 32768) png_error(png, "bad size");
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_strip_alpha(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != w * 3) png_error(png, "unexpected layout");
  rgb.resize(size_t(w) * h * 3);
  rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = rgb.data() + size_t(y) * w * 3;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return Decode::ok;
}

}  // namespace

bool load_png_file(const std::string& path, Bitmap& out, std::string& error) {
  FILE* f = os::open_read(path);
  if (!f) {
    error = "cannot open " + quoted_value(path);
    return false;
  }
  unsigned char sig[8];
  if (std::fread(sig, 1, 8, f) != 8 || png_sig_cmp(sig, 0, 8) != 0) {
    std::fclose(f);
    error = quoted_value(path) + " is not a PNG file";
    return false;
  }
  std::vector<uint8_t> rgb;
  std::vector<png_bytep> rows;
  png_uint_32 w = 0, h = 0;
  Decode result = decode_rgb(f, rgb, rows, w, h);
  std::fclose(f);
  if (result != Decode::ok) {
    error = result == Decode::no_memory ? "out of memory" : quoted_value(path) + " is a damaged PNG file";
    return false;
  }
  out.width = int(w);
  out.height = int(h);
  out.mono = false;
  out.stride = int(w) * 4;
  out.pixels.resize(size_t(w) * h);
  for (size_t i = 0; i < out.pixels.size(); ++i)
    out.pixels[i] = uint32_t(rgb[i * 3]) << 16 | uint32_t(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2];
  return true;
}

bool save_png_file(const std::string& path, const Bitmap& b, bool fast) {
  if (b.mono || b.width <= 0 || b.height <= 0) return false;
  FILE* f = os::open_write(path);
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    std::fclose(f);
    return false;
  }
  std::vector<uint8_t> row(size_t(b.width) * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, b.width, b.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (fast) {
    png_set_compression_level(png, 1);
    png_set_filter(png, 0, PNG_FILTER_SUB);
  }
  png_write_info(png, info);
  for (int y = 0; y < b.height; ++y) {
    const Pixel* p = b.row(y);
    for (int x = 0; x < b.width; ++x) {
      row[size_t(x) * 3] = uint8_t(p[x] >> 16);
      row[size_t(x) * 3 + 1] = uint8_t(p[x] >> 8);
      row[size_t(x) * 3 + 2] = uint8_t(p[x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

#endif  // STAGE_PNG_FILES_ZLIB

void scale_to(const Bitmap& src, Bitmap& dst, int w, int h) {
  dst.width = w;
  dst.height = h;
  dst.mono = false;
  dst.stride = w * 4;
  dst.pixels.assign(size_t(w) * h, 0);
  for (int y = 0; y < h; ++y) {
    const Pixel* s = src.row(int(int64_t(y) * src.height / h));
    Pixel* d = dst.row(y);
    for (int x = 0; x < w; ++x) d[x] = s[int64_t(x) * src.width / w];
  }
}

}  // namespace plat
