// Start and end of a program: settings, backend, trace, clock, the screen copy, and
// the hooks that the drawing code calls for presenting and tracing.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

// The leak check at exit looks at our code: what the desktop's libraries keep in
// caches of their own that they never free (D-Bus through SDL, fontconfig through
// the menu's font) is not ours to report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/internal.h"
#include "platform/os.h"
#include "platform/settings.h"
#include "platform/trace.h"
#include "platform/window_state.h"

namespace plat {
namespace {
std::unique_ptr<Backend> g_backend;
Bitmap g_screen;
int g_screen_w = 0, g_screen_h = 0;
std::atomic<bool> g_exiting{false};

// Scripted input: moves the scripted mouse, queues menu answers and posts messages.
void on_input(const InputEvent& ev) {
  auto& st = detail::g_script;
  Window* w = st.stage;
  auto pos = [](int x, int y) { return int64_t(uint32_t(x)) | (int64_t(uint32_t(y)) << 32); };
  switch (ev.kind) {
    case InputEvent::key:
      core::post_input_locked(Message{w, Msg::key_down, ev.key_code, 0});
      break;
    case InputEvent::move:
    case InputEvent::lclick:
    case InputEvent::rclick: {
      {
        std::lock_guard<std::mutex> lk(st.mx);
        st.cursor = Point{ev.x, ev.y};
        if (ev.kind == InputEvent::rclick) st.menu_answers.push_back({ev.cmd, ev.hold_ms});
      }
      core::post_input_locked(Message{w, Msg::mouse_move, 0, pos(ev.x, ev.y)});
      if (ev.kind == InputEvent::lclick) core::post_input_locked(Message{w, Msg::lbutton_up, 0, pos(ev.x, ev.y)});
      if (ev.kind == InputEvent::rclick) core::post_input_locked(Message{w, Msg::rbutton_up, 0, pos(ev.x, ev.y)});
      break;
    }
    case InputEvent::close:
      core::post_input_locked(Message{w, Msg::close, 0, 0});
      break;
    case InputEvent::signal:
      // Delivered on this thread before raise returns: the handler notes a close
      // request, which the scheduler serves at this same time.
      raise(ev.signal_no);
      break;
  }
}
}  // namespace

Backend& backend() { return *g_backend; }

// The screen size, read once at start (0 before a backend has started).
int screen_width() { return g_screen_w; }
int screen_height() { return g_screen_h; }

namespace detail {

Bitmap* screen_bitmap() { return &g_screen; }

void present(Window* w, const Bitmap& frame) {
  if (g_exiting.load(std::memory_order_acquire)) return;
  trace::Line("present").emit();
  g_backend->present(w, frame);
  // The backend has had what changed since the last frame it was given.
  frame.damage.since_present.clear();
  frame.damage.present_all = false;
}

void note_blit(int x, int y, int w, int h, int sx, int sy, const Bitmap& src, const Bitmap& dst, Rop rop) {
  if (!trace::enabled()) return;
  if (src.width == g_screen_w && src.height == g_screen_h) return;
  static const char* names[] = {"SRCCOPY", "SRCAND", "SRCPAINT"};
  trace::Line("blit")
      .num("x", x).num("y", y).num("w", w).num("h", h)
      .num("sx", sx).num("sy", sy)
      .arr("src", {src.width, src.height})
      .boolean("mono", src.mono)
      .arr("dst", {dst.width, dst.height})
      .str("rop", names[int(rop)])
      .emit();
}

void note_rect(int l, int t, int r, int b, const Bitmap& dst, const Brush* brush, const Pen* pen) {
  if (!trace::enabled()) return;
  trace::Line("rect")
      .arr("rect", {l, t, r, b})
      .arr("dst", {dst.width, dst.height})
      .str("brush", brush ? trace::hex_colour(brush->colour) : "none")
      .str("pen", pen && pen->width > 0 ? trace::hex_colour(pen->colour) : "none")
      .emit();
}

}  // namespace detail

[[noreturn]] void exit_process(int code) {
  g_exiting.store(true, std::memory_order_release);
  trace::Line("exit").num("code", code).emit();
  trace::close();
  if (g_backend) g_backend->shutdown();
  std::fflush(stdout);
  std::fflush(stderr);
#if defined(__SANITIZE_ADDRESS__)
  // _exit skips the leak check that would run at exit: run it here, with every
  // thread still holding what it holds (everything kept until exit is reachable).
  __lsan_do_leak_check();
#endif
  // The frame clock and any other thread are still running: end without unwinding
  // them or running static destructors under their feet.
  os::exit_now(code);
}

[[noreturn]] void run_program(const Module* module, int (*entry)(const Module* module)) {
  Settings s;
  std::string error;
  if (!read_settings(s, error, [](const char* n) -> const char* { return std::getenv(n); })) {
    std::fprintf(stderr, "stage: %s\n", error.c_str());
    std::exit(2);
  }
  if (s.backend == "headless") {
    g_backend = make_headless_backend();
  } else {
    g_backend = make_desktop_backend();
    if (!g_backend) {
      std::fprintf(stderr, "stage: this program was built without the desktop backend (set STAGE_BACKEND=headless)\n");
      std::exit(1);
    }
  }
  // Memory for the screen-size surfaces may run out on a large screen: say so in one
  // line rather than end on an uncaught exception.
  int code = 0;
  try {
    if (!g_backend->start(s, error)) {
      std::fprintf(stderr, "stage: %s\n", error.c_str());
      std::exit(1);
    }
    if (!s.trace.empty()) {
      trace::open(s.trace);
      if (!trace::enabled()) {
        std::fprintf(stderr, "stage: STAGE_TRACE: cannot write %s\n", quoted_value(s.trace).c_str());
        std::exit(2);
      }
    }
    core::init_clock(s.virtual_clock, s.limit_ms, s.events, &on_input);
    set_program_module(module);
    g_screen_w = g_backend->screen_width();
    g_screen_h = g_backend->screen_height();
    g_backend->capture_screen(g_screen);
    Rect wa = g_backend->work_area();
    trace::Line("start")
        .arr("screen", {g_screen_w, g_screen_h})
        .arr("workarea", {wa.left, wa.top, wa.right, wa.bottom})
        .str("route", g_backend->route())
        .emit();
    code = entry(module);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "stage: out of memory for a %dx%d screen\n", g_backend->screen_width(), g_backend->screen_height());
    exit_process(1);
  }
  exit_process(code);
}

}  // namespace plat
