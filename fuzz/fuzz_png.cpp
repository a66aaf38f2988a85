// libFuzzer target: any bytes through the palette PNG decoder. A bitmap that comes
// out must have the size its header gave.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/draw.h"
#include "platform/internal.h"
#include "platform/system.h"
#include "png/png_decoder.h"

// The decoder and the drawing code need only these of the layer; nothing here
// loads a resource or draws to a window.
namespace plat {
const Module* program_module() { return nullptr; }
void set_program_module(const Module*) {}
ResourceData find_resource(const Module*, const char*, int) { return {}; }
int screen_width() { return 1024; }
int screen_height() { return 768; }
namespace detail {
Bitmap* screen_bitmap() { return nullptr; }
void present(Window*, const Bitmap&) {}
void note_blit(int, int, int, int, int, int, const Bitmap&, const Bitmap&, Rop) {}
void note_rect(int, int, int, int, const Bitmap&, const Brush*, const Pen*) {}
}  // namespace detail
}  // namespace plat

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::Bitmap* b = decode_png(data, size);
  if (b) {
    if (b->width != g_png_width || b->height != g_png_height || b->mono ||
        b->pixels.size() != size_t(b->width) * size_t(b->height))
      std::abort();
    plat::delete_object(b);
  }
  return 0;
}
