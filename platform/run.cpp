// Start and end of a program: signals, the command line, settings, backend, trace,
// clock, the screen copy, and the hooks that the drawing code calls for presenting
// and tracing.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cctype>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <csignal>
#include <thread>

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
#include "stage_build.h"  // STAGE_VERSION

namespace plat {
namespace {
std::unique_ptr<Backend> g_backend;
Bitmap g_screen;
int g_screen_w = 0, g_screen_h = 0;
std::atomic<bool> g_exiting{false};
// The backend has started: a signal may wake its main thread.
std::atomic<bool> g_backend_up{false};
std::atomic<bool> g_output_failed{false};
std::string g_program_name = "stage";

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
      std::raise(ev.signal_no);
      break;
  }
}

// An end signal (SIGTERM, SIGINT, SIGHUP, SIGALRM) asks the window to close, as a
// desktop's close button would; one that comes before the clock runs waits for it.
void on_end_signal() { core::note_close_request(); }
void after_end_signal() {
  if (g_backend_up.load(std::memory_order_acquire) && !g_exiting.load(std::memory_order_acquire)) g_backend->wake();
}

// Printable and free of folders and of the Windows program suffix:
// "/usr/bin/lsd_scene" and "Z:\\games\\lsd_scene.exe" -> "lsd_scene".
std::string name_from(const char* argv0) {
  std::string n = argv0 ? argv0 : "";
  size_t slash = n.find_last_of("/\\");
  if (slash != std::string::npos) n = n.substr(slash + 1);
  if (n.size() > 4) {
    std::string suffix = n.substr(n.size() - 4);
    for (char& c : suffix) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (suffix == ".exe") n.resize(n.size() - 4);
  }
  std::string out;
  for (unsigned char c : n)
    if (c >= 0x20 && c != 0x7f) out += char(c);
  return out.empty() ? "stage" : out;
}

// The pop-up menu's texts from the program's menu resource ("ID<tab>text" lines).
std::vector<std::string> menu_texts(const Module* module) {
  std::vector<std::string> out;
  for (size_t i = 0; module && i < module->count; ++i) {
    const ResourceEntry& e = module->entries[i];
    if (std::strcmp(e.type, "MENU") != 0) continue;
    std::string text(reinterpret_cast<const char*>(e.data), size_t(e.end - e.data));
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      size_t tab = line.find('\t');
      if (tab != std::string::npos) out.push_back(line.substr(tab + 1));
      at = end + 1;
    }
    break;
  }
  return out;
}

std::string help_text(const Module* module) {
  const std::string& n = g_program_name;
  std::vector<std::string> menu = menu_texts(module);
  std::string page;
  for (const std::string& m : menu)
    if (m.find('/') != std::string::npos) page = "http://" + m;
  std::string items;
  for (size_t i = 0; i < menu.size(); ++i) items += (i ? ", " : "") + ("\"" + menu[i] + "\"");
  std::string t;
  t += "Usage: " + n + " [--help | --version]\n\n";
  t += n + " takes a picture of the desktop, covers the primary screen with it and plays\n";
  t += "a short cartoon with sounds on top, for a drug-information campaign. It ends on an\n";
  t += "info sign: a click on the sign, or a few seconds' wait, opens the campaign page\n";
  t += "  " + (page.empty() ? std::string("(none)") : page) + "\n";
  t += "in the browser, and the program ends. Any other argument is ignored.\n\n";
  t += "Keys and mouse:\n";
  t += "  Escape        ends the program at once\n";
  t += "  right click   a menu: " + items + "\n";
  t += "                (a new e-mail carrying the page address, the page, the end)\n\n";
  t += "Settings for previews and tests, from the environment:\n";
  t += "  STAGE_BACKEND=desktop|headless  headless: no window or sound (default desktop)\n";
  t += "  STAGE_SCREEN=WxH                the headless screen (1024x768)\n";
  t += "  STAGE_WORKAREA=L,T,R,B          its work area (the screen less a 30-pixel taskbar)\n";
  t += "  STAGE_DESKTOP=FILE              a PNG picture shown as the captured desktop\n";
  t += "  STAGE_CLOCK=virtual|real        the headless clock (virtual)\n";
  t += "  STAGE_TRACE=FILE                a JSON Lines trace of the run\n";
  t += "  STAGE_FRAMES=FOLDER             every shown frame as 00001.png, 00002.png, ...\n";
  t += "  STAGE_INPUT=FILE                scripted input, one event a line\n";
  t += "  STAGE_LIMIT_MS=N                end with exit code 124 after N ms (600000)\n";
  t += "  STAGE_CDROM=DEVICE              the CD drive (/dev/cdrom; none: no drive)\n";
  return t;
}

[[noreturn]] void print_and_exit(const std::string& text) {
  bool ok = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  ok = std::fflush(stdout) == 0 && ok;
  if (!ok) {
    detail::error_line(std::string("cannot write to the standard output: ") + std::strerror(errno));
    std::_Exit(1);
  }
  std::_Exit(0);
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

namespace detail {

const std::string& program_name() { return g_program_name; }

void error_line(const std::string& text) {
  std::string line = g_program_name + ": " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void note_output_failure() { g_output_failed.store(true, std::memory_order_release); }

}  // namespace detail

[[noreturn]] void exit_process(int code) {
  // One thread ends the process. Another that comes here meanwhile (the X
  // connection lost while a close is under way, say) waits for that; the same
  // thread coming back (a failure inside the shutdown) ends at once.
  static std::atomic<bool> started{false};
  static thread_local bool here = false;
  if (here) os::exit_now(code);
  here = true;
  if (started.exchange(true)) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  if (code == 0 && g_output_failed.load(std::memory_order_acquire)) code = 1;
  g_exiting.store(true, std::memory_order_release);
  detail::remove_private_files();
  trace::Line("exit").num("code", code).emit();
  if (!trace::close()) {
    if (code == 0) code = 1;
  }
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

[[noreturn]] void run_program(const Module* module, int (*entry)(const Module* module), int argc, char** argv) {
  // First of all, so that no signal in the first moments ends the run on its own.
  os::catch_close_requests(on_end_signal, after_end_signal);
  if (argc > 0) g_program_name = name_from(argv[0]);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) print_and_exit(help_text(module));
    if (std::strcmp(argv[i], "--version") == 0) print_and_exit(g_program_name + " " STAGE_VERSION "\n");
  }
  Settings s;
  std::string error;
  if (!read_settings(s, error, [](const char* n) -> const char* { return std::getenv(n); })) {
    detail::error_line(error);
    std::exit(2);
  }
  if (s.backend == "headless") {
    g_backend = make_headless_backend();
  } else {
    g_backend = make_desktop_backend();
    if (!g_backend) {
      detail::error_line("this program was built without the desktop backend (set STAGE_BACKEND=headless)");
      std::exit(1);
    }
  }
  // Memory may run out on a large screen or under a limit, and so may the threads:
  // say so in one line rather than end on an uncaught exception.
  int code = 0;
  bool screen_made = false;
  try {
    if (!g_backend->start(s, error)) {
      detail::error_line(error);
      std::exit(1);
    }
    g_backend_up.store(true, std::memory_order_release);
    if (!s.trace.empty()) {
      if (!trace::open(s.trace, error)) {
        detail::error_line("STAGE_TRACE: cannot write " + quoted_value(s.trace) + ": " + error);
        std::exit(2);
      }
    }
    core::init_clock(s.virtual_clock, s.limit_ms, s.events, &on_input);
    set_program_module(module);
    g_screen_w = g_backend->screen_width();
    g_screen_h = g_backend->screen_height();
    g_backend->capture_screen(g_screen);
    screen_made = true;
    Rect wa = g_backend->work_area();
    trace::Line("start")
        .arr("screen", {g_screen_w, g_screen_h})
        .arr("workarea", {wa.left, wa.top, wa.right, wa.bottom})
        .str("route", g_backend->route())
        .emit();
    code = entry(module);
  } catch (const std::bad_alloc&) {
    detail::error_line(screen_made ? std::string("out of memory")
                                   : "out of memory for a " + std::to_string(g_backend->screen_width()) + "x" +
                                         std::to_string(g_backend->screen_height()) + " screen");
    exit_process(1);
  } catch (const std::system_error&) {
    detail::error_line("out of memory (cannot start a thread)");
    exit_process(1);
  }
  exit_process(code);
}

}  // namespace plat
