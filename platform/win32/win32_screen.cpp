// The primary monitor and the desktop copy through user32 and GDI. Depends on
// MonitorFromPoint and GetMonitorInfoW (the monitor and its work area, which leaves
// out the taskbar wherever it docks), and on BitBlt from the screen's device context
// into a top-down 32-bit DIB section. The program is per-monitor DPI aware (its
// manifest says so), so these are real pixels. It cannot see what a window with
// display affinity hides from capture, and on a secondary monitor's desktop it
// copies only the primary one.
#include "platform/win32/win32_screen.h"

#include <cstring>

#include "platform/win32/win32_text.h"

namespace plat::win32 {

bool Screen::open(std::string& error) {
  // A service's window station (no user's desktop) is not visible.
  USEROBJECTFLAGS flags{};
  HWINSTA station = GetProcessWindowStation();
  if (!station || (GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr) &&
                   !(flags.dwFlags & WSF_VISIBLE))) {
    error = "no desktop to draw on (the program runs outside a user's session)";
    return false;
  }
  HDC screen = GetDC(nullptr);
  if (!screen) {
    error = "no desktop to draw on (the screen's device context cannot be had)";
    return false;
  }
  ReleaseDC(nullptr, screen);
  // The primary monitor is the one that holds the point (0, 0).
  HMONITOR m = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  if (!m || !GetMonitorInfoW(m, &mi)) {
    mi.rcMonitor = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    mi.rcWork = mi.rcMonitor;
  }
  mon_ = Monitor{int(mi.rcMonitor.left), int(mi.rcMonitor.top), int(mi.rcMonitor.right - mi.rcMonitor.left),
                 int(mi.rcMonitor.bottom - mi.rcMonitor.top)};
  if (mon_.width <= 0 || mon_.height <= 0) {
    error = "no desktop to draw on (the primary monitor has no size)";
    return false;
  }
  // The work area in the monitor's coordinates, cut to it; the whole monitor when
  // it is empty.
  Rect w{int32_t(mi.rcWork.left - mi.rcMonitor.left), int32_t(mi.rcWork.top - mi.rcMonitor.top),
         int32_t(mi.rcWork.right - mi.rcMonitor.left), int32_t(mi.rcWork.bottom - mi.rcMonitor.top)};
  if (w.left < 0) w.left = 0;
  if (w.top < 0) w.top = 0;
  if (w.right > mon_.width) w.right = mon_.width;
  if (w.bottom > mon_.height) w.bottom = mon_.height;
  work_ = (w.left < w.right && w.top < w.bottom) ? w : Rect{0, 0, mon_.width, mon_.height};
  return true;
}

void Screen::capture(Bitmap& into) const {
  int w = mon_.width, h = mon_.height;
  into.width = w;
  into.height = h;
  into.mono = false;
  into.stride = w * 4;
  into.pixels.assign(size_t(w) * size_t(h), 0);
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (mem && dib && bits) {
    HGDIOBJ old = SelectObject(mem, dib);
    // CAPTUREBLT takes layered windows too.
    BitBlt(mem, 0, 0, w, h, screen, mon_.left, mon_.top, SRCCOPY | CAPTUREBLT);
    GdiFlush();
    // A 32-bit DIB holds B, G, R, unused: as a little-endian word 0x00RRGGBB.
    const uint32_t* src = static_cast<const uint32_t*>(bits);
    for (size_t i = 0; i < into.pixels.size(); ++i) into.pixels[i] = src[i] & 0xffffff;
    SelectObject(mem, old);
  }
  if (dib) DeleteObject(dib);
  if (mem) DeleteDC(mem);
  ReleaseDC(nullptr, screen);
}

}  // namespace plat::win32
