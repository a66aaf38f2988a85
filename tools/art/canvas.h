// Frame canvas and palette-PNG output for the art tool.
//
// A frame is drawn with Cairo, anti-aliased, into an RGBA surface. It is then
// snapped: a pixel with coverage of one half or more becomes opaque (its colour
// composited over the sheet's outline colour, so soft edges darken instead of
// fringing), anything less becomes the colour key. Opaque colours too close to the
// key are pushed away from it. The snapped frames of a sheet sit side by side in one
// RGB image, which is quantised to at most 255 colours plus the key and written as
// the one kind of PNG the programs read: colour type 3, depth 8, a full 256-entry
// PLTE, not interlaced, a single IDAT with filter type 0 on every row, gAMA and cHRM.
#pragma once
#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace art {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

constexpr Rgb key_red{255, 0, 0};
constexpr Rgb key_green{0, 255, 0};
constexpr Rgb outline_navy{28, 24, 48};    // default outline: near-black navy
constexpr Rgb outline_brown{40, 26, 20};   // alternative: near-black brown

// Largest channel difference between two colours.
int colour_distance(Rgb a, Rgb b);
// True when an opaque colour lies within `near_key_steps` of the key.
constexpr int near_key_steps = 40;
bool too_near_key(Rgb c, Rgb key);
// The colour an opaque pixel too near the key is replaced with
// (200,30,40 for the red key; 40,160,60 for the green one).
Rgb away_from_key(Rgb c, Rgb key);

// An RGB image with a separate opacity flag per pixel (after snapping).
struct Image {
  int w = 0, h = 0;
  std::vector<Rgb> px;          // w*h
  std::vector<uint8_t> opaque;  // w*h, 1 = drawn, 0 = key / transparent
  Image() = default;
  Image(int w_, int h_) : w(w_), h(h_), px(size_t(w_) * h_), opaque(size_t(w_) * h_) {}
  Rgb& at(int x, int y) { return px[size_t(y) * w + x]; }
  const Rgb& at(int x, int y) const { return px[size_t(y) * w + x]; }
  bool on(int x, int y) const { return opaque[size_t(y) * w + x] != 0; }
};

// A palette image: indices into `palette` (256 entries for depth 8, 16 for depth 4).
struct Indexed {
  int w = 0, h = 0;
  int depth = 8;                  // 8 or 4
  std::vector<uint8_t> index;     // w*h
  std::vector<Rgb> palette;       // 1 << depth entries
  int transparent = -1;           // index of the key / transparent entry, -1 none
};

// ---- drawing a frame -------------------------------------------------------

// Draws one frame into `cr`; the surface is frame-sized, origin at the top left,
// cleared to transparent. `frame` counts from 0.
using FrameFn = std::function<void(cairo_t* cr, int frame)>;

// Renders frame `frame` of size w x h with `draw` into a premultiplied ARGB surface.
// `supersample` > 1 draws at that scale and boxes down (smoother small curves).
// `antialias` false draws hard pixel edges (tiny pictures such as 16 x 16 icons).
cairo_surface_t* render_frame_rgba(int w, int h, int frame, const FrameFn& draw,
                                   int supersample = 1, bool antialias = true);

// Snap (see the header comment). Writes into `dst` at (ox, oy).
void snap_into(cairo_surface_t* rgba, Rgb outline, Rgb key, Image& dst, int ox, int oy);

// ---- palette ---------------------------------------------------------------

// Quantises the opaque pixels to at most `max_colours` colours (median cut, exact
// when there are that many or fewer) and gives key pixels their own entry.
// depth 8: up to 255 colours + key, palette of 256. depth 4: up to 15 + key, 16.
// The key entry's colour is `key`; its index is `transparent`. No entry other than the
// key's is equal to or within near_key_steps of the key.
Indexed quantise(const Image& img, Rgb key, int depth = 8);

// ---- PNG -------------------------------------------------------------------

struct PngOptions {
  bool trns = false;  // add a tRNS chunk making `transparent` clear (icons)
};
// Writes the palette PNG (chunks built here with zlib: one IDAT, filter 0 rows).
bool write_palette_png(const std::filesystem::path& file, const Indexed& img,
                       PngOptions opt = {});
// The same bytes in memory (icons embed their PNGs).
std::vector<uint8_t> encode_palette_png(const Indexed& img, PngOptions opt = {});

// Checks a PNG's chunk layout: signature; IHDR first with colour type 3, depth
// `depth`, compression 0, filter 0, interlace 0; PLTE of 3 << depth bytes; exactly one
// IDAT; every inflated row's filter byte 0; gAMA and cHRM present; IEND last.
// On success fills `out` (decoded indices and palette) when given.
// Returns an empty string on success, else what is wrong.
std::string verify_palette_png(const std::vector<uint8_t>& bytes, int depth = 8,
                               Indexed* out = nullptr);
std::vector<uint8_t> read_file(const std::filesystem::path& file);

// ---- sheets ----------------------------------------------------------------

enum Edge { edge_left = 1, edge_top = 2, edge_right = 4, edge_bottom = 8 };

// An outline colour, for the edge rule: dark in every channel, or near the sheet's own
// outline colour.
bool outline_like(Rgb c, Rgb outline);

// Checks each frame's border rows and columns against `edges` and `open_edges`;
// "" when they hold, else the first pixel that breaks them.
struct SheetSpec;
std::string check_frame_edges(const SheetSpec& desc, const Indexed& sheet);

// One character's colours must be the same in all its sheets. A colour that covers a
// good share of one sheet (at least `share` of its drawn pixels) and lies a few steps
// (more than 3, at most 24) from such a colour of another sheet is the same fill
// drawn in two shades, unless either sheet also holds the other's colour exactly.
// Dark colours (outline blends) are left out. Returns "" when no such pair exists,
// else the first pair found. `names` label the sheets in the message.
std::string check_shared_palette(const std::vector<Indexed>& sheets, const std::vector<std::string>& names,
                                 Rgb key, double share = 0.01);

struct SheetSpec {
  std::string scene;        // "lsd", "alcohol", "ecstasy", "shared"
  int id = 0;               // resource id; written as sheet_<id>.png
  int frame_w = 0, frame_h = 0;
  int frames = 1;
  Rgb key = key_red;
  FrameFn draw;
  // Optional fields.
  Rgb outline = outline_navy;
  int supersample = 1;
  std::string file;         // path relative to the repository root
                            // (default scenes/<scene>/res/sheet_<id>.png)
  std::string contact;      // contact-sheet name (default sheet_<id>)
  int shown_h = 0;          // rows the program shows of each frame (0: all); the
                            // rows below must stay empty (checked by --verify)
  int edges = 0;            // frame edges a drawing may touch (edge_* bits): there only
                            // its outline may lie, so nothing is cut off. On the others
                            // nothing is drawn at all.
  int open_edges = 0;       // edges a shape may run off, fill and all (a sprite that
                            // enters from outside its frame)

  std::string res_path() const;
  std::string contact_path() const;
};

// Draws every frame, snaps them side by side and returns the RGB sheet.
Image render_sheet(const SheetSpec& desc);

// Contact sheet: frames side by side (wrapped into rows when wide) on a grey
// checkerboard where the key was, enlarged `scale` times (0 = choose 2 or 3),
// frame numbers above each frame. Written as an ordinary RGB PNG.
bool write_contact_sheet(const std::filesystem::path& file, const Image& sheet, int frame_w,
                         int frame_h, int frames, int scale = 0);

// Renders, quantises and writes the sheet and its contact sheet under `root`.
// Returns false on any failure (and prints it).
bool write_sheet(const SheetSpec& desc, const std::filesystem::path& root);

// ---- small drawing helpers (Cairo paths must be set before the calls) -------

void set_rgb(cairo_t* cr, Rgb c);
// Fills the current path with `fill`, then strokes it `width` wide in `outline`.
void fill_stroke(cairo_t* cr, Rgb fill, Rgb outline, double width);
void ellipse_path(cairo_t* cr, double cx, double cy, double rx, double ry);
void round_rect_path(cairo_t* cr, double x, double y, double w, double h, double r);
// A filled capsule (thick line with round caps) from a to b, outlined.
void capsule(cairo_t* cr, double ax, double ay, double bx, double by, double thick, Rgb fill,
             Rgb outline, double outline_w);
// Text centred on (cx, cy), bold sans, size in pixels.
void centred_text(cairo_t* cr, const std::string& text, double cx, double cy, double size,
                  Rgb fill, bool bold = true);
Rgb shade(Rgb c, double f);  // f < 1 darker, > 1 lighter
Rgb mix(Rgb a, Rgb b, double t);

}  // namespace art
