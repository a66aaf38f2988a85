// Program icons and the hand cursor, in the repository's own file layouts
// (docs/resources.md).
//
// Icon file: "ICN1", image count; per image: width, height (1 byte each), colours
// (2 bytes LE: 16 or 256), PNG length (4 bytes LE), then a palette PNG (depth 4 for
// 16 colours, depth 8 for 256) whose tRNS chunk makes the transparent entry clear.
//
// Theme files: the same picture for the desktop's menus and launchers, as the
// freedesktop icon theme lays them out under platform/desktop/icons/hicolor:
// <N>x<N>/apps/<scene>_scene.png (N of icon_theme_sizes; RGBA, drawn anti-aliased at
// that size, not snapped) and scalable/apps/<scene>_scene.svg.
//
// Cursor file: "CUR1", width, height, hot spot x, hot spot y (1 byte each); a mask
// plane (rows of width/8 bytes, top bit leftmost, 1 = opaque); a data plane in the
// same layout (1 = black, 0 = white where the mask is set).
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "canvas.h"

namespace art {

// Draws the icon picture. The context is scaled so that the picture is always drawn
// in a 32 x 32 space; `size` (32 or 16) says which image is being made, so the
// drawing can leave out detail at 16.
using IconFn = std::function<void(cairo_t* cr, int size)>;

struct IconSpec {
  std::string scene;             // written to scenes/<scene>/res/icon.ico
  bool with_256 = false;         // add a 32 x 32 image of 256 colours
  Rgb outline = outline_navy;    // soft edges are composited over this
  IconFn draw;
  bool crisp_16 = true;          // draw the 16 x 16 image without anti-aliasing
  bool crisp_32 = false;         // the same for the 32 x 32 images
  std::string res_path() const { return "scenes/" + scene + "/res/icon.ico"; }
  std::string contact_path() const { return "docs/contact/" + scene + "/icon.png"; }
  std::string theme_png_path(int size) const {
    const std::string n = std::to_string(size);
    return "platform/desktop/icons/hicolor/" + n + "x" + n + "/apps/" + scene + "_scene.png";
  }
  std::string theme_svg_path() const { return "platform/desktop/icons/hicolor/scalable/apps/" + scene + "_scene.svg"; }
};

inline constexpr int icon_theme_sizes[] = {48, 64, 128, 256};

// One image of an icon: the snapped picture and its palette form.
Indexed render_icon_image(const IconSpec& desc, int size, int colours);
std::vector<uint8_t> encode_icon(const IconSpec& desc);
bool write_icon(const IconSpec& desc, const std::filesystem::path& root);
// Checks an icon file's layout and every embedded PNG. "" when good.
std::string verify_icon(const std::vector<uint8_t>& bytes, bool with_256);

// The theme files' bytes: an RGBA PNG of size x size, and the SVG.
std::vector<uint8_t> encode_theme_png(const IconSpec& desc, int size);
std::vector<uint8_t> encode_theme_svg(const IconSpec& desc);
// Checks the committed theme files: each present, a PNG of its size with some clear
// and some opaque pixels, an SVG document, and each what the tool draws now.
std::string verify_icon_theme(const IconSpec& desc, const std::filesystem::path& root);

// Draws the cursor in a 32 x 32 space: light (luminance >= 1/2) pixels become white,
// dark ones black, coverage below one half transparent.
struct CursorSpec {
  std::string file;              // path relative to the repository root
  int hot_x = 0, hot_y = 0;
  int supersample = 4;
  FrameFn draw;                  // frame index is always 0
  std::string contact_path = "docs/contact/shared/hand_cursor.png";
};

std::vector<uint8_t> encode_cursor(const CursorSpec& desc);
bool write_cursor(const CursorSpec& desc, const std::filesystem::path& root);
std::string verify_cursor(const std::vector<uint8_t>& bytes, int hot_x, int hot_y);

}  // namespace art
