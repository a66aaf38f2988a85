// The primary monitor, its work area and the copy of the desktop, read through a
// connection of our own to the X server (Xlib with XRandR). Main thread only.
#pragma once
#include <string>

#include "platform/draw.h"
#include "platform/window.h"

struct _XDisplay;

namespace plat::desktop {

// Takes Xlib's error and I/O error handlers (for every connection of the process,
// SDL's too; call it once SDL is up). Xlib's own print several lines and call
// exit(), whose static destructors would free the backend under the running
// frame and sound threads. Ours end the program through the layer's exit path with
// one line and exit code 1: a lost connection, or an error on a request (which is
// how a stage window destroyed from outside shows).
void take_x_errors();

struct Monitor {
  int x = 0, y = 0, width = 0, height = 0;  // in root-window pixels
};

class X11Screen {
 public:
  X11Screen() = default;
  X11Screen(const X11Screen&) = delete;
  X11Screen& operator=(const X11Screen&) = delete;
  ~X11Screen();

  // Connects to the display named by DISPLAY and reads the monitor; false with one
  // line in `error` when there is no display or its pixels cannot be copied.
  bool open(std::string& error);

  const Monitor& monitor() const { return monitor_; }
  // The work area in the monitor's own coordinates (its top-left corner is (0, 0)).
  Rect work_area() const { return work_area_; }
  // The root window's pixels over the monitor as 0x00RRGGBB; black where the X
  // server gave nothing.
  void capture(Bitmap& into);
  // An X pixmap of the monitor's size holding the capture itself, where the server
  // keeps it in our shared memory (MIT-SHM shared pixmaps); 0 otherwise. It lasts
  // until release_picture.
  unsigned long picture() const { return picture_; }
  void release_picture();
  // Where the pointer is now, in the monitor's coordinates.
  Point pointer();

 private:
  void read_monitor();
  void read_work_area();

  _XDisplay* dpy_ = nullptr;
  unsigned long root_ = 0;
  int root_w_ = 0, root_h_ = 0;
  Monitor monitor_;
  Rect work_area_;
  unsigned long picture_ = 0;
  char* picture_memory_ = nullptr;  // the shared segment under picture_
  unsigned long picture_segment_ = 0;
};

}  // namespace plat::desktop
