// The stage window through SDL2: its frames, the keyboard and mouse, the cursor and
// the pop-up menu. Everything SDL is done on the main thread (the one that started
// SDL); other threads hand their frames and cursor over and wake it.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend.h"
#include "platform/desktop/session_route.h"
#include "platform/desktop/wayland_present.h"
#include "platform/desktop/x11_screen.h"

struct SDL_Window;
struct SDL_Surface;
struct SDL_Cursor;
union SDL_Event;

namespace plat::desktop {

class PopupMenu;

class SdlStage {
 public:
  // Starts SDL's video, through the route's driver, and timer (nothing else: other
  // subsystems turn SDL's event wait into polling); false with one line when it
  // cannot. The monitor to cover is given before the window is made.
  bool start(Route route, std::string& error);
  void cover(const Monitor& monitor) { monitor_ = monitor; }
  void create(Window* window, const std::vector<uint8_t>& icon_rgba, int icon_w, int icon_h);
  // Maps the window showing `desktop` (the captured screen) until the first frame.
  // `picture`, where not 0, is an X pixmap of the monitor's size holding that same
  // picture, which the X server then paints the window with as it maps;
  // `picture_done` is called once the window no longer needs it, before the window
  // surface is made, so that the two are never held at once.
  void show(const Bitmap* desktop, unsigned long picture = 0, void (*picture_done)(void*) = nullptr,
            void* arg = nullptr);
  void hide();

  // Any thread: the pixels of `frame` that differ from the window's are copied into
  // the window surface, and the main thread sends those rectangles to the X server.
  void present(const Bitmap& frame);
  void set_cursor(const CursorImage* image);  // any thread; null: the arrow
  int popup_menu(const std::vector<MenuItem>& items, int x, int y);

  void wait_events(int timeout_ms);
  void wake();

  // Where the window's last motion event put the pointer, in the monitor's
  // coordinates: on Wayland the only way to know it (no client may ask for the
  // global pointer), and then only while it is over the window.
  Point pointer() const;

 private:
  bool on_main() const { return std::this_thread::get_id() == main_; }
  void handle(const SDL_Event& e);
  void post_mouse(int msg, int wx, int wy);
  // Main thread, under frame_mx_: the window surface, made again after a resize.
  SDL_Surface* current_surface();
  void fill_surface(const Bitmap& picture);
  void restore_under_menu();
  // True where the window's background is now `picture` itself.
  bool set_background(bool desktop_picture, unsigned long picture = 0);
  bool x11_window_manager();
  void repaint(bool force);
  void apply_cursor();
  // The next event, or a wake-up given as the wake event; false when `timeout_ms`
  // (-1: none) passes first.
  bool next_event(SDL_Event* e, int timeout_ms);

  std::thread::id main_;
  Monitor monitor_;
  Window* stage_ = nullptr;
  SDL_Window* win_ = nullptr;
  bool fullscreen_ = false;
  bool shown_ = false;
  bool x11_ = false;         // SDL's X11 driver
  bool map_expose_ = false;  // the expose that the window's map brings is still to come
  uint32_t wake_event_ = 0;
  std::atomic<bool> wake_pending_{false};
  // On X11 the main thread waits in poll() on the X connection and on an eventfd
  // that other threads write to wake it: SDL's own wake-up for an event pushed from
  // another thread is a message sent through the X server.
  std::atomic<int> x_fd_{-1};
  int wake_fd_ = -1;
  std::atomic<int64_t> pointer_{0};
  // On Wayland the frames go through buffers of our own instead of SDL's window surface.
  WaylandPresent wl_;

  // Frames are composed into SDL's window surface itself. The composing thread
  // writes it under frame_mx_ and notes what it changed; the main thread sends those
  // rectangles under the same lock, so the window never shows half a frame.
  std::mutex frame_mx_;
  SDL_Surface* surf_ = nullptr;
  const Bitmap* desktop_ = nullptr;  // the captured screen, for a surface made again
  std::vector<int> dirty_;           // rectangles to send: x, y, w, h each
  bool send_all_ = false;
  bool compare_all_ = true;  // the surface holds a picture other than the last frame
  bool background_cleared_ = false;
  // While the menu is open it is drawn into the surface: frames wait here instead.
  std::vector<uint32_t> under_menu_;
  int under_w_ = 0, under_h_ = 0;

  std::mutex cursor_mx_;
  const CursorImage* want_cursor_ = nullptr;
  bool cursor_changed_ = false;
  std::map<const CursorImage*, SDL_Cursor*> cursors_;
  SDL_Cursor* arrow_ = nullptr;

  PopupMenu* menu_ = nullptr;  // while one is open
  uint8_t swallow_release_ = 0;  // the button whose press closed the menu: its release is dropped
};

}  // namespace plat::desktop
