// The primary monitor, its work area and the copy of the desktop over it.
#pragma once
#include <string>

#include "platform/draw.h"
#include "platform/window.h"

namespace plat::win32 {

struct Monitor {
  int left = 0, top = 0, width = 0, height = 0;
};

class Screen {
 public:
  // Finds the primary monitor; false with one line when there is no desktop to
  // draw on (a service's session, a display that cannot be opened).
  bool open(std::string& error);
  const Monitor& monitor() const { return mon_; }
  // In the monitor's coordinates.
  Rect work_area() const { return work_; }
  // The desktop's pixels over the monitor as 0x00RRGGBB.
  void capture(Bitmap& into) const;

 private:
  Monitor mon_;
  Rect work_;
};

}  // namespace plat::win32
