#include "platform/trace.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/internal.h"
#include "platform/os.h"
#include "platform/settings.h"
#include "platform/system.h"

namespace plat::trace {
namespace {
// The lines go out through a buffer of our own. A regular file takes them in
// pieces of a few KiB; a pipe or terminal that the caller handed over is written
// without blocking, so that a reader who stops reading never stops the scene.
constexpr size_t kPiece = 4096;
constexpr size_t kMaxBehind = size_t(8) << 20;  // a stream's reader this far behind has stopped
constexpr int kCloseWaitMs = 1000;              // for a stream's reader at the end

std::mutex g_mx;
// Written under g_mx; read without it by enabled(), which any thread may call
// while the process ends and closes the trace.
std::atomic<bool> g_on{false};
int g_fd = -1;
bool g_stream = false;
bool g_failed = false;
std::string g_path;
std::string g_pending;

void fail_locked(const std::string& why) {
  g_pending.clear();
  g_on.store(false, std::memory_order_relaxed);
  if (g_failed) return;
  g_failed = true;
  detail::error_line("STAGE_TRACE: cannot write " + quoted_value(g_path) + ": " + why);
  detail::note_output_failure();
}

// Writes what is pending; `wait_ms` bounds the wait for a stream's reader (0: take
// what it takes now).
void push_locked(int wait_ms) {
  while (!g_pending.empty() && !g_failed) {
    std::string why;
    long n = os::write_some(g_fd, g_pending.data(), g_pending.size(), why);
    if (n < 0) return fail_locked(why);
    if (n == 0) {
      if (wait_ms <= 0) return;
      if (!os::wait_writable(g_fd, wait_ms)) return fail_locked("its reader does not read");
      continue;
    }
    g_pending.erase(0, size_t(n));
  }
}
}  // namespace

bool enabled() { return g_on.load(std::memory_order_relaxed); }

bool open(const std::string& path, std::string& why) {
  std::lock_guard<std::mutex> lk(g_mx);
  g_path = path;
  g_failed = false;
  g_pending.clear();
  g_fd = os::open_log_file(path, g_stream, why);
  g_on.store(g_fd >= 0, std::memory_order_relaxed);
  return g_fd >= 0;
}

bool close() {
  std::lock_guard<std::mutex> lk(g_mx);
  if (g_fd < 0) return !g_failed;
  g_on.store(false, std::memory_order_relaxed);
  push_locked(g_stream ? kCloseWaitMs : 1);
  os::close_file(g_fd);
  g_fd = -1;
  return !g_failed;
}

std::string json_escape(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += char(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string hex_colour(uint32_t c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c & 255, (c >> 8) & 255, (c >> 16) & 255);
  return buf;
}

Line::Line(std::string_view ev) {
  body_ = ",\"ev\":";
  body_ += json_escape(ev);
}

void Line::key_(std::string_view key) {
  body_ += ',';
  body_ += json_escape(key);
  body_ += ':';
}

Line& Line::num(std::string_view key, int64_t v) {
  key_(key);
  body_ += std::to_string(v);
  return *this;
}

Line& Line::boolean(std::string_view key, bool v) {
  key_(key);
  body_ += v ? "true" : "false";
  return *this;
}

Line& Line::str(std::string_view key, std::string_view v) {
  key_(key);
  body_ += json_escape(v);
  return *this;
}

Line& Line::arr(std::string_view key, std::initializer_list<int64_t> v) {
  key_(key);
  body_ += '[';
  bool first = true;
  for (int64_t x : v) {
    if (!first) body_ += ",";
    body_ += std::to_string(x);
    first = false;
  }
  body_ += "]";
  return *this;
}

void Line::emit() {
  std::lock_guard<std::mutex> lk(g_mx);
  if (!g_on.load(std::memory_order_relaxed)) return;
  g_pending += "{\"t\":";
  g_pending += std::to_string(plat::now_ms());
  g_pending += body_;
  g_pending += "}\n";
  if (g_stream) {
    push_locked(0);
    if (g_pending.size() > kMaxBehind) fail_locked("its reader does not read");
  } else if (g_pending.size() >= kPiece) {
    push_locked(1);
  }
}

}  // namespace plat::trace
