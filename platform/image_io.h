// PNG files in and out of screen-format bitmaps (libpng), for the headless backend's
// desktop picture and frame dumps, and for tools.
#pragma once
#include <string>

#include "platform/draw.h"
#include "platform/window.h"

namespace plat {

// Any PNG (any colour type or depth) into a screen-format bitmap.
bool load_png_file(const std::string& path, Bitmap& out, std::string& error);
// A screen-format bitmap as an RGB PNG; `fast` trades size for speed.
bool save_png_file(const std::string& path, const Bitmap& b, bool fast = true);
// The same through zlib alone (png_file_zlib.cpp), where no libpng is packaged.
namespace png_zlib {
bool load(const std::string& path, Bitmap& out, std::string& error);
bool save(const std::string& path, const Bitmap& b, bool fast = true);
}  // namespace png_zlib

// Nearest-pixel scale of a picture to w x h.
void scale_to(const Bitmap& src, Bitmap& dst, int w, int h);

// The built-in sample desktop: wallpaper, a few icons, a taskbar below the work
// area with a start button at its left end.
void draw_sample_desktop(Bitmap& out, int w, int h, Rect workarea);

}  // namespace plat
