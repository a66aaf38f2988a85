// Takes one picture through the desktop portal, as the programs do, and writes it
// to the PNG file named by its argument; exit code 1 with the reason when it cannot.
#include <cstdio>

#include "platform/desktop/portal_capture.h"
#include "platform/image_io.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: portal_probe OUT.png\n");
    return 2;
  }
  plat::Bitmap pic;
  std::string why;
  if (!plat::desktop::portal_screenshot(pic, plat::desktop::kPortalWaitMs, why)) {
    std::fprintf(stderr, "portal_probe: %s\n", why.c_str());
    return 1;
  }
  return plat::save_png_file(argv[1], pic, true) ? 0 : 1;
}
