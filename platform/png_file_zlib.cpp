// PNG files in and out with zlib alone, for systems where no libpng is packaged
// (the Windows build reads its desktop picture and writes its frame dumps through
// these). Reads every standard kind: grey, grey with alpha, truecolour with or
// without alpha, palette, 1 to 16 bits, interlaced or not; the result is what the
// libpng reader gives (palette and low depths expanded, 16 bits cut to their high
// byte, alpha dropped). Writes 8-bit RGB. Checks the CRC of every critical chunk.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <cstring>
#include <vector>

#include "platform/image_io.h"
#include "platform/os.h"
#include "platform/settings.h"

namespace plat::png_zlib {
namespace {

const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr uint32_t kMaxSide = 32768;

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

struct Header {
  uint32_t w = 0, h = 0;
  int depth = 0, colour = 0, interlace = 0;
  int channels() const { return colour == 0 ? 1 : colour == 2 ? 3 : colour == 3 ? 1 : colour == 4 ? 2 : 4; }
  bool valid() const {
    if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide || interlace > 1) return false;
    switch (colour) {
      case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
      case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
      case 2: case 4: case 6: return depth == 8 || depth == 16;
      default: return false;
    }
  }
  // Bytes of one filtered row `width` pixels wide (without the filter byte).
  size_t row_bytes(uint32_t width) const { return (size_t(width) * channels() * depth + 7) / 8; }
  // Bytes to the left that the filters look back: one whole pixel, at least 1.
  size_t pixel_bytes() const { return std::max<size_t>(1, size_t(channels()) * depth / 8); }
};

int paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return (pa <= pb && pa <= pc) ? a : pb <= pc ? b : c;
}

// Undoes the filter of one row in place; `prev` is the unfiltered row above (zeros
// for the first).
bool unfilter(int type, uint8_t* row, const uint8_t* prev, size_t n, size_t bpp) {
  switch (type) {
    case 0: return true;
    case 1: for (size_t i = bpp; i < n; ++i) row[i] = uint8_t(row[i] + row[i - bpp]); return true;
    case 2: for (size_t i = 0; i < n; ++i) row[i] = uint8_t(row[i] + prev[i]); return true;
    case 3:
      for (size_t i = 0; i < n; ++i) row[i] = uint8_t(row[i] + (((i >= bpp ? row[i - bpp] : 0) + prev[i]) >> 1));
      return true;
    case 4:
      for (size_t i = 0; i < n; ++i)
        row[i] = uint8_t(row[i] + paeth(i >= bpp ? row[i - bpp] : 0, prev[i], i >= bpp ? prev[i - bpp] : 0));
      return true;
    default: return false;
  }
}

// Sample `i` of an unfiltered row, scaled to 8 bits the way libpng expands it.
int sample8(const Header& h, const uint8_t* row, size_t i) {
  switch (h.depth) {
    case 16: return row[i * 2];
    case 8: return row[i];
    default: {
      size_t bit = i * size_t(h.depth);
      int v = (row[bit / 8] >> (8 - h.depth - int(bit % 8))) & ((1 << h.depth) - 1);
      if (h.colour == 3) return v;  // an index, not a level
      return h.depth == 1 ? v * 255 : h.depth == 2 ? v * 0x55 : v * 0x11;
    }
  }
}

uint32_t pixel_at(const Header& h, const uint8_t* row, uint32_t x, const std::vector<uint32_t>& palette) {
  size_t c = size_t(h.channels());
  switch (h.colour) {
    case 0: case 4: {
      uint32_t g = uint32_t(sample8(h, row, x * c));
      return g << 16 | g << 8 | g;
    }
    case 3: {
      int idx = sample8(h, row, x);
      return size_t(idx) < palette.size() ? palette[size_t(idx)] : 0;
    }
    default:
      return uint32_t(sample8(h, row, x * c)) << 16 | uint32_t(sample8(h, row, x * c + 1)) << 8 |
             uint32_t(sample8(h, row, x * c + 2));
  }
}

// The Adam7 passes: start and step in x and y.
struct Pass {
  int x0, y0, dx, dy;
};
const Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

enum class Result { ok, damaged, too_large, no_memory };

// The size the header chunk at the start of `file` claims, when its checksum is right.
bool header_size(const std::vector<uint8_t>& file, uint32_t& w, uint32_t& h) {
  if (file.size() < 33 || std::memcmp(&file[8], "\0\0\0\x0dIHDR", 8) != 0 ||
      crc32(crc32(0, nullptr, 0), &file[12], 17) != be32(&file[29]))
    return false;
  w = be32(&file[16]);
  h = be32(&file[20]);
  return true;
}

// Decodes `file`; a picture too large for `lim` is refused before any pixel memory
// is taken.
Result decode(const std::vector<uint8_t>& file, Bitmap& out, const PictureLimits& lim) {
  Header h;
  std::vector<uint32_t> palette;
  std::vector<uint8_t> idat;
  size_t pos = 8;
  bool have_header = false, ended = false;
  while (!ended) {
    if (file.size() - pos < 12) return Result::damaged;
    uint32_t len = be32(&file[pos]);
    if (len > file.size() - pos - 12) return Result::damaged;
    const uint8_t* type = &file[pos + 4];
    const uint8_t* data = type + 4;
    bool critical = !(type[0] & 0x20);
    if (critical && crc32(crc32(0, nullptr, 0), type, len + 4) != be32(data + len)) return Result::damaged;
    if (!have_header && std::memcmp(type, "IHDR", 4) != 0) return Result::damaged;
    if (std::memcmp(type, "IHDR", 4) == 0) {
      if (have_header || len != 13) return Result::damaged;
      h.w = be32(data);
      h.h = be32(data + 4);
      h.depth = data[8];
      h.colour = data[9];
      h.interlace = data[12];
      if (h.w > 0 && h.h > 0 && !picture_fits(h.w, h.h, lim)) return Result::too_large;
      if (!h.valid() || data[10] != 0 || data[11] != 0) return Result::damaged;
      have_header = true;
    } else if (std::memcmp(type, "PLTE", 4) == 0) {
      if (len % 3 != 0 || len > 768) return Result::damaged;
      palette.clear();
      for (uint32_t i = 0; i < len; i += 3)
        palette.push_back(uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2]);
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      idat.insert(idat.end(), data, data + len);
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      ended = true;
    } else if (critical) {
      return Result::damaged;  // an unknown critical chunk cannot be skipped
    }
    pos += 12 + size_t(len);
  }
  if (h.colour == 3 && palette.empty()) return Result::damaged;

  // The size of the inflated data: one filter byte and the row bytes for every row
  // of every pass.
  size_t expect = 0;
  int passes = h.interlace ? 7 : 1;
  for (int p = 0; p < passes; ++p) {
    Pass ps = h.interlace ? kAdam7[p] : Pass{0, 0, 1, 1};
    uint32_t pw = h.w > uint32_t(ps.x0) ? (h.w - uint32_t(ps.x0) + uint32_t(ps.dx) - 1) / uint32_t(ps.dx) : 0;
    uint32_t ph = h.h > uint32_t(ps.y0) ? (h.h - uint32_t(ps.y0) + uint32_t(ps.dy) - 1) / uint32_t(ps.dy) : 0;
    if (pw && ph) expect += size_t(ph) * (1 + h.row_bytes(pw));
  }
  std::vector<uint8_t> raw;
  try {
    raw.resize(expect);
    out.pixels.assign(size_t(h.w) * h.h, 0);
  } catch (const std::bad_alloc&) {
    return Result::no_memory;
  }
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return Result::no_memory;
  z.next_in = idat.data();
  z.avail_in = uInt(idat.size());
  z.next_out = raw.data();
  z.avail_out = uInt(raw.size());
  int zr = inflate(&z, Z_FINISH);
  size_t got = raw.size() - z.avail_out;
  inflateEnd(&z);
  if ((zr != Z_STREAM_END && zr != Z_BUF_ERROR) || got != expect) return Result::damaged;

  out.width = int(h.w);
  out.height = int(h.h);
  out.mono = false;
  out.stride = int(h.w) * 4;
  size_t bpp = h.pixel_bytes();
  const uint8_t* at = raw.data();
  for (int p = 0; p < passes; ++p) {
    Pass ps = h.interlace ? kAdam7[p] : Pass{0, 0, 1, 1};
    uint32_t pw = h.w > uint32_t(ps.x0) ? (h.w - uint32_t(ps.x0) + uint32_t(ps.dx) - 1) / uint32_t(ps.dx) : 0;
    uint32_t ph = h.h > uint32_t(ps.y0) ? (h.h - uint32_t(ps.y0) + uint32_t(ps.dy) - 1) / uint32_t(ps.dy) : 0;
    if (!pw || !ph) continue;
    size_t n = h.row_bytes(pw);
    std::vector<uint8_t> prev(n, 0), row(n);
    for (uint32_t r = 0; r < ph; ++r) {
      int filter = *at++;
      std::memcpy(row.data(), at, n);
      at += n;
      if (!unfilter(filter, row.data(), prev.data(), n, bpp)) return Result::damaged;
      Pixel* dst = out.row(int(uint32_t(ps.y0) + r * uint32_t(ps.dy)));
      for (uint32_t x = 0; x < pw; ++x) dst[uint32_t(ps.x0) + x * uint32_t(ps.dx)] = pixel_at(h, row.data(), x, palette);
      prev.swap(row);
    }
  }
  return Result::ok;
}

void put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}

void put_chunk(std::vector<uint8_t>& v, const char* type, const uint8_t* data, size_t len) {
  put32(v, uint32_t(len));
  size_t start = v.size();
  v.insert(v.end(), type, type + 4);
  v.insert(v.end(), data, data + len);
  put32(v, uint32_t(crc32(crc32(0, nullptr, 0), &v[start], uInt(len + 4))));
}

}  // namespace

bool load(const std::string& path, Bitmap& out, std::string& error, const PictureLimits& lim) {
  std::string why;
  FILE* f = os::open_read(path, &why);
  if (!f) {
    error = "cannot open " + quoted_value(path) + ": " + why;
    return false;
  }
  const std::string name = quoted_value(path);
  // The signature and the header chunk first: a picture too large is refused as
  // that before the rest of the file is read.
  std::vector<uint8_t> file(33);
  file.resize(std::fread(file.data(), 1, file.size(), f));
  if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) {
    std::fclose(f);
    error = name + " is not a PNG file";
    return false;
  }
  uint32_t w = 0, h = 0;
  if (header_size(file, w, h) && w > 0 && h > 0 && !picture_fits(w, h, lim)) {
    std::fclose(f);
    error = picture_too_large(name, w, h, lim);
    return false;
  }
  Result r = Result::ok;
  try {
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) file.insert(file.end(), buf, buf + n);
  } catch (const std::bad_alloc&) {
    r = Result::no_memory;
  }
  std::fclose(f);
  Bitmap pic;
  if (r == Result::ok) r = decode(file, pic, lim);
  switch (r) {
    case Result::ok: break;
    case Result::damaged: error = name + " is a damaged PNG file"; return false;
    case Result::too_large: error = picture_too_large(name, w, h, lim); return false;
    case Result::no_memory: error = "out of memory for the picture " + name; return false;
  }
  out = std::move(pic);
  return true;
}

bool encode(const Bitmap& b, bool fast, std::string& out) {
  if (b.mono || b.width <= 0 || b.height <= 0) return false;
  // Filtered rows: each row's filter byte (Sub when fast, None otherwise), then RGB.
  size_t rb = size_t(b.width) * 3;
  std::vector<uint8_t> raw(size_t(b.height) * (rb + 1));
  for (int y = 0; y < b.height; ++y) {
    uint8_t* d = &raw[size_t(y) * (rb + 1)];
    *d++ = fast ? 1 : 0;
    const Pixel* p = b.row(y);
    for (int x = 0; x < b.width; ++x) {
      d[size_t(x) * 3] = uint8_t(p[x] >> 16);
      d[size_t(x) * 3 + 1] = uint8_t(p[x] >> 8);
      d[size_t(x) * 3 + 2] = uint8_t(p[x]);
    }
    if (fast)
      for (size_t i = rb; i-- > 3;) d[i] = uint8_t(d[i] - d[i - 3]);
  }
  uLongf zlen = compressBound(uLong(raw.size()));
  std::vector<uint8_t> z(zlen);
  if (compress2(z.data(), &zlen, raw.data(), uLong(raw.size()), fast ? 1 : 6) != Z_OK) return false;
  std::vector<uint8_t> file(kSignature, kSignature + 8);
  uint8_t ihdr[13] = {};
  for (int i = 0; i < 4; ++i) {
    ihdr[i] = uint8_t(uint32_t(b.width) >> (24 - 8 * i));
    ihdr[4 + i] = uint8_t(uint32_t(b.height) >> (24 - 8 * i));
  }
  ihdr[8] = 8;  // bits a sample
  ihdr[9] = 2;  // truecolour
  put_chunk(file, "IHDR", ihdr, sizeof ihdr);
  put_chunk(file, "IDAT", z.data(), zlen);
  put_chunk(file, "IEND", nullptr, 0);
  out.assign(reinterpret_cast<const char*>(file.data()), file.size());
  return true;
}

bool save(const std::string& path, const Bitmap& b, bool fast) {
  std::string data;
  if (!encode(b, fast, data)) return false;
  FILE* f = os::open_write(path);
  if (!f) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace plat::png_zlib
