#include "canvas.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>

namespace art {

int colour_distance(Rgb a, Rgb b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

bool too_near_key(Rgb c, Rgb key) { return colour_distance(c, key) <= near_key_steps; }

Rgb away_from_key(Rgb c, Rgb key) {
  if (!too_near_key(c, key)) return c;
  if (key == key_green) return Rgb{40, 160, 60};
  return Rgb{200, 30, 40};
}

// ---- drawing a frame -------------------------------------------------------

cairo_surface_t* render_frame_rgba(int w, int h, int frame, const FrameFn& draw,
                                   int supersample, bool antialias) {
  const int s = std::max(1, supersample);
  cairo_surface_t* big = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w * s, h * s);
  cairo_t* cr = cairo_create(big);
  cairo_set_antialias(cr, antialias ? CAIRO_ANTIALIAS_GOOD : CAIRO_ANTIALIAS_NONE);
  cairo_scale(cr, s, s);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  if (draw) draw(cr, frame);
  cairo_destroy(cr);
  cairo_surface_flush(big);
  if (s == 1) return big;

  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  const uint8_t* src = cairo_image_surface_get_data(big);
  const int sst = cairo_image_surface_get_stride(big);
  uint8_t* dst = cairo_image_surface_get_data(out);
  const int dstst = cairo_image_surface_get_stride(out);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned acc[4] = {0, 0, 0, 0};
      for (int j = 0; j < s; ++j)
        for (int i = 0; i < s; ++i) {
          const uint8_t* p = src + size_t(y * s + j) * sst + size_t(x * s + i) * 4;
          for (int c = 0; c < 4; ++c) acc[c] += p[c];
        }
      uint8_t* q = dst + size_t(y) * dstst + size_t(x) * 4;
      for (int c = 0; c < 4; ++c) q[c] = uint8_t((acc[c] + s * s / 2) / (s * s));
    }
  cairo_surface_mark_dirty(out);
  cairo_surface_destroy(big);
  return out;
}

void snap_into(cairo_surface_t* rgba, Rgb outline, Rgb key, Image& dst, int ox, int oy) {
  cairo_surface_flush(rgba);
  const int w = cairo_image_surface_get_width(rgba);
  const int h = cairo_image_surface_get_height(rgba);
  const int st = cairo_image_surface_get_stride(rgba);
  const uint8_t* d = cairo_image_surface_get_data(rgba);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int dx = ox + x, dy = oy + y;
      if (dx < 0 || dy < 0 || dx >= dst.w || dy >= dst.h) continue;
      uint32_t v;
      std::memcpy(&v, d + size_t(y) * st + size_t(x) * 4, 4);  // native ARGB32
      const int a = int(v >> 24);
      const size_t k = size_t(dy) * dst.w + dx;
      if (a < 128) {
        dst.px[k] = key;
        dst.opaque[k] = 0;
        continue;
      }
      // Premultiplied colour over the outline colour.
      const int inv = 255 - a;
      auto ch = [&](int pre, int o) { return uint8_t(std::min(255, pre + (o * inv + 127) / 255)); };
      Rgb c{ch(int((v >> 16) & 255), outline.r), ch(int((v >> 8) & 255), outline.g),
            ch(int(v & 255), outline.b)};
      dst.px[k] = away_from_key(c, key);
      dst.opaque[k] = 1;
    }
}

// ---- palette ---------------------------------------------------------------

namespace {

uint32_t pack(Rgb c) { return (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b; }
Rgb unpack(uint32_t v) { return Rgb{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

struct Entry {
  Rgb c;
  uint64_t n;
};

struct Box {
  std::vector<Entry> e;
  int channel_range(int ch) const {
    int lo = 255, hi = 0;
    for (const auto& x : e) {
      int v = ch == 0 ? x.c.r : ch == 1 ? x.c.g : x.c.b;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    return hi - lo;
  }
  uint64_t weight() const {
    uint64_t s = 0;
    for (const auto& x : e) s += x.n;
    return s;
  }
  Rgb mean() const {
    double r = 0, g = 0, b = 0, n = 0;
    for (const auto& x : e) {
      r += double(x.c.r) * x.n;
      g += double(x.c.g) * x.n;
      b += double(x.c.b) * x.n;
      n += double(x.n);
    }
    return Rgb{uint8_t(std::lround(r / n)), uint8_t(std::lround(g / n)), uint8_t(std::lround(b / n))};
  }
};

std::vector<Rgb> median_cut(std::vector<Entry> colours, int max_colours) {
  std::vector<Box> boxes;
  boxes.push_back(Box{std::move(colours)});
  while (int(boxes.size()) < max_colours) {
    // Split the box whose widest channel, weighted by its pixel count, is largest.
    int best = -1;
    double best_score = 0;
    int best_ch = 0;
    for (int i = 0; i < int(boxes.size()); ++i) {
      if (boxes[i].e.size() < 2) continue;
      for (int ch = 0; ch < 3; ++ch) {
        double score = double(boxes[i].channel_range(ch)) * std::sqrt(double(boxes[i].weight()));
        if (score > best_score) {
          best_score = score;
          best = i;
          best_ch = ch;
        }
      }
    }
    if (best < 0) break;
    Box& b = boxes[size_t(best)];
    auto val = [best_ch](const Entry& x) { return best_ch == 0 ? x.c.r : best_ch == 1 ? x.c.g : x.c.b; };
    std::sort(b.e.begin(), b.e.end(), [&](const Entry& p, const Entry& q) { return val(p) < val(q); });
    const uint64_t half = b.weight() / 2;
    uint64_t acc = 0;
    size_t cut = 1;
    for (size_t i = 0; i + 1 < b.e.size(); ++i) {
      acc += b.e[i].n;
      cut = i + 1;
      if (acc >= half) break;
    }
    Box hi{std::vector<Entry>(b.e.begin() + long(cut), b.e.end())};
    b.e.resize(cut);
    boxes.push_back(std::move(hi));
  }
  std::vector<Rgb> pal;
  for (const auto& b : boxes) pal.push_back(b.mean());
  return pal;
}

int nearest(const std::vector<Rgb>& pal, int first, Rgb c) {
  int best = first;
  long best_d = -1;
  for (int i = first; i < int(pal.size()); ++i) {
    long dr = pal[i].r - c.r, dg = pal[i].g - c.g, db = pal[i].b - c.b;
    long d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
    if (best_d < 0 || d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return best;
}

}  // namespace

Indexed quantise(const Image& img, Rgb key, int depth) {
  Indexed out;
  out.w = img.w;
  out.h = img.h;
  out.depth = depth;
  const int entries = 1 << depth;
  const int max_colours = entries - 1;
  out.palette.assign(size_t(entries), Rgb{0, 0, 0});
  out.palette[0] = key;
  out.transparent = 0;
  out.index.assign(size_t(img.w) * img.h, 0);

  std::map<uint32_t, uint64_t> hist;
  for (size_t i = 0; i < img.px.size(); ++i)
    if (img.opaque[i]) ++hist[pack(away_from_key(img.px[i], key))];

  std::vector<Rgb> colours;
  if (int(hist.size()) <= max_colours) {
    for (const auto& [v, n] : hist) colours.push_back(unpack(v));
  } else if (depth == 4) {
    // Few entries: keep the flat fills. Take the commonest colours, skipping any
    // that lie close to one already taken (soft-edge blends), then fill up.
    std::vector<std::pair<uint64_t, uint32_t>> by_count;
    for (const auto& [v, n] : hist) by_count.emplace_back(n, v);
    std::sort(by_count.begin(), by_count.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    for (int pass = 0; pass < 2 && int(colours.size()) < max_colours; ++pass)
      for (const auto& [n, v] : by_count) {
        if (int(colours.size()) >= max_colours) break;
        const Rgb c = unpack(v);
        bool close = false;
        for (const Rgb& t : colours)
          if (colour_distance(c, t) < (pass == 0 ? 48 : 1)) close = true;
        if (!close) colours.push_back(c);
      }
  } else {
    std::vector<Entry> e;
    for (const auto& [v, n] : hist) e.push_back(Entry{unpack(v), n});
    colours = median_cut(std::move(e), max_colours);
  }
  for (size_t i = 0; i < colours.size(); ++i) out.palette[i + 1] = away_from_key(colours[i], key);
  // Unused entries stay black; never the key itself outside entry 0.
  std::vector<Rgb> used(out.palette.begin(), out.palette.begin() + long(colours.size()) + 1);

  std::map<uint32_t, uint8_t> lookup;
  for (size_t i = 0; i < img.px.size(); ++i) {
    if (!img.opaque[i]) continue;
    const uint32_t v = pack(away_from_key(img.px[i], key));
    auto it = lookup.find(v);
    if (it == lookup.end()) it = lookup.emplace(v, uint8_t(nearest(used, 1, unpack(v)))).first;
    out.index[i] = it->second;
  }
  return out;
}

// ---- PNG -------------------------------------------------------------------

namespace {

void put32(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x >> 24));
  v.push_back(uint8_t(x >> 16));
  v.push_back(uint8_t(x >> 8));
  v.push_back(uint8_t(x));
}

uint32_t get32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void chunk(std::vector<uint8_t>& out, const char type[5], const std::vector<uint8_t>& data) {
  put32(out, uint32_t(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = crc32(0L, out.data() + start, uInt(out.size() - start));
  put32(out, uint32_t(crc));
}

const uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

}  // namespace

std::vector<uint8_t> encode_palette_png(const Indexed& img, PngOptions opt) {
  std::vector<uint8_t> out(png_signature, png_signature + 8);

  std::vector<uint8_t> ihdr;
  put32(ihdr, uint32_t(img.w));
  put32(ihdr, uint32_t(img.h));
  ihdr.push_back(uint8_t(img.depth));
  ihdr.push_back(3);  // palette
  ihdr.push_back(0);  // deflate
  ihdr.push_back(0);  // adaptive filtering method (every row uses type 0)
  ihdr.push_back(0);  // not interlaced
  chunk(out, "IHDR", ihdr);

  std::vector<uint8_t> gama;
  put32(gama, 45455);  // 1 / 2.2
  chunk(out, "gAMA", gama);

  std::vector<uint8_t> chrm;  // sRGB primaries and D65 white point
  for (uint32_t v : {31270u, 32900u, 64000u, 33000u, 30000u, 60000u, 15000u, 6000u}) put32(chrm, v);
  chunk(out, "cHRM", chrm);

  std::vector<uint8_t> plte;
  for (int i = 0; i < (1 << img.depth); ++i) {
    const Rgb c = i < int(img.palette.size()) ? img.palette[size_t(i)] : Rgb{};
    plte.push_back(c.r);
    plte.push_back(c.g);
    plte.push_back(c.b);
  }
  chunk(out, "PLTE", plte);

  if (opt.trns && img.transparent >= 0) {
    std::vector<uint8_t> trns(size_t(img.transparent) + 1, 255);
    trns[size_t(img.transparent)] = 0;
    chunk(out, "tRNS", trns);
  }

  const int row_bytes = (img.w * img.depth + 7) / 8;
  std::vector<uint8_t> raw;
  raw.reserve(size_t(row_bytes + 1) * img.h);
  for (int y = 0; y < img.h; ++y) {
    raw.push_back(0);  // filter type None
    if (img.depth == 8) {
      raw.insert(raw.end(), img.index.begin() + long(y) * img.w, img.index.begin() + long(y + 1) * img.w);
    } else {
      for (int x = 0; x < img.w; x += 2) {
        uint8_t hi = img.index[size_t(y) * img.w + x] & 15;
        uint8_t lo = x + 1 < img.w ? img.index[size_t(y) * img.w + x + 1] & 15 : 0;
        raw.push_back(uint8_t(hi << 4 | lo));
      }
    }
  }
  uLongf zlen = compressBound(uLong(raw.size()));
  std::vector<uint8_t> z(zlen);
  compress2(z.data(), &zlen, raw.data(), uLong(raw.size()), 9);
  z.resize(zlen);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", {});
  return out;
}

bool write_palette_png(const std::filesystem::path& file, const Indexed& img, PngOptions opt) {
  const auto bytes = encode_palette_png(img, opt);
  std::filesystem::create_directories(file.parent_path());
  std::ofstream f(file, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
  return bool(f);
}

std::vector<uint8_t> read_file(const std::filesystem::path& file) {
  std::ifstream f(file, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string verify_palette_png(const std::vector<uint8_t>& b, int depth, Indexed* out) {
  if (b.size() < 8 || std::memcmp(b.data(), png_signature, 8) != 0) return "bad signature";
  size_t pos = 8;
  int idat = 0, plte = 0, gama = 0, chrm = 0, n = 0;
  bool iend = false;
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> zdata;
  std::vector<Rgb> pal;
  while (pos + 12 <= b.size()) {
    const uint32_t len = get32(&b[pos]);
    if (pos + 12 + len > b.size()) return "chunk runs past the end";
    const std::string type(reinterpret_cast<const char*>(&b[pos + 4]), 4);
    const uint8_t* d = &b[pos + 8];
    const uint32_t crc = get32(d + len);
    if (crc != uint32_t(crc32(0L, &b[pos + 4], len + 4))) return "bad CRC in " + type;
    if (n == 0 && type != "IHDR") return "first chunk is " + type;
    if (iend) return "chunk after IEND";
    if (type == "IHDR") {
      if (n != 0) return "second IHDR";
      if (len != 13) return "IHDR length";
      w = get32(d);
      h = get32(d + 4);
      if (d[8] != depth) return "bit depth " + std::to_string(d[8]);
      if (d[9] != 3) return "colour type " + std::to_string(d[9]);
      if (d[10] != 0 || d[11] != 0) return "compression/filter method";
      if (d[12] != 0) return "interlaced";
    } else if (type == "PLTE") {
      ++plte;
      if (len != uint32_t(3 << depth)) return "PLTE is " + std::to_string(len) + " bytes";
      for (uint32_t i = 0; i < len; i += 3) pal.push_back(Rgb{d[i], d[i + 1], d[i + 2]});
    } else if (type == "IDAT") {
      ++idat;
      zdata.assign(d, d + len);
    } else if (type == "gAMA") {
      if (plte || idat) return "gAMA after PLTE/IDAT";
      ++gama;
    } else if (type == "cHRM") {
      if (plte || idat) return "cHRM after PLTE/IDAT";
      ++chrm;
    } else if (type == "IEND") {
      iend = true;
    }
    pos += 12 + len;
    ++n;
  }
  if (!iend) return "no IEND";
  if (pos != b.size()) return "bytes after IEND";
  if (plte != 1) return "PLTE count " + std::to_string(plte);
  if (idat != 1) return "IDAT count " + std::to_string(idat);
  if (gama != 1 || chrm != 1) return "gAMA/cHRM missing";
  const size_t row = (size_t(w) * depth + 7) / 8;
  std::vector<uint8_t> raw((row + 1) * h + 1);
  uLongf rawlen = uLongf(raw.size());
  if (uncompress(raw.data(), &rawlen, zdata.data(), uLong(zdata.size())) != Z_OK) return "IDAT does not inflate";
  if (rawlen != (row + 1) * h) return "image data has the wrong size";
  for (uint32_t y = 0; y < h; ++y)
    if (raw[y * (row + 1)] != 0) return "row " + std::to_string(y) + " filter " + std::to_string(raw[y * (row + 1)]);
  if (out) {
    out->w = int(w);
    out->h = int(h);
    out->depth = depth;
    out->palette = pal;
    out->index.assign(size_t(w) * h, 0);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const uint8_t* r = &raw[y * (row + 1) + 1];
        out->index[size_t(y) * w + x] = depth == 8 ? r[x] : uint8_t((x & 1) ? r[x / 2] & 15 : r[x / 2] >> 4);
      }
  }
  return "";
}

// ---- sheets ----------------------------------------------------------------

std::string SheetSpec::res_path() const {
  if (!file.empty()) return file;
  return "scenes/" + scene + "/res/sheet_" + std::to_string(id) + ".png";
}

std::string SheetSpec::contact_path() const {
  return "docs/contact/" + scene + "/" + (contact.empty() ? "sheet_" + std::to_string(id) : contact) + ".png";
}

Image render_sheet(const SheetSpec& desc) {
  Image sheet(desc.frame_w * desc.frames, desc.frame_h);
  for (int f = 0; f < desc.frames; ++f) {
    cairo_surface_t* s = render_frame_rgba(desc.frame_w, desc.frame_h, f, desc.draw, desc.supersample);
    snap_into(s, desc.outline, desc.key, sheet, f * desc.frame_w, 0);
    cairo_surface_destroy(s);
  }
  return sheet;
}

bool write_contact_sheet(const std::filesystem::path& file, const Image& sheet, int frame_w,
                         int frame_h, int frames, int scale) {
  if (scale <= 0) scale = frame_h <= 130 && frame_w <= 300 ? 3 : 2;
  const int gap = 8, label = 14;
  const int cell_w = frame_w * scale + gap, cell_h = frame_h * scale + gap + label;
  const int cols = std::max(1, std::min(frames, 2400 / cell_w));
  const int rows = (frames + cols - 1) / cols;
  const int W = cols * cell_w + gap, H = rows * cell_h + gap;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0.25, 0.25, 0.28);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  uint8_t* d = cairo_image_surface_get_data(s);
  const int st = cairo_image_surface_get_stride(s);
  for (int f = 0; f < frames; ++f) {
    const int cx = gap + (f % cols) * cell_w, cy = gap + label + (f / cols) * cell_h;
    for (int y = 0; y < frame_h * scale; ++y)
      for (int x = 0; x < frame_w * scale; ++x) {
        const int sx = f * frame_w + x / scale, sy = y / scale;
        uint32_t v;
        if (sheet.on(sx, sy)) {
          const Rgb c = sheet.at(sx, sy);
          v = (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b;
        } else {
          v = ((x / 8 + y / 8) & 1) ? 0xD8D8D8 : 0xF4F4F4;
        }
        std::memcpy(d + size_t(cy + y) * st + size_t(cx + x) * 4, &v, 4);
      }
  }
  cairo_surface_mark_dirty(s);
  cr = cairo_create(s);
  for (int f = 0; f < frames; ++f) {
    const int cx = gap + (f % cols) * cell_w, cy = gap + (f / cols) * cell_h;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", f);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 11);
    cairo_set_source_rgb(cr, 1, 1, 0.6);
    cairo_move_to(cr, cx, cy + 11);
    cairo_show_text(cr, buf);
  }
  cairo_destroy(cr);
  std::filesystem::create_directories(file.parent_path());
  const bool ok = cairo_surface_write_to_png(s, file.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

bool write_sheet(const SheetSpec& desc, const std::filesystem::path& root) {
  const Image img = render_sheet(desc);
  const Indexed idx = quantise(img, desc.key, 8);
  if (!write_palette_png(root / desc.res_path(), idx)) {
    std::fprintf(stderr, "art: cannot write %s\n", desc.res_path().c_str());
    return false;
  }
  // The contact sheet shows the quantised picture, i.e. what the program carries.
  Image shown(img.w, img.h);
  for (size_t i = 0; i < img.px.size(); ++i) {
    shown.opaque[i] = img.opaque[i];
    shown.px[i] = idx.palette[idx.index[i]];
  }
  if (!write_contact_sheet(root / desc.contact_path(), shown, desc.frame_w, desc.frame_h, desc.frames)) {
    std::fprintf(stderr, "art: cannot write %s\n", desc.contact_path().c_str());
    return false;
  }
  return true;
}

// ---- small drawing helpers -------------------------------------------------

void set_rgb(cairo_t* cr, Rgb c) { cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0); }

void fill_stroke(cairo_t* cr, Rgb fill, Rgb outline, double width) {
  set_rgb(cr, fill);
  if (width > 0) {
    cairo_fill_preserve(cr);
    set_rgb(cr, outline);
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
  } else {
    cairo_fill(cr);
  }
}

void ellipse_path(cairo_t* cr, double cx, double cy, double rx, double ry) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, std::max(rx, 0.01), std::max(ry, 0.01));
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_close_path(cr);
  cairo_restore(cr);
}

void round_rect_path(cairo_t* cr, double x, double y, double w, double h, double r) {
  r = std::min({r, w / 2, h / 2});
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void capsule(cairo_t* cr, double ax, double ay, double bx, double by, double thick, Rgb fill,
             Rgb outline, double outline_w) {
  cairo_save(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, ax, ay);
  cairo_line_to(cr, bx, by);
  if (outline_w > 0) {
    set_rgb(cr, outline);
    cairo_set_line_width(cr, thick + 2 * outline_w);
    cairo_stroke_preserve(cr);
  }
  set_rgb(cr, fill);
  cairo_set_line_width(cr, thick);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void centred_text(cairo_t* cr, const std::string& text, double cx, double cy, double size, Rgb fill,
                  bool bold) {
  cairo_save(cr);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t ex;
  cairo_text_extents(cr, text.c_str(), &ex);
  cairo_move_to(cr, cx - ex.width / 2 - ex.x_bearing, cy - ex.height / 2 - ex.y_bearing);
  set_rgb(cr, fill);
  cairo_show_text(cr, text.c_str());
  cairo_restore(cr);
}

Rgb shade(Rgb c, double f) {
  auto ch = [f](int v) {
    double x = f <= 1 ? v * f : v + (255 - v) * (f - 1);
    return uint8_t(std::clamp(std::lround(x), 0L, 255L));
  };
  return Rgb{ch(c.r), ch(c.g), ch(c.b)};
}

Rgb mix(Rgb a, Rgb b, double t) {
  auto ch = [t](int x, int y) { return uint8_t(std::clamp(std::lround(x + (y - x) * t), 0L, 255L)); };
  return Rgb{ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b)};
}

}  // namespace art

namespace art {

bool outline_like(Rgb c, Rgb outline) { return std::max({c.r, c.g, c.b}) <= 110 || colour_distance(c, outline) <= 50; }

std::string check_frame_edges(const SheetSpec& desc, const Indexed& sheet) {
  const int h = desc.shown_h > 0 ? desc.shown_h : desc.frame_h;
  const char* names[4] = {"left", "top", "right", "bottom"};
  for (int f = 0; f < desc.frames; ++f)
    for (int e = 0; e < 4; ++e) {
      const int bit = 1 << e;
      if (desc.open_edges & bit) continue;
      const bool vertical = e == 0 || e == 2;
      const int n = vertical ? h : desc.frame_w;
      for (int i = 0; i < n; ++i) {
        const int x = f * desc.frame_w + (vertical ? (e == 0 ? 0 : desc.frame_w - 1) : i);
        const int y = vertical ? i : (e == 1 ? 0 : h - 1);
        const Rgb c = sheet.palette[sheet.index[size_t(y) * sheet.w + x]];
        if (c == desc.key) continue;
        if (!(desc.edges & bit) || !outline_like(c, desc.outline))
          return "frame " + std::to_string(f) + ": " + (desc.edges & bit ? "fill" : "drawing") + " on the " +
                 names[e] + " edge at (" + std::to_string(x - f * desc.frame_w) + "," + std::to_string(y) + ")";
      }
    }
  return "";
}

}  // namespace art

namespace art {

std::string check_shared_palette(const std::vector<Indexed>& sheets, const std::vector<std::string>& names,
                                 Rgb key, double share) {
  // Per sheet: how many pixels each colour covers.
  std::vector<std::map<uint32_t, size_t>> counts(sheets.size());
  std::vector<size_t> drawn(sheets.size(), 0);
  auto pack = [](Rgb c) { return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; };
  auto unpack = [](uint32_t v) { return Rgb{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; };
  for (size_t i = 0; i < sheets.size(); ++i)
    for (uint8_t ix : sheets[i].index) {
      const Rgb c = sheets[i].palette[ix];
      if (c == key) continue;
      ++counts[i][pack(c)];
      ++drawn[i];
    }
  auto major = [&](size_t i, uint32_t c) {
    // Outline blends (dark colours) vary with every edge and are not fills.
    if (std::max({c >> 16 & 255u, c >> 8 & 255u, c & 255u}) <= 80) return false;
    const auto it = counts[i].find(c);
    return it != counts[i].end() && double(it->second) >= share * double(drawn[i]);
  };
  for (size_t a = 0; a < sheets.size(); ++a)
    for (size_t b = 0; b < sheets.size(); ++b) {
      if (a == b) continue;
      for (const auto& [ca, na] : counts[a]) {
        if (!major(a, ca)) continue;
        for (const auto& [cb, nb] : counts[b]) {
          if (!major(b, cb)) continue;
          const int d = colour_distance(unpack(ca), unpack(cb));
          if (d <= 3 || d > 24) continue;
          if (counts[a].count(cb) || counts[b].count(ca)) continue;
          char buf[160];
          const Rgb x = unpack(ca), y = unpack(cb);
          std::snprintf(buf, sizeof buf, "%s has (%d,%d,%d) where %s has (%d,%d,%d)", names[a].c_str(), x.r, x.g,
                        x.b, names[b].c_str(), y.r, y.g, y.b);
          return buf;
        }
      }
    }
  return "";
}

}  // namespace art
