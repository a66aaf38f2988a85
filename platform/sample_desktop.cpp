// The built-in sample desktop that the headless backend shows when no picture is
// given: a sky-and-hills wallpaper, a column of icons and a taskbar with a start
// button at its left end. All drawn here, pixel by pixel.
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/image_io.h"

namespace plat {
namespace {

// A 5x7 capital font, enough for the labels: each glyph is seven rows of five bits.
struct Glyph {
  char c;
  const char* rows[7];
};
const Glyph kFont[] = {
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
    {'C', {" ####", "#    ", "#    ", "#    ", "#    ", "#    ", " ####"}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
    {'G', {" ####", "#    ", "#    ", "#  ##", "#   #", "#   #", " ####"}},
    {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'I', {" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'M', {"#   #", "## ##", "# # #", "#   #", "#   #", "#   #", "#   #"}},
    {'N', {"#   #", "##  #", "# # #", "#  ##", "#   #", "#   #", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'W', {"#   #", "#   #", "#   #", "# # #", "# # #", "## ##", "#   #"}},
    {'Y', {"#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "    #", " ### "}},
    {':', {"     ", "  #  ", "  #  ", "     ", "  #  ", "  #  ", "     "}},
};

struct Canvas {
  Bitmap& b;
  void put(int x, int y, Pixel p) {
    if (x >= 0 && y >= 0 && x < b.width && y < b.height) b.row(y)[x] = p;
  }
  void fill(int x0, int y0, int x1, int y1, Pixel p) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) put(x, y, p);
  }
  void text(int x, int y, const char* s, Pixel p, bool bold = false) {
    for (; *s; ++s, x += 6) {
      for (const Glyph& g : kFont) {
        if (g.c != *s) continue;
        for (int r = 0; r < 7; ++r)
          for (int c = 0; c < 5; ++c)
            if (g.rows[r][c] == '#') {
              put(x + c, y + r, p);
              if (bold) put(x + c + 1, y + r, p);
            }
      }
      if (bold) ++x;
    }
  }
  void disc(int cx, int cy, int r, Pixel p) {
    for (int y = -r; y <= r; ++y)
      for (int x = -r; x <= r; ++x)
        if (x * x + y * y <= r * r) put(cx + x, cy + y, p);
  }
  // A raised box: light top-left edge, dark bottom-right edge.
  void raised(int x0, int y0, int x1, int y1, Pixel face) {
    fill(x0, y0, x1, y1, face);
    fill(x0, y0, x1, y0 + 1, 0xFFFFFF);
    fill(x0, y0, x0 + 1, y1, 0xFFFFFF);
    fill(x0, y1 - 1, x1, y1, 0x404040);
    fill(x1 - 1, y0, x1, y1, 0x404040);
  }
};

Pixel mix(Pixel a, Pixel b, double t) {
  auto ch = [&](int s) {
    double x = ((a >> s) & 255) * (1 - t) + ((b >> s) & 255) * t;
    return uint32_t(x + 0.5) << s;
  };
  return ch(16) | ch(8) | ch(0);
}

}  // namespace

void draw_sample_desktop(Bitmap& out, int w, int h, Rect wa) {
  out.width = w;
  out.height = h;
  out.mono = false;
  out.stride = w * 4;
  out.pixels.assign(size_t(w) * h, 0);
  Canvas c{out};
  // Wallpaper: a sky fading to the horizon over two rows of rolling hills. The
  // hills' outlines are worked out once a column.
  std::vector<int> hill1(static_cast<size_t>(w)), hill2(static_cast<size_t>(w));
  for (int x = 0; x < w; ++x) {
    hill1[size_t(x)] = int(std::floor(h * 0.62 + std::sin(x * 0.006) * h * 0.05 + std::sin(x * 0.017 + 1) * h * 0.02));
    hill2[size_t(x)] = int(std::floor(h * 0.75 + std::sin(x * 0.009 + 2) * h * 0.04));
  }
  for (int y = 0; y < h; ++y) {
    Pixel sky = mix(0x2A5CAA, 0x9CC8E8, double(y) / h);
    Pixel* row = out.row(y);
    for (int x = 0; x < w; ++x)
      row[x] = y > hill2[size_t(x)] ? 0x2F7A2A : y > hill1[size_t(x)] ? 0x4E9A3C : sky;
  }
  c.disc(w * 4 / 5, h / 6, std::max(6, h / 14), 0xFFE27A);  // the sun
  // Icons down the left side.
  struct {
    const char* label;
    int kind;
  } icons[] = {{"FOLDER", 0}, {"NOTES", 1}, {"BROWSER", 2}, {"BIN", 3}};
  for (int i = 0; i < 4; ++i) {
    int x = 24, y = 20 + i * 78;
    if (y + 60 > wa.bottom) break;
    switch (icons[i].kind) {
      case 0:
        c.fill(x, y + 6, x + 12, y + 10, 0xC8961E);
        c.fill(x, y + 9, x + 32, y + 30, 0xF2C14E);
        c.fill(x, y + 29, x + 32, y + 31, 0x8A6414);
        break;
      case 1:
        c.fill(x + 4, y, x + 28, y + 32, 0xFFFFFF);
        for (int l = 0; l < 5; ++l) c.fill(x + 8, y + 6 + l * 5, x + 24, y + 7 + l * 5, 0x6A7FA8);
        break;
      case 2:
        c.disc(x + 16, y + 16, 15, 0x2D6FD2);
        c.fill(x + 1, y + 15, x + 31, y + 17, 0xBFD8FF);
        c.fill(x + 15, y + 1, x + 17, y + 31, 0xBFD8FF);
        break;
      default:
        c.fill(x + 6, y + 4, x + 26, y + 8, 0x8C8C8C);
        c.fill(x + 8, y + 8, x + 24, y + 32, 0xB4B4B4);
        for (int l = 0; l < 3; ++l) c.fill(x + 11 + l * 4, y + 11, x + 12 + l * 4, y + 29, 0x707070);
    }
    int tw = int(std::strlen(icons[i].label)) * 6;
    c.fill(x + 16 - tw / 2 - 2, y + 38, x + 16 + tw / 2 + 1, y + 49, 0x1F3F6F);
    c.text(x + 16 - tw / 2, y + 40, icons[i].label, 0xFFFFFF);
  }
  // The taskbar below the work area, the start button at its left end.
  int top = wa.bottom;
  if (top < h) {
    c.fill(0, top, w, h, 0xC0C0C0);
    c.fill(0, top, w, std::min(h, top + 1), 0xDFDFDF);
    c.fill(0, std::min(h, top + 1), w, std::min(h, top + 2), 0xFFFFFF);
    int bh = h - top - 4;
    if (bh >= 10) {
      c.raised(2, top + 3, 56, top + 3 + bh, 0xC0C0C0);
      int ey = top + 3 + bh / 2 - 5;
      // The campaign's own mark: a white "i" on a blue disc.
      for (int dy = -5; dy <= 5; ++dy)
        for (int dx = -5; dx <= 5; ++dx)
          if (dx * dx + dy * dy <= 25) {
            const bool dot = dy == -3 && dx >= -1 && dx <= 0;
            const bool stem = dy >= -1 && dy <= 3 && dx >= -1 && dx <= 0;
            c.put(11 + dx, ey + 4 + dy, dot || stem ? 0xFFFFFF : (dx * dx + dy * dy > 20 ? 0x16225C : 0x1C60CD));
          }
      c.text(19, top + 3 + bh / 2 - 3, "START", 0x000000, true);
      // The clock at the right end.
      if (w > 140) {
        c.fill(w - 62, top + 4, w - 3, top + 3 + bh, 0xB0B0B0);
        c.text(w - 48, top + 3 + bh / 2 - 3, "12:00", 0x000000);
      }
    }
  }
}

}  // namespace plat
