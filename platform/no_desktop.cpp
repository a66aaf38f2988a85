// Built when the desktop libraries (SDL2, X11, GIO) are not available: only the
// headless backend is in the program.
#include "platform/backend.h"

namespace plat {
std::unique_ptr<Backend> make_desktop_backend() { return nullptr; }
}  // namespace plat
