// The headless backend: a virtual screen with a desktop picture, no window, no
// sound, no programs started. It depends on libpng (desktop picture, frame dumps)
// and nothing else. It cannot show anything: every shown frame is counted in the
// trace (by the core) and, when STAGE_FRAMES names a folder, written there as
// 00001.png, 00002.png, ... Input comes only from the scripted input file and the
// system's close requests, which run.cpp takes.
#include <algorithm>
#include <cstdio>
#include <mutex>

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/image_io.h"
#include "platform/internal.h"
#include "platform/os.h"
#include "platform/settings.h"

namespace plat {
namespace {

// The desktop picture may be larger than the screen, within reason: four times its
// pixels, and never less than a 4096x4096 picture (a large screen's shot for a
// small preview), nor more than the largest screens need.
PictureLimits desktop_limits(int w, int h) {
  PictureLimits lim;
  uint64_t four = uint64_t(w) * uint64_t(h) * 4;
  lim.max_pixels = std::min(lim.max_pixels, std::max(four, uint64_t(4096) * 4096));
  return lim;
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
      if (!load_png_file(s.desktop, pic, error, desktop_limits(w_, h_))) {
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
      std::string why;
      frames_dir_ = os::open_private_folder(frames_, why);
      if (frames_dir_ < 0) {
        error = "STAGE_FRAMES: cannot write into the folder " + quoted_value(frames_) + ": " + why;
        return false;
      }
    }
    cd_present_ = s.cdrom != "none";
    if (!os::wake_open()) {
      error = "cannot make a wake-up for the main thread's wait";
      return false;
    }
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

  // Each frame is a new file in the folder opened at start; a failed write leaves
  // no file behind, says so once and ends the dumping (the run ends with code 1).
  void present(Window*, const Bitmap& frame) override {
    if (frames_dir_ < 0) return;
    std::lock_guard<std::mutex> lk(mx_);
    if (frames_failed_) return;
    char name[32];
    std::snprintf(name, sizeof name, "%05d.png", ++frame_no_);
    std::string why;
    int fd = os::create_file_in(frames_dir_, name, why);
    bool ok = fd >= 0 && write_png_to(fd, frame, true, why);
    if (fd >= 0 && !os::finish_file(fd, why)) ok = false;
    if (ok) return;
    if (fd >= 0) os::remove_file_in(frames_dir_, name);
    frames_failed_ = true;
    detail::error_line("STAGE_FRAMES: cannot write " + quoted_value(frames_ + "/" + name) + ": " + why);
    detail::note_output_failure();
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
  int frames_dir_ = -1;
  bool frames_failed_ = false;
  int frame_no_ = 0;
  bool cd_present_ = true;
  std::mutex mx_;
};

}  // namespace

std::unique_ptr<Backend> make_headless_backend() { return std::make_unique<Headless>(); }

}  // namespace plat
