#include "platform/image_io.h"

#include "platform/os.h"
#include "platform/settings.h"

#if !defined(STAGE_PNG_FILES_ZLIB)
#include <png.h>
#include <zlib.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace plat {

namespace {
bool write_all(int fd, const std::string& data, std::string& why) {
  size_t done = 0;
  while (done < data.size()) {
    long n = os::write_some(fd, data.data() + done, data.size() - done, why);
    if (n < 0) return false;
    if (n == 0) {
      why = "the file takes no more";
      return false;
    }
    done += size_t(n);
  }
  return true;
}
}  // namespace

bool picture_fits(uint64_t w, uint64_t h, const PictureLimits& lim) {
  return w <= uint64_t(lim.max_side) && h <= uint64_t(lim.max_side) && w * h <= lim.max_pixels;
}

std::string picture_too_large(const std::string& name, uint64_t w, uint64_t h, const PictureLimits& lim) {
  return name + " is too large: " + std::to_string(w) + "x" + std::to_string(h) + " pixels, more than " +
         (w > uint64_t(lim.max_side) || h > uint64_t(lim.max_side) ? std::to_string(lim.max_side) + " on a side"
                                                                   : std::to_string(lim.max_pixels) + " pixels in all");
}

#if defined(STAGE_PNG_FILES_ZLIB)

bool load_png_file(const std::string& path, Bitmap& out, std::string& error, const PictureLimits& lim) {
  return png_zlib::load(path, out, error, lim);
}
bool save_png_file(const std::string& path, const Bitmap& b, bool fast) { return png_zlib::save(path, b, fast); }
bool write_png_to(int fd, const Bitmap& b, bool fast, std::string& why) {
  std::string data;
  if (!png_zlib::encode(b, fast, data)) {
    why = "cannot encode the picture";
    return false;
  }
  return write_all(fd, data, why);
}

#else


namespace {

enum class Decode { ok, damaged, too_large, no_memory };

// Decodes an opened PNG (its signature already read) into 3 bytes a pixel. libpng
// reports an error by a longjmp back to the setjmp here, so no object with a
// destructor begins its life between the two: the buffers belong to the caller.
// libpng's own handlers would print to stderr: the caller says what went wrong, in
// one line of its own. The size is checked against the limits before any pixel
// memory is taken, so that a small file claiming a huge picture costs nothing.
void quiet_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void quiet_warning(png_structp, png_const_charp) {}

constexpr size_t kMaxChunkBytes = size_t(8) << 20;  // text and other ancillary chunks

// The stream as libpng reads it: the bytes already read to look at the header
// first, then the rest of the file.
struct Source {
  FILE* f;
  const uint8_t* head;
  size_t head_left;
};
void read_source(png_structp png, png_bytep out, png_size_t n) {
  auto* src = static_cast<Source*>(png_get_io_ptr(png));
  size_t from_head = std::min(n, src->head_left);
  std::memcpy(out, src->head, from_head);
  src->head += from_head;
  src->head_left -= from_head;
  if (from_head < n && std::fread(out + from_head, 1, n - from_head, src->f) != n - from_head)
    png_error(png, "read error");
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Whether every chunk fits in the file: libpng takes memory for a chunk as long as
// its header says before it reads it, so a few bytes claiming a chunk of gigabytes
// would cost that much. Leaves the stream where it was; true when it cannot tell
// (a stream without an end to seek to).
bool chunks_fit(FILE* f) {
  long start = std::ftell(f);
  if (start < 0 || std::fseek(f, 0, SEEK_END) != 0) return true;
  const long size = std::ftell(f);
  bool fit = true;
  for (long pos = 8; fit && pos + 12 <= size;) {
    uint8_t head[8];
    if (std::fseek(f, pos, SEEK_SET) != 0 || std::fread(head, 1, 8, f) != 8) break;
    uint32_t len = be32(head);
    if (len > 0x7fffffffu || uint64_t(pos) + 12 + len > uint64_t(size)) fit = false;
    if (std::memcmp(head + 4, "IEND", 4) == 0) break;
    pos += 12 + long(len);
  }
  std::fseek(f, start, SEEK_SET);
  return fit;
}

Decode decode_rgb(Source& src, const PictureLimits& lim, std::vector<uint8_t>& rgb, std::vector<png_bytep>& rows,
                  png_uint_32& w, png_uint_32& h) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, quiet_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return Decode::no_memory;
  }
  // Set before the setjmp: a value changed after it is not to be trusted after the
  // longjmp back.
  volatile Decode failure = Decode::damaged;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return failure;
  }
  png_set_read_fn(png, &src, read_source);
  png_set_sig_bytes(png, 8);
  // libpng's own limits come above ours, so that ours decide and name the case.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
  png_read_info(png, info);
  w = png_get_image_width(png, info);
  h = png_get_image_height(png, info);
  if (w == 0 || h == 0) png_error(png, "bad size");
  if (!picture_fits(w, h, lim)) {
    failure = Decode::too_large;
    png_error(png, "too large");
  }
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_strip_alpha(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != w * 3) png_error(png, "unexpected layout");
  try {
    rgb.resize(size_t(w) * h * 3);
    rows.resize(h);
  } catch (const std::bad_alloc&) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Decode::no_memory;
  }
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = rgb.data() + size_t(y) * w * 3;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return Decode::ok;
}

// Encodes into memory: a file is written only once the whole picture is there.
void append_to(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), size);
}
void no_flush(png_structp) {}

bool encode_png(const Bitmap& b, bool fast, std::string& out) {
  if (b.mono || b.width <= 0 || b.height <= 0) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, quiet_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  std::vector<uint8_t> row(size_t(b.width) * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, append_to, no_flush);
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
  return true;
}

}  // namespace

bool load_png_stream(FILE* f, const std::string& name, Bitmap& out, std::string& error, const PictureLimits& lim) {
  unsigned char sig[8];
  if (std::fread(sig, 1, 8, f) != 8 || png_sig_cmp(sig, 0, 8) != 0) {
    error = name + " is not a PNG file";
    return false;
  }
  // The size first, from the header chunk alone (when its checksum is right): a
  // picture too large is refused as that, whatever the rest of the file holds.
  uint8_t head[25];
  size_t got = std::fread(head, 1, sizeof head, f);
  Source src{f, head, got};
  png_uint_32 w = 0, h = 0;
  Decode result = Decode::ok;
  if (got == sizeof head && std::memcmp(head, "\0\0\0\x0dIHDR", 8) == 0 &&
      uint32_t(crc32(0, head + 4, 17)) == be32(head + 21)) {
    w = be32(head + 8);
    h = be32(head + 12);
    if (w > 0 && h > 0 && w <= 0x7fffffff && h <= 0x7fffffff && !picture_fits(w, h, lim))
      result = Decode::too_large;
  }
  if (result == Decode::ok && !chunks_fit(f)) result = Decode::damaged;
  std::vector<uint8_t> rgb;
  std::vector<png_bytep> rows;
  if (result == Decode::ok) result = decode_rgb(src, lim, rgb, rows, w, h);
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  if (result == Decode::ok) {
    try {
      out.pixels.resize(size_t(w) * h);
    } catch (const std::bad_alloc&) {
      result = Decode::no_memory;
    }
  }
  switch (result) {
    case Decode::ok: break;
    case Decode::damaged: error = name + " is a damaged PNG file"; return false;
    case Decode::no_memory: error = "out of memory for the " + size + " picture " + name; return false;
    case Decode::too_large: error = picture_too_large(name, w, h, lim); return false;
  }
  out.width = int(w);
  out.height = int(h);
  out.mono = false;
  out.stride = int(w) * 4;
  for (size_t i = 0; i < out.pixels.size(); ++i)
    out.pixels[i] = uint32_t(rgb[i * 3]) << 16 | uint32_t(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2];
  return true;
}

bool load_png_file(const std::string& path, Bitmap& out, std::string& error, const PictureLimits& lim) {
  std::string why;
  FILE* f = os::open_read(path, &why);
  if (!f) {
    error = "cannot open " + quoted_value(path) + ": " + why;
    return false;
  }
  bool ok = load_png_stream(f, quoted_value(path), out, error, lim);
  std::fclose(f);
  return ok;
}

bool write_png_to(int fd, const Bitmap& b, bool fast, std::string& why) {
  std::string data;
  if (!encode_png(b, fast, data)) {
    why = "cannot encode the picture";
    return false;
  }
  return write_all(fd, data, why);
}

bool save_png_file(const std::string& path, const Bitmap& b, bool fast) {
  std::string data;
  if (!encode_png(b, fast, data)) return false;
  FILE* f = std::fopen(path.c_str(), "wbe");
  if (!f) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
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
