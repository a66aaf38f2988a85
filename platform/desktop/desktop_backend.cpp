// The desktop backend: the programs on a real desktop, X11 or Wayland. It depends
// on SDL2 and SDL2_ttf (the window, input, cursor, menu and sound), Xlib with XRandR
// (on X11: the primary monitor, its work area and the desktop copy), GIO (the
// default programs, and on Wayland the desktop portal's screenshot), libpng (the
// window icon, the portal's picture), fontconfig (the menu's font) and Linux's
// CD-ROM ioctls. It runs on the real clock only and needs a display. It covers one
// monitor: on X11 the primary one; on Wayland, which has no primary monitor, the
// output that the compositor announces first. What each part cannot do is said at
// the top of its file.
#include <cstdlib>
#include <memory>

#include "platform/backend.h"
#include "platform/desktop/cd_drive.h"
#include "platform/desktop/gio_shell.h"
#include "platform/desktop/icon_resource.h"
#include "platform/desktop/sdl_sound.h"
#include "platform/desktop/sdl_stage.h"
#include "platform/desktop/session_route.h"
#include "platform/desktop/wayland_screen.h"
#include "platform/desktop/x11_screen.h"
#include "platform/settings.h"
#include "platform/system.h"

namespace plat {
namespace {

using desktop::Route;
using desktop::choose_route;
using desktop::route_name;

class Desktop final : public Backend {
 public:
  const char* name() const override { return "desktop"; }

  bool start(const Settings& s, std::string& error) override {
    // Nothing is opened or started before the display is known to be there.
    if (s.virtual_clock) {
      error = "STAGE_CLOCK=virtual needs STAGE_BACKEND=headless: the desktop runs on the real clock";
      return false;
    }
    if (!choose_route(std::getenv, route_, error)) return false;
    if (route_ == Route::wayland) {
      // The outputs are known through SDL's Wayland driver: it starts first.
      if (!stage_.start(route_, error) || !wayland_.open(error)) return false;
    } else {
      // Ours before SDL starts (a display lost meanwhile ends in one line) and again
      // after, as SDL sets handlers of its own.
      if (!screen_.open(error)) return false;
      desktop::take_x_errors();
      if (!stage_.start(route_, error)) return false;
      desktop::take_x_errors();
    }
    stage_.cover(monitor());
    sound_.on_idle([this] { stage_.wake(); });  // the main thread closes the quiet device
    sound_.open();  // no audio device: silent
    cdrom_ = s.cdrom;
    return true;
  }

  const char* route() const override { return route_name(route_); }
  int screen_width() override { return monitor().width; }
  int screen_height() override { return monitor().height; }
  Rect work_area() override { return wayland() ? wayland_.work_area() : screen_.work_area(); }
  void capture_screen(Bitmap& into) override {
    if (wayland())
      wayland_.capture(into);
    else
      screen_.capture(into);
    desktop_ = &into;  // the layer keeps it for the whole run
  }

  void window_created(Window* w, const Module* module, int icon_id) override {
    std::vector<uint8_t> rgba;
    int iw = 0, ih = 0;
    ResourceData icon = find_resource(module, "ICON", icon_id);
    std::vector<desktop::IconImage> images = desktop::parse_icon(icon.data, icon.size);
    if (const desktop::IconImage* best = desktop::best_icon(images)) {
      if (desktop::decode_icon(*best, rgba)) {
        iw = best->width;
        ih = best->height;
      }
    }
    stage_.create(w, rgba, iw, ih);
  }
  void window_shown(Window*) override {
    // On X11 the server may hold the capture itself as a pixmap: the window maps
    // painted with it, and the pixmap goes once the window is up.
    stage_.show(desktop_, wayland() ? 0 : screen_.picture(),
                [](void* screen) { static_cast<desktop::X11Screen*>(screen)->release_picture(); }, &screen_);
  }
  void window_hidden(Window*) override { stage_.hide(); }
  void present(Window*, const Bitmap& frame) override { stage_.present(frame); }

  void set_cursor(const CursorImage* image) override { stage_.set_cursor(image); }
  // On X11 asked of the X server itself: SDL's global mouse state can lag behind a
  // move. On Wayland, from the window's own motion events.
  Point cursor_pos() override { return wayland() ? stage_.pointer() : screen_.pointer(); }
  int popup_menu(const std::vector<MenuItem>& items, int x, int y) override { return stage_.popup_menu(items, x, y); }

  void play(const Wave& wave, bool loop) override { sound_.play(wave, loop); }
  void stop_sound() override { sound_.stop(); }

  std::string find_program_for(const std::string& path) override { return desktop::program_for_file(path); }
  bool start_program(const std::string& program, const std::string& arg) override {
    return desktop::start_program(program, arg);
  }
  bool open_uri(const std::string& uri, const std::string& working_dir) override {
    return desktop::launch_uri(uri, working_dir);
  }

  int cd_open() override { return desktop::open_cd_device(cdrom_); }
  bool cd_door(int device, bool open) override { return desktop::move_cd_tray(device, open); }

  void wait_events(int timeout_ms) override {
    sound_.close_if_idle();
    stage_.wait_events(timeout_ms);
  }
  void wake() override { stage_.wake(); }
  bool has_live_input() const override { return true; }

  // The window goes first, so that the stage is gone at once; then the sound fades
  // and its device is closed, so that what it wrote reaches its output.
  void shutdown() override {
    stage_.hide();
    sound_.close();
  }

 private:
  bool wayland() const { return route_ == Route::wayland; }
  const desktop::Monitor& monitor() const { return wayland() ? wayland_.monitor() : screen_.monitor(); }

  Route route_ = Route::x11;
  desktop::X11Screen screen_;
  desktop::WaylandScreen wayland_;
  desktop::SdlStage stage_;
  desktop::SdlSound sound_;
  std::string cdrom_;
  const Bitmap* desktop_ = nullptr;
};

}  // namespace

std::unique_ptr<Backend> make_desktop_backend() { return std::make_unique<Desktop>(); }

}  // namespace plat
