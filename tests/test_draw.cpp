// The software drawing layer: contexts and objects, the raster-operation copies with
// their colour/monochrome conversions and clipping, stretched copies, rectangles and
// palette images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/draw.h"
#include "platform/draw_runs.h"
#include "platform/internal.h"
#include "platform/window.h"

using namespace plat;

// ---- stand-ins for the rest of the layer: a small screen and recorded hooks ----

namespace {
constexpr int kScreenW = 40, kScreenH = 30;
Bitmap* g_screen = nullptr;
struct Presented {
  Window* window;
  const Bitmap* frame;
};
std::vector<Presented> g_presented;
Damage g_presented_damage;  // what the last shown frame said had changed
struct NotedBlit {
  int x, y, w, h, sx, sy;
  const Bitmap* src;
  const Bitmap* dst;
  Rop rop;
};
std::vector<NotedBlit> g_blits;
struct NotedRect {
  int l, t, r, b;
  const Bitmap* dst;
};
std::vector<NotedRect> g_rects;
}  // namespace

namespace plat {
int screen_width() { return kScreenW; }
int screen_height() { return kScreenH; }
namespace detail {
Bitmap* screen_bitmap() { return g_screen; }
void present(Window* w, const Bitmap& frame) {
  g_presented.push_back({w, &frame});
  // As the layer's own hook does: the window has had what changed.
  g_presented_damage = frame.damage;
  frame.damage.since_present.clear();
  frame.damage.present_all = false;
}
void note_blit(int x, int y, int w, int h, int sx, int sy, const Bitmap& src, const Bitmap& dst, Rop rop) {
  g_blits.push_back({x, y, w, h, sx, sy, &src, &dst, rop});
}
void note_rect(int l, int t, int r, int b, const Bitmap& dst, const Brush*, const Pen*) {
  g_rects.push_back({l, t, r, b, &dst});
}
}  // namespace detail
}  // namespace plat

namespace {

// A memory context holding a bitmap; cleans both up.
struct Surface {
  Dc* dc = nullptr;
  Bitmap* bm = nullptr;
  Bitmap* old = nullptr;
  Surface(Bitmap* b) : dc(create_compatible_dc(nullptr)), bm(b) { old = select(dc, bm); }
  ~Surface() {
    select(dc, old);
    delete_object(bm);
    delete_dc(dc);
  }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
};

// Every pixel different, so a copy from the wrong place shows.
Pixel pattern(int x, int y) { return 0x00100000u + uint32_t(y) * 256u + uint32_t(x); }

Bitmap* colour_bitmap(int w, int h, const std::function<Pixel(int, int)>& f) {
  Bitmap* b = create_bitmap(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->row(y)[x] = f(x, y);
  return b;
}

void set_bit(Bitmap* b, int x, int y, bool v) {
  uint8_t& byte = b->mono_row(y)[x >> 3];
  uint8_t m = uint8_t(0x80 >> (x & 7));
  byte = v ? uint8_t(byte | m) : uint8_t(byte & ~m);
}

Bitmap* mono_bitmap(int w, int h, const std::function<bool(int, int)>& f) {
  Bitmap* b = create_mono_bitmap(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) set_bit(b, x, y, f(x, y));
  return b;
}

uint32_t apply(Rop rop, uint32_t d, uint32_t s) {
  return rop == Rop::srccopy ? s : rop == Rop::srcand ? (d & s) : (d | s);
}

const char* rop_name(Rop r) { return r == Rop::srccopy ? "srccopy" : r == Rop::srcand ? "srcand" : "srcpaint"; }

}  // namespace

// ---- contexts and objects ----

TEST(DrawObjects, NewContextDefaultsAndSelection) {
  Dc* dc = create_compatible_dc(nullptr);
  ASSERT_NE(dc->default_bitmap, nullptr);
  EXPECT_EQ(dc->bitmap, dc->default_bitmap);
  EXPECT_TRUE(dc->bitmap->mono);
  EXPECT_EQ(dc->bitmap->width, 1);
  EXPECT_EQ(dc->bitmap->height, 1);
  EXPECT_EQ(dc->bitmap->selected_in, dc);
  EXPECT_EQ(dc->brush, stock_white_brush());
  EXPECT_EQ(dc->pen, stock_black_pen());
  EXPECT_EQ(dc->bk_colour, 0x00FFFFFFu);
  EXPECT_EQ(dc->text_colour, 0u);

  Bitmap* b = create_compatible_bitmap(dc, 5, 3);
  EXPECT_FALSE(b->mono);
  EXPECT_EQ(b->pixels, std::vector<uint32_t>(15, 0));
  Bitmap* def = select(dc, b);
  EXPECT_EQ(def, dc->default_bitmap);
  EXPECT_EQ(def->selected_in, nullptr);
  EXPECT_EQ(b->selected_in, dc);

  // A selected bitmap survives delete_object, and cannot be taken by a second context.
  delete_object(b);
  EXPECT_EQ(dc->bitmap, b);
  EXPECT_EQ(b->width, 5);
  Dc* other = create_compatible_dc(dc);
  EXPECT_EQ(select(other, b), nullptr);
  EXPECT_EQ(b->selected_in, dc);
  delete_dc(other);

  Brush* red = create_solid_brush(rgb(255, 0, 0));
  EXPECT_EQ(select(dc, red), stock_white_brush());
  EXPECT_EQ(select(dc, stock_black_brush()), red);
  delete_object(red);
  delete_object(stock_white_brush());  // ignored
  EXPECT_EQ(stock_white_brush()->colour, rgb(255, 255, 255));
  EXPECT_EQ(set_bk_colour(dc, rgb(1, 2, 3)), rgb(255, 255, 255));
  EXPECT_EQ(set_text_colour(dc, rgb(4, 5, 6)), 0u);
  EXPECT_EQ(dc->bk_colour, rgb(1, 2, 3));

  EXPECT_EQ(select(dc, def), b);
  delete_object(b);
  delete_dc(dc);
}

TEST(DrawObjects, MonoRowsArePaddedToFourBytes) {
  for (auto [w, stride] : std::vector<std::pair<int, int>>{{1, 4}, {32, 4}, {33, 8}, {121, 16}}) {
    Bitmap* b = create_mono_bitmap(w, 2);
    EXPECT_EQ(b->stride, stride) << w;
    EXPECT_EQ(b->bits.size(), size_t(stride) * 2);
    delete_object(b);
  }
}

// ---- conversions ----

// Colour to monochrome: only pixels exactly equal to the source's background colour
// become 1; near misses in any channel stay 0. Each ROP applies to the prior bits.
TEST(DrawBlit, ColourToMonoUsesSourceBackgroundColour) {
  const ColorRef key = rgb(0x12, 0x34, 0x56);
  const Pixel k = to_pixel(key);
  const Pixel near[] = {k ^ 1, k ^ 0x100, k ^ 0x10000, 0, 0x00FFFFFF};
  const int W = 19, H = 3;  // past a byte, with a tail
  auto src_px = [&](int x, int y) { return (x * 7 + y * 3) % 3 == 0 ? k : near[(x + y) % 5]; };
  for (Rop rop : {Rop::srccopy, Rop::srcand, Rop::srcpaint}) {
    SCOPED_TRACE(rop_name(rop));
    Surface src(colour_bitmap(W, H, src_px));
    set_bk_colour(src.dc, key);
    set_text_colour(src.dc, rgb(0x12, 0x34, 0x57));  // the text colour plays no part
    auto prior = [](int x, int y) { return ((x ^ y) & 1) != 0; };
    Surface dst(mono_bitmap(W + 5, H, prior));
    blit(dst.dc, 2, 0, W, H, src.dc, 0, 0, rop);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W + 5; ++x) {
        bool want = prior(x, y);
        if (x >= 2 && x < W + 2) want = apply(rop, want, src_px(x - 2, y) == k);
        EXPECT_EQ(dst.bm->mono_bit(x, y), want) << x << "," << y;
      }
  }
}

// Monochrome to colour: 1 bits take the destination's background colour, 0 bits its
// text colour, then the ROP; from an unaligned source column, over a span that runs
// through whole groups of eight and a tail.
TEST(DrawBlit, MonoToColourUsesDestinationColours) {
  const ColorRef bk = rgb(0xC0, 0x10, 0x0F), text = rgb(0x03, 0xA0, 0x55);
  auto bit = [](int x, int y) { return ((x * 5 + y) % 7) < 3; };
  auto prior = [](int x, int y) { return 0x00A5A5A5u ^ Pixel(x * 0x010203 + y); };
  struct Case {
    int sx, w;
  };
  for (Rop rop : {Rop::srccopy, Rop::srcand, Rop::srcpaint})
    for (Case c : {Case{0, 16}, Case{3, 21}, Case{7, 5}, Case{1, 8}, Case{5, 27}}) {
      SCOPED_TRACE(std::string(rop_name(rop)) + " sx=" + std::to_string(c.sx) + " w=" + std::to_string(c.w));
      Surface src(mono_bitmap(32, 2, bit));  // no padding: the last case reads to the row's end
      set_bk_colour(src.dc, rgb(1, 1, 1));  // the source's colours play no part
      Surface dst(colour_bitmap(30, 2, prior));
      set_bk_colour(dst.dc, bk);
      set_text_colour(dst.dc, text);
      blit(dst.dc, 1, 0, c.w, 2, src.dc, c.sx, 0, rop);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 30; ++x) {
          Pixel want = prior(x, y);
          if (x >= 1 && x < 1 + c.w)
            want = apply(rop, want, bit(x - 1 + c.sx, y) ? to_pixel(bk) : to_pixel(text));
          EXPECT_EQ(dst.bm->row(y)[x], want) << x << "," << y;
        }
    }
}

TEST(DrawBlit, MonoToMonoAtAnyBitOffsets) {
  auto sbit = [](int x, int y) { return ((x * 3 + y * 5) % 4) == 0; };
  auto prior = [](int x, int y) { return ((x + y) % 3) == 0; };
  struct Case {
    int x, sx, w;
  };
  for (Rop rop : {Rop::srccopy, Rop::srcand, Rop::srcpaint})
    for (Case c : {Case{0, 0, 24}, Case{3, 0, 17}, Case{0, 5, 12}, Case{6, 3, 2}, Case{9, 14, 30}, Case{1, 37, 27}}) {
      SCOPED_TRACE(std::string(rop_name(rop)) + " x=" + std::to_string(c.x) + " sx=" + std::to_string(c.sx));
      Surface src(mono_bitmap(64, 2, sbit));  // the last case reads to the row's end
      Surface dst(mono_bitmap(45, 2, prior));
      blit(dst.dc, c.x, 0, c.w, 2, src.dc, c.sx, 0, rop);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 45; ++x) {
          bool want = prior(x, y);
          if (x >= c.x && x < c.x + c.w) want = apply(rop, want, sbit(x - c.x + c.sx, y));
          EXPECT_EQ(dst.bm->mono_bit(x, y), want) << x << "," << y;
        }
    }
}

TEST(DrawBlit, ColourRops) {
  auto s = [](int x, int y) { return 0x00F0F00Fu ^ Pixel(x * 0x030507 + y * 0x110000); };
  auto d = [](int x, int y) { return 0x000FF0FFu ^ Pixel(y * 0x000713 + x); };
  for (Rop rop : {Rop::srccopy, Rop::srcand, Rop::srcpaint}) {
    SCOPED_TRACE(rop_name(rop));
    Surface src(colour_bitmap(23, 3, s));
    Surface dst(colour_bitmap(23, 3, d));
    blit(dst.dc, 0, 0, 23, 3, src.dc, 0, 0, rop);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 23; ++x) EXPECT_EQ(dst.bm->row(y)[x], apply(rop, d(x, y), s(x, y))) << x << "," << y;
  }
}

// The sprite technique end to end: a keyed sheet becomes a mask and a sheet with
// black where the key was; both then draw a frame over a backdrop, partly off the
// left edge.
TEST(DrawBlit, MaskedSpriteOverBackdrop) {
  const ColorRef key = rgb(255, 0, 0);
  const int W = 12, H = 4;
  auto sheet_px = [&](int x, int y) -> Pixel {
    if ((x + y) % 3 == 0) return to_pixel(key);
    if (x == 5 && y == 1) return to_pixel(rgb(254, 0, 0));  // close to the key, but drawn
    return 0x00203040u + Pixel(x + 16 * y);
  };
  Surface sheet(colour_bitmap(W, H, sheet_px));
  Surface mask(create_mono_bitmap(W, H));
  set_bk_colour(sheet.dc, key);
  blit(mask.dc, 0, 0, W, H, sheet.dc, 0, 0, Rop::srccopy);
  set_bk_colour(sheet.dc, rgb(0, 0, 0));
  set_text_colour(sheet.dc, rgb(255, 255, 255));
  blit(sheet.dc, 0, 0, W, H, mask.dc, 0, 0, Rop::srcand);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      bool keyed = sheet_px(x, y) == to_pixel(key);
      EXPECT_EQ(mask.bm->mono_bit(x, y), keyed);
      EXPECT_EQ(sheet.bm->row(y)[x], keyed ? 0u : sheet_px(x, y));
    }

  // Frame 1 (columns 6..11) drawn at x = -2 on a backdrop with default colours.
  auto back_px = [](int x, int y) { return 0x00777777u + Pixel(x * 3 + y); };
  Surface back(colour_bitmap(8, 6, back_px));
  blit(back.dc, -2, 1, 6, H, mask.dc, 6, 0, Rop::srcand);
  blit(back.dc, -2, 1, 6, H, sheet.dc, 6, 0, Rop::srcpaint);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      Pixel want = back_px(x, y);
      int fx = x + 2 + 6, fy = y - 1;
      if (x < 4 && fy >= 0 && fy < H && sheet_px(fx, fy) != to_pixel(key)) want = sheet_px(fx, fy);
      EXPECT_EQ(back.bm->row(y)[x], want) << x << "," << y;
    }
}

// ---- clipping ----

// Each case against a model: destination pixel (x + i, y + j) takes source pixel
// (sx + i, sy + j) when both lie inside their bitmaps; every other pixel is untouched.
TEST(DrawBlit, ClipsToDestinationAndSource) {
  struct Case {
    const char* name;
    int x, y, w, h, sx, sy;
  };
  const Case cases[] = {
      {"inside", 2, 1, 5, 4, 1, 2},         {"negative x", -3, 1, 6, 3, 0, 0},
      {"negative y", 1, -2, 4, 5, 0, 0},    {"past right", 8, 0, 9, 3, 0, 0},
      {"past bottom", 0, 6, 4, 9, 0, 0},    {"all four", -4, -4, 30, 30, 0, 0},
      {"source left", 1, 1, 6, 3, -3, 0},   {"source top", 1, 1, 4, 4, 0, -2},
      {"source right", 0, 0, 10, 2, 8, 0},  {"source bottom", 0, 0, 3, 8, 0, 5},
      {"source off", 0, 0, 4, 4, 20, 0},    {"both off", 9, 7, 5, 5, -2, 6},
      {"negative w", 5, 5, -3, 2, 0, 0},    {"negative h", 5, 5, 2, -3, 0, 0},
      {"empty", 2, 2, 0, 3, 0, 0},
  };
  const int SW = 11, SH = 7, DW = 12, DH = 9;
  auto back = [](int x, int y) { return 0x00EE0000u + Pixel(x * 16 + y); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool mono_src : {false, true}) {
      SCOPED_TRACE(mono_src ? "mono source" : "colour source");
      Bitmap* sb = mono_src ? mono_bitmap(SW, SH, [](int x, int y) { return (x * 7 + y * 3) % 5 < 2; })
                            : colour_bitmap(SW, SH, pattern);
      Surface src(sb);
      Surface dst(colour_bitmap(DW, DH, back));
      blit(dst.dc, c.x, c.y, c.w, c.h, src.dc, c.sx, c.sy, Rop::srccopy);
      for (int y = 0; y < DH; ++y)
        for (int x = 0; x < DW; ++x) {
          int i = x - c.x, j = y - c.y, px = c.sx + i, py = c.sy + j;
          Pixel want = back(x, y);
          if (i >= 0 && i < c.w && j >= 0 && j < c.h && px >= 0 && px < SW && py >= 0 && py < SH)
            want = mono_src ? (sb->mono_bit(px, py) ? 0x00FFFFFFu : 0u) : pattern(px, py);
          EXPECT_EQ(dst.bm->row(y)[x], want) << x << "," << y;
        }
    }
  }
}

TEST(DrawBlit, ClipsMonoDestination) {
  Surface src(colour_bitmap(10, 4, [](int x, int) { return x % 2 ? 0x00FFFFFFu : 0u; }));
  Surface dst(mono_bitmap(9, 3, [](int, int) { return true; }));
  set_bk_colour(src.dc, rgb(0, 0, 0));  // black pixels become 1, white 0
  blit(dst.dc, -3, 1, 10, 5, src.dc, 0, 0, Rop::srccopy);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 9; ++x) {
      bool want = y == 0 || x >= 7 ? true : (x + 3) % 2 == 0;
      EXPECT_EQ(dst.bm->mono_bit(x, y), want) << x << "," << y;
    }
}

// A copy within one bitmap reads the source as it was before the copy.
TEST(DrawBlit, OverlappingCopyWithinOneBitmap) {
  for (int shift : {-3, 2}) {
    Surface s(colour_bitmap(10, 6, pattern));
    blit(s.dc, shift, shift, 10, 6, s.dc, 0, 0, Rop::srccopy);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 10; ++x) {
        int px = x - shift, py = y - shift;
        Pixel want = px >= 0 && px < 10 && py >= 0 && py < 6 ? pattern(px, py) : pattern(x, y);
        EXPECT_EQ(s.bm->row(y)[x], want) << shift << ": " << x << "," << y;
      }
  }
}

// A copy of whole rows large enough to be streamed past the caches, starting at a
// pixel that is not on a 16-byte boundary and ending inside a group of sixteen.
TEST(DrawBlit, LargeWholeRowCopies) {
  const int W = 1023, H = 300;
  auto px = [](int x, int y) { return Pixel(x * 7 + y * 65536) & 0xFFFFFF; };
  Surface src(colour_bitmap(W, H, px));
  for (int dy : {0, 1, 3}) {
    Surface dst(colour_bitmap(W, H + 3, [](int, int) { return Pixel(0x00ABCDEF); }));
    blit(dst.dc, 0, dy, W, H, src.dc, 0, 0, Rop::srccopy);
    for (int y = 0; y < H + 3; ++y)
      for (int x = 0; x < W; ++x) {
        Pixel want = y >= dy && y < dy + H ? px(x, y - dy) : 0x00ABCDEFu;
        ASSERT_EQ(dst.bm->row(y)[x], want) << dy << ": " << x << "," << y;
      }
  }
  // Onto itself, two rows down: the copy reads the rows as they were.
  blit(src.dc, 0, 2, W, H, src.dc, 0, 0, Rop::srccopy);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) ASSERT_EQ(src.bm->row(y)[x], px(x, y < 2 ? y : y - 2)) << x << "," << y;
}

// ---- stretched copies ----

TEST(DrawStretch, MirrorsAndScales) {
  struct Case {
    const char* name;
    int x, y, w, h, sx, sy, sw, sh;
  };
  const Case cases[] = {
      {"same size", 1, 1, 6, 4, 2, 1, 6, 4},
      {"mirrored rows", 0, 5, 8, -5, 0, 0, 8, 5},
      {"mirrored rows, clipped", -2, 9, 12, -7, 1, 0, 12, 7},
      {"mirrored columns", 8, 0, -6, 3, 1, 2, 6, 3},
      {"both mirrored", 9, 7, -9, -7, 0, 0, 9, 7},
      {"doubled", 0, 0, 10, 6, 2, 2, 5, 3},
      {"halved, mirrored rows", 1, 8, 5, -4, 0, 0, 10, 8},
      {"odd ratio past edges", -3, -1, 13, 11, 1, 0, 7, 5},
      {"source beyond its bitmap", 0, 0, 8, 6, 8, 4, 8, 6},
  };
  const int SW = 14, SH = 9, DW = 10, DH = 9;
  auto back = [](int x, int y) { return 0x00EE0000u + Pixel(x * 16 + y); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool mono : {false, true}) {
      SCOPED_TRACE(mono ? "mono to mono" : "colour to colour");
      auto mbit = [](int x, int y) { return (x * 5 + y * 3) % 4 < 2; };
      Surface src(mono ? mono_bitmap(SW, SH, mbit) : colour_bitmap(SW, SH, pattern));
      Surface dst(mono ? create_mono_bitmap(DW, DH) : colour_bitmap(DW, DH, back));
      if (mono) std::fill_n(dst.bm->bits.begin(), dst.bm->bits.size(), uint8_t(0x5A));
      Bitmap before = *dst.bm;
      stretch_blit(dst.dc, c.x, c.y, c.w, c.h, src.dc, c.sx, c.sy, c.sw, c.sh, Rop::srccopy);
      // The model: destination step (i, j) goes to column x + i (x - 1 - i when w < 0)
      // and row y + j (y - 1 - j when h < 0), and reads sx + i * sw / |w|, sy + j * sh / |h|.
      std::vector<int> got_from(DW * DH, -1);
      int aw = std::abs(c.w), ah = std::abs(c.h);
      for (int j = 0; j < ah; ++j)
        for (int i = 0; i < aw; ++i) {
          int dx = c.w > 0 ? c.x + i : c.x - 1 - i, dy = c.h > 0 ? c.y + j : c.y - 1 - j;
          int px = c.sx + i * c.sw / aw, py = c.sy + j * c.sh / ah;
          if (dx < 0 || dx >= DW || dy < 0 || dy >= DH || px < 0 || px >= SW || py < 0 || py >= SH) continue;
          got_from[dy * DW + dx] = py * SW + px;
        }
      for (int y = 0; y < DH; ++y)
        for (int x = 0; x < DW; ++x) {
          int from = got_from[y * DW + x];
          if (mono) {
            bool want = from < 0 ? before.mono_bit(x, y) : mbit(from % SW, from / SW);
            EXPECT_EQ(dst.bm->mono_bit(x, y), want) << x << "," << y;
          } else {
            Pixel want = from < 0 ? back(x, y) : pattern(from % SW, from / SW);
            EXPECT_EQ(dst.bm->row(y)[x], want) << x << "," << y;
          }
        }
    }
  }
}

TEST(DrawStretch, ConvertsMonoToColour) {
  Surface src(mono_bitmap(4, 2, [](int x, int y) { return (x + y) % 2 == 0; }));
  Surface dst(create_bitmap(8, 2));
  set_bk_colour(dst.dc, rgb(10, 20, 30));
  set_text_colour(dst.dc, rgb(40, 50, 60));
  stretch_blit(dst.dc, 0, 2, 8, -2, src.dc, 0, 0, 4, 2, Rop::srccopy);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x) {
      bool bit = (x / 2 + (1 - y)) % 2 == 0;
      EXPECT_EQ(dst.bm->row(y)[x], to_pixel(bit ? rgb(10, 20, 30) : rgb(40, 50, 60))) << x << "," << y;
    }
}

// ---- rectangles ----

namespace {
constexpr Pixel kOld = 0x00ABCDEF;
}

TEST(DrawRectangle, OutlineAndFill) {
  struct Case {
    const char* name;
    int l, t, r, b;  // as given
    int L, T, R, B;  // the pixels covered, L..R-1 x T..B-1, within the 10x8 bitmap
  };
  const Case cases[] = {
      {"whole bitmap", 0, 0, 10, 8, 0, 0, 10, 8},
      {"inside", 2, 1, 7, 6, 2, 1, 7, 6},
      {"reversed corners", 7, 6, 2, 1, 2, 1, 7, 6},
      {"one pixel", 3, 3, 4, 4, 3, 3, 4, 4},
      {"two wide", 3, 2, 5, 7, 3, 2, 5, 7},
      {"empty", 3, 3, 3, 6, 0, 0, 0, 0},
  };
  const ColorRef pen_c = rgb(200, 0, 0), brush_c = rgb(0, 0, 200);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Surface s(colour_bitmap(10, 8, [](int, int) { return kOld; }));
    Pen* pen = create_pen(pen_c, 1);
    Brush* brush = create_solid_brush(brush_c);
    Pen* old_pen = select(s.dc, pen);
    Brush* old_brush = select(s.dc, brush);
    rectangle(s.dc, c.l, c.t, c.r, c.b);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 10; ++x) {
        Pixel want = kOld;
        if (x >= c.L && x < c.R && y >= c.T && y < c.B) {
          bool edge = x == c.L || x == c.R - 1 || y == c.T || y == c.B - 1;
          want = to_pixel(edge ? pen_c : brush_c);
        }
        EXPECT_EQ(s.bm->row(y)[x], want) << x << "," << y;
      }
    select(s.dc, old_pen);
    select(s.dc, old_brush);
    delete_object(pen);
    delete_object(brush);
  }
}

TEST(DrawRectangle, NoOutlineNoFillAndClipping) {
  Surface s(colour_bitmap(6, 5, [](int, int) { return kOld; }));
  // Width-0 pen: the brush covers the whole rectangle; clipped at the top-left.
  Pen* none = create_pen(rgb(255, 0, 0), 0);
  Pen* old_pen = select(s.dc, none);
  select(s.dc, stock_black_brush());
  rectangle(s.dc, -5, -5, 3, 2);
  // Null brush: only the outline, clipped past the right and bottom.
  select(s.dc, stock_black_pen());
  select(s.dc, static_cast<Brush*>(nullptr));
  s.bm->row(4)[5] = kOld;
  rectangle(s.dc, 2, 1, 60, 40);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      bool filled = x < 3 && y < 2;
      bool outline = (x == 2 && y >= 1) || (y == 1 && x >= 2);
      EXPECT_EQ(s.bm->row(y)[x], filled || outline ? 0u : kOld) << x << "," << y;
    }
  select(s.dc, old_pen);
  delete_object(none);
}

TEST(DrawRectangle, MonoBitmapWhiteIsOne) {
  Surface s(mono_bitmap(20, 4, [](int x, int) { return x % 2 == 0; }));
  rectangle(s.dc, 1, 0, 19, 4);  // black pen, white brush
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 20; ++x) {
      bool want = x % 2 == 0;
      if (x >= 1 && x < 19) want = !(x == 1 || x == 18 || y == 0 || y == 3);
      EXPECT_EQ(s.bm->mono_bit(x, y), want) << x << "," << y;
    }
}

// ---- the hooks: trace, window and screen contexts ----

TEST(DrawHooks, TraceWindowAndScreen) {
  Bitmap* screen = colour_bitmap(kScreenW, kScreenH, pattern);
  g_screen = screen;
  g_blits.clear();
  g_presented.clear();
  g_rects.clear();

  Surface frame(create_bitmap(kScreenW, kScreenH));
  Surface sprite(colour_bitmap(5, 5, [](int, int) { return 0x00FF00FFu; }));
  // A screen-sized source is not traced; a smaller one is, with the rectangle as asked.
  blit(frame.dc, 0, 0, kScreenW, kScreenH, sprite.dc, 0, 0, Rop::srccopy);
  ASSERT_EQ(g_blits.size(), 1u);
  blit(frame.dc, -3, 2, 9, 4, sprite.dc, 1, 0, Rop::srcpaint);
  stretch_blit(frame.dc, 4, 9, 5, -5, sprite.dc, 0, 0, 5, 5, Rop::srcand);
  ASSERT_EQ(g_blits.size(), 3u);
  EXPECT_EQ(g_blits[1].x, -3);
  EXPECT_EQ(g_blits[1].w, 9);
  EXPECT_EQ(g_blits[1].sx, 1);
  EXPECT_EQ(g_blits[1].src, sprite.bm);
  EXPECT_EQ(g_blits[1].dst, frame.bm);
  EXPECT_EQ(g_blits[1].rop, Rop::srcpaint);
  EXPECT_EQ(g_blits[2].h, -5);
  EXPECT_EQ(g_blits[2].rop, Rop::srcand);

  // The screen context reads the screen copy.
  Dc screen_dc;
  screen_dc.screen = true;
  blit(frame.dc, 0, 0, kScreenW, kScreenH, &screen_dc, 0, 0, Rop::srccopy);
  EXPECT_EQ(frame.bm->pixels, screen->pixels);
  EXPECT_EQ(g_blits.size(), 3u);

  // A window context gets the whole source frame and nothing is drawn anywhere.
  Window* win = reinterpret_cast<Window*>(&screen_dc);  // only compared
  Dc window_dc;
  window_dc.window = win;
  std::vector<uint32_t> before = frame.bm->pixels;
  blit(&window_dc, 0, 0, kScreenW, kScreenH, frame.dc, 0, 0, Rop::srccopy);
  ASSERT_EQ(g_presented.size(), 1u);
  EXPECT_EQ(g_presented[0].window, win);
  EXPECT_EQ(g_presented[0].frame, frame.bm);
  EXPECT_EQ(frame.bm->pixels, before);
  Bitmap* untouched = colour_bitmap(kScreenW, kScreenH, pattern);
  EXPECT_EQ(screen->pixels, untouched->pixels);
  delete_object(untouched);

  rectangle(frame.dc, 5, 6, 1, 2);
  ASSERT_EQ(g_rects.size(), 1u);
  EXPECT_EQ(g_rects[0].dst, frame.bm);
  EXPECT_EQ(g_rects[0].l, 5);
  EXPECT_EQ(g_rects[0].b, 2);

  g_screen = nullptr;
  delete_object(screen);
}

// ---- palette images ----

namespace {
// Packs a top-down index image into bottom-up rows padded to four bytes.
std::vector<uint8_t> pack(const std::vector<std::vector<int>>& img, int bits, int& row_bytes) {
  int h = int(img.size()), w = int(img[0].size());
  row_bytes = (w * bits + 31) / 32 * 4;
  std::vector<uint8_t> rows(size_t(row_bytes) * h, 0xEE);  // padding filled with junk
  for (int y = 0; y < h; ++y) {
    uint8_t* r = rows.data() + size_t(h - 1 - y) * row_bytes;
    int used = (w * bits + 7) / 8;
    std::fill(r, r + used, 0);
    for (int x = 0; x < w; ++x) {
      int bit = x * bits;
      r[bit / 8] |= uint8_t(img[y][x] << (8 - bits - bit % 8));
    }
  }
  return rows;
}
}  // namespace

TEST(DrawPalette, ConvertsEachDepthTopRowFirst) {
  struct Case {
    int bits, width;
  };
  for (Case c : {Case{1, 9}, Case{1, 33}, Case{1, 32}, Case{4, 5}, Case{4, 8}, Case{8, 3}, Case{8, 4}, Case{8, 7}}) {
    SCOPED_TRACE("bits " + std::to_string(c.bits) + " width " + std::to_string(c.width));
    const int h = 3, n = 1 << c.bits;
    std::vector<std::vector<int>> img(h, std::vector<int>(c.width));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < c.width; ++x) img[y][x] = (x * 7 + y * 13 + y * x) % n;
    std::vector<uint8_t> table(size_t(n) * 4);
    for (int i = 0; i < n; ++i) {
      table[i * 4 + 0] = uint8_t(i * 3 + 1);  // blue
      table[i * 4 + 1] = uint8_t(i * 5 + 2);  // green
      table[i * 4 + 2] = uint8_t(255 - i);    // red
      table[i * 4 + 3] = 0x99;                // unused
    }
    int row_bytes = 0;
    std::vector<uint8_t> rows = pack(img, c.bits, row_bytes);
    Bitmap* b = bitmap_from_palette(c.width, h, c.bits, rows.data(), table.data());
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->mono);
    EXPECT_EQ(b->width, c.width);
    EXPECT_EQ(b->height, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < c.width; ++x) {
        int i = img[y][x];
        Pixel want = (Pixel(255 - i) & 255) << 16 | Pixel((i * 5 + 2) & 255) << 8 | Pixel((i * 3 + 1) & 255);
        EXPECT_EQ(b->row(y)[x], want) << x << "," << y;
      }
    delete_object(b);
  }
}

TEST(DrawPalette, RejectsBadSizesAndDepths) {
  uint8_t rows[64] = {}, table[1024] = {};
  EXPECT_EQ(bitmap_from_palette(0, 2, 8, rows, table), nullptr);
  EXPECT_EQ(bitmap_from_palette(2, 0, 8, rows, table), nullptr);
  EXPECT_EQ(bitmap_from_palette(-1, 2, 8, rows, table), nullptr);
  EXPECT_EQ(bitmap_from_palette(2, -3, 4, rows, table), nullptr);
  for (int bits : {0, 2, 3, 16, 24, 32}) EXPECT_EQ(bitmap_from_palette(2, 2, bits, rows, table), nullptr) << bits;
  Bitmap* ok = bitmap_from_palette(2, 2, 1, rows, table);
  EXPECT_NE(ok, nullptr);
  delete_object(ok);
}

// ---- masked draws over remembered runs ----
//
// A mask ANDed onto a white background and a sheet ORed are drawn, from the second
// time on, over the runs that change something. Every draw below is done three
// times, so the plain loops (first), the runs as they are worked out (second) and the
// remembered runs (third) must each give what the pixel-by-pixel rule gives.

namespace {

// The destination after a copy of `src` (sx, sy) onto `before` at (x, y), w x h, by
// the rule: in-range pixels combine with the source pixel (monochrome bits taking
// `one` or `zero`), everything else stays.
Bitmap expected_copy(const Bitmap& before, const Bitmap& src, int x, int y, int w, int h, int sx, int sy, Rop rop,
                     Pixel one, Pixel zero) {
  Bitmap out = before;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      int dx = x + i, dy = y + j, px = sx + i, py = sy + j;
      if (dx < 0 || dy < 0 || dx >= out.width || dy >= out.height) continue;
      if (px < 0 || py < 0 || px >= src.width || py >= src.height) continue;
      Pixel s = src.mono ? (src.mono_bit(px, py) ? one : zero) : src.row(py)[px];
      out.row(dy)[dx] = apply(rop, out.row(dy)[dx], s);
    }
  return out;
}

// A sheet of three 70-pixel frames keyed red: per row an opaque run whose ends move
// with the row, opaque black pixels inside it (an outline, and gaps of black shorter
// and longer than a run may bridge), a second run in some rows, fully clear rows and
// a fully opaque row.
Pixel sheet_pixel(int x, int y) {
  const Pixel key = to_pixel(rgb(255, 0, 0));
  int f = x % 70, left = 5 + (y * 7 + x / 70 * 3) % 20, right = 40 + (y * 5) % 30;
  if (y == 3 || y == 11) return key;         // nothing in these rows
  if (y == 7) return 0x00102030u + Pixel(x);  // opaque edge to edge
  if (f >= 62 && f < 66 && y % 2 == 0) return 0x00406080u;  // a second, short run
  if (f < left || f >= right) return key;
  if (f == left || f == right - 1) return 0;                        // outline
  if (y % 3 == 0 && f >= left + 3 && f < left + 6) return 0;        // a short black gap
  if (y % 4 == 1 && f >= left + 4 && f < left + 24) return 0;       // a long black gap
  return 0x00203040u + Pixel(f * 3 + y);
}

// Makes the sprite's mask and blackens the sheet's key pixels, as the host does.
void make_mask(Surface& sheet, Surface& mask, ColorRef key) {
  set_bk_colour(sheet.dc, key);
  blit(mask.dc, 0, 0, sheet.bm->width, sheet.bm->height, sheet.dc, 0, 0, Rop::srccopy);
  set_bk_colour(sheet.dc, rgb(0, 0, 0));
  set_text_colour(sheet.dc, rgb(255, 255, 255));
  blit(sheet.dc, 0, 0, sheet.bm->width, sheet.bm->height, mask.dc, 0, 0, Rop::srcand);
  set_bk_colour(sheet.dc, rgb(255, 255, 255));
  set_text_colour(sheet.dc, rgb(0, 0, 0));
}

void expect_same(const Bitmap& got, const Bitmap& want, const std::string& what) {
  int bad = 0;
  for (int y = 0; y < want.height && bad < 4; ++y)
    for (int x = 0; x < want.width && bad < 4; ++x)
      if (got.row(y)[x] != want.row(y)[x]) {
        ++bad;
        ADD_FAILURE() << what << ": pixel " << x << "," << y << " is " << std::hex << got.row(y)[x] << ", want "
                      << want.row(y)[x];
      }
}

}  // namespace

TEST(DrawMaskedRuns, MaskAndSheetAtEveryClipAndFrame) {
  const ColorRef key = rgb(255, 0, 0);
  Surface sheet(colour_bitmap(210, 14, sheet_pixel));
  Surface mask(create_mono_bitmap(210, 14));
  make_mask(sheet, mask, key);
  auto back_px = [](int x, int y) { return 0x00777777u + Pixel(x * 3 + y * 1000); };
  struct Case {
    const char* what;
    int x, y, w, h, sx;
  };
  const Case cases[] = {
      {"inside, frame 0", 10, 5, 70, 14, 0},
      {"frame 1 (a later block of columns)", 10, 5, 70, 14, 70},
      {"frame 2", 10, 5, 70, 14, 140},
      {"clipped left", -23, 2, 70, 14, 70},
      {"clipped right", 60, 2, 70, 14, 140},
      {"clipped top and bottom", 5, -4, 70, 14, 0},
      {"clipped bottom", 5, 20, 70, 14, 70},
      {"odd width from an odd column", 3, 3, 37, 9, 101},
      {"past the sheet's right edge", 0, 0, 70, 14, 180},
      {"one column", 7, 1, 1, 14, 143},
  };
  for (const Case& c : cases) {
    Surface back(colour_bitmap(100, 26, back_px));
    for (int pass = 0; pass < 3; ++pass) {
      Bitmap before = *back.bm;
      blit(back.dc, c.x, c.y, c.w, c.h, mask.dc, c.sx, 0, Rop::srcand);
      Bitmap want = expected_copy(before, *mask.bm, c.x, c.y, c.w, c.h, c.sx, 0, Rop::srcand, 0xFFFFFF, 0);
      expect_same(*back.bm, want, std::string(c.what) + " mask, draw " + std::to_string(pass + 1));
      blit(back.dc, c.x, c.y, c.w, c.h, sheet.dc, c.sx, 0, Rop::srcpaint);
      want = expected_copy(want, *sheet.bm, c.x, c.y, c.w, c.h, c.sx, 0, Rop::srcpaint, 0, 0);
      expect_same(*back.bm, want, std::string(c.what) + " sheet, draw " + std::to_string(pass + 1));
      // The opaque pixels show the sheet, the rest the backdrop.
      for (int j = 0; j < c.h; ++j)
        for (int i = 0; i < c.w; ++i) {
          int dx = c.x + i, dy = c.y + j, sx = c.sx + i;
          if (dx < 0 || dy < 0 || dx >= 100 || dy >= 26 || sx >= 210 || j >= 14) continue;
          Pixel p = sheet_pixel(sx, j);
          ASSERT_EQ(back.bm->row(dy)[dx], p == to_pixel(key) ? back_px(dx, dy) : p) << c.what << " " << dx << "," << dy;
        }
    }
  }
}

// Destination colours other than the sprite's: a text colour that is not black is
// ANDed in over the runs; a background that is not white leaves no run to skip.
TEST(DrawMaskedRuns, MaskWithOtherDestinationColours) {
  Surface sheet(colour_bitmap(210, 14, sheet_pixel));
  Surface mask(create_mono_bitmap(210, 14));
  make_mask(sheet, mask, rgb(255, 0, 0));
  struct Case {
    ColorRef bk, text;
  };
  for (Case c : {Case{rgb(255, 255, 255), rgb(0x12, 0xF0, 0x0F)}, Case{rgb(0xFE, 0xFF, 0xFF), rgb(0, 0, 0)},
                 Case{rgb(0x80, 0x40, 0x20), rgb(0x0F, 0xF0, 0xFF)}}) {
    Surface back(colour_bitmap(100, 20, pattern));
    set_bk_colour(back.dc, c.bk);
    set_text_colour(back.dc, c.text);
    for (int pass = 0; pass < 3; ++pass) {
      Bitmap before = *back.bm;
      blit(back.dc, -5, 3, 70, 14, mask.dc, 73, 0, Rop::srcand);
      expect_same(*back.bm,
                  expected_copy(before, *mask.bm, -5, 3, 70, 14, 73, 0, Rop::srcand, to_pixel(c.bk), to_pixel(c.text)),
                  "bk " + std::to_string(c.bk) + " text " + std::to_string(c.text));
    }
  }
}

// The runs are forgotten whenever the bitmap is written, through any drawing call or,
// for direct writes, bitmap_changed.
TEST(DrawMaskedRuns, WritesAreSeenByTheNextDraw) {
  Surface sheet(colour_bitmap(210, 14, sheet_pixel));
  Surface mask(create_mono_bitmap(210, 14));
  make_mask(sheet, mask, rgb(255, 0, 0));
  Surface back(colour_bitmap(80, 20, pattern));
  auto draw_both = [&] {
    blit(back.dc, 2, 2, 70, 14, mask.dc, 70, 0, Rop::srcand);
    blit(back.dc, 2, 2, 70, 14, sheet.dc, 70, 0, Rop::srcpaint);
  };
  auto check = [&](const std::string& what) {
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 80; ++x) back.bm->row(y)[x] = pattern(x, y);  // a fresh backdrop
    Bitmap before = *back.bm;
    draw_both();
    Bitmap want = expected_copy(before, *mask.bm, 2, 2, 70, 14, 70, 0, Rop::srcand, 0xFFFFFF, 0);
    want = expected_copy(want, *sheet.bm, 2, 2, 70, 14, 70, 0, Rop::srcpaint, 0, 0);
    expect_same(*back.bm, want, what);
  };
  for (int i = 0; i < 3; ++i) draw_both();  // the runs are remembered now

  // The mask cleared to white over frame 1's left half, and a black bar drawn in it.
  Brush* white = create_solid_brush(rgb(255, 255, 255));
  Pen* none = create_pen(0, 0);
  select(mask.dc, white);
  select(mask.dc, none);
  rectangle(mask.dc, 70, 0, 105, 14);
  check("mask after a rectangle");
  check("mask after a rectangle, again");
  Surface bar(colour_bitmap(8, 14, [](int, int) { return Pixel(0); }));
  set_bk_colour(bar.dc, rgb(255, 255, 255));
  blit(mask.dc, 80, 0, 8, 14, bar.dc, 0, 0, Rop::srccopy);
  check("mask after a copy into it");
  check("mask after a copy into it, again");

  // The sheet gains colour where it was black, by a copy and by a stretched copy.
  Surface paint(colour_bitmap(6, 14, [](int, int) { return Pixel(0x00ABCDEF); }));
  blit(sheet.dc, 110, 0, 6, 14, paint.dc, 0, 0, Rop::srccopy);
  check("sheet after a copy into it");
  check("sheet after a copy into it, again");
  stretch_blit(sheet.dc, 120, 0, 12, 14, paint.dc, 0, 0, 6, 14, Rop::srccopy);
  check("sheet after a stretched copy into it");
  check("sheet after a stretched copy into it, again");

  // Direct writes, told to the layer.
  for (int y = 0; y < 14; ++y) sheet.bm->row(y)[75] = 0x00FEDCBA;
  for (int y = 0; y < 14; ++y) set_bit(mask.bm, 75, y, false);
  bitmap_changed(sheet.bm);
  bitmap_changed(mask.bm);
  check("after direct writes");
  check("after direct writes, again");
  select(mask.dc, stock_white_brush());
  select(mask.dc, stock_black_pen());
  delete_object(white);
  delete_object(none);
}

// A mask too broken up to be worth its runs, a sheet ORed onto itself, and a sheet
// ORed onto a monochrome bitmap still follow the rule.
TEST(DrawMaskedRuns, FragmentedAndSelfCopies) {
  Surface checker(mono_bitmap(64, 8, [](int x, int y) { return (x + y) % 2 == 0; }));
  Surface back(colour_bitmap(64, 8, pattern));
  for (int pass = 0; pass < 3; ++pass) {
    Bitmap before = *back.bm;
    blit(back.dc, 0, 0, 64, 8, checker.dc, 0, 0, Rop::srcand);
    expect_same(*back.bm, expected_copy(before, *checker.bm, 0, 0, 64, 8, 0, 0, Rop::srcand, 0xFFFFFF, 0),
                "checkerboard mask, draw " + std::to_string(pass + 1));
  }

  Surface self(colour_bitmap(40, 6, [](int x, int y) { return x % 9 < 4 ? 0u : pattern(x, y); }));
  for (int pass = 0; pass < 3; ++pass) {
    Bitmap before = *self.bm;
    blit(self.dc, 3, 1, 40, 6, self.dc, 0, 0, Rop::srcpaint);
    expect_same(*self.bm, expected_copy(before, before, 3, 1, 40, 6, 0, 0, Rop::srcpaint, 0, 0),
                "onto itself, draw " + std::to_string(pass + 1));
  }
}

// ---- masked_blit: the mask and sheet copies in one call ----

namespace {

// What a draw leaves: the destination's pixels and bits, and the hooks it called.
struct Outcome {
  std::vector<uint32_t> pixels;
  std::vector<uint8_t> bits;
  std::vector<NotedBlit> blits;
  std::vector<Presented> presented;
};

Outcome outcome_of(Bitmap* target, const std::function<void()>& draw) {
  g_blits.clear();
  g_presented.clear();
  draw();
  Outcome o{target ? target->pixels : std::vector<uint32_t>{}, target ? target->bits : std::vector<uint8_t>{},
            g_blits, g_presented};
  g_blits.clear();
  g_presented.clear();
  return o;
}

// masked_blit onto `target` (what `dst` draws into, or null) against the two copies it
// stands for, from the same destination pixels, which are put back afterwards: a draw
// over its own earlier result would hide a pixel it failed to OR in.
void expect_masked_blit_matches(Dc* dst, Bitmap* target, int x, int y, int w, int h, Dc* mask, Dc* sheet, int sx,
                                int sy, const std::string& what) {
  const std::vector<uint32_t> px = target ? target->pixels : std::vector<uint32_t>{};
  const std::vector<uint8_t> bits = target ? target->bits : std::vector<uint8_t>{};
  Outcome got = outcome_of(target, [&] { masked_blit(dst, x, y, w, h, mask, sheet, sx, sy); });
  if (target) {
    target->pixels = px;
    target->bits = bits;
  }
  Outcome want = outcome_of(target, [&] {
    blit(dst, x, y, w, h, mask, sx, sy, Rop::srcand);
    blit(dst, x, y, w, h, sheet, sx, sy, Rop::srcpaint);
  });
  for (size_t i = 0, bad = 0; i < want.pixels.size() && bad < 3; ++i)
    if (got.pixels[i] != want.pixels[i]) {
      ++bad;
      ADD_FAILURE() << what << ": pixel " << i % size_t(target->width) << "," << i / size_t(target->width) << " is "
                    << std::hex << got.pixels[i] << ", want " << want.pixels[i];
    }
  EXPECT_EQ(got.bits, want.bits) << what;
  if (target) {
    target->pixels = px;
    target->bits = bits;
  }
  ASSERT_EQ(got.blits.size(), want.blits.size()) << what;
  for (size_t i = 0; i < want.blits.size(); ++i) {
    const NotedBlit &a = got.blits[i], &b = want.blits[i];
    EXPECT_TRUE(a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h && a.sx == b.sx && a.sy == b.sy &&
                a.src == b.src && a.dst == b.dst && a.rop == b.rop)
        << what << ": traced copy " << i;
  }
  ASSERT_EQ(got.presented.size(), want.presented.size()) << what;
  for (size_t i = 0; i < want.presented.size(); ++i)
    EXPECT_TRUE(got.presented[i].window == want.presented[i].window && got.presented[i].frame == want.presented[i].frame)
        << what;
}

}  // namespace

// Every kind of source pair, destination colours and placement, drawn three times in a
// row (the first from plain rows, the later ones from the remembered runs).
TEST(DrawMaskedBlit, SameAsMaskThenSheetCopies) {
  const ColorRef key = rgb(255, 0, 0);
  Surface sprite(colour_bitmap(210, 14, sheet_pixel));
  Surface sprite_mask(create_mono_bitmap(210, 14));
  make_mask(sprite, sprite_mask, key);
  // The same mask over the sheet as drawn, key pixels still red under its 1 bits.
  Surface keyed(colour_bitmap(210, 14, sheet_pixel));
  // Black under the 1 bits except in column 1 of the even rows.
  Surface some_rows(colour_bitmap(210, 14, [&](int x, int y) {
    return x == 1 && y % 2 == 0 ? 0x00010203u : sprite.bm->row(y)[x];
  }));
  // Sheets of another size than the mask, each pixel different where a copy clipped
  // to the wrong size would read or draw it.
  Surface narrow(colour_bitmap(200, 14, pattern));
  Surface wide(colour_bitmap(220, 14, [&](int x, int y) { return x < 210 ? sprite.bm->row(y)[x] : pattern(x, y); }));
  Surface shorter(colour_bitmap(210, 12, pattern));
  Surface taller(colour_bitmap(210, 16, [&](int x, int y) { return y < 14 ? sprite.bm->row(y)[x] : pattern(x, y); }));
  Surface colour_mask(colour_bitmap(210, 14, [&](int x, int y) {
    return sprite_mask.bm->mono_bit(x, y) ? 0x00FFFFFFu : 0x00F0F0F0u;
  }));
  Surface mono_sheet(mono_bitmap(210, 14, [](int x, int y) { return (x + y) % 3 == 0; }));
  Surface checker(mono_bitmap(210, 14, [](int x, int y) { return (x + y) % 2 == 0; }));
  Surface short_mask(mono_bitmap(210, 12, [&](int x, int y) { return sprite_mask.bm->mono_bit(x, y); }));
  struct Sources {
    const char* what;
    Surface *mask, *sheet;
  };
  const Sources sources[] = {
      {"sprite", &sprite_mask, &sprite},
      {"sheet not black under the 1 bits", &sprite_mask, &keyed},
      {"some rows not black under the 1 bits", &sprite_mask, &some_rows},
      {"sheet narrower than the mask", &sprite_mask, &narrow},
      {"sheet wider than the mask", &sprite_mask, &wide},
      {"sheet shorter than the mask", &sprite_mask, &shorter},
      {"sheet taller than the mask", &sprite_mask, &taller},
      {"mask shorter than the sheet", &short_mask, &sprite},
      {"colour mask", &colour_mask, &sprite},
      {"monochrome sheet", &sprite_mask, &mono_sheet},
      {"mask too broken up for runs", &checker, &sprite},
  };
  struct Colours {
    ColorRef bk, text;
  };
  const Colours colours[] = {{rgb(255, 255, 255), rgb(0, 0, 0)},
                             {rgb(255, 255, 255), rgb(0x12, 0xF0, 0x0F)},
                             {rgb(0x80, 0x40, 0x20), rgb(0, 0, 0)},
                             {rgb(0xFE, 0xFF, 0xFF), rgb(0x0F, 0xF0, 0xFF)}};
  struct Frame {
    int w, h, sx, sy;
  };
  const Frame frames[] = {{70, 14, 0, 0},   {70, 14, 70, 0},  {70, 14, 140, 0}, {70, 14, 180, 0}, {70, 14, -9, -2},
                          {37, 9, 101, 3},  {1, 14, 143, 0},  {70, 14, 71, 5},  {0, 14, 0, 0},    {70, -1, 0, 0}};
  const int xs[] = {-80, -70, -69, -23, -1, 0, 1, 30, 31, 99, 100, 150};
  const int ys[] = {-14, -13, -5, 0, 12, 25, 26, 40};
  for (const Sources& src : sources)
    for (const Colours& c : colours) {
      Surface back(colour_bitmap(100, 26, [](int x, int y) { return 0x00777777u + Pixel(x * 3 + y * 1000); }));
      set_bk_colour(back.dc, c.bk);
      set_text_colour(back.dc, c.text);
      bitmap_changed(src.mask->bm);  // each pair starts with no remembered runs
      bitmap_changed(src.sheet->bm);
      for (const Frame& f : frames)
        for (int x : xs)
          for (int y : ys)
            for (int pass = 0; pass < 3; ++pass)
              expect_masked_blit_matches(back.dc, back.bm, x, y, f.w, f.h, src.mask->dc, src.sheet->dc, f.sx, f.sy,
                                         std::string(src.what) + ", bk " + std::to_string(c.bk) + " text " +
                                             std::to_string(c.text) + " at " + std::to_string(x) + "," +
                                             std::to_string(y) + " " + std::to_string(f.w) + "x" +
                                             std::to_string(f.h) + " from " + std::to_string(f.sx) + "," +
                                             std::to_string(f.sy) + ", draw " + std::to_string(pass + 1));
    }
}

// Destinations the one pass does not draw into: a monochrome bitmap, the screen
// context, a window context, a missing source; and a sprite of screen size, which
// is not traced.
TEST(DrawMaskedBlit, OtherDestinationsAndScreenSizeSources) {
  Surface sprite(colour_bitmap(210, 14, sheet_pixel));
  Surface mask(create_mono_bitmap(210, 14));
  make_mask(sprite, mask, rgb(255, 0, 0));
  Surface mono_back(mono_bitmap(100, 26, [](int x, int y) { return (x * y) % 5 == 1; }));
  for (int pass = 0; pass < 3; ++pass)
    expect_masked_blit_matches(mono_back.dc, mono_back.bm, 7, -3, 70, 14, mask.dc, sprite.dc, 70, 0, "mono destination");

  Bitmap* screen = colour_bitmap(kScreenW, kScreenH, pattern);
  g_screen = screen;
  Dc screen_dc;
  screen_dc.screen = true;
  for (int pass = 0; pass < 3; ++pass)
    expect_masked_blit_matches(&screen_dc, screen, -4, 5, 70, 14, mask.dc, sprite.dc, 140, 0, "screen context");
  Dc window_dc;
  window_dc.window = reinterpret_cast<Window*>(&screen_dc);  // only compared
  expect_masked_blit_matches(&window_dc, nullptr, 0, 0, 70, 14, mask.dc, sprite.dc, 0, 0, "window context");
  Dc empty_dc;  // no bitmap
  Surface back(colour_bitmap(100, 26, pattern));
  expect_masked_blit_matches(back.dc, back.bm, 0, 0, 70, 14, mask.dc, &empty_dc, 0, 0, "no sheet");
  expect_masked_blit_matches(back.dc, back.bm, 0, 0, 70, 14, &empty_dc, sprite.dc, 0, 0, "no mask");

  Surface big_sheet(colour_bitmap(kScreenW, kScreenH, [](int x, int y) { return sheet_pixel(x, y % 14); }));
  Surface big_mask(create_mono_bitmap(kScreenW, kScreenH));
  make_mask(big_sheet, big_mask, rgb(255, 0, 0));
  Surface big_back(colour_bitmap(60, 50, pattern));
  for (int pass = 0; pass < 3; ++pass)
    expect_masked_blit_matches(big_back.dc, big_back.bm, 3, 4, kScreenW, kScreenH, big_mask.dc, big_sheet.dc, 0, 0,
                               "screen-size sprite");
  g_screen = nullptr;
  delete_object(screen);
}

// Writes to the mask or the sheet after their runs are remembered are seen by the next
// draw: a sheet pixel made non-black under a 1 bit, a mask cleared to 1 over opaque
// pixels, and direct writes told to the layer.
TEST(DrawMaskedBlit, WritesToMaskOrSheetAreSeen) {
  Surface sheet(colour_bitmap(210, 14, sheet_pixel));
  Surface mask(create_mono_bitmap(210, 14));
  make_mask(sheet, mask, rgb(255, 0, 0));
  Surface back(colour_bitmap(100, 20, pattern));
  auto check = [&](const std::string& what) {
    for (int pass = 0; pass < 3; ++pass)
      expect_masked_blit_matches(back.dc, back.bm, 2, 2, 70, 14, mask.dc, sheet.dc, 70, 0,
                                 what + ", draw " + std::to_string(pass + 1));
  };
  check("as made");
  Surface paint(colour_bitmap(3, 14, [](int, int) { return Pixel(0x00ABCDEF); }));
  blit(sheet.dc, 71, 0, 3, 14, paint.dc, 0, 0, Rop::srccopy);  // left of every row's opaque run
  check("sheet painted under 1 bits");
  Brush* white = create_solid_brush(rgb(255, 255, 255));
  Pen* none = create_pen(0, 0);
  select(mask.dc, white);
  select(mask.dc, none);
  rectangle(mask.dc, 100, 0, 120, 14);  // 1 bits over opaque pixels
  check("mask cleared over opaque pixels");
  for (int y = 0; y < 14; ++y) set_bit(mask.bm, 72, y, false);
  bitmap_changed(mask.bm);
  check("mask written directly");
  for (int y = 0; y < 14; ++y) sheet.bm->row(y)[130] = 0x00FEDCBA;
  bitmap_changed(sheet.bm);
  check("sheet written directly");
  select(mask.dc, stock_white_brush());
  select(mask.dc, stock_black_pen());
  delete_object(white);
  delete_object(none);
}

// Whole frames are drawn from runs compiled once per frame: runs of every length (the
// single pixels, the groups and the long copies) in more frames than are kept, drawn
// in turn and again, clipped at the top and the bottom, one mask used with two sheets,
// and a third sheet not black under some of the mask's 1 bits (those rows take the
// whole formula), each frame as the two copies would leave it; with every run copy
// this processor has.
TEST(DrawMaskedBlit, CompiledFramesOfEveryRunLength) {
  constexpr int kFrames = 80, kW = 150, kH = 9;
  const ColorRef key = rgb(0, 255, 0);
  // Frame f, row y: an opaque run of 1 + (f * 9 + y * 17) % 140 pixels from column y,
  // and in odd rows a second run of 1..3 pixels at the far end.
  auto sheet_px = [&](Pixel salt) {
    return [=](int x, int y) -> Pixel {
      const int f = x / kW, c = x % kW, len = 1 + (f * 9 + y * 17) % 140;
      if ((c >= y && c < y + len) || (y % 2 == 1 && c >= kW - 1 - y % 3)) return salt + Pixel(x * 7 + y);
      return to_pixel(key);
    };
  };
  Surface one(colour_bitmap(kW * kFrames, kH, sheet_px(0x00100000u)));
  Surface two(colour_bitmap(kW * kFrames, kH, sheet_px(0x00400000u)));
  Surface mask(create_mono_bitmap(kW * kFrames, kH));
  make_mask(one, mask, key);
  make_mask(two, mask, key);  // the same mask for both sheets
  Surface three(colour_bitmap(kW * kFrames, kH, [&](int x, int y) -> Pixel {
    const Pixel p = sheet_px(0x00200000u)(x, y);
    return p != to_pixel(key) ? p : y % 3 == 0 ? 0x00050505u : 0u;
  }));
  Surface back(colour_bitmap(kW + 20, kH + 6, pattern));
  const drawing::RunCopy chosen = drawing::use_run_copy(drawing::RunCopy::vec4);
  struct Copy {
    drawing::RunCopy copy;
    const char* name;
  };
  for (const Copy& copy : {Copy{drawing::RunCopy::vec4, "vec4"}, Copy{drawing::RunCopy::avx2, "avx2"},
                           Copy{drawing::RunCopy::avx512, "avx512"}}) {
    if (!drawing::run_copy_supported(copy.copy)) continue;
    drawing::use_run_copy(copy.copy);
    for (ColorRef text : {rgb(0, 0, 0), rgb(0x12, 0xF0, 0x0F)}) {
      set_text_colour(back.dc, text);
      for (int round = 0; round < 3; ++round)
        for (int f = 0; f < kFrames; ++f)
          for (Surface* sheet : {&one, &two, &three})
            expect_masked_blit_matches(back.dc, back.bm, 3 + f % 5, f % 3 == 0 ? -3 : f % 3 == 1 ? 2 : kH + 1, kW, kH,
                                       mask.dc, sheet->dc, f * kW, 0,
                                       std::string(copy.name) + ", text " + std::to_string(text) + ", frame " +
                                           std::to_string(f) + ", round " + std::to_string(round + 1) + ", sheet " +
                                           (sheet == &one ? "one" : sheet == &two ? "two" : "three"));
    }
  }
  drawing::use_run_copy(chosen);
  set_text_colour(back.dc, rgb(0, 0, 0));
}

// ---- drawing only what changed ----

// A frame made again by the same calls over unchanged sources is shown with nothing
// changed in it, so the window compares and sends nothing; anything else that could
// make its pixels differ is announced as before.
TEST(DrawDamage, AFrameMadeAgainTheSameWayChangesNothing) {
  const int W = kScreenW, H = kScreenH;
  struct Case {
    const char* name;
    // Between the first frame and the second; may pick the second frame's sprite place.
    std::function<void(Surface& backdrop, Surface& sheet, Dc* win_b, int& sprite_x)> between;
    bool clear;         // the host's clear before each frame's copy
    bool changes;       // the second frame may differ, so it must say where
  };
  const Case cases[] = {
      {"the same calls", [](Surface&, Surface&, Dc*, int&) {}, true, false},
      {"the backdrop written", [](Surface& b, Surface&, Dc*, int&) {
         Brush* red = create_solid_brush(rgb(255, 0, 0));
         select(b.dc, red);
         rectangle(b.dc, 3, 4, 6, 7);
         select(b.dc, stock_white_brush());
         delete_object(red);
       }, true, true},
      {"the sheet changed by the program", [](Surface&, Surface& sh, Dc*, int&) {
         sh.bm->row(1)[1] ^= 0x0000ffu;
         bitmap_changed(sh.bm);
       }, true, true},
      {"the sprite moved", [](Surface&, Surface&, Dc*, int& x) { x += 1; }, true, true},
      {"the same calls without the clear", [](Surface&, Surface&, Dc*, int&) {}, false, false},
      {"another frame shown in the window between", [](Surface&, Surface&, Dc* win, int&) {
         Surface other(colour_bitmap(W, H, [](int, int) { return 0x00123456u; }));
         blit(win, 0, 0, W, H, other.dc, 0, 0, Rop::srccopy);
       }, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Surface back(create_bitmap(W, H));
    Surface backdrop(colour_bitmap(W, H, pattern));
    Surface sheet(colour_bitmap(8, 6, [](int x, int y) { return (x + y) % 3 ? 0x00abcdefu + uint32_t(x) : 0u; }));
    Surface mask(mono_bitmap(8, 6, [](int x, int y) { return (x + y) % 3 == 0; }));
    Dc win{};
    win.window = reinterpret_cast<Window*>(&win);
    Brush* black = create_solid_brush(rgb(0, 0, 0));
    select(back.dc, black);
    int sprite_x = 10;
    auto frame = [&](bool clear) {
      if (clear) rectangle(back.dc, 0, 0, W, H);
      blit(back.dc, 0, 0, W, H, backdrop.dc, 0, 0, Rop::srccopy);
      masked_blit(back.dc, sprite_x, 12, 8, 6, mask.dc, sheet.dc, 0, 0);
      blit(&win, 0, 0, W, H, back.dc, 0, 0, Rop::srccopy);
    };
    frame(c.clear);
    frame(c.clear);  // the second of a kind: the copy redraws only what was drawn over
    const std::vector<Pixel> shown = back.bm->pixels;
    c.between(backdrop, sheet, &win, sprite_x);
    frame(c.clear);
    const Damage& dm = g_presented_damage;
    if (!c.changes) {
      EXPECT_EQ(back.bm->pixels, shown);
      EXPECT_FALSE(dm.present_all);
      EXPECT_TRUE(dm.since_present.empty()) << dm.since_present.size() << " boxes for an unchanged frame";
    } else {
      EXPECT_TRUE(dm.present_all || !dm.since_present.empty()) << "a frame that may differ said nothing changed";
      for (int y = 0; y < H && !dm.present_all; ++y)
        for (int x = 0; x < W; ++x) {
          if (shown[size_t(y) * W + x] == back.bm->pixels[size_t(y) * W + x]) continue;
          bool inside = false;
          for (const Damage::Box& b : dm.since_present) inside |= x >= b.l && x < b.r && y >= b.t && y < b.b;
          ASSERT_TRUE(inside) << "pixel " << x << "," << y << " changed unannounced";
        }
    }
    select(back.dc, stock_white_brush());
    delete_object(black);
  }
}

// Frames composed the way the programs compose them (a clear, a whole-screen copy of
// one of two backdrops, at times shifted down, sprites and rectangles over it, at
// times a write to a backdrop, then the frame shown), against the same frames worked
// out pixel by pixel from nothing each time. The layer redraws only what was drawn
// over since the same copy last ran and skips a clear that the copy covers, so any
// box it forgets to remember, or a stale source it trusts, shows up as a wrong pixel.
TEST(DrawDamage, FramesMatchFramesDrawnFromNothing) {
  const int W = kScreenW, H = kScreenH;
  Surface back(create_bitmap(W, H));
  Dc win{};
  win.window = reinterpret_cast<Window*>(&win);
  Surface src0(colour_bitmap(W, H, pattern));
  Surface src1(colour_bitmap(W, H, [](int x, int y) { return pattern(x, y) ^ 0x00ff00u; }));
  Surface sheet(colour_bitmap(8, 6, [](int x, int y) { return (x + y) % 3 ? 0x00abcdefu + uint32_t(x) : 0u; }));
  Surface mask(mono_bitmap(8, 6, [](int x, int y) { return (x + y) % 3 == 0; }));
  Brush* black = create_solid_brush(rgb(0, 0, 0));
  Brush* red = create_solid_brush(rgb(255, 0, 0));
  select(back.dc, black);
  std::vector<Pixel> want(size_t(W) * H), shown(size_t(W) * H), s0 = src0.bm->pixels, s1 = src1.bm->pixels;
  auto fill = [&](std::vector<Pixel>& px, int l, int t, int r, int b, Pixel p) {
    for (int y = std::max(t, 0); y < std::min(b, H); ++y)
      for (int x = std::max(l, 0); x < std::min(r, W); ++x) px[size_t(y) * W + x] = p;
  };
  uint32_t seed = 12345;
  auto rnd = [&](int n) {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 16) % uint32_t(n));
  };
  int checked = 0;
  for (int frame = 0; frame < 300; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    if (rnd(2)) {  // the host's clear, covered whole by the copy below unless it is shifted
      rectangle(back.dc, 0, 0, W, H);
      fill(want, 0, 0, W, H, 0);
    }
    if (rnd(5) == 0) {  // a backdrop changes
      Surface& s = rnd(2) ? src1 : src0;
      select(s.dc, red);
      int l = rnd(W), t = rnd(H);
      rectangle(s.dc, l, t, l + 1 + rnd(9), t + 1 + rnd(9));
      select(s.dc, stock_white_brush());
      (&s == &src0 ? s0 : s1) = s.bm->pixels;
    }
    const bool second = rnd(4) == 0;
    const int dy = rnd(5) == 0 ? 1 + rnd(4) : 0;
    blit(back.dc, 0, dy, W, H, second ? src1.dc : src0.dc, 0, 0, Rop::srccopy);
    const std::vector<Pixel>& s = second ? s1 : s0;
    for (int y = dy; y < H; ++y)
      for (int x = 0; x < W; ++x) want[size_t(y) * W + x] = s[size_t(y - dy) * W + x];
    for (int k = rnd(4); k > 0; --k) {  // sprites, some of them over an edge
      int x = rnd(W + 8) - 6, y = rnd(H + 6) - 4;
      masked_blit(back.dc, x, y, 8, 6, mask.dc, sheet.dc, 0, 0);
      for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 8; ++i) {
          if (x + i < 0 || x + i >= W || y + j < 0 || y + j >= H) continue;
          Pixel& p = want[size_t(y + j) * W + x + i];
          p = (mask.bm->mono_bit(i, j) ? p : 0) | sheet.bm->row(j)[i];
        }
    }
    if (rnd(3) == 0) {
      const int l = rnd(W), t = rnd(H), r = l + 1 + rnd(6), b = t + 1 + rnd(6);
      rectangle(back.dc, l, t, r, b);
      fill(want, l, t, r, b, 0);
    }
    g_presented.clear();
    blit(&win, 0, 0, W, H, back.dc, 0, 0, Rop::srccopy);
    ASSERT_EQ(g_presented.size(), 1u);
    if (back.bm->pixels != want) {
      for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(back.bm->pixels[i], want[i]) << "pixel " << i % W << "," << i / W;
    }
    // Every pixel that differs from the frame shown before lies in what the frame
    // said had changed.
    if (!g_presented_damage.present_all) {
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          if (shown[size_t(y) * W + x] == want[size_t(y) * W + x]) continue;
          bool inside = false;
          for (const Damage::Box& b : g_presented_damage.since_present)
            inside |= x >= b.l && x < b.r && y >= b.t && y < b.b;
          ASSERT_TRUE(inside) << "pixel " << x << "," << y << " changed unannounced";
        }
    }
    shown = want;
    ++checked;
  }
  EXPECT_EQ(checked, 300);
  select(back.dc, stock_white_brush());
  delete_object(black);
  delete_object(red);
}

// A whole copy of a large bitmap is held until the layer's next call, and an AND onto
// the copy's destination then writes the copy and the AND in one pass. Each case runs
// twice on fresh bitmaps: as the calls come, and with finish_drawing after every call,
// which does each held copy at once, so every AND is the plain pass over the finished
// copy. Every bitmap, and whatever was read on the way, must come out the same.
TEST(DrawHeldCopy, SameAsCopyThenPlainPasses) {
  const int W = 514, H = 511;  // over a megabyte; rows start off 16-byte boundaries
  struct Env {
    std::unique_ptr<Surface> s, same, small, d, d2, r;
    std::vector<std::vector<Pixel>> seen;  // pixels read directly on the way
  };
  auto both = [](int x, int y) { return pattern(x, y) ^ Pixel((x * 37 + y * 11) & 0xFF) << 8; };
  using Steps = std::vector<std::function<void(Env&)>>;
  auto copy = [](Surface& to, Surface& from) { return blit(to.dc, 0, 0, W, H, from.dc, 0, 0, Rop::srccopy); };
  auto and_ = [](Surface& to, int x, int y, int w, int h, Surface& from, int sx, int sy) {
    blit(to.dc, x, y, w, h, from.dc, sx, sy, Rop::srcand);
  };
  Brush* red = create_solid_brush(rgb(255, 0, 0));
  struct Case {
    const char* name;
    Steps steps;
  };
  const Case cases[] = {
      {"the scene's shifts",
       {[&](Env& e) { copy(*e.d, *e.s); }, [&](Env& e) { and_(*e.d, 2, 2, W, H, *e.s, 0, 0); },
        [&](Env& e) { copy(*e.d2, *e.s); }, [&](Env& e) { and_(*e.d2, 9, 9, W, H, *e.s, 0, 0); }}},
      {"clipped at every side, another source",
       {[&](Env& e) { copy(*e.d, *e.s); }, [&](Env& e) { and_(*e.d, -5, -3, W + 20, H + 20, *e.same, 7, 4); },
        [&](Env& e) { copy(*e.d2, *e.s); }, [&](Env& e) { and_(*e.d2, 6, 1, W, H, *e.same, -3, -2); }}},
      {"narrow ANDs across groups of four",
       {[&](Env& e) { copy(*e.d, *e.s); }, [&](Env& e) { and_(*e.d, 3, 10, 1, 50, *e.small, 0, 0); },
        [&](Env& e) { copy(*e.d2, *e.s); }, [&](Env& e) { and_(*e.d2, W - 6, 5, 5, 30, *e.small, 2, 1); },
        [&](Env& e) { copy(*e.r, *e.s); }, [&](Env& e) { and_(*e.r, 1, H - 40, 6, 90, *e.small, 90, 0); }}},
      {"ANDs that draw nothing",
       {[&](Env& e) { copy(*e.d, *e.s); }, [&](Env& e) { and_(*e.d, 0, 0, 0, 10, *e.same, 0, 0); },
        [&](Env& e) { copy(*e.d2, *e.s); }, [&](Env& e) { and_(*e.d2, W + 1, 0, 10, 10, *e.same, 0, 0); }}},
      {"a read between the copy and the AND",
       {[&](Env& e) { copy(*e.d, *e.s); },
        [&](Env& e) { blit(e.r->dc, 10, 10, 50, 50, e.d->dc, 3, 3, Rop::srccopy); },
        [&](Env& e) { and_(*e.d, 4, 4, W, H, *e.s, 0, 0); }, [&](Env& e) { copy(*e.d2, *e.d); },
        [&](Env& e) { and_(*e.d, 1, 1, W, H, *e.s, 0, 0); }}},
      {"other calls after the copy",
       {[&](Env& e) { copy(*e.d, *e.s); },
        [&](Env& e) { blit(e.d->dc, 5, 5, W, H, e.same->dc, 0, 0, Rop::srcpaint); },
        [&](Env& e) { copy(*e.d2, *e.s); }, [&](Env& e) { rectangle(e.d2->dc, 20, 30, 40, 50); },
        [&](Env& e) { and_(*e.d2, 2, 2, W, H, *e.s, 0, 0); }, [&](Env& e) { copy(*e.r, *e.s); },
        [&](Env& e) { stretch_blit(e.r->dc, 0, H, W, -H, e.same->dc, 0, 0, W, H, Rop::srcand); }}},
      {"the source written or deleted after the copy",
       {[&](Env& e) { copy(*e.d, *e.s); },
        [&](Env& e) {
          select(e.s->dc, red);
          rectangle(e.s->dc, 100, 100, 300, 200);
          select(e.s->dc, stock_white_brush());
        },
        [&](Env& e) { and_(*e.d, 3, 3, W, H, *e.s, 0, 0); }, [&](Env& e) { copy(*e.d2, *e.same); },
        [&](Env& e) { e.same.reset(); }, [&](Env& e) { and_(*e.d2, 8, 8, W, H, *e.s, 0, 0); }}},
      {"one held copy after another, and an AND onto the first",
       {[&](Env& e) { copy(*e.d, *e.s); }, [&](Env& e) { copy(*e.d2, *e.same); },
        [&](Env& e) { and_(*e.d, 2, 2, W, H, *e.s, 0, 0); }, [&](Env& e) { and_(*e.d2, 6, 6, W, H, *e.s, 0, 0); }}},
      {"an AND from the destination itself",
       {[&](Env& e) { copy(*e.d, *e.s); }, [&](Env& e) { and_(*e.d, 4, 4, W, H, *e.d, 0, 0); }}},
      {"the same copy again, then shown and read",
       {[&](Env& e) { copy(*e.d, *e.s); }, [&](Env& e) { and_(*e.d, 6, 6, W, H, *e.s, 0, 0); },
        [&](Env& e) { copy(*e.d, *e.s); },
        [&](Env& e) {
          Dc win{};
          win.window = reinterpret_cast<Window*>(&win);
          blit(&win, 0, 0, W, H, e.d->dc, 0, 0, Rop::srccopy);
          e.seen.push_back(e.d->bm->pixels);  // as a backend reads the frame it is given
        },
        [&](Env& e) { copy(*e.d2, *e.s); },
        [&](Env& e) {
          finish_drawing(e.d2->bm);
          e.seen.push_back(e.d2->bm->pixels);
        }}},
  };
  auto run = [&](const Case& c, bool plain) {
    Env e;
    e.s = std::make_unique<Surface>(colour_bitmap(W, H, pattern));
    e.same = std::make_unique<Surface>(colour_bitmap(W, H, both));
    e.small = std::make_unique<Surface>(colour_bitmap(97, 61, both));
    for (auto* p : {&e.d, &e.d2, &e.r})
      *p = std::make_unique<Surface>(colour_bitmap(W, H, [](int, int) { return Pixel(0x00ABCDEF); }));
    for (const auto& step : c.steps) {
      step(e);
      if (plain) finish_drawing(nullptr);
    }
    finish_drawing(nullptr);
    for (auto* p : {&e.s, &e.same, &e.d, &e.d2, &e.r})
      e.seen.push_back(*p ? (*p)->bm->pixels : std::vector<Pixel>());
    return e.seen;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto fused = run(c, false), plain = run(c, true);
    ASSERT_EQ(fused.size(), plain.size());
    for (size_t i = 0; i < fused.size(); ++i) {
      if (fused[i] == plain[i]) continue;
      for (size_t k = 0; k < plain[i].size(); ++k)
        ASSERT_EQ(fused[i][k], plain[i][k]) << "picture " << i << ", pixel " << k % W << "," << k / W;
    }
  }
  // The scene's distorted backdrop, pixel by pixel: the desktop ANDed with itself
  // shifted 9 right and down.
  Surface s(colour_bitmap(W, H, pattern)), d(create_bitmap(W, H));
  copy(d, s);
  and_(d, 9, 9, W, H, s, 0, 0);
  finish_drawing(d.bm);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      ASSERT_EQ(d.bm->row(y)[x], x >= 9 && y >= 9 ? pattern(x, y) & pattern(x - 9, y - 9) : pattern(x, y))
          << x << "," << y;
  delete_object(red);
}
