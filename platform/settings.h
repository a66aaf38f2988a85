// The STAGE_* environment settings, read once at start by the layer only.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/window.h"

namespace plat {

struct InputEvent {
  enum Kind { key, move, lclick, rclick, close, signal } kind = key;
  int64_t t = 0;   // milliseconds since start
  int key_code = 0;
  int x = 0, y = 0;
  int cmd = 0;     // rclick: what the pop-up menu answers
  int hold_ms = 0; // rclick: how long the menu stays open, holding the main thread
  int signal_no = 0;  // signal: the signal the process sends itself (SIGTERM, SIGINT)
};

struct Settings {
  std::string backend = "desktop";
  int screen_w = 1024, screen_h = 768;
  bool screen_set = false;
  std::optional<Rect> workarea;
  std::string desktop;      // PNG file shown as the captured desktop
  bool virtual_clock = true;
  bool clock_set = false;
  std::string trace;
  std::string frames;
  std::string input;
  std::vector<InputEvent> events;
  int64_t limit_ms = 600000;
  std::string cdrom = "/dev/cdrom";
};

// Reads the settings from a lookup function (getenv in the programs); returns false
// with one line in `error` naming the variable and what is wrong with it.
bool read_settings(Settings& s, std::string& error, const char* (*get)(const char*));
// One line of scripted input; false with a message on a bad line.
bool parse_input_line(const std::string& line, InputEvent& ev, std::string& error);
bool parse_input_text(const std::string& text, std::vector<InputEvent>& events, std::string& error);
// A value or file name as it goes into an error line: quoted, control characters
// escaped, long values cut short.
std::string quoted_value(const std::string& v);
// A key name of the scripted input ("escape", "a", "f1"...) to its code; -1 if unknown.
int key_code_of(const std::string& name);

}  // namespace plat
