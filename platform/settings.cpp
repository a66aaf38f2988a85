#include "platform/settings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/os.h"

namespace plat {
namespace {

// A whole decimal integer in [lo, hi]; nothing else may follow.
bool parse_int(const std::string& s, int64_t lo, int64_t hi, int64_t& out) {
  if (s.empty() || s.size() > 18) return false;
  size_t i = 0;
  bool neg = false;
  if (s[0] == '-' || s[0] == '+') {
    neg = s[0] == '-';
    i = 1;
  }
  if (i == s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    v = v * 10 + (s[i] - '0');
  }
  if (neg) v = -v;
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts.push_back(cur);
  return parts;
}

std::vector<std::string> words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> w;
  std::string x;
  while (in >> x) w.push_back(x);
  return w;
}

constexpr int kMaxSide = 16384;
constexpr size_t kMaxInputBytes = size_t(16) << 20;
constexpr int64_t kMaxCoord = 1 << 20;

}  // namespace

// A value as it goes into an error line: quoted, with quotes, backslashes and control
// characters escaped (so that the message stays one line and sends nothing to the
// terminal), and cut short when it is long.
std::string quoted_value(const std::string& v) {
  constexpr size_t kShown = 120;
  std::string out = "\"";
  for (size_t i = 0; i < v.size() && i < kShown; ++i) {
    unsigned char c = static_cast<unsigned char>(v[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c == 0x7f) {
      static const char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += char(c);
    }
  }
  out += '"';
  if (v.size() > kShown) out += "...";
  return out;
}

int key_code_of(const std::string& name_in) {
  std::string name = name_in;
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  static const struct {
    const char* name;
    int code;
  } named[] = {{"escape", key_escape}, {"esc", key_escape}, {"return", key_return}, {"enter", key_return},
               {"space", key_space},   {"tab", key_tab},    {"backspace", key_backspace}, {"left", key_left},
               {"right", key_right},   {"up", key_up},      {"down", key_down}};
  for (const auto& n : named)
    if (name == n.name) return n.code;
  if (name.size() == 1 && std::isalpha(static_cast<unsigned char>(name[0]))) return std::toupper(name[0]);
  if (name.size() == 1 && std::isdigit(static_cast<unsigned char>(name[0]))) return name[0];
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
    int64_t n;
    if (parse_int(name.substr(1), 1, 12, n)) return 111 + int(n);  // F1 = 112
  }
  return -1;
}

bool parse_input_line(const std::string& line, InputEvent& ev, std::string& error) {
  auto w = words(line);
  if (w.size() < 2) {
    error = "expected \"T EVENT ...\"";
    return false;
  }
  int64_t t;
  if (!parse_int(w[0], 0, int64_t(1) << 40, t)) {
    error = "bad time " + quoted_value(w[0]) + " (whole milliseconds expected)";
    return false;
  }
  ev = InputEvent{};
  ev.t = t;
  const std::string& kind = w[1];
  auto coords = [&](size_t at) -> bool {
    int64_t x, y;
    if (!parse_int(w[at], -kMaxCoord, kMaxCoord, x) || !parse_int(w[at + 1], -kMaxCoord, kMaxCoord, y)) {
      error = "bad position " + quoted_value(w[at] + " " + w[at + 1]);
      return false;
    }
    ev.x = int(x);
    ev.y = int(y);
    return true;
  };
  if (kind == "key") {
    if (w.size() != 3) {
      error = "expected \"T key NAME\"";
      return false;
    }
    ev.kind = InputEvent::key;
    ev.key_code = key_code_of(w[2]);
    if (ev.key_code < 0) {
      error = "unknown key " + quoted_value(w[2]);
      return false;
    }
    return true;
  }
  if (kind == "move" || kind == "lclick") {
    if (w.size() != 4) {
      error = "expected \"T " + kind + " X Y\"";
      return false;
    }
    ev.kind = kind == "move" ? InputEvent::move : InputEvent::lclick;
    return coords(2);
  }
  if (kind == "rclick") {
    if (w.size() != 5 && w.size() != 6) {
      error = "expected \"T rclick X Y CMD [HOLD_MS]\"";
      return false;
    }
    ev.kind = InputEvent::rclick;
    if (!coords(2)) return false;
    int64_t cmd;
    if (!parse_int(w[4], 0, INT32_MAX, cmd)) {
      error = "bad menu answer " + quoted_value(w[4]);
      return false;
    }
    ev.cmd = int(cmd);
    int64_t hold = 0;
    if (w.size() == 6 && !parse_int(w[5], 0, 600000, hold)) {
      error = "bad menu hold " + quoted_value(w[5]);
      return false;
    }
    ev.hold_ms = int(hold);
    return true;
  }
  if (kind == "close") {
    if (w.size() != 2) {
      error = "expected \"T close\"";
      return false;
    }
    ev.kind = InputEvent::close;
    return true;
  }
  if (kind == "signal") {
    std::string name = w.size() == 3 ? w[2] : "";
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    ev.signal_no = os::signal_number(name);
    if (ev.signal_no < 0) {
      error = "expected \"T signal NAME\" with NAME term, int, hup, alrm or pipe";
      return false;
    }
    ev.kind = InputEvent::signal;
    return true;
  }
  error = "unknown event " + quoted_value(kind);
  return false;
}

bool parse_input_text(const std::string& text, std::vector<InputEvent>& events, std::string& error) {
  std::istringstream in(text);
  std::string line;
  int n = 0;
  events.clear();
  while (std::getline(in, line)) {
    ++n;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    InputEvent ev;
    std::string why;
    if (!parse_input_line(line, ev, why)) {
      error = "line " + std::to_string(n) + ": " + why;
      return false;
    }
    events.push_back(ev);
  }
  // Events play in time order; equal times keep the file's order.
  std::stable_sort(events.begin(), events.end(), [](const InputEvent& a, const InputEvent& b) { return a.t < b.t; });
  return true;
}

bool read_settings(Settings& s, std::string& error, const char* (*get)(const char*)) {
  auto fail = [&](const char* var, const std::string& why) {
    error = std::string(var) + ": " + why;
    return false;
  };
  auto val = [&](const char* var, std::string& out) {
    const char* v = get(var);
    if (!v) return false;
    out = v;
    return true;
  };
  std::string v;
  if (val("STAGE_BACKEND", v)) {
    if (v != "desktop" && v != "headless") return fail("STAGE_BACKEND", "expected desktop or headless, got " + quoted_value(v));
    s.backend = v;
  }
  if (val("STAGE_SCREEN", v)) {
    auto p = split(v, 'x');
    int64_t w, h;
    if (p.size() != 2 || !parse_int(p[0], 1, kMaxSide, w) || !parse_int(p[1], 1, kMaxSide, h))
      return fail("STAGE_SCREEN", "expected WxH with sides from 1 to 16384, got " + quoted_value(v));
    s.screen_w = int(w);
    s.screen_h = int(h);
    s.screen_set = true;
  }
  if (val("STAGE_WORKAREA", v)) {
    auto p = split(v, ',');
    int64_t n[4];
    bool ok = p.size() == 4;
    for (size_t i = 0; ok && i < 4; ++i) ok = parse_int(p[i], 0, kMaxSide, n[i]);
    if (!ok) return fail("STAGE_WORKAREA", "expected L,T,R,B, got " + quoted_value(v));
    // The desktop takes its screen and work area from the display: only the
    // headless screen has a size to check against here.
    bool outside = s.backend == "headless" && (n[2] > s.screen_w || n[3] > s.screen_h);
    if (n[0] >= n[2] || n[1] >= n[3] || outside)
      return fail("STAGE_WORKAREA", quoted_value(v) + " is empty or not inside the " + std::to_string(s.screen_w) + "x" +
                                        std::to_string(s.screen_h) + " screen");
    s.workarea = Rect{int32_t(n[0]), int32_t(n[1]), int32_t(n[2]), int32_t(n[3])};
  }
  if (val("STAGE_DESKTOP", v)) {
    if (v.empty()) return fail("STAGE_DESKTOP", "empty file name");
    std::string why;
    if (!os::readable_file(v, why)) return fail("STAGE_DESKTOP", "cannot read " + quoted_value(v) + ": " + why);
    s.desktop = v;
  }
  if (val("STAGE_CLOCK", v)) {
    if (v != "virtual" && v != "real") return fail("STAGE_CLOCK", "expected virtual or real, got " + quoted_value(v));
    s.virtual_clock = v == "virtual";
    s.clock_set = true;
  }
  if (val("STAGE_TRACE", v)) {
    if (v.empty()) return fail("STAGE_TRACE", "empty file name");
    s.trace = v;
  }
  if (val("STAGE_FRAMES", v)) {
    if (v.empty()) return fail("STAGE_FRAMES", "empty folder name");
    s.frames = v;
  }
  if (val("STAGE_INPUT", v)) {
    if (v.empty()) return fail("STAGE_INPUT", "empty file name");
    std::string text, why;
    if (!os::read_small_file(v, kMaxInputBytes, text, why)) return fail("STAGE_INPUT", "cannot read " + quoted_value(v) + ": " + why);
    if (!parse_input_text(text, s.events, why)) return fail("STAGE_INPUT", quoted_value(v) + ": " + why);
    s.input = v;
  }
  if (val("STAGE_LIMIT_MS", v)) {
    int64_t n;
    if (!parse_int(v, 1, int64_t(1) << 40, n))
      return fail("STAGE_LIMIT_MS", "expected a positive whole number of milliseconds, got " + quoted_value(v));
    s.limit_ms = n;
  }
  if (val("STAGE_CDROM", v)) {
    if (v.empty()) return fail("STAGE_CDROM", "empty device name");
    s.cdrom = v;
  }
  // The desktop runs on the real clock unless a virtual one is asked for.
  if (s.backend == "desktop" && !s.clock_set) s.virtual_clock = false;
  return true;
}

}  // namespace plat
