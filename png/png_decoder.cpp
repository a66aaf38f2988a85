#include "png/png_decoder.h"

#include <zlib.h>

#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "platform/system.h"

int32_t g_png_pos = 0;
int32_t g_png_width = 0;
int32_t g_png_height = 0;
int32_t g_png_depth = 0;
int32_t g_png_colours = 0;

namespace {

constexpr uint8_t png_signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr size_t ihdr_length = 13;

uint32_t read_be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

using buffer = std::unique_ptr<uint8_t[]>;

buffer allocate(size_t n) { return buffer(new (std::nothrow) uint8_t[n]); }

// Bytes of palette indices in one image row.
int64_t row_bytes() { return (int64_t(g_png_width) * g_png_depth + 7) / 8; }

}  // namespace

bool check_png_signature(const uint8_t* res, size_t size) {
  return size >= sizeof png_signature && std::memcmp(res, png_signature, sizeof png_signature) == 0;
}

bool read_chunk(const uint8_t* res, size_t size, png_chunk& chunk) {
  const int64_t start = g_png_pos;
  if (start < 0 || uint64_t(start) + 12 > size) return false;
  const uint8_t* p = res + start;
  const uint32_t length = read_be32(p);
  const uint64_t end = uint64_t(start) + 12 + length;
  if (end > size) return false;
  chunk.length = length;
  std::memcpy(chunk.type, p + 4, 4);
  chunk.data = uint32_t(start + 8);
  chunk.crc = read_be32(res + start + 8 + length);
  g_png_pos = int32_t(end);  // the resource size was checked to fit
  return true;
}

png_kind chunk_kind(const png_chunk& chunk) {
  if (std::memcmp(chunk.type, "IHDR", 4) == 0) return png_ihdr;
  if (std::memcmp(chunk.type, "PLTE", 4) == 0) return png_plte;
  if (std::memcmp(chunk.type, "IDAT", 4) == 0) return png_idat;
  if (std::memcmp(chunk.type, "IEND", 4) == 0) return png_iend;
  return png_other;
}

bool parse_ihdr(const png_chunk& chunk, const uint8_t* res) {
  if (chunk.length < ihdr_length) return false;
  const uint8_t* p = res + chunk.data;
  const uint32_t width = read_be32(p);
  const uint32_t height = read_be32(p + 4);
  g_png_width = int32_t(width);
  g_png_height = int32_t(height);
  g_png_depth = p[8];
  switch (g_png_depth) {
    case 1: g_png_colours = 2; break;
    case 4: g_png_colours = 16; break;
    case 8: g_png_colours = 256; break;
    default: return false;
  }
  const uint8_t colour_type = p[9];
  const uint8_t interlace = p[12];
  if (colour_type != 3 || interlace != 0) return false;
  if (width == 0 || height == 0 || width > uint32_t(png_max_side) || height > uint32_t(png_max_side)) return false;
  return uint64_t(width) * height <= uint64_t(png_max_pixels);
}

bool append_idat(const png_chunk& chunk, const uint8_t* res, uint8_t* compressed, size_t& compressed_len,
                 size_t capacity) {
  if (chunk.length > capacity - compressed_len) return false;
  std::memcpy(compressed + compressed_len, res + chunk.data, chunk.length);
  compressed_len += chunk.length;
  return true;
}

int inflate_image(const uint8_t* compressed, size_t compressed_len, uint8_t* inflated, size_t capacity,
                  size_t& produced) {
  produced = 0;
  z_stream zs{};
  zs.next_in = const_cast<Bytef*>(compressed);
  zs.avail_in = uInt(compressed_len);
  zs.next_out = inflated;
  zs.avail_out = uInt(capacity);
  zs.zalloc = Z_NULL;
  zs.zfree = Z_NULL;
  zs.opaque = Z_NULL;
  int rc = inflateInit(&zs);
  if (rc != Z_OK) return rc;
  rc = inflate(&zs, Z_FINISH);
  produced = zs.total_out;
  inflateEnd(&zs);
  if (rc == Z_STREAM_END) return Z_OK;
  return rc == Z_OK ? Z_BUF_ERROR : rc;
}

bool copy_rows(uint8_t* dst, const uint8_t* src) {
  const size_t n = size_t(row_bytes());
  const size_t stride = n + (4 - n % 4) % 4;
  const size_t height = size_t(g_png_height);
  for (size_t r = 0; r < height; ++r) {
    const uint8_t* row = src + r * (n + 1);
    if (row[0] != 0) return false;  // the filter would have to be undone
    std::memcpy(dst + (height - 1 - r) * stride, row + 1, n);
  }
  return true;
}

plat::Bitmap* decode_png(const uint8_t* data, size_t size) {
  if (!data || size > size_t(INT32_MAX)) return nullptr;
  if (!check_png_signature(data, size)) return nullptr;

  g_png_pos = 8;
  png_chunk chunk;
  if (!read_chunk(data, size, chunk) || chunk_kind(chunk) != png_ihdr) return nullptr;
  if (!parse_ihdr(chunk, data)) return nullptr;

  // Sizes as the 8-bit case needs them; the caps in parse_ihdr keep them well
  // inside what zlib's 32-bit counts can address.
  const uint64_t w = uint64_t(g_png_width), h = uint64_t(g_png_height);
  const size_t compressed_size = size_t(h * (w + 5) + 1);
  const size_t inflated_capacity = size_t((w + 1) * h);
  buffer compressed = allocate(compressed_size);
  if (!compressed) return nullptr;
  buffer inflated = allocate(inflated_capacity + 1);
  if (!inflated) return nullptr;
  buffer palette;
  size_t compressed_len = 0;

  // The walk starts at the header itself and ends at the first IEND.
  while (chunk_kind(chunk) != png_iend) {
    switch (chunk_kind(chunk)) {
      case png_plte: {
        const size_t palette_size = 3 * size_t(g_png_colours);
        if (chunk.length < palette_size) return nullptr;
        palette = allocate(palette_size);
        if (!palette) return nullptr;
        std::memcpy(palette.get(), data + chunk.data, palette_size);
        break;
      }
      case png_idat:
        if (!append_idat(chunk, data, compressed.get(), compressed_len, compressed_size)) return nullptr;
        break;
      default:
        break;  // the header again, gAMA, cHRM, text and any other chunk
    }
    if (!read_chunk(data, size, chunk)) return nullptr;  // no IEND inside the data
  }
  if (!palette) return nullptr;

  size_t produced = 0;
  if (inflate_image(compressed.get(), compressed_len, inflated.get(), inflated_capacity, produced) != Z_OK)
    return nullptr;
  if (produced < uint64_t(row_bytes() + 1) * h) return nullptr;
  if (!copy_rows(compressed.get(), inflated.get())) return nullptr;

  // The colour table: blue, green, red, 0 per entry.
  buffer table = allocate(4 * size_t(g_png_colours));
  if (!table) return nullptr;
  for (int32_t i = 0; i < g_png_colours; ++i) {
    table[4 * i + 0] = palette[3 * i + 2];
    table[4 * i + 1] = palette[3 * i + 1];
    table[4 * i + 2] = palette[3 * i + 0];
    table[4 * i + 3] = 0;
  }
  return plat::bitmap_from_palette(g_png_width, g_png_height, g_png_depth, compressed.get(), table.get());
}

plat::Bitmap* load_png_resource(int id) {
  const plat::ResourceData res = plat::find_resource(plat::program_module(), "PNG", id);
  if (!res) return nullptr;
  return decode_png(res.data, res.size);
}
