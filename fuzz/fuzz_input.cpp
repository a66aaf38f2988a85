// libFuzzer target: the headless backend's scripted input and STAGE_* settings.
//
// The data is a scripted input text, a NUL byte, then NAME=VALUE lines that a fake
// getenv answers from. The settings that name a file (STAGE_INPUT, STAGE_DESKTOP,
// STAGE_TRACE) open real files of every kind, inside a private folder or the
// system's harmless devices: "@" a file holding the input text, "/" the folder
// itself, "fifo" a FIFO nobody writes or reads, "link" a link to the text, "dead"
// a link to nothing, "empty" an empty file, "null" and "zero" /dev/null and
// /dev/zero; "" stays empty, and any other value becomes a missing file. An
// accepted desktop picture is loaded and an accepted trace opened, as a run would;
// a FIFO or device that blocked an open would show as the fuzzer's timeout.
//
// Beyond not crashing, the target checks what the parsers promise: a refusal is one
// printable line naming the variable or the line; an accepted run's values are in
// their ranges, its events in time order, and written back as text they parse to
// the same events.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/image_io.h"
#include "platform/os.h"
#include "platform/settings.h"

namespace {

std::map<std::string, std::string> g_env;

const char* fake_getenv(const char* name) {
  auto it = g_env.find(name);
  return it == g_env.end() ? nullptr : it->second.c_str();
}

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "fuzz_input: %s: %s\n", what, detail.c_str());
  std::abort();
}

void check_one_line(const std::string& msg, const char* prefix) {
  if (msg.empty() || msg.rfind(prefix, 0) != 0) fail("error without its prefix", msg);
  for (unsigned char c : msg)
    if (c < 0x20 || c == 0x7f) fail("error with a control character", msg);
}

// The private folder, with a file of each kind in it.
const std::string& folder() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/fuzz-input-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    std::string d = tmpl;
    if (mkfifo((d + "/fifo").c_str(), 0600) != 0 || symlink((d + "/input.txt").c_str(), (d + "/link").c_str()) != 0 ||
        symlink((d + "/nothing").c_str(), (d + "/dead").c_str()) != 0)
      std::abort();
    if (FILE* f = std::fopen((d + "/empty").c_str(), "wb")) std::fclose(f);
    return d;
  }();
  return dir;
}

std::string signal_name(int sig) {
  for (const char* n : {"term", "int", "hup", "alrm", "pipe"})
    if (plat::os::signal_number(n) == sig) return std::string("signal ") + n;
  return "signal ?";
}

std::string key_name(int code) {
  static const std::map<int, std::string> named = {
      {plat::key_escape, "escape"}, {plat::key_return, "return"}, {plat::key_space, "space"},
      {plat::key_tab, "tab"},       {plat::key_backspace, "backspace"}, {plat::key_left, "left"},
      {plat::key_right, "right"},   {plat::key_up, "up"},         {plat::key_down, "down"}};
  auto it = named.find(code);
  if (it != named.end()) return it->second;
  if (code >= 112 && code <= 123) return "f" + std::to_string(code - 111);
  if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) return std::string(1, char(code));
  fail("key code without a name", std::to_string(code));
}

std::string as_text(const std::vector<plat::InputEvent>& events) {
  std::string out;
  for (const auto& e : events) {
    std::string line = std::to_string(e.t) + " ";
    auto xy = [&] { return std::to_string(e.x) + " " + std::to_string(e.y); };
    switch (e.kind) {
      case plat::InputEvent::key: line += "key " + key_name(e.key_code); break;
      case plat::InputEvent::move: line += "move " + xy(); break;
      case plat::InputEvent::lclick: line += "lclick " + xy(); break;
      case plat::InputEvent::rclick:
        line += "rclick " + xy() + " " + std::to_string(e.cmd);
        if (e.hold_ms) line += " " + std::to_string(e.hold_ms);
        break;
      case plat::InputEvent::close: line += "close"; break;
      case plat::InputEvent::signal: line += signal_name(e.signal_no); break;
    }
    out += line + "\n";
  }
  return out;
}

bool same(const plat::InputEvent& a, const plat::InputEvent& b) {
  return a.kind == b.kind && a.t == b.t && a.key_code == b.key_code && a.x == b.x && a.y == b.y && a.cmd == b.cmd && a.hold_ms == b.hold_ms &&
         a.signal_no == b.signal_no;
}

void check_events(const std::vector<plat::InputEvent>& events) {
  for (size_t i = 0; i < events.size(); ++i) {
    const auto& e = events[i];
    if (e.t < 0 || (i > 0 && events[i - 1].t > e.t)) fail("events out of time order", std::to_string(e.t));
    if (e.kind == plat::InputEvent::key && e.key_code <= 0) fail("bad key code", std::to_string(e.key_code));
    if (e.kind == plat::InputEvent::rclick && e.cmd < 0) fail("negative menu answer", std::to_string(e.cmd));
    if (e.kind == plat::InputEvent::signal && signal_name(e.signal_no) == "signal ?")
      fail("bad signal", std::to_string(e.signal_no));
  }
  // Written back and read again, the events are the same ones.
  std::vector<plat::InputEvent> again;
  std::string error;
  if (!plat::parse_input_text(as_text(events), again, error)) fail("written-back events refused", error);
  if (again.size() != events.size()) fail("written-back events differ in number", as_text(events));
  for (size_t i = 0; i < events.size(); ++i)
    if (!same(events[i], again[i])) fail("written-back event differs", as_text({events[i]}));
}

void check_settings(const plat::Settings& s) {
  if (s.backend != "desktop" && s.backend != "headless") fail("bad backend", s.backend);
  if (s.screen_w < 1 || s.screen_w > 16384 || s.screen_h < 1 || s.screen_h > 16384)
    fail("screen out of range", std::to_string(s.screen_w) + "x" + std::to_string(s.screen_h));
  if (s.workarea) {
    const plat::Rect& r = *s.workarea;
    // Only the headless screen has a size to hold the work area to.
    bool outside = s.backend == "headless" && (r.right > s.screen_w || r.bottom > s.screen_h);
    if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom || outside)
      fail("work area outside the screen", std::to_string(r.left) + "," + std::to_string(r.top));
  }
  if (s.limit_ms < 1) fail("limit below 1 ms", std::to_string(s.limit_ms));
  if (g_env.count("STAGE_TRACE") && s.trace.empty()) fail("empty trace name accepted", "");
  if (g_env.count("STAGE_CDROM") && s.cdrom.empty()) fail("empty CD device accepted", "");
  check_events(s.events);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string all(reinterpret_cast<const char*>(data), size);
  size_t nul = all.find('\0');
  std::string text = all.substr(0, nul);
  std::string env_part = nul == std::string::npos ? "" : all.substr(nul + 1);

  // The scripted input alone.
  std::vector<plat::InputEvent> events;
  std::string error;
  if (plat::parse_input_text(text, events, error))
    check_events(events);
  else
    check_one_line(error, "line ");

  // The settings, from NAME=VALUE lines.
  g_env.clear();
  size_t pos = 0;
  while (pos < env_part.size()) {
    size_t nl = env_part.find('\n', pos);
    if (nl == std::string::npos) nl = env_part.size();
    std::string line = env_part.substr(pos, nl - pos);
    pos = nl + 1;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    g_env[line.substr(0, eq)] = line.substr(eq + 1);
  }
  std::string input_file = folder() + "/input.txt";
  {
    FILE* f = std::fopen(input_file.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  const std::map<std::string, std::string> kinds = {
      {"@", input_file},           {"/", folder()},   {"fifo", folder() + "/fifo"}, {"link", folder() + "/link"},
      {"dead", folder() + "/dead"}, {"empty", folder() + "/empty"}, {"null", "/dev/null"}, {"zero", "/dev/zero"}};
  for (const char* file_var : {"STAGE_INPUT", "STAGE_DESKTOP", "STAGE_TRACE"}) {
    auto it = g_env.find(file_var);
    if (it == g_env.end()) continue;
    std::string& v = it->second;
    auto kind = kinds.find(v);
    if (kind != kinds.end()) {
      v = kind->second;
    } else if (!v.empty()) {
      std::string name;
      for (char c : v)
        if (c != '/') name += c;
      v = folder() + "/none-" + name;
    }
  }
  plat::Settings s;
  error.clear();
  if (!plat::read_settings(s, error, fake_getenv)) {
    check_one_line(error, "STAGE_");
    return 0;
  }
  check_settings(s);
  if (!s.desktop.empty()) {
    plat::Bitmap b;
    plat::PictureLimits lim;
    lim.max_pixels = uint64_t(1) << 18;
    if (!plat::load_png_file(s.desktop, b, error, lim)) check_one_line(error, "");
  }
  if (!s.trace.empty() && s.trace != input_file) {
    bool stream = false;
    std::string why;
    int fd = plat::os::open_log_file(s.trace, stream, why);
    if (fd >= 0) {
      if (stream) fail("a file of the folder taken as a standard stream", s.trace);
      plat::os::write_some(fd, "{}\n", 3, why);
      plat::os::close_file(fd);
    } else {
      check_one_line(why, "");
    }
  }
  return 0;
}
