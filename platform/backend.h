// The seam between the layer's portable core (queue, timers, clock, trace, drawing)
// and a backend: what only a real desktop or the headless stand-in can do. One
// backend a file or folder: headless.cpp, desktop/, and template.cpp to start a port.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/draw.h"
#include "platform/window.h"

namespace plat {

struct Settings;  // settings.h

struct MenuItem {
  int id;
  std::string text;
};

struct CursorImage {
  int width = 0, height = 0, hot_x = 0, hot_y = 0;
  std::vector<uint8_t> mask;  // rows of width/8 bytes, top bit leftmost, 1 = opaque
  std::vector<uint8_t> data;  // 1 = black, 0 = white
};

// A decoded WAVE resource, mono PCM.
struct Wave {
  int rate = 0;
  int bits = 0;  // 8 (unsigned) or 16 (signed)
  const uint8_t* samples = nullptr;
  size_t bytes = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual const char* name() const = 0;
  // The way to the screen that start() took (the desktop's "x11" or "wayland");
  // the backend's name where it has one way only.
  virtual const char* route() const { return name(); }
  // Starts up; on failure fills `error` with one line naming the problem.
  virtual bool start(const Settings& s, std::string& error) = 0;

  virtual int screen_width() = 0;
  virtual int screen_height() = 0;
  virtual Rect work_area() = 0;
  // The picture of the desktop over the primary screen, taken before the window shows.
  virtual void capture_screen(Bitmap& into) = 0;

  virtual void window_created(Window* w, const Module* module, int icon_id) = 0;
  virtual void window_shown(Window* w) = 0;
  virtual void window_hidden(Window* w) = 0;
  // A whole frame for the window; may be called from any thread.
  virtual void present(Window* w, const Bitmap& frame) = 0;

  virtual void set_cursor(const CursorImage* image) = 0;  // null: the arrow
  virtual Point cursor_pos() = 0;
  // Shows the pop-up menu at (x, y) on the main thread; returns the chosen id or 0.
  virtual int popup_menu(const std::vector<MenuItem>& items, int x, int y) = 0;

  virtual void play(const Wave& wave, bool loop) = 0;
  virtual void stop_sound() = 0;

  virtual std::string find_program_for(const std::string& path) = 0;
  virtual bool start_program(const std::string& program, const std::string& arg) = 0;
  virtual bool open_uri(const std::string& uri, const std::string& working_dir) = 0;

  virtual int cd_open() = 0;
  virtual bool cd_door(int device, bool open) = 0;

  // Real-clock event source of the main thread: wait up to `timeout_ms` (-1: no
  // limit) for the backend's own events and post them with core::post_input();
  // return early when wake() is called from another thread.
  virtual void wait_events(int timeout_ms) = 0;
  virtual void wake() = 0;
  // Whether the backend produces input events itself (a desktop) or only from the
  // scripted input (headless).
  virtual bool has_live_input() const = 0;
  // Called once at exit, on the thread that ends the process.
  virtual void shutdown() {}
};

std::unique_ptr<Backend> make_headless_backend();
std::unique_ptr<Backend> make_desktop_backend();  // null where it is not built
Backend& backend();

}  // namespace plat
