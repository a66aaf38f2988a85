// Sprite masks and masked frames: exactly the key is transparent, the sheet's key
// turns black, a masked frame leaves the key area of the picture below unchanged and
// is clipped at every edge.
#include <gtest/gtest.h>

#include "host/host.h"

const StageSettings g_stage_settings = {1, 1, true, 1, "test.html", false};

namespace {

using plat::rgb;
using plat::Rop;

constexpr ColorRef kRed = rgb(255, 0, 0), kGreen = rgb(0, 255, 0);

// A 2-frame sheet of 4 x 3: frame 0 is all key but (1, 1); frame 1 holds colours
// one step from the key and the key itself.
Bitmap* make_sheet(ColorRef key) {
  Bitmap* b = plat::create_bitmap(8, 3);
  for (auto& p : b->pixels) p = plat::to_pixel(key);
  b->row(1)[1] = 0x123456;
  b->row(0)[4] = plat::to_pixel(key) ^ 0x010000;  // one step of red away
  b->row(0)[5] = plat::to_pixel(key) ^ 0x000001;  // one step of blue away
  b->row(2)[7] = 0x000000;                        // black is a colour too
  return b;
}

struct Fixture {
  Dc* dst;
  Dc* sheet_dc;
  Dc* mask_dc;
  Bitmap* picture;
};

Fixture draw_over_picture(ColorRef key, int x, int y, int frame) {
  Bitmap* sheet = make_sheet(key);
  Bitmap* mask = make_sprite_mask(sheet, key);
  Fixture f;
  f.dst = plat::create_compatible_dc(nullptr);
  f.picture = plat::create_bitmap(6, 5);
  for (size_t i = 0; i < f.picture->pixels.size(); ++i) f.picture->pixels[i] = 0xA0A0A0 + uint32_t(i);
  plat::select(f.dst, f.picture);
  f.sheet_dc = plat::create_compatible_dc(nullptr);
  f.mask_dc = plat::create_compatible_dc(nullptr);
  plat::select(f.sheet_dc, sheet);
  plat::select(f.mask_dc, mask);
  draw_masked_frame(f.dst, x, y, 4, 3, f.mask_dc, f.sheet_dc, frame);
  return f;
}

TEST(SpriteMask, ExactlyTheKeyIsTransparentAndTurnsBlack) {
  for (ColorRef key : {kRed, kGreen}) {
    Bitmap* sheet = make_sheet(key);
    Bitmap* mask = make_sprite_mask(sheet, key);
    ASSERT_NE(mask, nullptr);
    EXPECT_TRUE(mask->mono);
    EXPECT_EQ(mask->width, 8);
    EXPECT_EQ(mask->height, 3);
    EXPECT_EQ(sheet->selected_in, nullptr);
    EXPECT_EQ(mask->selected_in, nullptr);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 8; ++x) {
        bool keyed = !(x == 1 && y == 1) && !(y == 0 && (x == 4 || x == 5)) && !(x == 7 && y == 2);
        SCOPED_TRACE(testing::Message() << x << "," << y);
        EXPECT_EQ(mask->mono_bit(x, y), keyed);
        if (keyed) {
          EXPECT_EQ(sheet->row(y)[x], 0u);
        }
      }
    EXPECT_EQ(sheet->row(1)[1], 0x123456u);
    EXPECT_EQ(sheet->row(0)[4], plat::to_pixel(key) ^ 0x010000);
  }
}

TEST(SpriteMask, MaskedFrameLeavesTheKeyAreaUnchangedAndIsClippedAtEveryEdge) {
  struct Case {
    int x, y, frame;
  } cases[] = {{1, 1, 0}, {-1, 1, 0}, {-2, -1, 0}, {3, 3, 0}, {2, 1, 1}, {-3, 0, 1}, {5, 4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "at " << c.x << "," << c.y << " frame " << c.frame);
    Fixture f = draw_over_picture(kRed, c.x, c.y, c.frame);
    Bitmap before = *f.picture;
    for (size_t i = 0; i < before.pixels.size(); ++i) before.pixels[i] = 0xA0A0A0 + uint32_t(i);
    Bitmap* sheet = make_sheet(kRed);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) {
        int sx = x - c.x, sy = y - c.y;
        uint32_t want = before.row(y)[x];
        if (sx >= 0 && sx < 4 && sy >= 0 && sy < 3) {
          uint32_t s = sheet->row(sy)[c.frame * 4 + sx];
          if (s != plat::to_pixel(kRed)) want = s;
        }
        EXPECT_EQ(f.picture->row(y)[x], want) << x << "," << y;
      }
  }
}

TEST(SpriteMask, AMissingSheetDrawsNothing) {
  EXPECT_EQ(make_sprite_mask(nullptr, kRed), nullptr);
  Dc* dst = plat::create_compatible_dc(nullptr);
  Bitmap* pic = plat::create_bitmap(4, 4);
  for (auto& p : pic->pixels) p = 0x777777;
  plat::select(dst, pic);
  Dc* sheet_dc = plat::create_compatible_dc(nullptr);
  Dc* mask_dc = plat::create_compatible_dc(nullptr);
  plat::select(sheet_dc, static_cast<Bitmap*>(nullptr));
  draw_masked_frame(dst, 0, 0, 4, 4, mask_dc, sheet_dc, 0);
  for (auto p : pic->pixels) EXPECT_EQ(p, 0x777777u);
}

}  // namespace
