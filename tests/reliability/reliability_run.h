// Whole runs of the programs for the reliability tests: each in a folder of its own
// (its TMPDIR, HOME and working folder are fresh and can be checked afterwards),
// with SIGTERM and SIGINT at their defaults (or SIGINT ignored, as a shell does for
// a background job), optionally signalled from outside while it runs. The test
// process is the subreaper of whatever the programs start, so that a process left
// behind is seen.
#pragma once
#include <sys/types.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/run_scene.h"

namespace rel {

struct Program {
  std::string name;      // "lsd_scene"
  std::string path;      // the program as built
  std::string faults;    // its copy with a resource fault chosen at run time
  std::string odd_host;  // its copy with the odd campaign host of odd_host.h
};
// As the tests' names show it.
inline void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

// The programs that are built, in a fixed order.
const std::vector<Program>& programs();
// "http://<host>/<page>" of a program ("lsd_scene" has "lsd.html").
std::string page_address(const std::string& program_name, const std::string& host);

struct RunRequest {
  std::string program;
  std::map<std::string, std::string> env;  // over STAGE_BACKEND=headless and a fresh STAGE_TRACE
  std::vector<std::string> unset;          // variables of the test's environment left out
  std::vector<std::string> args;           // the command line after the program's name
  std::string input;                       // scripted input text (none when empty)
  std::string dir;                         // the run's folder; a fresh one when empty
  bool ignore_sigint = false;              // start with SIGINT ignored
  std::vector<std::pair<int, int>> signals_at;  // (ms after the start, signal) sent from outside
  long address_space_limit = 0;            // RLIMIT_AS in bytes (0: none)
  long file_size_limit = 0;                // RLIMIT_FSIZE in bytes (0: none)
  std::vector<int> signals_ignored;        // started with these ignored (as nohup does)
  bool stdout_unread = false;              // stdout is a pipe that nobody reads
  int timeout_ms = 180000;                 // then SIGKILL, and exit code -1
  std::function<void(pid_t)> meanwhile;    // called once the program has started
};

struct Run {
  std::string name;    // the program's file name, which begins its error lines
  int exit_code = -1;  // 128 + the signal when it ended on one, -1 when it hung
  std::string dir;     // with tmp/, home/ and cwd/ as the program had them
  std::string trace_text;
  std::vector<std::string> lines;  // the trace's lines
  std::vector<stage_test::Event> events;
  std::string out, err;
  int left_processes = 0;  // processes that the run left behind (ended by the harness)

  std::vector<stage_test::Event> of(const std::string& ev) const;
  int count(const std::string& ev) const { return int(of(ev).size()); }
};

Run run(const RunRequest& desc);

// What a folder holds (names, sorted; "." and ".." left out).
std::vector<std::string> entries(const std::string& folder);
std::string fresh_dir();
std::string slurp(const std::string& path);
void write_file(const std::string& path, const std::string& text);

// The lines of a trace whose time is below `t`.
std::vector<std::string> lines_before(const std::vector<std::string>& lines, long long t);
long long line_time(const std::string& line);

// Checks that `got` is `ref` with some lines left out, each accepted by `drop`;
// returns how many were left out, or -1 with the first difference in `why`.
template <typename Drop>
int subtraction(const std::vector<std::string>& ref, const std::vector<std::string>& got, Drop drop, std::string& why) {
  size_t i = 0, j = 0;
  int dropped = 0;
  while (i < ref.size()) {
    if (j < got.size() && ref[i] == got[j]) {
      ++i, ++j;
    } else if (drop(ref[i])) {
      ++i, ++dropped;
    } else {
      why = "reference line " + std::to_string(i + 1) + ": " + ref[i] + "\n   run line " + std::to_string(j + 1) +
            ": " + (j < got.size() ? got[j] : "(end)");
      return -1;
    }
  }
  if (j != got.size()) {
    why = "the run has more lines from " + std::to_string(j + 1) + ": " + got[j];
    return -1;
  }
  return dropped;
}

// "" when two traces are the same, else where they first differ.
inline std::string difference(const std::vector<std::string>& want, const std::vector<std::string>& got) {
  std::string why;
  return subtraction(want, got, [](const std::string&) { return false; }, why) == 0 ? "" : why;
}

}  // namespace rel
