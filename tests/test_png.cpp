// The palette PNG decoder, over PNG files that the tests put together themselves.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/draw.h"
#include "platform/internal.h"
#include "platform/system.h"
#include "png/png_decoder.h"

#ifndef STAGE_HAVE_PLATFORM
// Until the layer's library is linked here: the resource table and the few hooks
// that the drawing code calls.
namespace plat {
namespace {
const Module* g_test_module = nullptr;
}
const Module* program_module() { return g_test_module; }
void set_program_module(const Module* module) { g_test_module = module; }
ResourceData find_resource(const Module* module, const char* type, int id) {
  if (!module) return {};
  for (size_t i = 0; i < module->count; ++i) {
    const ResourceEntry& e = module->entries[i];
    if (!e.name && e.id == id && std::strcmp(e.type, type) == 0) return {e.data, size_t(e.end - e.data)};
  }
  return {};
}
int screen_width() { return 1024; }
int screen_height() { return 768; }
namespace detail {
Bitmap* screen_bitmap() { return nullptr; }
void present(Window*, const Bitmap&) {}
void note_blit(int, int, int, int, int, int, const Bitmap&, const Bitmap&, Rop) {}
void note_rect(int, int, int, int, const Bitmap&, const Brush*, const Pen*) {}
}  // namespace detail
}  // namespace plat
#endif

namespace {

using bytes = std::vector<uint8_t>;

// ---- a small PNG writer ------------------------------------------------------

void put32(bytes& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

struct chunk {
  std::string type;
  bytes data;
};

bytes assemble(const std::vector<chunk>& chunks) {
  bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  for (const chunk& c : chunks) {
    put32(out, uint32_t(c.data.size()));
    const size_t type_at = out.size();
    out.insert(out.end(), c.type.begin(), c.type.end());
    out.insert(out.end(), c.data.begin(), c.data.end());
    put32(out, uint32_t(crc32(0, out.data() + type_at, uInt(4 + c.data.size()))));
  }
  return out;
}

bytes deflated(const bytes& raw) {
  uLongf n = compressBound(uLong(raw.size()));
  bytes out(n);
  EXPECT_EQ(compress2(out.data(), &n, raw.data(), uLong(raw.size()), 9), Z_OK);
  out.resize(n);
  return out;
}

bytes ihdr(uint32_t w, uint32_t h, int depth, int colour_type = 3, int interlace = 0) {
  bytes d;
  put32(d, w);
  put32(d, h);
  d.insert(d.end(), {uint8_t(depth), uint8_t(colour_type), 0, 0, uint8_t(interlace)});
  return d;
}

// A test picture: palette indices top row first, and an RGB palette whose red and
// blue always differ.
struct picture {
  int w, h, depth;
  std::vector<int> index;
  bytes palette;

  int at(int x, int y) const { return index[size_t(y) * size_t(w) + size_t(x)]; }
  // The colour expected at (x, y), as a screen pixel 0x00RRGGBB.
  plat::Pixel colour(int x, int y) const {
    const uint8_t* p = &palette[3 * size_t(at(x, y))];
    return (plat::Pixel(p[0]) << 16) | (plat::Pixel(p[1]) << 8) | p[2];
  }
};

picture make_picture(int w, int h, int depth) {
  picture pic{w, h, depth, {}, {}};
  const int colours = 1 << depth;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pic.index.push_back((x * 7 + y * 3 + x * y + (y == 0 ? 1 : 0)) % colours);
  for (int i = 0; i < colours; ++i) {
    const int k = i * 255 / (colours - 1);
    pic.palette.insert(pic.palette.end(), {uint8_t(k), uint8_t(128 ^ k), uint8_t(255 - k)});
  }
  return pic;
}

// The filtered rows: a filter byte, then the indices packed leftmost-first.
bytes raw_rows(const picture& pic, uint8_t filter = 0) {
  const int n = (pic.w * pic.depth + 7) / 8;
  bytes raw;
  for (int y = 0; y < pic.h; ++y) {
    raw.push_back(filter);
    bytes row(size_t(n), 0);
    for (int x = 0; x < pic.w; ++x) {
      const int bit = x * pic.depth;
      row[size_t(bit / 8)] |= uint8_t(pic.at(x, y) << (8 - pic.depth - bit % 8));
    }
    raw.insert(raw.end(), row.begin(), row.end());
  }
  return raw;
}

const bytes gama = {0, 0, 0xB1, 0x8F};
const bytes chrm(32, 0x11);
const bytes text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'};

// The kind of file the programs carry: IHDR, gAMA, cHRM, PLTE, one IDAT, IEND.
std::vector<chunk> standard(const picture& pic) {
  return {{"IHDR", ihdr(uint32_t(pic.w), uint32_t(pic.h), pic.depth)},
          {"gAMA", gama},
          {"cHRM", chrm},
          {"PLTE", pic.palette},
          {"IDAT", deflated(raw_rows(pic))},
          {"IEND", {}}};
}

// The IDAT data cut into pieces of the given sizes (the last piece takes the rest).
std::vector<chunk> split_idat(std::vector<chunk> chunks, std::vector<size_t> sizes) {
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (chunks[i].type != "IDAT") continue;
    bytes all = chunks[i].data;
    std::vector<chunk> pieces;
    size_t at = 0;
    for (size_t s : sizes) {
      s = std::min(s, all.size() - at);
      pieces.push_back({"IDAT", bytes(all.begin() + long(at), all.begin() + long(at + s))});
      at += s;
    }
    pieces.push_back({"IDAT", bytes(all.begin() + long(at), all.end())});
    chunks.erase(chunks.begin() + long(i));
    chunks.insert(chunks.begin() + long(i), pieces.begin(), pieces.end());
    break;
  }
  return chunks;
}

size_t find(const std::vector<chunk>& chunks, const std::string& type) {
  for (size_t i = 0; i < chunks.size(); ++i)
    if (chunks[i].type == type) return i;
  ADD_FAILURE() << "no " << type;
  return 0;
}

std::vector<chunk> without(std::vector<chunk> chunks, const std::string& type) {
  chunks.erase(chunks.begin() + long(find(chunks, type)));
  return chunks;
}

std::vector<chunk> with_idat(std::vector<chunk> chunks, bytes data) {
  chunks[find(chunks, "IDAT")].data = std::move(data);
  return chunks;
}

std::vector<chunk> with_ihdr(std::vector<chunk> chunks, bytes data) {
  chunks[0].data = std::move(data);
  return chunks;
}

struct bitmap_deleter {
  void operator()(plat::Bitmap* b) const { plat::delete_object(b); }
};
using bitmap_ptr = std::unique_ptr<plat::Bitmap, bitmap_deleter>;

bitmap_ptr decode(const bytes& file) { return bitmap_ptr(decode_png(file.data(), file.size())); }

// Every chunk's CRC changed.
bytes spoil_crcs(bytes file) {
  size_t pos = 8;
  while (pos + 12 <= file.size()) {
    const uint32_t len = (uint32_t(file[pos]) << 24) | (uint32_t(file[pos + 1]) << 16) |
                         (uint32_t(file[pos + 2]) << 8) | file[pos + 3];
    file[pos + 8 + len] ^= 0x5A;
    pos += 12 + len;
  }
  return file;
}

void expect_picture(const plat::Bitmap* b, const picture& pic) {
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->width, pic.w);
  ASSERT_EQ(b->height, pic.h);
  ASSERT_FALSE(b->mono);
  int wrong = 0;
  for (int y = 0; y < pic.h; ++y)
    for (int x = 0; x < pic.w; ++x)
      if (b->row(y)[x] != pic.colour(x, y) && wrong++ < 5)
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << b->row(y)[x] << ", expected "
                      << pic.colour(x, y);
  EXPECT_EQ(wrong, 0);
}

// ---- files that decode -------------------------------------------------------

struct good_case {
  const char* name;
  picture pic;
  std::function<bytes(const picture&)> file;
};

bytes plain(const picture& p) { return assemble(standard(p)); }

std::vector<good_case> good_cases() {
  return {
      {"8-bit, 118 wide (rows padded by 2)", make_picture(118, 5, 8), plain},
      {"8-bit, 726 wide (rows padded by 2)", make_picture(726, 3, 8), plain},
      {"8-bit, 1 wide (rows padded by 3)", make_picture(1, 8, 8), plain},
      {"8-bit, 4 wide (no padding)", make_picture(4, 6, 8), plain},
      {"1-bit, 13 wide (2 bytes a row, padded by 2)", make_picture(13, 5, 1), plain},
      {"1-bit, 40 wide (5 bytes a row, padded by 3)", make_picture(40, 4, 1), plain},
      {"4-bit, 9 wide (odd pixel in the last byte)", make_picture(9, 4, 4), plain},
      {"4-bit, 8 wide", make_picture(8, 3, 4), plain},
      {"image data over several IDAT chunks",
       make_picture(118, 5, 8),
       [](const picture& p) { return assemble(split_idat(standard(p), {1, 0, 7, 30})); }},
      {"other chunks before PLTE, between IDATs and after the last one",
       make_picture(30, 7, 8),
       [](const picture& p) {
         auto c = split_idat(standard(p), {20});
         c.insert(c.begin() + long(find(c, "IDAT")) + 1, {{"tEXt", text}, {"gAMA", gama}});
         c.insert(c.begin() + long(find(c, "IEND")), {{"cHRM", chrm}, {"tEXt", text}});
         c.insert(c.begin() + 1, {"tEXt", text});
         return assemble(c);
       }},
      {"chunk types compared with their case: idat, Iend and plte are other chunks",
       make_picture(12, 3, 4),
       [](const picture& p) {
         auto c = standard(p);
         c.insert(c.begin() + long(find(c, "IDAT")), {{"idat", bytes(40, 0xAB)}, {"Iend", {}}, {"plte", bytes(48, 0)}});
         return assemble(c);
       }},
      {"CRCs are not checked",
       make_picture(10, 2, 8),
       [](const picture& p) { return spoil_crcs(plain(p)); }},
      {"PLTE longer than the depth needs, and after IDAT",
       make_picture(5, 5, 1),
       [](const picture& p) {
         auto c = without(standard(p), "PLTE");
         bytes long_plte = p.palette;
         long_plte.resize(long_plte.size() + 30, 0x55);
         c.insert(c.begin() + long(find(c, "IEND")), {"PLTE", long_plte});
         return assemble(c);
       }},
      {"nothing after IEND is read",
       make_picture(6, 6, 8),
       [](const picture& p) {
         auto c = standard(p);
         c.push_back({"IDAT", bytes(9, 0xFF)});
         return assemble(c);
       }},
      {"1-bit stream with spare bytes after the last row",
       make_picture(16, 4, 1),
       [](const picture& p) {
         bytes raw = raw_rows(p);
         raw.resize(raw.size() + 20, 0);  // still within (width + 1) x height
         return assemble(with_idat(standard(p), deflated(raw)));
       }},
      {"IDAT data exactly filling the compressed buffer",
       make_picture(40, 6, 8),
       [](const picture& p) {
         bytes z = deflated(raw_rows(p));
         const size_t capacity = size_t(p.h * (p.w + 5) + 1);
         EXPECT_LT(z.size(), capacity);
         z.resize(capacity, 0);  // bytes after the end of the stream
         return assemble(split_idat(with_idat(standard(p), z), {100}));
       }},
  };
}

TEST(PngDecode, DecodesEveryPixelInPlace) {
  for (const good_case& c : good_cases()) {
    SCOPED_TRACE(c.name);
    expect_picture(decode(c.file(c.pic)).get(), c.pic);
  }
}

TEST(PngDecode, TopRowOfImageIsTopRowOfBitmap) {
  // One red row over blue rows: a bitmap stored the wrong way up shows red at the bottom.
  picture pic{3, 4, 8, std::vector<int>(12, 1), bytes(768, 0)};
  for (int x = 0; x < 3; ++x) pic.index[size_t(x)] = 0;
  pic.palette[0] = 255;  // entry 0 red
  pic.palette[5] = 255;  // entry 1 blue
  auto b = decode(assemble(standard(pic)));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->row(0)[0], 0xFF0000u);
  EXPECT_EQ(b->row(3)[0], 0x0000FFu);
  expect_picture(b.get(), pic);
}

TEST(PngDecode, PaletteSizeFollowsDepth) {
  const struct {
    int depth, colours;
  } cases[] = {{1, 2}, {4, 16}, {8, 256}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    auto b = decode(assemble(standard(make_picture(8, 2, c.depth))));
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(g_png_depth, c.depth);
    EXPECT_EQ(g_png_colours, c.colours);
  }
  // A depth outside the subset leaves the palette size of the previous decode.
  EXPECT_EQ(decode(assemble(with_ihdr(standard(make_picture(8, 2, 8)), ihdr(8, 2, 2)))), nullptr);
  EXPECT_EQ(g_png_colours, 256);
}

// ---- files that give no bitmap -----------------------------------------------

struct bad_case {
  const char* name;
  std::function<bytes()> file;
};

bytes from(std::vector<chunk> c) { return assemble(c); }

// A w x h 8-bit image of index 0 throughout.
bytes too_large(uint32_t w, uint32_t h) {
  return assemble({{"IHDR", ihdr(w, h, 8)},
                   {"PLTE", bytes(768, 0x40)},
                   {"IDAT", deflated(bytes(size_t(w + 1) * h, 0))},
                   {"IEND", {}}});
}

std::vector<bad_case> bad_cases() {
  const picture p8 = make_picture(20, 6, 8);
  const picture p1 = make_picture(20, 6, 1);
  const picture p4 = make_picture(20, 6, 4);
  const auto std8 = [p8] { return standard(p8); };
  const auto cut = [](bytes f, size_t n) {
    f.resize(f.size() - n);
    return f;
  };
  return {
      {"empty data", [] { return bytes{}; }},
      {"signature only", [] { return assemble({}); }},
      {"wrong signature", [=] { bytes f = from(std8()); f[1] = 'p'; return f; }},
      {"first chunk not IHDR",
       [=] {
         auto c = std8();
         std::swap(c[0], c[1]);  // gAMA first
         return from(c);
       }},
      {"no IHDR at all", [=] { return from(without(std8(), "IHDR")); }},
      {"IHDR shorter than 13 bytes",
       [=] {
         bytes header = ihdr(20, 6, 8);
         header.pop_back();
         bytes f = from(with_ihdr(std8(), header));
         f[8 + 8 + 12] = 0;  // the CRC's first byte, where the interlace method would be
         return f;
       }},
      {"corrupted image stream",
       [=] {
         auto c = std8();
         bytes& z = c[find(c, "IDAT")].data;
         z[z.size() / 2] ^= 0x20;
         return from(c);
       }},
      {"wrong Adler-32 at the end of the stream",
       [=] {
         auto c = std8();
         c[find(c, "IDAT")].data.back() ^= 1;
         return from(c);
       }},
      {"no zlib header", [=] { return from(with_idat(std8(), bytes(40, 0))); }},
      {"no IDAT", [=] { return from(without(std8(), "IDAT")); }},
      {"no IEND", [=] { return from(without(std8(), "IEND")); }},
      {"IEND cut short", [=] { return cut(from(std8()), 1); }},
      {"file cut inside IDAT", [=] { return cut(from(std8()), 12 + 10); }},
      {"chunk length running past the end",
       [=] {
         bytes f = from(std8());
         f[33] = 0x7F;  // the gAMA chunk's length, high byte
         return f;
       }},
      {"chunk length 0xFFFFFFFF",
       [=] {
         bytes f = from(std8());
         std::memset(&f[33], 0xFF, 4);
         return f;
       }},
      {"no PLTE", [=] { return from(without(std8(), "PLTE")); }},
      {"PLTE of 255 entries for depth 8",
       [=] {
         auto c = std8();
         c[find(c, "PLTE")].data.resize(765);
         return from(c);
       }},
      {"PLTE of 15 entries for depth 4",
       [=] {
         auto c = standard(p4);
         c[find(c, "PLTE")].data.resize(45);
         return from(c);
       }},
      {"PLTE of 1 entry for depth 1",
       [=] {
         auto c = standard(p1);
         c[find(c, "PLTE")].data.resize(3);
         return from(c);
       }},
      {"IDAT data one byte beyond the compressed buffer",
       [=] {
         bytes z = deflated(raw_rows(p8));
         z.resize(size_t(p8.h * (p8.w + 5) + 2), 0);
         return from(split_idat(with_idat(std8(), z), {z.size() / 2}));
       }},
      {"depth 2", [=] { return from(with_ihdr(std8(), ihdr(20, 6, 2))); }},
      {"depth 16", [=] { return from(with_ihdr(std8(), ihdr(20, 6, 16))); }},
      {"depth 0", [=] { return from(with_ihdr(std8(), ihdr(20, 6, 0))); }},
      {"colour type 0 (grey)", [=] { return from(with_ihdr(std8(), ihdr(20, 6, 8, 0))); }},
      {"colour type 2 (RGB)", [=] { return from(with_ihdr(std8(), ihdr(20, 6, 8, 2))); }},
      {"interlaced", [=] { return from(with_ihdr(std8(), ihdr(20, 6, 8, 3, 1))); }},
      {"filter byte 1 on the last row",
       [=] {
         bytes raw = raw_rows(p8);
         raw[size_t(5 * 21)] = 1;
         return from(with_idat(std8(), deflated(raw)));
       }},
      {"filter byte 4 on every row of a 1-bit image",
       [=] { return from(with_idat(standard(p1), deflated(raw_rows(p1, 4)))); }},
      {"width 0", [=] { return from(with_ihdr(std8(), ihdr(0, 6, 8))); }},
      {"height 0", [=] { return from(with_ihdr(std8(), ihdr(20, 0, 8))); }},
      // Too large, each with image data that would fill it.
      {"width 16385", [=] { return too_large(16385, 1); }},
      {"height 16385", [=] { return too_large(1, 16385); }},
      {"4097 x 4096 pixels", [=] { return too_large(4097, 4096); }},
      {"16384 x 16384 pixels", [=] { return from(with_ihdr(std8(), ihdr(16384, 16384, 8))); }},
      {"width 0x80000000", [=] { return from(with_ihdr(std8(), ihdr(0x80000000u, 6, 8))); }},
      {"width and height 0xFFFFFFFF", [=] { return from(with_ihdr(std8(), ihdr(0xFFFFFFFFu, 0xFFFFFFFFu, 8))); }},
      {"width 0x3FFFFFFF, height 4 (size overflows 32 bits)",
       [=] { return from(with_ihdr(std8(), ihdr(0x3FFFFFFFu, 4, 8))); }},
      {"stream one row short",
       [=] {
         bytes raw = raw_rows(p8);
         raw.resize(raw.size() - 21);
         return from(with_idat(std8(), deflated(raw)));
       }},
      {"stream one byte short",
       [=] {
         bytes raw = raw_rows(p8);
         raw.pop_back();
         return from(with_idat(std8(), deflated(raw)));
       }},
      {"1-bit stream one byte short",
       [=] {
         bytes raw = raw_rows(p1);
         raw.pop_back();
         return from(with_idat(standard(p1), deflated(raw)));
       }},
      {"4-bit stream of an empty image",
       [=] { return from(with_idat(standard(p4), deflated({}))); }},
      {"8-bit stream longer than the image",
       [=] {
         bytes raw = raw_rows(p8);
         raw.push_back(0);
         return from(with_idat(std8(), deflated(raw)));
       }},
      {"stream not ended",
       [=] {
         bytes z = deflated(raw_rows(p8));
         z.resize(z.size() - 6);
         return from(with_idat(std8(), z));
       }},
  };
}

TEST(PngDecode, FaultyFilesGiveNoBitmap) {
  // Each case must fail on its own fault: the unspoilt files decode.
  for (const picture& p : {make_picture(20, 6, 8), make_picture(20, 6, 1), make_picture(20, 6, 4)})
    EXPECT_NE(decode(assemble(standard(p))), nullptr);
  for (const bad_case& c : bad_cases()) {
    SCOPED_TRACE(c.name);
    const bytes file = c.file();
    // A copy in a block of its own size, so that reading past its end is caught by
    // the address sanitizer.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[file.size()]);
    if (!file.empty()) std::memcpy(exact.get(), file.data(), file.size());
    EXPECT_EQ(bitmap_ptr(decode_png(exact.get(), file.size())), nullptr);
  }
}

// ---- the resource look-up ----------------------------------------------------

TEST(PngResource, LoadsByIdUnderTypePng) {
  const picture pic = make_picture(9, 4, 4);
  const bytes file = assemble(standard(pic));
  const plat::ResourceEntry entries[] = {
      {"WAVE", 0, "Boing", file.data(), file.data() + file.size()},
      {"PNG", 101, nullptr, file.data(), file.data() + file.size()},
      {"PNG", 102, nullptr, file.data(), file.data() + file.size() - 1},  // cut short
      {"ICON", 103, nullptr, file.data(), file.data() + file.size()},
  };
  const plat::Module module{entries, std::size(entries)};
  const plat::Module* before = plat::program_module();
  plat::set_program_module(&module);
  bitmap_ptr b(load_png_resource(101));
  expect_picture(b.get(), pic);
  EXPECT_EQ(bitmap_ptr(load_png_resource(102)), nullptr);
  EXPECT_EQ(bitmap_ptr(load_png_resource(103)), nullptr);  // not a PNG resource
  EXPECT_EQ(bitmap_ptr(load_png_resource(104)), nullptr);  // none
  plat::set_program_module(before);
}

}  // namespace
