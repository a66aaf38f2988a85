#include "platform/desktop/session_route.h"

#include <cctype>

namespace plat::desktop {
namespace {

bool named(const char* v) { return v && *v; }

// The first driver of SDL_VIDEODRIVER (it may be a comma-separated list), lower case.
std::string first_driver(const char* v) {
  std::string s;
  for (; v && *v && *v != ','; ++v)
    if (!std::isspace(static_cast<unsigned char>(*v))) s += char(std::tolower(static_cast<unsigned char>(*v)));
  return s;
}

}  // namespace

const char* route_name(Route r) { return r == Route::wayland ? "wayland" : "x11"; }

bool choose_route(const std::function<const char*(const char*)>& getenv, Route& out, std::string& error) {
  const std::string driver = first_driver(getenv("SDL_VIDEODRIVER"));
  const bool wayland = named(getenv("WAYLAND_DISPLAY")), x11 = named(getenv("DISPLAY"));
  if (driver == "x11" || driver == "wayland") {
    out = driver == "x11" ? Route::x11 : Route::wayland;
    // The chosen route's display must be there; the other one does not help.
    if (out == Route::x11 && !x11) {
      error = "no display: SDL_VIDEODRIVER=x11 but DISPLAY is not set";
      return false;
    }
    if (out == Route::wayland && !wayland) {
      error = "no display: SDL_VIDEODRIVER=wayland but WAYLAND_DISPLAY is not set";
      return false;
    }
    return true;
  }
  if (wayland) {
    out = Route::wayland;
    return true;
  }
  if (x11) {
    out = Route::x11;
    return true;
  }
  error = "no display: neither WAYLAND_DISPLAY nor DISPLAY is set (this program needs a Wayland or an X11 desktop)";
  return false;
}

}  // namespace plat::desktop
