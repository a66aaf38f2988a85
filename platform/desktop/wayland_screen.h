// The covered output, its work area and the picture of the desktop under a Wayland
// session: the outputs from SDL's displays (its Wayland driver must be started),
// the picture from the desktop portal, the built-in sample desktop in its place
// when the portal gives none. Main thread only.
#pragma once
#include <string>
#include <vector>

#include "platform/desktop/x11_screen.h"
#include "platform/draw.h"
#include "platform/window.h"

namespace plat::desktop {

class WaylandScreen {
 public:
  // Reads the outputs and takes the picture; false with one line in `error` only
  // when SDL lists no output. A missing picture is said on stderr, in one line.
  bool open(std::string& error);

  const Monitor& monitor() const { return monitor_; }
  // The whole output for the portal's picture; above the sample desktop's taskbar
  // when that is shown.
  Rect work_area() const { return work_area_; }
  // The picture taken at open(), moved out.
  void capture(Bitmap& into) { into = std::move(picture_); }
  bool from_portal() const { return from_portal_; }

 private:
  Monitor monitor_;
  Rect work_area_;
  Bitmap picture_;
  bool from_portal_ = false;
};

// The part of `shot` (a picture of every output, laid out as in `outputs`) that
// shows `outputs[0]`, at that output's size. A picture of another size than the
// outputs' bounding box (a scaled desktop) is scaled to it first.
void cut_output(const Bitmap& shot, const std::vector<Monitor>& outputs, Bitmap& out);

}  // namespace plat::desktop
