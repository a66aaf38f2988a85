// The run's trace: JSON Lines, one object a line with "t" (whole milliseconds since
// start) and "ev". Written only when STAGE_TRACE names a file. Thread-safe.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace plat::trace {

bool enabled();

// Builds one line: trace::Line("blit").num("x", 3).arr("src", {w, h}).str(...).emit();
class Line {
 public:
  explicit Line(std::string_view ev);
  Line& num(std::string_view key, int64_t v);
  Line& boolean(std::string_view key, bool v);
  Line& str(std::string_view key, std::string_view v);
  Line& arr(std::string_view key, std::initializer_list<int64_t> v);
  void emit();  // stamps the time and writes the line

 private:
  void key_(std::string_view key);
  std::string body_;
};

std::string json_escape(std::string_view s);
std::string hex_colour(uint32_t colorref);  // "#rrggbb" from 0x00BBGGRR

// Internal: opened by the platform's start-up (false with the reason), flushed and
// closed at exit (false when a write failed; its error line is out already).
bool open(const std::string& path, std::string& why);
bool close();

}  // namespace plat::trace
