// PNG files in and out of screen-format bitmaps (libpng), for the headless backend's
// desktop picture and frame dumps, and for tools.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/draw.h"
#include "platform/window.h"

namespace plat {

// How large a picture may be before it is refused unread: a side, and the pixels
// in all (what the largest screens need).
struct PictureLimits {
  int max_side = 16384;
  uint64_t max_pixels = uint64_t(16384) * 16384;
};
// Whether a w x h picture is within `limits`, and the error that refuses one that is
// not (`name` stands for the file), worded alike by both readers.
bool picture_fits(uint64_t w, uint64_t h, const PictureLimits& limits);
std::string picture_too_large(const std::string& name, uint64_t w, uint64_t h, const PictureLimits& limits);

// Any PNG (any colour type or depth) into a screen-format bitmap. The error tells
// a file that cannot be opened, a damaged one, one too large for `limits` and a
// lack of memory apart. A FIFO or device is refused, not waited on.
bool load_png_file(const std::string& path, Bitmap& out, std::string& error, const PictureLimits& limits = {});
// The same from an opened stream; `name` stands for it in the error (libpng only).
bool load_png_stream(FILE* f, const std::string& name, Bitmap& out, std::string& error,
                     const PictureLimits& limits = {});
// A screen-format bitmap as an RGB PNG; `fast` trades size for speed.
bool save_png_file(const std::string& path, const Bitmap& b, bool fast = true);
// The same into an opened file, all of it or nothing (false with the reason).
bool write_png_to(int fd, const Bitmap& b, bool fast, std::string& why);
// The same through zlib alone (png_file_zlib.cpp), where no libpng is packaged.
namespace png_zlib {
bool load(const std::string& path, Bitmap& out, std::string& error, const PictureLimits& limits = {});
bool save(const std::string& path, const Bitmap& b, bool fast = true);
bool encode(const Bitmap& b, bool fast, std::string& out);
}  // namespace png_zlib

// Nearest-pixel scale of a picture to w x h.
void scale_to(const Bitmap& src, Bitmap& dst, int w, int h);

// The built-in sample desktop: wallpaper, a few icons, a taskbar below the work
// area with a start button at its left end.
void draw_sample_desktop(Bitmap& out, int w, int h, Rect workarea);

}  // namespace plat
