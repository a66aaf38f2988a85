// Which way the desktop backend reaches the desktop: through X11 (an X server, or
// XWayland) or through Wayland (the compositor for the window, the desktop portal
// for the picture). Decided here and nowhere else.
#pragma once
#include <functional>
#include <string>

namespace plat::desktop {

enum class Route { x11, wayland };

const char* route_name(Route r);  // "x11", "wayland"

// From the environment, in this order: SDL_VIDEODRIVER when its first entry is
// "x11" or "wayland" (what the user asked SDL for wins), then WAYLAND_DISPLAY (a
// Wayland session, even with XWayland's DISPLAY beside it), then DISPLAY. False
// with one line in `error` when neither display is named.
bool choose_route(const std::function<const char*(const char*)>& getenv, Route& out, std::string& error);

}  // namespace plat::desktop
