// A picture of the whole desktop through the desktop portal's Screenshot interface
// (org.freedesktop.portal.Screenshot, over the D-Bus session bus with GDBus): the
// way a Wayland client gets one, since the compositor shows it no other window.
#pragma once
#include <string>

#include "platform/draw.h"

namespace plat::desktop {

// How long the portal is given, from the call to its answer: enough for a portal
// that is started on demand and for a person to allow the first screenshot, short
// enough that a silent portal does not hold the program up for long.
constexpr int kPortalWaitMs = 6000;

// Asks for a screenshot without any dialog of the portal's own (not interactive)
// and waits at most `wait_ms`. On success `out` holds the picture as the portal
// wrote it (all outputs together) and the file that the portal wrote for this
// request is removed. False with the reason in `why`: no session bus, no portal,
// the request refused or failed, no answer in time, a file that cannot be read.
bool portal_screenshot(Bitmap& out, int wait_ms, std::string& why);

}  // namespace plat::desktop
