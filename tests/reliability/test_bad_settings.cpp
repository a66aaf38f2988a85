// Bad values of every STAGE_* setting and bad lines of a scripted input: one clear
// error line that names the setting (or the line), a non-zero exit code, and never
// a crash, a hang or a run on some default instead.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/reliability/reliability_run.h"

namespace {

// Files for the settings that name one.
struct Files {
  std::string dir, text, empty, bad_png, short_png, huge, folder;
};

const Files& files() {
  static const Files f = [] {
    Files f;
    f.dir = rel::fresh_dir();
    f.text = f.dir + "/notes.txt";
    rel::write_file(f.text, "not a picture\n");
    f.empty = f.dir + "/empty.png";
    rel::write_file(f.empty, "");
    f.bad_png = f.dir + "/bad.png";
    rel::write_file(f.bad_png, std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, 'x'));
    f.short_png = f.dir + "/short.png";
    rel::write_file(f.short_png, std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x04", 19));
    f.huge = f.dir + "/huge.txt";
    rel::write_file(f.huge, "");
    if (truncate(f.huge.c_str(), 17 << 20) != 0) ADD_FAILURE() << "cannot make a large file";
    f.folder = f.dir + "/folder";
    rel::write_file(f.dir + "/x", "");
    mkdir(f.folder.c_str(), 0700);
    return f;
  }();
  return f;
}

// The run refused to start: one line on stderr, "<program>: <what>: ...", printable;
// an exit code that is not 0 and not a signal's; no trace of a start.
void expect_refused(const rel::Run& r, const std::string& what) {
  EXPECT_GT(r.exit_code, 0);
  EXPECT_LT(r.exit_code, 126) << "ended on a signal or hung";
  ASSERT_FALSE(r.err.empty()) << "no error line";
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
  EXPECT_EQ(r.err.rfind(r.name + ": " + what + ": ", 0), 0u) << r.err;
  for (unsigned char c : r.err.substr(0, r.err.size() - 1)) EXPECT_TRUE(c >= 0x20 && c != 0x7f) << r.err;
  EXPECT_EQ(r.trace_text.find("\"ev\":\"start\""), std::string::npos);
}

struct Bad {
  std::string var, value;
};

std::vector<Bad> bad_settings() {
  const Files& f = files();
  return {
      {"STAGE_BACKEND", ""},         {"STAGE_BACKEND", "Headless"},   {"STAGE_BACKEND", "wayland"},
      {"STAGE_BACKEND", "headless "},
      {"STAGE_SCREEN", ""},          {"STAGE_SCREEN", "0x768"},       {"STAGE_SCREEN", "1024x0"},
      {"STAGE_SCREEN", "1024"},      {"STAGE_SCREEN", "1024x768x2"},  {"STAGE_SCREEN", "-1024x768"},
      {"STAGE_SCREEN", "1024X768"},  {"STAGE_SCREEN", "16385x100"},   {"STAGE_SCREEN", " 1024x768"},
      {"STAGE_SCREEN", "1024x768\n"}, {"STAGE_SCREEN", "99999999999999999999x1"}, {"STAGE_SCREEN", "1e3x768"},
      {"STAGE_SCREEN", "64x\x1b[2J"},
      {"STAGE_WORKAREA", ""},        {"STAGE_WORKAREA", "0,0,1024"},  {"STAGE_WORKAREA", "0,0,1024,738,1"},
      {"STAGE_WORKAREA", "10,10,5,738"}, {"STAGE_WORKAREA", "0,0,2000,738"}, {"STAGE_WORKAREA", "-1,0,10,10"},
      {"STAGE_WORKAREA", "a,b,c,d"}, {"STAGE_WORKAREA", "0,0,0,0"},
      {"STAGE_DESKTOP", ""},         {"STAGE_DESKTOP", f.dir + "/missing.png"}, {"STAGE_DESKTOP", f.folder},
      {"STAGE_DESKTOP", f.text},     {"STAGE_DESKTOP", f.empty},      {"STAGE_DESKTOP", f.bad_png},
      {"STAGE_DESKTOP", f.short_png},
      {"STAGE_CLOCK", ""},           {"STAGE_CLOCK", "fast"},         {"STAGE_CLOCK", "Virtual"},
      {"STAGE_TRACE", ""},           {"STAGE_TRACE", f.dir + "/no/such/folder/trace"}, {"STAGE_TRACE", f.folder},
      {"STAGE_FRAMES", ""},          {"STAGE_FRAMES", f.text},        {"STAGE_FRAMES", f.dir + "/no/such/frames"},
      {"STAGE_INPUT", ""},           {"STAGE_INPUT", f.dir + "/missing.txt"}, {"STAGE_INPUT", f.folder},
      {"STAGE_INPUT", f.huge},
      {"STAGE_LIMIT_MS", ""},        {"STAGE_LIMIT_MS", "0"},         {"STAGE_LIMIT_MS", "-5"},
      {"STAGE_LIMIT_MS", "1.5"},     {"STAGE_LIMIT_MS", "10s"},       {"STAGE_LIMIT_MS", "99999999999999999999"},
      {"STAGE_CDROM", ""},
  };
}

class BadSetting : public ::testing::TestWithParam<rel::Program> {};

TEST_P(BadSetting, EveryOneIsOneErrorLineAndANonZeroExit) {
  std::vector<Bad> all = bad_settings();
  std::set<std::string> vars;
  for (const Bad& b : all) {
    SCOPED_TRACE(b.var + "=\"" + b.value + "\"");
    vars.insert(b.var);
    rel::Run r = rel::run({.program = GetParam().path, .env = {{b.var, b.value}}, .timeout_ms = 20000});
    expect_refused(r, b.var);
  }
  EXPECT_EQ(vars.size(), 10u) << "every STAGE_* setting";
}

// The desktop backend without a display, and on a virtual clock: refused in one line.
TEST_P(BadSetting, TheDesktopWithoutADisplayOrOnAVirtualClock) {
  for (const auto& env : std::vector<std::map<std::string, std::string>>{
           {{"STAGE_BACKEND", "desktop"}, {"DISPLAY", ":9876"}, {"WAYLAND_DISPLAY", ""}},
           {{"STAGE_BACKEND", "desktop"}, {"STAGE_CLOCK", "virtual"}, {"DISPLAY", ":9876"}}}) {
    rel::Run r = rel::run({.program = GetParam().path, .env = env, .timeout_ms = 20000});
    EXPECT_GT(r.exit_code, 0);
    EXPECT_LT(r.exit_code, 126);
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_EQ(r.err.rfind(r.name + ": ", 0), 0u) << r.err;
  }
}

// Each bad line, as line 3 of an input whose first two lines are good: the error
// names STAGE_INPUT, the file and line 3.
TEST_P(BadSetting, EveryBadInputLineIsNamedByItsNumber) {
  const std::vector<std::string> bad_lines = {
      "abc key escape", "-1 close",        "10",                 "10 key",          "10 key nosuch",
      "10 key escape x", "10 move 1",      "10 move 1 2 3",      "10 move x y",     "10 move 1048577 0",
      "10 lclick 1",    "10 rclick 1 2",   "10 rclick 1 2 -3",   "10 rclick 1 2 x", "10 close now",
      "10 jump",        "10 signal",       "10 signal kill",     "10 signal term 2", "1e3 close",
      "10.5 close",     "99999999999999999999 close", "10 KEY escape", "10 lclick 1 2\x1b[31m",
      "10 rclick 1 2 3 -5", "10 rclick 1 2 3 x", "10 rclick 1 2 3 600001", "10 rclick 1 2 3 4 5",
  };
  for (const std::string& line : bad_lines) {
    SCOPED_TRACE(line);
    rel::Run r = rel::run({.program = GetParam().path, .input = "0 move 1 1\n# a comment\n" + line + "\n20 close\n",
                           .timeout_ms = 20000});
    expect_refused(r, "STAGE_INPUT");
    EXPECT_NE(r.err.find("input.txt\": line 3: "), std::string::npos) << r.err;
  }
}

// A program that cannot have the memory for its screen says so in one line.
TEST_P(BadSetting, NoMemoryForTheScreenIsOneErrorLine) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address-space limit";
#endif
  rel::Run r = rel::run({.program = GetParam().path,
                         .env = {{"STAGE_SCREEN", "16384x16384"}},
                         .address_space_limit = 1L << 29,
                         .timeout_ms = 60000});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, r.name + ": out of memory for a 16384x16384 screen\n");
}

INSTANTIATE_TEST_SUITE_P(Programs, BadSetting, ::testing::ValuesIn(rel::programs()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
