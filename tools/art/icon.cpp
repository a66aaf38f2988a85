#include "icon.h"

#include <cstdio>
#include <cstring>
#include <fstream>

namespace art {

namespace {

constexpr Rgb icon_key{255, 0, 255};  // stands for "transparent"; cleared by tRNS

void put_le16(std::vector<uint8_t>& v, unsigned x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void put_le32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

bool write_bytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream f(file, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
  return bool(f);
}

Image snapped_icon(const IconSpec& desc, int size) {
  const FrameFn fn = [&](cairo_t* cr, int) {
    cairo_scale(cr, size / 32.0, size / 32.0);
    desc.draw(cr, size);
  };
  const bool crisp = size <= 16 ? desc.crisp_16 : desc.crisp_32;
  cairo_surface_t* s = render_frame_rgba(size, size, 0, fn, crisp ? 1 : 4, !crisp);
  Image img(size, size);
  snap_into(s, desc.outline, icon_key, img, 0, 0);
  cairo_surface_destroy(s);
  return img;
}

}  // namespace

Indexed render_icon_image(const IconSpec& desc, int size, int colours) {
  return quantise(snapped_icon(desc, size), icon_key, colours == 16 ? 4 : 8);
}

std::vector<uint8_t> encode_icon(const IconSpec& desc) {
  struct Img {
    int size, colours;
  };
  std::vector<Img> list = {{32, 16}, {16, 16}};
  if (desc.with_256) list.push_back({32, 256});
  std::vector<uint8_t> out = {'I', 'C', 'N', '1', uint8_t(list.size())};
  for (const auto& im : list) {
    const auto png = encode_palette_png(render_icon_image(desc, im.size, im.colours), PngOptions{true});
    out.push_back(uint8_t(im.size));
    out.push_back(uint8_t(im.size));
    put_le16(out, unsigned(im.colours));
    put_le32(out, uint32_t(png.size()));
    out.insert(out.end(), png.begin(), png.end());
  }
  return out;
}

bool write_icon(const IconSpec& desc, const std::filesystem::path& root) {
  if (!write_bytes(root / desc.res_path(), encode_icon(desc))) {
    std::fprintf(stderr, "art: cannot write %s\n", desc.res_path().c_str());
    return false;
  }
  // Contact: the images as the program carries them, side by side.
  const int n = desc.with_256 ? 3 : 2;
  Image sheet(32 * n, 32);
  const int sizes[3] = {32, 16, 32}, colours[3] = {16, 16, 256};
  for (int k = 0; k < n; ++k) {
    const Indexed idx = render_icon_image(desc, sizes[k], colours[k]);
    for (int y = 0; y < idx.h; ++y)
      for (int x = 0; x < idx.w; ++x) {
        const uint8_t i = idx.index[size_t(y) * idx.w + x];
        sheet.at(32 * k + x, y) = idx.palette[i];
        sheet.opaque[size_t(y) * sheet.w + 32 * k + x] = int(i) != idx.transparent;
      }
  }
  return write_contact_sheet(root / desc.contact_path(), sheet, 32, 32, n, 6);
}

std::string verify_icon(const std::vector<uint8_t>& b, bool with_256) {
  if (b.size() < 5 || std::memcmp(b.data(), "ICN1", 4) != 0) return "bad icon header";
  const int count = b[4];
  if (count != (with_256 ? 3 : 2)) return "icon has " + std::to_string(count) + " images";
  size_t pos = 5;
  bool seen32 = false, seen16 = false, seen256 = false;
  for (int k = 0; k < count; ++k) {
    if (pos + 8 > b.size()) return "icon truncated";
    const int w = b[pos], h = b[pos + 1];
    const unsigned colours = b[pos + 2] | (b[pos + 3] << 8);
    const uint32_t len = b[pos + 4] | (b[pos + 5] << 8) | (b[pos + 6] << 16) | (uint32_t(b[pos + 7]) << 24);
    pos += 8;
    if (pos + len > b.size()) return "icon image runs past the end";
    std::vector<uint8_t> png(b.begin() + long(pos), b.begin() + long(pos + len));
    pos += len;
    if (colours != 16 && colours != 256) return "icon colours " + std::to_string(colours);
    Indexed idx;
    const std::string err = verify_palette_png(png, colours == 16 ? 4 : 8, &idx);
    if (!err.empty()) return "icon image " + std::to_string(k) + ": " + err;
    if (idx.w != w || idx.h != h) return "icon image size differs from its entry";
    if (std::string(png.begin(), png.end()).find("tRNS") == std::string::npos) return "icon image without tRNS";
    if (w == 32 && colours == 16) seen32 = true;
    if (w == 16 && colours == 16) seen16 = true;
    if (w == 32 && colours == 256) seen256 = true;
  }
  if (pos != b.size()) return "bytes after the last icon image";
  if (!seen32 || !seen16 || seen256 != with_256) return "icon images are not 32/16 (16 colours)";
  return "";
}

std::vector<uint8_t> encode_cursor(const CursorSpec& desc) {
  cairo_surface_t* s = render_frame_rgba(32, 32, 0, desc.draw, desc.supersample);
  const uint8_t* d = cairo_image_surface_get_data(s);
  const int st = cairo_image_surface_get_stride(s);
  std::vector<uint8_t> out = {'C', 'U', 'R', '1', 32, 32, uint8_t(desc.hot_x), uint8_t(desc.hot_y)};
  std::vector<uint8_t> mask(4 * 32, 0), data(4 * 32, 0);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      uint32_t v;
      std::memcpy(&v, d + size_t(y) * st + size_t(x) * 4, 4);
      const int a = int(v >> 24);
      if (a < 128) continue;
      const double lum = (0.3 * ((v >> 16) & 255) + 0.59 * ((v >> 8) & 255) + 0.11 * (v & 255)) / a;
      mask[size_t(y) * 4 + x / 8] |= uint8_t(0x80 >> (x & 7));
      if (lum < 0.5) data[size_t(y) * 4 + x / 8] |= uint8_t(0x80 >> (x & 7));
    }
  cairo_surface_destroy(s);
  out.insert(out.end(), mask.begin(), mask.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

bool write_cursor(const CursorSpec& desc, const std::filesystem::path& root) {
  const auto bytes = encode_cursor(desc);
  if (!write_bytes(root / desc.file, bytes)) {
    std::fprintf(stderr, "art: cannot write %s\n", desc.file.c_str());
    return false;
  }
  Image img(32, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const bool on = (bytes[8 + y * 4 + x / 8] >> (7 - (x & 7))) & 1;
      const bool black = (bytes[8 + 128 + y * 4 + x / 8] >> (7 - (x & 7))) & 1;
      img.opaque[size_t(y) * 32 + x] = on;
      img.at(x, y) = black ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
    }
  return write_contact_sheet(root / desc.contact_path, img, 32, 32, 1, 8);
}

std::string verify_cursor(const std::vector<uint8_t>& b, int hot_x, int hot_y) {
  if (b.size() != 8 + 2 * 128) return "cursor is " + std::to_string(b.size()) + " bytes";
  if (std::memcmp(b.data(), "CUR1", 4) != 0) return "bad cursor header";
  if (b[4] != 32 || b[5] != 32) return "cursor is not 32 x 32";
  if (b[6] != hot_x || b[7] != hot_y) return "cursor hot spot";
  // The hot spot pixel itself must be part of the picture.
  if (!((b[8 + hot_y * 4 + hot_x / 8] >> (7 - (hot_x & 7))) & 1)) return "hot spot pixel is transparent";
  return "";
}

}  // namespace art
