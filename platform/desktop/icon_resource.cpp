// ICN1 icon resources: the image table, and the PNGs decoded with libpng's
// simplified reader (palette, transparency and depth expanded to RGBA by libpng).
// Depends on libpng. It reads only the ICN1 layout, not a Windows .ico, and an image
// whose PNG does not decode to the size its entry gives is refused.
#include "platform/desktop/icon_resource.h"

#include <png.h>

#include <cstring>

namespace plat::desktop {

std::vector<IconImage> parse_icon(const uint8_t* data, size_t size) {
  std::vector<IconImage> out;
  if (!data || size < 5 || std::memcmp(data, "ICN1", 4) != 0) return out;
  size_t count = data[4], pos = 5;
  for (size_t i = 0; i < count; ++i) {
    if (size - pos < 8) return {};
    const uint8_t* h = data + pos;
    IconImage img;
    img.width = h[0] ? h[0] : 256;
    img.height = h[1] ? h[1] : 256;
    img.colours = h[2] | h[3] << 8;
    size_t len = size_t(h[4]) | size_t(h[5]) << 8 | size_t(h[6]) << 16 | size_t(h[7]) << 24;
    pos += 8;
    if (len > size - pos) return {};
    img.png = data + pos;
    img.png_size = len;
    pos += len;
    out.push_back(img);
  }
  return out;
}

const IconImage* best_icon(const std::vector<IconImage>& images) {
  const IconImage* best = nullptr;
  for (const IconImage& img : images) {
    if (!best || img.width * img.height > best->width * best->height ||
        (img.width * img.height == best->width * best->height && img.colours > best->colours))
      best = &img;
  }
  return best;
}

bool decode_icon(const IconImage& image, std::vector<uint8_t>& rgba) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, image.png, image.png_size)) return false;
  if (int(png.width) != image.width || int(png.height) != image.height) {
    png_image_free(&png);
    return false;
  }
  png.format = PNG_FORMAT_RGBA;
  rgba.assign(PNG_IMAGE_SIZE(png), 0);
  if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) {
    png_image_free(&png);
    rgba.clear();
    return false;
  }
  return true;
}

}  // namespace plat::desktop
