// The art tool's own checks: the PNG it writes is the one kind the programs read,
// the verifier refuses the layouts they cannot, the snap keeps edges off the key,
// and the walk cycle's planted foot keeps pace with the ground.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>

#include "canvas.h"
#include "figure.h"

namespace {

using art::Rgb;

uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

void put_be32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// Offset of the first chunk of `type`, or 0.
size_t find_chunk(const std::vector<uint8_t>& b, const char* type) {
  for (size_t p = 8; p + 12 <= b.size(); p += 12 + be32(&b[p]))
    if (std::memcmp(&b[p + 4], type, 4) == 0) return p;
  return 0;
}

void fix_crc(std::vector<uint8_t>& b, size_t chunk) {
  const uint32_t len = be32(&b[chunk]);
  put_be32(&b[chunk + 8 + len], uint32_t(crc32(0, &b[chunk + 4], len + 4)));
}

art::Indexed small_image() {
  art::Image img(7, 3);  // 7 wide: rows are not a multiple of 4 bytes
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 7; ++x) {
      const size_t k = size_t(y) * 7 + x;
      img.opaque[k] = (x + y) % 3 != 0;
      img.px[k] = img.opaque[k] ? Rgb{uint8_t(30 * x), uint8_t(60 * y), 90} : art::key_red;
    }
  return art::quantise(img, art::key_red, 8);
}

TEST(PalettePng, WrittenFileHasTheOneLayoutAndDecodesBack) {
  const art::Indexed idx = small_image();
  const auto bytes = art::encode_palette_png(idx);
  art::Indexed back;
  ASSERT_EQ(art::verify_palette_png(bytes, 8, &back), "");
  EXPECT_EQ(back.w, 7);
  EXPECT_EQ(back.h, 3);
  EXPECT_EQ(back.index, idx.index);
  ASSERT_EQ(back.palette.size(), 256u);
  EXPECT_EQ(back.palette[size_t(idx.transparent)], art::key_red);
  // gAMA and cHRM come before PLTE, PLTE before the single IDAT.
  EXPECT_LT(find_chunk(bytes, "gAMA"), find_chunk(bytes, "PLTE"));
  EXPECT_LT(find_chunk(bytes, "cHRM"), find_chunk(bytes, "PLTE"));
  EXPECT_LT(find_chunk(bytes, "PLTE"), find_chunk(bytes, "IDAT"));
}

TEST(PalettePng, VerifierRefusesWhatTheProgramsCannotRead) {
  const auto good = art::encode_palette_png(small_image());
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> spoil;
    const char* expect;  // part of the message
  };
  const Case cases[] = {
      {"interlaced", [](auto& b) { b[find_chunk(b, "IHDR") + 8 + 12] = 1; fix_crc(b, find_chunk(b, "IHDR")); }, "interlaced"},
      {"depth 4", [](auto& b) { b[find_chunk(b, "IHDR") + 8 + 8] = 4; fix_crc(b, find_chunk(b, "IHDR")); }, "bit depth"},
      {"bad crc", [](auto& b) { b[find_chunk(b, "PLTE") + 8] ^= 1; }, "CRC"},
      {"no gAMA", [](auto& b) { const size_t p = find_chunk(b, "gAMA"); b.erase(b.begin() + long(p), b.begin() + long(p + 16)); }, "gAMA"},
      {"two IDATs", [](auto& b) {
         // Split the image data over two chunks: a valid PNG, but not one IDAT.
         const size_t p = find_chunk(b, "IDAT");
         const uint32_t len = be32(&b[p]);
         std::vector<uint8_t> data(b.begin() + long(p + 8), b.begin() + long(p + 8 + len));
         std::vector<uint8_t> two;
         auto chunk = [&](const uint8_t* d, uint32_t n) {
           uint8_t hdr[8];
           put_be32(hdr, n);
           std::memcpy(hdr + 4, "IDAT", 4);
           const size_t at = two.size();
           two.insert(two.end(), hdr, hdr + 8);
           two.insert(two.end(), d, d + n);
           two.resize(two.size() + 4);
           put_be32(&two[two.size() - 4], uint32_t(crc32(0, &two[at + 4], n + 4)));
         };
         chunk(data.data(), len / 2);
         chunk(data.data() + len / 2, len - len / 2);
         b.erase(b.begin() + long(p), b.begin() + long(p + 12 + len));
         b.insert(b.begin() + long(p), two.begin(), two.end());
       }, "IDAT count"},
      {"filtered row", [](auto& b) {
         const size_t p = find_chunk(b, "IDAT");
         const uint32_t len = be32(&b[p]);
         std::vector<uint8_t> raw(64);
         uLongf n = raw.size();
         uncompress(raw.data(), &n, &b[p + 8], len);
         raw[size_t(2 * (7 + 1))] = 1;  // third row: filter Sub
         std::vector<uint8_t> z(compressBound(n));
         uLongf zn = z.size();
         compress2(z.data(), &zn, raw.data(), n, 9);
         b.erase(b.begin() + long(p + 8), b.begin() + long(p + 8 + len));
         b.insert(b.begin() + long(p + 8), z.begin(), z.begin() + long(zn));
         put_be32(&b[p], uint32_t(zn));
         fix_crc(b, p);
       }, "row 2 filter 1"},
  };
  for (const Case& c : cases) {
    auto b = good;
    c.spoil(b);
    const std::string err = art::verify_palette_png(b, 8);
    EXPECT_NE(err.find(c.expect), std::string::npos) << c.name << ": " << err;
  }
}

TEST(Snap, HalfCoverageIsTheThresholdAndEdgesDarkenOverTheOutline) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 1);
  cairo_surface_flush(s);
  uint32_t* px = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s));
  // Premultiplied: white at alpha 127, white at alpha 128, pure red opaque, near red.
  px[0] = (127u << 24) | (127u << 16) | (127u << 8) | 127u;
  px[1] = (128u << 24) | (128u << 16) | (128u << 8) | 128u;
  px[2] = 0xFFFF0000u;
  px[3] = 0xFFF0100Au;
  cairo_surface_mark_dirty(s);
  art::Image img(4, 1);
  const Rgb outline{20, 20, 40};
  art::snap_into(s, outline, art::key_red, img, 0, 0);
  cairo_surface_destroy(s);
  EXPECT_FALSE(img.on(0, 0));
  EXPECT_EQ(img.at(0, 0), art::key_red);
  ASSERT_TRUE(img.on(1, 0));
  // 128 of white over 127 of the outline colour.
  EXPECT_EQ(img.at(1, 0), (Rgb{138, 138, 148}));
  // Opaque pixels never keep the key or a colour close to it.
  for (int x = 2; x < 4; ++x) {
    ASSERT_TRUE(img.on(x, 0));
    EXPECT_FALSE(art::too_near_key(img.at(x, 0), art::key_red)) << x;
  }
}

TEST(Quantise, ManyColoursFitIn255PlusAnExactKey) {
  art::Image img(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const size_t k = size_t(y) * 64 + x;
      img.opaque[k] = x != y;
      // Includes greens right next to the green key.
      img.px[k] = img.opaque[k] ? Rgb{uint8_t(x * 4), uint8_t(255 - y), uint8_t(y * 4)} : art::key_green;
    }
  const art::Indexed q = art::quantise(img, art::key_green, 8);
  ASSERT_EQ(q.palette.size(), 256u);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const Rgb c = q.palette[q.index[size_t(y) * 64 + x]];
      if (x == y)
        EXPECT_EQ(c, art::key_green);
      else
        EXPECT_FALSE(art::too_near_key(c, art::key_green)) << x << "," << y;
    }
}

TEST(Figure, WalkCyclePlantedFootKeepsPaceWithTheGround) {
  for (double speed : {10.0, 15.0, 20.0}) {
    const art::Build b{106, 1.0};
    const auto cycle = art::walk_cycle(b, art::WalkStyle{.speed = speed, .hip_x = 60, .ground = 116});
    ASSERT_EQ(cycle.size(), 6u);
    for (int f = 0; f < 6; ++f) {
      const auto s = art::pose_skeleton(b, art::View::Side, cycle[size_t(f)]);
      const auto n = art::pose_skeleton(b, art::View::Side, cycle[size_t((f + 1) % 6)]);
      // Leg 0 is planted on frames 0 to 2, leg 1 on frames 3 to 5.
      for (int leg = 0; leg < 2; ++leg) {
        const bool planted = leg == 0 ? f < 2 : (f >= 3 && f < 5);
        if (!planted) continue;
        EXPECT_NEAR(s.ankle[leg].x - n.ankle[leg].x, speed, 0.5) << "speed " << speed << " frame " << f;
        EXPECT_NEAR(art::sole_bottom(b, art::View::Side, cycle[size_t(f)], s), 115.5, 0.6);
      }
    }
  }
}

}  // namespace

namespace {

// A sheet of two 6 x 5 frames, all key, with the given pixels set.
art::Indexed edge_fixture(std::initializer_list<std::pair<std::pair<int, int>, Rgb>> px) {
  art::Image img(12, 5);
  for (auto& c : img.px) c = art::key_red;
  for (const auto& [at, c] : px) {
    img.at(at.first, at.second) = c;
    img.opaque[size_t(at.second) * 12 + at.first] = 1;
  }
  return art::quantise(img, art::key_red, 8);
}

}  // namespace

TEST(FrameEdges, NothingTouchesAnEdgeUnlessAllowedAndThenOnlyItsOutline) {
  art::SheetSpec sheet{.scene = "t", .id = 1, .frame_w = 6, .frame_h = 5, .frames = 2, .key = art::key_red};
  const Rgb fill{250, 220, 45}, ink = art::outline_navy;
  struct Case {
    const char* what;
    int edges, open_edges;
    std::pair<int, int> at;
    Rgb colour;
    bool ok;
  };
  const Case cases[] = {
      {"inside the frame", 0, 0, {2, 2}, fill, true},
      {"fill on frame 1's left edge", 0, 0, {6, 2}, fill, false},  // x 6 starts frame 1
      {"fill on frame 0's right edge", 0, 0, {5, 2}, fill, false},
      {"outline on a closed top edge", 0, 0, {2, 0}, ink, false},
      {"outline on an allowed bottom edge", art::edge_bottom, 0, {8, 4}, ink, true},
      {"fill on an allowed bottom edge", art::edge_bottom, 0, {8, 4}, fill, false},
      {"fill running off an open left edge", 0, art::edge_left, {0, 3}, fill, true},
  };
  for (const Case& c : cases) {
    sheet.edges = c.edges;
    sheet.open_edges = c.open_edges;
    const std::string err = art::check_frame_edges(sheet, edge_fixture({{c.at, c.colour}}));
    EXPECT_EQ(err.empty(), c.ok) << c.what << ": " << err;
  }
}

TEST(SharedPalette, TheSameFillInTwoShadesAcrossSheetsIsCaught) {
  const Rgb skin{238, 188, 150}, tinged{230, 190, 145}, shirt{150, 190, 232}, green{160, 205, 120};
  auto sheet = [](std::vector<Rgb> fills) {
    art::Image img(int(fills.size()) * 10, 10);
    for (int x = 0; x < img.w; ++x)
      for (int y = 0; y < 10; ++y) {
        img.at(x, y) = fills[size_t(x / 10)];
        img.opaque[size_t(y) * img.w + x] = 1;
      }
    return art::quantise(img, art::key_red, 8);
  };
  const std::vector<std::string> names{"a", "b"};
  // Two shades of skin 8 steps apart: the fault.
  EXPECT_NE(art::check_shared_palette({sheet({skin, shirt}), sheet({tinged, shirt})}, names, art::key_red), "");
  // The same colours, or clearly different ones (a prop, a strong tinge), are fine.
  EXPECT_EQ(art::check_shared_palette({sheet({skin, shirt}), sheet({skin, shirt})}, names, art::key_red), "");
  EXPECT_EQ(art::check_shared_palette({sheet({skin, shirt}), sheet({green, shirt})}, names, art::key_red), "");
  // A sheet that holds both shades itself (a shadow side) does not count as a drift.
  EXPECT_EQ(art::check_shared_palette({sheet({skin, tinged}), sheet({tinged, shirt})}, names, art::key_red), "");
}
