// The tile comparison of a frame with a window's picture: which tiles it finds
// changed, the rectangles it lists for them, and what it copies.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/tile_compare.h"

using namespace plat;

namespace {

// 70 x 40: tile columns of 32, 32 and 6 pixels, tile rows of 32 and 8.
constexpr int kW = 70, kH = 40;

struct Point2 {
  int x, y;
};

struct Case {
  const char* name;
  std::vector<Point2> changed;        // pixels that differ from the window's picture
  std::vector<Damage::Box> boxes;     // what the layer drew; empty: compare everything
  std::vector<int> rects;             // x, y, w, h each
  bool all_copied;                    // the window's picture equals the frame after
};

const Case kCases[] = {
    {"nothing changed", {}, {}, {}, true},
    {"a pixel in the first tile", {{5, 7}}, {}, {0, 0, 32, 32}, true},
    {"the last pixel: a narrow, short tile", {{69, 39}}, {}, {64, 32, 6, 8}, true},
    {"two tiles side by side: one run", {{31, 0}, {32, 31}}, {}, {0, 0, 64, 32}, true},
    {"two tiles apart in a row", {{0, 0}, {69, 0}}, {}, {0, 0, 32, 32, 64, 0, 6, 32}, true},
    {"the same columns in both rows: joined", {{40, 3}, {33, 39}}, {}, {32, 0, 32, 40}, true},
    {"other columns below: not joined", {{40, 3}, {0, 39}}, {}, {32, 0, 32, 32, 0, 32, 32, 8}, true},
    {"a box that meets the change", {{40, 35}}, {{38, 30, 45, 38}}, {32, 32, 32, 8}, true},
    {"a box across a tile edge looks at both tiles", {{33, 5}}, {{20, 0, 34, 10}}, {32, 0, 32, 32}, true},
    // The boxes are all that can differ: a change outside them is not looked for.
    {"a change outside the boxes", {{5, 5}}, {{40, 0, 50, 10}}, {}, false},
    {"a box drawn over with the same pixels", {}, {{0, 0, 70, 40}}, {}, true},
};

class TileCompare : public ::testing::TestWithParam<Case> {};

TEST_P(TileCompare, ListsAndCopiesTheChangedTiles) {
  const Case& c = GetParam();
  // Strides wider than the picture, as a window surface's may be.
  const size_t ss = kW + 3, ds = kW + 9;
  std::vector<uint32_t> src(ss * kH), dst(ds * kH, 0xabcdef);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) src[size_t(y) * ss + size_t(x)] = 0xabcdef;
  for (const Point2& p : c.changed) src[size_t(p.y) * ss + size_t(p.x)] = 0x123456;
  std::vector<int> rects;
  copy_changed_tiles(src.data(), ss, dst.data(), ds, kW, kH, c.boxes.empty() ? nullptr : &c.boxes, rects);
  EXPECT_EQ(rects, c.rects) << c.name;
  bool same = true;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) same = same && src[size_t(y) * ss + size_t(x)] == dst[size_t(y) * ds + size_t(x)];
  EXPECT_EQ(same, c.all_copied) << c.name;
  // Nothing beyond the picture's width is written.
  for (int y = 0; y < kH; ++y)
    for (size_t x = kW; x < ds; ++x) EXPECT_EQ(dst[size_t(y) * ds + x], 0xabcdefu) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, TileCompare, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           std::string n = i.param.name;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
