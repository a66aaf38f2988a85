// A backend to start a new port from: every operation the layer needs of a target,
// each doing the least that keeps a program running (no window, no sound, no
// programs started, no CD drive). Copy this file, rename the class, and fill each
// function in for the target. Not built into the programs.
#include "platform/backend.h"
#include "platform/settings.h"

namespace plat {
namespace {

class TemplateBackend final : public Backend {
 public:
  const char* name() const override { return "template"; }
  // Open the display, read the primary screen's size; fail with one line if you cannot.
  bool start(const Settings& s, std::string&) override {
    w_ = s.screen_w;
    h_ = s.screen_h;
    return true;
  }
  int screen_width() override { return w_; }
  int screen_height() override { return h_; }
  Rect work_area() override { return {0, 0, w_, h_}; }
  // Copy the desktop's pixels (0x00RRGGBB) over the primary screen into `into`.
  void capture_screen(Bitmap& into) override {
    into.width = w_;
    into.height = h_;
    into.mono = false;
    into.stride = w_ * 4;
    into.pixels.assign(size_t(w_) * size_t(h_), 0);
  }
  // Make, show and hide the borderless stage window; put whole frames on it.
  void window_created(Window*, const Module*, int) override {}
  void window_shown(Window*) override {}
  void window_hidden(Window*) override {}
  void present(Window*, const Bitmap&) override {}
  void set_cursor(const CursorImage*) override {}
  Point cursor_pos() override { return {}; }
  int popup_menu(const std::vector<MenuItem>&, int, int) override { return 0; }
  void play(const Wave&, bool) override {}
  void stop_sound() override {}
  std::string find_program_for(const std::string&) override { return ""; }
  bool start_program(const std::string&, const std::string&) override { return false; }
  bool open_uri(const std::string&, const std::string&) override { return false; }
  int cd_open() override { return 0; }
  bool cd_door(int, bool) override { return false; }
  // Wait for the target's own events (keys, mouse, close) and post them to the queue.
  void wait_events(int) override {}
  void wake() override {}
  bool has_live_input() const override { return true; }

 private:
  int w_ = 0, h_ = 0;
};

}  // namespace

std::unique_ptr<Backend> make_template_backend() { return std::make_unique<TemplateBackend>(); }

}  // namespace plat
