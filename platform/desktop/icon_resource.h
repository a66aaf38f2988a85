// The program's ICON resource (our own "ICN1" layout, docs/resources.md): a list of
// PNG images, decoded with libpng. Used for the window icon and, at build time, for
// the icons that are installed beside the programs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat::desktop {

struct IconImage {
  int width = 0, height = 0, colours = 0;
  const uint8_t* png = nullptr;  // the PNG file inside the resource
  size_t png_size = 0;
};

// The images of an ICN1 resource; empty when the bytes are not one.
std::vector<IconImage> parse_icon(const uint8_t* data, size_t size);

// The image to show: the largest, and of two the same size the one with more colours.
const IconImage* best_icon(const std::vector<IconImage>& images);

// Decodes an image to straight RGBA bytes (R, G, B, A in memory order); false when its
// PNG does not decode or is not the size the resource says.
bool decode_icon(const IconImage& image, std::vector<uint8_t>& rgba);

}  // namespace plat::desktop
