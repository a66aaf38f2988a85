#include "platform/trace.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/os.h"
#include "platform/system.h"

namespace plat::trace {
namespace {
std::mutex g_mx;
// Written under g_mx; read without it by enabled(), which any thread may call
// while the process ends and closes the trace.
std::atomic<FILE*> g_file{nullptr};
}  // namespace

bool enabled() { return g_file.load(std::memory_order_relaxed) != nullptr; }

void open(const std::string& path) {
  std::lock_guard<std::mutex> lk(g_mx);
  // Binary (the same bytes on every system), not inherited by the programs that
  // the run starts.
  g_file = os::open_write(path);
}

void close() {
  std::lock_guard<std::mutex> lk(g_mx);
  if (FILE* f = g_file.exchange(nullptr)) {
    std::fflush(f);
    std::fclose(f);
  }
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
  FILE* f = g_file.load(std::memory_order_relaxed);
  if (!f) return;
  std::string line = "{\"t\":";
  line += std::to_string(plat::now_ms());
  line += body_;
  line += "}\n";
  std::fwrite(line.data(), 1, line.size(), f);
}

}  // namespace plat::trace
