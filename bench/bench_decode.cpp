// The programs' PNG decoder against libpng, both turning every sheet of the scenes
// into screen-format pixels (0x00RRGGBB, top row first) from bytes in memory.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/bench_common.h"
#include "png/png_decoder.h"

namespace bench {

namespace {

struct Reader {
  const uint8_t* p;
  size_t left;
};

void read_mem(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  if (n > r->left) png_error(png, "short read");
  std::memcpy(out, r->p, n);
  r->p += n;
  r->left -= n;
}

// libpng's way: palette expanded to blue, green, red and a zero filler byte, which
// is 0x00RRGGBB in memory on this machine.
bool libpng_decode(const std::vector<uint8_t>& bytes, std::vector<uint32_t>& out, int& w, int& h) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  Reader r{bytes.data(), bytes.size()};
  png_set_read_fn(png, &r, read_mem);
  png_read_info(png, info);
  w = int(png_get_image_width(png, info));
  h = int(png_get_image_height(png, info));
  png_set_palette_to_rgb(png);
  png_set_bgr(png);
  png_set_filler(png, 0, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  out.resize(size_t(w) * h);
  rows.resize(size_t(h));
  for (int y = 0; y < h; ++y) rows[size_t(y)] = reinterpret_cast<png_bytep>(out.data() + size_t(y) * w);
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

void register_decode() {
  // The sheets both decoders take, checked to give the same pixels.
  static std::vector<const PngFile*> files;
  long long pixels = 0;
  for (const PngFile& f : scene_pngs()) {
    Bitmap* ours = decode_png(f.bytes.data(), f.bytes.size());
    std::vector<uint32_t> theirs;
    int w = 0, h = 0;
    bool ok = libpng_decode(f.bytes, theirs, w, h);
    if (!ours || !ok) {
      std::fprintf(stderr, "decode: %s is left out (%s)\n", f.name.c_str(), ours ? "libpng refused it" : "our decoder refused it");
    } else if (ours->width != w || ours->height != h || ours->pixels != theirs) {
      std::fprintf(stderr, "decode: %s decodes differently in the two decoders\n", f.name.c_str());
      std::exit(1);
    } else {
      files.push_back(&f);
      pixels += (long long)w * h;
    }
    plat::delete_object(ours);
  }
  add("decode/ours", [] {
    for (const PngFile* f : files) {
      Bitmap* b = decode_png(f->bytes.data(), f->bytes.size());
      benchmark::DoNotOptimize(b->pixels.data());
      plat::delete_object(b);
    }
  });
  add("decode/libpng", [] {
    std::vector<uint32_t> out;
    int w, h;
    for (const PngFile* f : files) {
      std::vector<uint32_t> px;
      libpng_decode(f->bytes, px, w, h);
      benchmark::DoNotOptimize(px.data());
    }
  });
  const size_t n = files.size();
  add_row({"decoder: all " + std::to_string(n) + " scene sheets (" + fmt(pixels / 1e6, 2) + " Mpixel) to screen pixels",
           [](const Times& t) -> std::vector<std::string> {
             double ours = get(t, "decode/ours"), lib = get(t, "decode/libpng");
             double r = ours > 0 && lib > 0 ? ours / lib : -1;
             return {ms(ours), "libpng " + ms(lib), fmt(r, 2) + "x libpng's time", "–", "–"};
           }});
}

}  // namespace bench
