#include "icon.h"

#include <cairo-svg.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>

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

// The icon drawn into `cr`, whose 32 x 32 space is `scale` device units wide.
void draw_icon_at(cairo_t* cr, const IconSpec& desc, int size, double scale) {
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_scale(cr, scale / 32.0, scale / 32.0);
  desc.draw(cr, size);
}

void png_chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  for (int i = 3; i >= 0; --i) out.push_back(uint8_t(data.size() >> (8 * i)));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = crc32(0, out.data() + start, uInt(out.size() - start));
  for (int i = 3; i >= 0; --i) out.push_back(uint8_t(crc >> (8 * i)));
}

// Straight (not premultiplied) RGBA rows of a Cairo ARGB32 surface.
std::vector<uint8_t> rgba_rows(cairo_surface_t* s, int size) {
  const uint8_t* d = cairo_image_surface_get_data(s);
  const int st = cairo_image_surface_get_stride(s);
  std::vector<uint8_t> raw;
  raw.reserve(size_t(size) * (size * 4 + 1));
  for (int y = 0; y < size; ++y) {
    raw.push_back(0);  // filter: none
    for (int x = 0; x < size; ++x) {
      uint32_t v;
      std::memcpy(&v, d + size_t(y) * st + size_t(x) * 4, 4);
      const unsigned a = v >> 24;
      auto straight = [a](unsigned c) { return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a); };
      raw.push_back(uint8_t(straight((v >> 16) & 255)));
      raw.push_back(uint8_t(straight((v >> 8) & 255)));
      raw.push_back(uint8_t(straight(v & 255)));
      raw.push_back(uint8_t(a));
    }
  }
  return raw;
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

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
  if (!write_contact_sheet(root / desc.contact_path(), sheet, 32, 32, n, 6)) return false;
  for (int size : icon_theme_sizes)
    if (!write_bytes(root / desc.theme_png_path(size), encode_theme_png(desc, size))) {
      std::fprintf(stderr, "art: cannot write %s\n", desc.theme_png_path(size).c_str());
      return false;
    }
  if (!write_bytes(root / desc.theme_svg_path(), encode_theme_svg(desc))) {
    std::fprintf(stderr, "art: cannot write %s\n", desc.theme_svg_path().c_str());
    return false;
  }
  return true;
}

std::vector<uint8_t> encode_theme_png(const IconSpec& desc, int size) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(s);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
  draw_icon_at(cr, desc, size, size);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  const std::vector<uint8_t> raw = rgba_rows(s, size);
  cairo_surface_destroy(s);

  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<uint8_t> ihdr;
  for (int k = 0; k < 2; ++k)
    for (int i = 3; i >= 0; --i) ihdr.push_back(uint8_t(unsigned(size) >> (8 * i)));
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // depth 8, RGBA, deflate, filter 0, no interlace
  png_chunk(out, "IHDR", ihdr);
  uLongf len = compressBound(uLong(raw.size()));
  std::vector<uint8_t> z(len);
  compress2(z.data(), &len, raw.data(), uLong(raw.size()), 9);
  z.resize(len);
  png_chunk(out, "IDAT", z);
  png_chunk(out, "IEND", {});
  return out;
}

std::vector<uint8_t> encode_theme_svg(const IconSpec& desc) {
  std::vector<uint8_t> out;
  const cairo_write_func_t sink = [](void* closure, const unsigned char* data, unsigned int n) {
    auto* v = static_cast<std::vector<uint8_t>*>(closure);
    v->insert(v->end(), data, data + n);
    return CAIRO_STATUS_SUCCESS;
  };
  // 256 units square: a theme's scalable icon is drawn at whatever size is asked.
  cairo_surface_t* s = cairo_svg_surface_create_for_stream(sink, &out, 256, 256);
  cairo_svg_surface_restrict_to_version(s, CAIRO_SVG_VERSION_1_1);
  cairo_svg_surface_set_document_unit(s, CAIRO_SVG_UNIT_PX);
  cairo_t* cr = cairo_create(s);
  draw_icon_at(cr, desc, 256, 256);
  cairo_destroy(cr);
  cairo_surface_finish(s);
  const bool ok = cairo_surface_status(s) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  if (!ok) return {};
  // Cairo names the groups "surface<N>" after a process-wide count of surfaces; the
  // names are renumbered in order so that the same drawing gives the same bytes.
  const std::string text(out.begin(), out.end()), word = "surface";
  std::map<std::string, int> names;
  std::string renamed;
  size_t pos = 0;
  for (size_t at; (at = text.find(word, pos)) != std::string::npos;) {
    size_t end = at + word.size();
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    renamed.append(text, pos, at + word.size() - pos);
    if (end > at + word.size()) {
      const auto [it, fresh] = names.emplace(text.substr(at + word.size(), end - at - word.size()), int(names.size()) + 1);
      renamed += std::to_string(it->second);
    }
    pos = end;
  }
  renamed.append(text, pos, std::string::npos);
  return std::vector<uint8_t>(renamed.begin(), renamed.end());
}

std::string verify_icon_theme(const IconSpec& desc, const std::filesystem::path& root) {
  for (int size : icon_theme_sizes) {
    const std::string rel = desc.theme_png_path(size);
    const auto b = read_file(root / rel);
    if (b.empty()) return "missing " + rel;
    if (b.size() < 33 || std::memcmp(b.data() + 12, "IHDR", 4) != 0) return rel + ": not a PNG";
    if (int(be32(b.data() + 16)) != size || int(be32(b.data() + 20)) != size || b[24] != 8 || b[25] != 6)
      return rel + ": not " + std::to_string(size) + "x" + std::to_string(size) + " RGBA";
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(s);
    draw_icon_at(cr, desc, size, size);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    int clear = 0, solid = 0;
    const auto raw = rgba_rows(s, size);
    cairo_surface_destroy(s);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        const uint8_t a = raw[size_t(y) * (size * 4 + 1) + 1 + size_t(x) * 4 + 3];
        clear += a == 0;
        solid += a == 255;
      }
    if (clear == 0 || solid < size * size / 8) return rel + ": the picture does not fill a theme icon";
    if (b != encode_theme_png(desc, size)) return rel + ": out of date (run art_tool)";
  }
  const auto svg = read_file(root / desc.theme_svg_path());
  const std::string text(svg.begin(), svg.end());
  if (svg.empty()) return "missing " + desc.theme_svg_path();
  if (text.find("<svg") == std::string::npos || text.find("</svg>") == std::string::npos)
    return desc.theme_svg_path() + ": not an SVG document";
  if (text.find("<image") != std::string::npos) return desc.theme_svg_path() + ": holds a raster image";
  if (svg != encode_theme_svg(desc)) return desc.theme_svg_path() + ": out of date (run art_tool)";
  return "";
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
