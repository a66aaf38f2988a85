// Runs a program on the headless backend and reads its trace back, for the tests of
// whole runs.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace stage_test {

// One trace line: its fields as text (strings unquoted, arrays as "[a,b]").
struct Event {
  long long t = 0;
  std::string ev;
  std::map<std::string, std::string> f;
  long long num(const std::string& k) const;
  std::vector<long long> arr(const std::string& k) const;
  bool has(const std::string& k) const { return f.count(k) != 0; }
  const std::string& str(const std::string& k) const;
};

struct RunResult {
  int exit_code = -1;
  std::vector<Event> events;
  std::string trace_text;
  std::string stderr_text;
  std::string frames_dir;  // when frames were asked for

  std::vector<Event> of(const std::string& ev) const;
  int count(const std::string& ev) const { return int(of(ev).size()); }
};

struct Options {
  std::map<std::string, std::string> env;  // further STAGE_* settings
  std::string input;                       // scripted input text, if any
  bool frames = false;                     // dump the shown frames
};

// Runs `program` with STAGE_BACKEND=headless and a fresh trace file.
RunResult run(const std::string& program, const Options& opt = {});

// Parses one JSON Lines trace.
std::vector<Event> parse_trace(const std::string& text);

// A fresh private folder for a test's files.
std::string temp_dir();

}  // namespace stage_test
