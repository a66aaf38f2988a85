// The stage window's frames under Wayland, through shared-memory buffers of our own
// (wl_shm, XRGB8888: the layer's own pixel format) attached to the wl_surface of
// SDL's window. SDL keeps the toplevel, fullscreen, input and the cursor. SDL 2.26
// makes every Wayland window an OpenGL one (it loads EGL and gives the window an
// EGL surface), but with no GL context and no SDL_GetWindowSurface for it nothing
// ever draws into that EGL surface, so it never attaches a buffer of its own. Main
// thread only (the one that runs SDL's event loop, which also delivers the
// compositor's answers here).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;
struct SDL_Surface;
struct wl_buffer;
struct wl_callback;
struct wl_display;
struct wl_shm;
struct wl_surface;

namespace plat::desktop {

class WaylandPresent {
 public:
  WaylandPresent() = default;
  WaylandPresent(const WaylandPresent&) = delete;
  WaylandPresent& operator=(const WaylandPresent&) = delete;
  ~WaylandPresent();

  // Takes over the frames of `win` when it is a Wayland window and the compositor
  // offers shared memory; false (and nothing taken) otherwise. `wake_event` is the
  // SDL event type pushed when a frame held back can go out.
  bool open(SDL_Window* win, uint32_t wake_event);
  bool active() const { return surface_ != nullptr; }

  // The picture the window is to show, at the window's size: a plain SDL surface
  // (0x00RRGGBB) that the caller draws into and names the changes of. Made again,
  // all of it owed, when the window's size changed; null when memory runs out.
  SDL_Surface* picture();

  // The rectangles of the picture that changed since the last call (x, y, w, h
  // each; null: all of it). They go out at once when the compositor has shown the
  // frame before, else together with the next frame it asks for.
  void send(const std::vector<int>* rects);
  // Sends what is held back, if the compositor is ready for it.
  void retry() { send(&kNothing); }
  // The window was unmapped: the compositor shows no frame of it until it is shown
  // again, and then all of the picture is owed.
  void hidden();

  // For the compositor's events.
  void on_release(wl_buffer* b);
  void on_frame_done();

 private:
  struct Buffer {
    wl_buffer* buffer = nullptr;
    uint32_t* pixels = nullptr;
    size_t bytes = 0;
    bool busy = false;           // attached, and not yet released by the compositor
    std::vector<uint8_t> stale;  // tiles that differ from the picture
  };
  static const std::vector<int> kNothing;

  bool add_buffer();
  void drop_buffers();
  void mark(int x, int y, int w, int h);
  void bring_up_to_date(Buffer& b);
  void wake_if_owed();

  wl_display* display_ = nullptr;
  wl_surface* surface_ = nullptr;
  wl_shm* shm_ = nullptr;
  SDL_Window* win_ = nullptr;
  uint32_t wake_event_ = 0;

  SDL_Surface* picture_ = nullptr;
  int tiles_x_ = 0, tiles_y_ = 0;
  std::vector<Buffer> buffers_;
  wl_callback* frame_ = nullptr;  // the compositor has not yet shown the last commit
  std::vector<int> owed_;         // damage not yet sent: x, y, w, h each
  bool owed_all_ = false;
};

}  // namespace plat::desktop
