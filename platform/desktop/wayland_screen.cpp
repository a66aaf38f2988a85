// The covered output and the desktop picture under Wayland. Depends on SDL2 (its
// Wayland driver's list of outputs) and on the portal capture. A Wayland client
// learns neither which output is the primary one (Wayland has no such notion: the
// output the compositor announces first is covered) nor the zones that panels
// reserve (the work area is the whole output).
#include "platform/internal.h"
#include "platform/desktop/wayland_screen.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>

#include "platform/desktop/portal_capture.h"
#include "platform/image_io.h"

namespace plat::desktop {
namespace {

// The sample desktop's taskbar, as the headless backend draws it.
constexpr int kSampleTaskbar = 30;

}  // namespace

void cut_output(const Bitmap& shot, const std::vector<Monitor>& outputs, Bitmap& out) {
  const Monitor& first = outputs.front();
  int l = first.x, t = first.y, r = first.x + first.width, b = first.y + first.height;
  for (const Monitor& m : outputs) {
    l = std::min(l, m.x);
    t = std::min(t, m.y);
    r = std::max(r, m.x + m.width);
    b = std::max(b, m.y + m.height);
  }
  Bitmap whole;
  const Bitmap* src = &shot;
  if (shot.width != r - l || shot.height != b - t) {
    scale_to(shot, whole, r - l, b - t);
    src = &whole;
  }
  out.width = first.width;
  out.height = first.height;
  out.mono = false;
  out.stride = first.width * 4;
  out.pixels.resize(size_t(first.width) * size_t(first.height));
  const int ox = first.x - l, oy = first.y - t;
  for (int y = 0; y < first.height; ++y)
    std::copy_n(src->row(oy + y) + ox, first.width, out.row(y));
}

bool WaylandScreen::open(std::string& error) {
  std::vector<Monitor> outputs;
  for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
    SDL_Rect b;
    if (SDL_GetDisplayBounds(i, &b) == 0 && b.w > 0 && b.h > 0) outputs.push_back(Monitor{b.x, b.y, b.w, b.h});
  }
  if (outputs.empty()) {
    error = std::string("the Wayland compositor lists no output: ") + SDL_GetError();
    return false;
  }
  monitor_ = outputs.front();
  const int w = monitor_.width, h = monitor_.height;
  Bitmap shot;
  std::string why;
  if (portal_screenshot(shot, kPortalWaitMs, why)) {
    cut_output(shot, outputs, picture_);
    work_area_ = Rect{0, 0, w, h};
    from_portal_ = true;
  } else {
    detail::error_line("no picture of the desktop (" + why + "): the scene plays over the sample desktop");
    work_area_ = Rect{0, 0, w, h > kSampleTaskbar ? h - kSampleTaskbar : h};
    draw_sample_desktop(picture_, w, h, work_area_);
  }
  return true;
}

}  // namespace plat::desktop
