// Walks the compiled-in resources of one program: every sheet decodes, has exactly
// the palette PNG layout the decoder is made for and the size its scene draws it at;
// every sound has its format; the cursor, menu and icon are there.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "png/png_decoder.h"
#include "platform/system.h"

extern const plat::Module g_resources;

namespace {

struct SheetSize {
  int w, h;
};
struct WaveFormat {
  int rate, bits;
  int samples;  // 0 when the length is free
};
struct Expected {
  std::map<int, SheetSize> sheets;
  std::map<std::string, WaveFormat> waves;
  int icon_id, menu_id;
};

const std::map<std::string, Expected>& expectations() {
  static const std::map<std::string, Expected> e = {
      {"lsd_scene",
       {{{113, {726, 116}}, {122, {426, 116}}, {121, {570, 116}}, {125, {262, 199}}, {119, {504, 58}},
         {116, {504, 68}}, {124, {118, 61}}, {120, {118, 61}}, {114, {118, 61}}, {117, {192, 64}},
         {118, {1038, 277}}, {123, {1392, 257}}, {130, {1785, 100}}},
        {{"Cannon", {11025, 8, 0}}, {"Elephant", {22050, 16, 0}}, {"Quack1", {11025, 8, 0}}, {"Quack2", {11127, 8, 0}}},
        132, 126}},
      {"alcohol_scene",
       {{{104, {726, 116}}, {140, {2880, 116}}, {122, {606, 116}}, {138, {3939, 116}}, {148, {546, 116}},
         {133, {262, 199}}},
        {{"Gargle", {22050, 16, 28224}}, {"Oooh", {11025, 8, 11356}}, {"Liquid", {11025, 8, 8820}},
         {"Burp1", {22050, 16, 8159}}, {"Burp2", {22050, 16, 3969}}, {"Hicup", {44100, 8, 7938}}},
        137, 106}},
      {"ecstasy_scene",
       {{{104, {726, 116}}, {102, {726, 116}}, {103, {726, 116}}, {113, {402, 101}}, {109, {262, 199}},
         {4, {236, 147}}, {118, {166, 136}}, {116, {135, 108}}, {114, {188, 146}}, {119, {159, 113}},
         {120, {159, 113}}, {121, {159, 113}}},
        {{"EcstasyMusic", {44100, 8, 75328}}},
        107, 106}},
  };
  return e;
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

const Expected& expected() { return expectations().at(PROGRAM_NAME); }

TEST(Resources, EverySheetIsAPalettePngOfItsSizeAndDecodes) {
  plat::set_program_module(&g_resources);
  for (auto [id, size] : expected().sheets) {
    SCOPED_TRACE("sheet " + std::to_string(id));
    plat::ResourceData r = plat::find_resource(&g_resources, "PNG", id);
    ASSERT_TRUE(r) << "missing";
    // The chunk layout: IHDR (colour type 3, depth 8, not interlaced), gAMA, cHRM,
    // a full 256-entry PLTE, exactly one IDAT, IEND last.
    ASSERT_GT(r.size, 8u + 25);
    ASSERT_EQ(std::memcmp(r.data, "\x89PNG\r\n\x1a\n", 8), 0);
    std::map<std::string, int> count;
    size_t pos = 8;
    std::string last;
    while (pos + 12 <= r.size) {
      uint32_t len = be32(r.data + pos);
      std::string type(reinterpret_cast<const char*>(r.data + pos + 4), 4);
      if (type == "IHDR") {
        const uint8_t* d = r.data + pos + 8;
        EXPECT_EQ(int(be32(d)), size.w);
        EXPECT_EQ(int(be32(d + 4)), size.h);
        EXPECT_EQ(d[8], 8);
        EXPECT_EQ(d[9], 3);
        EXPECT_EQ(d[12], 0);
      }
      if (type == "PLTE") {
        EXPECT_EQ(len, 768u);
      }
      ++count[type];
      last = type;
      pos += 12 + len;
    }
    EXPECT_EQ(pos, r.size);
    EXPECT_EQ(count["IHDR"], 1);
    EXPECT_EQ(count["IDAT"], 1);
    EXPECT_EQ(count["gAMA"], 1);
    EXPECT_EQ(count["cHRM"], 1);
    EXPECT_EQ(last, "IEND");
    plat::Bitmap* b = load_png_resource(id);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->width, size.w);
    EXPECT_EQ(b->height, size.h);
  }
}

TEST(Resources, EverySoundHasItsFormat) {
  for (auto& [name, fmt] : expected().waves) {
    SCOPED_TRACE(name);
    plat::ResourceData r = plat::find_resource(&g_resources, "WAVE", name.c_str());
    ASSERT_TRUE(r) << "missing";
    ASSERT_GE(r.size, 44u);
    ASSERT_EQ(std::memcmp(r.data, "RIFF", 4), 0);
    ASSERT_EQ(std::memcmp(r.data + 8, "WAVE", 4), 0);
    size_t pos = 12;
    bool fmt_seen = false, data_seen = false;
    while (pos + 8 <= r.size) {
      uint32_t len = le32(r.data + pos + 4);
      if (std::memcmp(r.data + pos, "fmt ", 4) == 0) {
        const uint8_t* d = r.data + pos + 8;
        EXPECT_EQ(le16(d), 1) << "PCM";
        EXPECT_EQ(le16(d + 2), 1) << "mono";
        EXPECT_EQ(int(le32(d + 4)), fmt.rate);
        EXPECT_EQ(le16(d + 14), fmt.bits);
        fmt_seen = true;
      } else if (std::memcmp(r.data + pos, "data", 4) == 0) {
        data_seen = true;
        if (fmt.samples) {
          EXPECT_EQ(int(len / (fmt.bits / 8)), fmt.samples);
        }
      }
      pos += 8 + len + (len & 1);
    }
    EXPECT_TRUE(fmt_seen);
    EXPECT_TRUE(data_seen);
  }
}

TEST(Resources, CursorMenuAndIcon) {
  plat::ResourceData cur = plat::find_resource(&g_resources, "CURSOR", "hand");
  ASSERT_TRUE(cur);
  ASSERT_EQ(cur.size, 8u + 2 * 128);
  EXPECT_EQ(std::memcmp(cur.data, "CUR1", 4), 0);
  EXPECT_EQ(cur.data[4], 32);
  EXPECT_EQ(cur.data[5], 32);
  EXPECT_EQ(cur.data[6], 0);
  EXPECT_EQ(cur.data[7], 0);
  EXPECT_TRUE(cur.data[8] & 0x80) << "the fingertip is on the hot spot";

  plat::ResourceData menu = plat::find_resource(&g_resources, "MENU", expected().menu_id);
  ASSERT_TRUE(menu);
  std::string text(reinterpret_cast<const char*>(menu.data), menu.size);
  EXPECT_EQ(text.rfind("40001\tTell a friend\n40002\t", 0), 0u) << text;
  EXPECT_NE(text.find("\n40003\tExit\n"), std::string::npos);

  plat::ResourceData icon = plat::find_resource(&g_resources, "ICON", expected().icon_id);
  ASSERT_TRUE(icon);
  ASSERT_GE(icon.size, 5u);
  EXPECT_EQ(std::memcmp(icon.data, "ICN1", 4), 0);
  int images = icon.data[4];
  EXPECT_EQ(images, std::string(PROGRAM_NAME) == "alcohol_scene" ? 3 : 2);
}

}  // namespace
