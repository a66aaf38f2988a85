// The primary monitor, the work area and the desktop copy, through Xlib and XRandR.
// Depends on libX11, libXext (MIT-SHM, used where the server offers it and can reach
// our memory) and libXrandr (1.5 for monitors). It cannot copy a screen whose visual
// is not TrueColor or DirectColor (an 8-bit palette screen is refused when the
// display is opened), and it reads the root window only: what a compositing window
// manager draws without putting it on the root (its own shadows, say) is not seen,
// and under XWayland only X11 windows are there to read (Wayland windows and the
// Wayland desktop's wallpaper come out black).
#include "platform/desktop/x11_screen.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/internal.h"
#include "platform/os.h"
#include "platform/settings.h"  // quoted_value
#include "platform/system.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace plat::desktop {
namespace {

int g_x_error = 0;  // set by the handler below while a capture runs

int note_x_error(Display*, XErrorEvent* ev) {
  g_x_error = ev->error_code;
  return 0;
}

// The end after an X failure must not wait on a connection that is gone: should it
// not be over in two seconds, it is cut short.
void end_after_x_failure(const std::string& line) {
  // Each thread that uses the connection learns of its loss: the first one says so
  // and ends the process, the others wait for that (the first one itself, should it
  // fail again on its way out, ends at once).
  static std::atomic<bool> reported{false};
  static thread_local bool here = false;
  if (here) _exit(1);
  here = true;
  if (reported.exchange(true)) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  detail::error_line(line);
  os::start_thread(
      [](void*) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        _exit(1);
      },
      nullptr, 64 * 1024);
  exit_process(1);
}

int on_x_error(Display* dpy, XErrorEvent* ev) {
  char text[160] = "";
  XGetErrorText(dpy, ev->error_code, text, sizeof text);
  bool window_gone = ev->error_code == BadWindow || ev->error_code == BadDrawable;
  end_after_x_failure(std::string(window_gone ? "the stage window is gone: X error " : "X error ") +
                      quoted_value(text) + " on request " + std::to_string(int(ev->request_code)));
  return 0;
}

int on_x_io_error(Display*) {
  end_after_x_failure("lost the connection to the X display");
  return 0;
}

// A 32-bit property of the root window as a list of numbers; empty when absent.
std::vector<long> root_cardinals(Display* dpy, ::Window root, const char* name) {
  std::vector<long> out;
  Atom prop = XInternAtom(dpy, name, True);
  if (prop == None) return out;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, root, prop, 0, 4096, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    // Xlib hands 32-bit items back as longs.
    if (type == XA_CARDINAL && format == 32) {
      const long* v = reinterpret_cast<const long*>(data);
      out.assign(v, v + count);
    }
    XFree(data);
  }
  return out;
}

// Shift and width of a colour mask (0xf800 -> 11, 5).
void mask_shape(unsigned long mask, int& shift, int& bits) {
  shift = 0;
  bits = 0;
  if (!mask) return;
  while (!(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  while (mask & 1) {
    mask >>= 1;
    ++bits;
  }
}

uint32_t widen(unsigned long v, int bits) {
  if (bits <= 0) return 0;
  if (bits >= 8) return uint32_t(v >> (bits - 8));
  return uint32_t((v * 255 + ((1ul << bits) - 1) / 2) / ((1ul << bits) - 1));
}

}  // namespace

void take_x_errors() {
  XSetErrorHandler(on_x_error);
  XSetIOErrorHandler(on_x_io_error);
}

X11Screen::~X11Screen() {
  if (dpy_) XCloseDisplay(dpy_);
}

bool X11Screen::open(std::string& error) {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    error = "no display: DISPLAY is not set (this program needs an X11 desktop or XWayland)";
    return false;
  }
  XInitThreads();
  dpy_ = XOpenDisplay(name);
  if (!dpy_) {
    error = "cannot open the X display " + quoted_value(name);
    return false;
  }
  int scr = DefaultScreen(dpy_);
  root_ = RootWindow(dpy_, scr);
  root_w_ = DisplayWidth(dpy_, scr);
  root_h_ = DisplayHeight(dpy_, scr);
  Visual* vis = DefaultVisual(dpy_, scr);
  int depth = DefaultDepth(dpy_, scr);
  if ((vis->c_class != TrueColor && vis->c_class != DirectColor) || depth < 15) {
    error = "the X display " + quoted_value(name) + " has a " + std::to_string(depth) +
            "-bit palette screen; its pictures cannot be copied (a true-colour screen of 15 bits or more is needed)";
    XCloseDisplay(dpy_);
    dpy_ = nullptr;
    return false;
  }
  read_monitor();
  read_work_area();
  return true;
}

void X11Screen::read_monitor() {
  monitor_ = Monitor{0, 0, root_w_, root_h_};
  int ev_base = 0, err_base = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(dpy_, &ev_base, &err_base) || !XRRQueryVersion(dpy_, &major, &minor) ||
      (major == 1 && minor < 5))
    return;
  int n = 0;
  XRRMonitorInfo* mons = XRRGetMonitors(dpy_, root_, True, &n);
  if (!mons) return;
  const XRRMonitorInfo* pick = nullptr;
  for (int i = 0; i < n && !pick; ++i)
    if (mons[i].primary) pick = &mons[i];
  for (int i = 0; i < n && !pick; ++i)
    if (mons[i].x == 0 && mons[i].y == 0) pick = &mons[i];
  if (!pick && n > 0) pick = &mons[0];
  if (pick) {
    // Cut to the root: a monitor may be declared larger than the screen.
    int l = std::max(pick->x, 0), t = std::max(pick->y, 0);
    int r = std::min(pick->x + pick->width, root_w_), b = std::min(pick->y + pick->height, root_h_);
    if (r > l && b > t) monitor_ = Monitor{l, t, r - l, b - t};
  }
  XRRFreeMonitors(mons);
}

void X11Screen::read_work_area() {
  const Monitor& m = monitor_;
  work_area_ = Rect{0, 0, m.width, m.height};
  std::vector<long> areas = root_cardinals(dpy_, root_, "_NET_WORKAREA");
  if (areas.size() < 4) return;
  std::vector<long> current = root_cardinals(dpy_, root_, "_NET_CURRENT_DESKTOP");
  size_t desk = current.empty() ? 0 : size_t(current[0]);
  if ((desk + 1) * 4 > areas.size()) desk = 0;
  long x = areas[desk * 4], y = areas[desk * 4 + 1], w = areas[desk * 4 + 2], h = areas[desk * 4 + 3];
  long l = std::max<long>(x, m.x), t = std::max<long>(y, m.y);
  long r = std::min<long>(x + w, m.x + m.width), b = std::min<long>(y + h, m.y + m.height);
  if (r <= l || b <= t) return;  // the work area lies on another monitor
  work_area_ = Rect{int32_t(l - m.x), int32_t(t - m.y), int32_t(r - m.x), int32_t(b - m.y)};
}

namespace {

// The root's pixels in the rectangle, read into a shared-memory segment that the X
// server writes straight into (MIT-SHM): no copy through the connection, which for a
// 4K screen is 33 MB. The segment stays attached. Null where the server has no such
// extension or cannot reach the segment (a display on another machine, as over
// ssh -X): the caller then asks for the pixels through the connection.
XImage* shm_image(Display* dpy, ::Window root, int l, int t, int w, int h, XShmSegmentInfo& seg) {
  if (!XShmQueryExtension(dpy)) return nullptr;
  const int scr = DefaultScreen(dpy);
  XImage* img = XShmCreateImage(dpy, DefaultVisual(dpy, scr), unsigned(DefaultDepth(dpy, scr)), ZPixmap, nullptr,
                                &seg, unsigned(w), unsigned(h));
  if (!img) return nullptr;
  seg.shmid = shmget(IPC_PRIVATE, size_t(img->bytes_per_line) * size_t(h), IPC_CREAT | 0600);
  if (seg.shmid < 0) {
    XDestroyImage(img);
    return nullptr;
  }
  seg.shmaddr = img->data = static_cast<char*>(shmat(seg.shmid, nullptr, 0));
  // Marked for removal at once, before the server is asked to attach it (Linux lets a
  // marked segment be attached while someone holds it): it goes when the last
  // process lets go of it, however this one ends, a lost display included.
  shmctl(seg.shmid, IPC_RMID, nullptr);
  seg.readOnly = False;
  bool ok = seg.shmaddr != reinterpret_cast<char*>(-1);
  if (ok) {
    g_x_error = 0;
    auto* old = XSetErrorHandler(note_x_error);
    ok = XShmAttach(dpy, &seg);
    XSync(dpy, False);
    ok = ok && !g_x_error;
    if (ok) {
      ok = XShmGetImage(dpy, root, img, l, t, AllPlanes);
      XSync(dpy, False);
      ok = ok && !g_x_error;
      if (!ok) {
        XShmDetach(dpy, &seg);
        XSync(dpy, False);
      }
    }
    XSetErrorHandler(old);
  }
  if (!ok) {
    if (seg.shmaddr != reinterpret_cast<char*>(-1)) shmdt(seg.shmaddr);
    img->data = nullptr;
    XDestroyImage(img);
    return nullptr;
  }
  return img;
}

}  // namespace

void X11Screen::capture(Bitmap& into) {
  const Monitor& m = monitor_;
  into.width = m.width;
  into.height = m.height;
  into.mono = false;
  into.stride = m.width * 4;
  std::vector<uint32_t>().swap(into.pixels);
  const size_t count = size_t(m.width) * size_t(m.height);
  // A rectangle reaching outside the root is an error that Xlib's own handler would
  // answer by ending the process: clamp it, and catch whatever else goes wrong.
  int l = std::clamp(m.x, 0, root_w_), t = std::clamp(m.y, 0, root_h_);
  int r = std::clamp(m.x + m.width, 0, root_w_), b = std::clamp(m.y + m.height, 0, root_h_);
  if (!dpy_ || r <= l || b <= t) {
    into.pixels.assign(count, 0);
    return;
  }
  const int w = r - l, h = b - t, ox = l - m.x, oy = t - m.y;
  XSync(dpy_, False);
  XShmSegmentInfo seg{};
  XImage* img = shm_image(dpy_, root_, l, t, w, h, seg);
  const bool shared = img != nullptr;
  if (!shared) {
    g_x_error = 0;
    auto* old = XSetErrorHandler(note_x_error);
    img = XGetImage(dpy_, root_, l, t, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    XSync(dpy_, False);
    XSetErrorHandler(old);
    if (img && g_x_error) {
      XDestroyImage(img);
      img = nullptr;
    }
  }
  const bool plain = img && img->bits_per_pixel == 32 && img->red_mask == 0xff0000 && img->green_mask == 0xff00 &&
                     img->blue_mask == 0xff && img->byte_order == LSBFirst;
  if (plain && w == m.width && h == m.height && img->bytes_per_line == w * 4) {
    // The image is the whole bitmap, rows without padding, 0x00RRGGBB already: the
    // new pixels are copied from it as they are made (no zeros written first), then
    // the top byte is cleared.
    const auto* src = reinterpret_cast<const uint32_t*>(img->data);
    into.pixels.reserve(count);
    detail::prefault(into.pixels.data(), count * 4);
    into.pixels.assign(src, src + count);
    for (uint32_t& p : into.pixels) p &= 0x00ffffff;
  } else {
    into.pixels.assign(count, 0);
    if (plain) {
      // Copy row by row and clear the top byte.
      for (int y = 0; y < h; ++y) {
        const auto* src = reinterpret_cast<const uint8_t*>(img->data) + size_t(y) * size_t(img->bytes_per_line);
        Pixel* dst = into.row(oy + y) + ox;
        std::memcpy(dst, src, size_t(w) * 4);
        for (int x = 0; x < w; ++x) dst[x] &= 0x00ffffff;
      }
    } else if (img) {
      int rs, rb, gs, gb, bs, bb;
      mask_shape(img->red_mask, rs, rb);
      mask_shape(img->green_mask, gs, gb);
      mask_shape(img->blue_mask, bs, bb);
      for (int y = 0; y < h; ++y) {
        Pixel* dst = into.row(oy + y) + ox;
        for (int x = 0; x < w; ++x) {
          unsigned long p = XGetPixel(img, x, y);
          dst[x] = widen((p & img->red_mask) >> rs, rb) << 16 | widen((p & img->green_mask) >> gs, gb) << 8 |
                   widen((p & img->blue_mask) >> bs, bb);
        }
      }
    }
  }
  if (!img) return;
  if (shared) {
    // The same memory as a pixmap, for the stage window's background as it maps: the
    // server paints the window from the capture itself, with no copy of its own.
    int major = 0, minor = 0;
    Bool pixmaps = False;
    const int scr = DefaultScreen(dpy_);
    if (w == m.width && h == m.height && XShmQueryVersion(dpy_, &major, &minor, &pixmaps) && pixmaps &&
        XShmPixmapFormat(dpy_) == ZPixmap) {
      g_x_error = 0;
      auto* old = XSetErrorHandler(note_x_error);
      Pixmap p = XShmCreatePixmap(dpy_, root_, seg.shmaddr, &seg, unsigned(w), unsigned(h),
                                  unsigned(DefaultDepth(dpy_, scr)));
      XSync(dpy_, False);  // made before another connection names it
      XSetErrorHandler(old);
      if (p && !g_x_error) {
        picture_ = p;
        picture_memory_ = seg.shmaddr;
        picture_segment_ = seg.shmseg;
      }
    }
    if (!picture_) {
      XShmDetach(dpy_, &seg);
      XSync(dpy_, False);
      shmdt(seg.shmaddr);
    }
    img->data = nullptr;  // not Xlib's to free
  }
  XDestroyImage(img);
}

void X11Screen::release_picture() {
  if (!picture_) return;
  XFreePixmap(dpy_, picture_);
  XShmSegmentInfo seg{};
  seg.shmseg = picture_segment_;
  seg.shmaddr = picture_memory_;
  XShmDetach(dpy_, &seg);
  XSync(dpy_, False);
  shmdt(picture_memory_);
  picture_ = 0;
  picture_memory_ = nullptr;
}

Point X11Screen::pointer() {
  ::Window root_ret = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  if (!dpy_ || !XQueryPointer(dpy_, root_, &root_ret, &child, &rx, &ry, &wx, &wy, &mask)) return Point{};
  return Point{rx - monitor_.x, ry - monitor_.y};
}

}  // namespace plat::desktop
