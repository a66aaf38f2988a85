// The headless backend: a virtual screen with a desktop picture, no window, no
// sound, no programs started. It depends on libpng (desktop picture, frame dumps)
// and nothing else. It cannot show anything: every shown frame is counted in the
// trace (by the core) and, when STAGE_FRAMES names a folder, written there as
// 00001.png, 00002.png, ... Input comes only from the scripted input file; the
// system's close requests (SIGTERM and SIGINT; on Windows also Ctrl+C and the
// console's close) ask the window to close, as a desktop's close button would.
#include <cstdio>
#include <mutex>

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/image_io.h"
#include "platform/os.h"
#include "platform/settings.h"

namespace plat {
namespace {

// The main thread's real-clock wait is the system's wake (os.h): wake() and a close
// request from outside each poke it.
void on_close_request() {
  core::note_close_request();
  os::wake_poke();
}

class Headless final : public Backend {
 public:
  const char* name() const override { return "headless"; }

  bool start(const Settings& s, std::string& error) override {
    w_ = s.screen_w;
    h_ = s.screen_h;
    work_ = s.workarea ? *s.workarea : Rect{0, 0, w_, h_ > 30 ? h_ - 30 : h_};
    if (!s.desktop.empty()) {
      Bitmap pic;
      if (!load_png_file(s.desktop, pic, error)) {
        error = "STAGE_DESKTOP: " + error;
        return false;
      }
      if (pic.width == w_ && pic.height == h_)
        desktop_ = std::move(pic);
      else
        scale_to(pic, desktop_, w_, h_);
    } else {
      draw_sample_desktop(desktop_, w_, h_, work_);
    }
    frames_ = s.frames;
    if (!frames_.empty()) {
      if (!os::make_folder(frames_)) {
        error = "STAGE_FRAMES: cannot make the folder " + quoted_value(frames_);
        return false;
      }
    }
    cd_present_ = s.cdrom != "none";
    if (!os::wake_open()) {
      error = "cannot make a wake-up for the main thread's wait";
      return false;
    }
    os::catch_close_requests(on_close_request);
    return true;
  }

  int screen_width() override { return w_; }
  int screen_height() override { return h_; }
  Rect work_area() override { return work_; }
  // Taken once at start: the picture moves into the layer's screen copy.
  void capture_screen(Bitmap& into) override { into = std::move(desktop_); }

  void window_created(Window*, const Module*, int) override {}
  void window_shown(Window*) override {}
  void window_hidden(Window*) override {}

  void present(Window*, const Bitmap& frame) override {
    if (frames_.empty()) return;
    std::lock_guard<std::mutex> lk(mx_);
    char name[32];
    std::snprintf(name, sizeof name, "/%05d.png", ++frame_no_);
    save_png_file(frames_ + name, frame, true);
  }

  void set_cursor(const CursorImage*) override {}
  Point cursor_pos() override { return {}; }
  int popup_menu(const std::vector<MenuItem>&, int, int) override { return 0; }

  void play(const Wave&, bool) override {}
  void stop_sound() override {}

  // A stand-in browser: the trace shows what would have been started.
  std::string find_program_for(const std::string&) override { return "/usr/bin/x-www-browser"; }
  bool start_program(const std::string&, const std::string&) override { return true; }
  bool open_uri(const std::string&, const std::string&) override { return true; }

  // A virtual drive, absent when STAGE_CDROM is "none".
  int cd_open() override { return cd_present_ ? 1 : 0; }
  bool cd_door(int, bool) override { return cd_present_; }

  void wait_events(int timeout_ms) override { os::wake_wait(timeout_ms); }
  void wake() override { os::wake_poke(); }
  bool has_live_input() const override { return false; }

 private:
  int w_ = 0, h_ = 0;
  Rect work_;
  Bitmap desktop_;
  std::string frames_;
  int frame_no_ = 0;
  bool cd_present_ = true;
  std::mutex mx_;
};

}  // namespace

std::unique_ptr<Backend> make_headless_backend() { return std::make_unique<Headless>(); }

}  // namespace plat
