// The Win32 backend: the programs on a Windows desktop. It depends on user32 and
// gdi32 (the monitor, the desktop copy, the stage window, input, cursors, the
// pop-up menu), winmm (sound, the CD tray), shell32 (the registered browser and
// mail program) and kernel32. It runs on the real clock only. It covers the primary
// monitor alone. What each part cannot do is said at the top of its file.
#include <memory>

#include "platform/backend.h"
#include "platform/settings.h"
#include "platform/system.h"
#include "platform/win32/win32_cd_drive.h"
#include "platform/win32/win32_screen.h"
#include "platform/win32/win32_shell.h"
#include "platform/win32/win32_sound.h"
#include "platform/win32/win32_stage.h"

namespace plat {
namespace {

class Win32 final : public Backend {
 public:
  const char* name() const override { return "desktop"; }

  bool start(const Settings& s, std::string& error) override {
    if (s.virtual_clock) {
      error = "STAGE_CLOCK=virtual needs STAGE_BACKEND=headless: the desktop runs on the real clock";
      return false;
    }
    if (!screen_.open(error) || !stage_.start(error)) return false;
    stage_.cover(screen_.monitor());
    sound_.open();
    cdrom_ = s.cdrom;
    return true;
  }

  int screen_width() override { return screen_.monitor().width; }
  int screen_height() override { return screen_.monitor().height; }
  Rect work_area() override { return screen_.work_area(); }
  // Taken once, before the window exists; kept as the window's first picture.
  void capture_screen(Bitmap& into) override {
    screen_.capture(into);
    first_ = into;
  }

  void window_created(Window* w, const Module*, int icon_id) override {
    stage_.create(w, icon_id, first_);
    first_ = Bitmap{};
  }
  void window_shown(Window*) override { stage_.show(); }
  void window_hidden(Window*) override { stage_.hide(); }
  void present(Window*, const Bitmap& frame) override { stage_.present(frame); }

  void set_cursor(const CursorImage* image) override { stage_.set_cursor(image); }
  Point cursor_pos() override { return stage_.pointer(); }
  int popup_menu(const std::vector<MenuItem>& items, int x, int y) override { return stage_.popup_menu(items, x, y); }

  void play(const Wave& wave, bool loop) override { sound_.play(wave, loop); }
  void stop_sound() override { sound_.stop(); }

  std::string find_program_for(const std::string& path) override { return win32::program_for_file(path); }
  bool start_program(const std::string& program, const std::string& arg) override {
    return win32::start_program(program, arg);
  }
  bool open_uri(const std::string& uri, const std::string& working_dir) override {
    return win32::launch_uri(uri, working_dir);
  }

  int cd_open() override { return win32::open_cd_device(cdrom_); }
  bool cd_door(int device, bool open) override { return win32::move_cd_tray(device, open); }

  void wait_events(int timeout_ms) override { stage_.wait_events(timeout_ms); }
  void wake() override { stage_.wake(); }
  bool has_live_input() const override { return true; }
  void shutdown() override { sound_.stop(); }

 private:
  win32::Screen screen_;
  win32::Stage stage_;
  win32::Sound sound_;
  Bitmap first_;
  std::string cdrom_;
};

}  // namespace

std::unique_ptr<Backend> make_desktop_backend() { return std::make_unique<Win32>(); }

}  // namespace plat
