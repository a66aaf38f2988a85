// The ways a run ends when it is asked to: a close request, SIGTERM or SIGINT, in
// every phase of every scene, from the scripted input (exact, under the virtual
// clock) and from outside (under both clocks). Each ends with exit code 0, the sound
// stopped and nothing left behind; and twenty runs in a row leave nothing either.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <set>
#include <tuple>

#include "tests/reliability/reliability_run.h"

namespace {

using rel::Program;

const rel::Run& reference(const Program& p) {
  static std::map<std::string, rel::Run> runs;
  auto it = runs.find(p.name);
  if (it == runs.end()) it = runs.emplace(p.name, rel::run({.program = p.path})).first;
  return it->second;
}

long long exit_time(const rel::Run& r) {
  for (const auto& e : r.events)
    if (e.ev == "exit") return e.t;
  return -1;
}

// A time inside every phase of a run. A phase is a stretch of frames drawn from the
// same set of source sizes, so that each act, and each actor's entry and exit,
// begins one; the first and the last millisecond are added, and the millisecond
// after each sound starts (while it plays).
std::vector<long long> phase_times(const rel::Run& ref) {
  std::vector<long long> starts;
  std::set<std::string> drawn, last;
  bool first = true;
  std::set<long long> times;
  for (const auto& e : ref.events) {
    if (e.ev == "sound") times.insert(e.t + 1);
    if (e.ev == "blit") drawn.insert(e.str("src"));
    if (e.ev != "present") continue;
    if (first || drawn != last) starts.push_back(e.t);
    first = false;
    last = drawn;
    drawn.clear();
  }
  long long end = exit_time(ref);
  starts.push_back(end);
  times.insert(1);
  times.insert(end - 1);
  for (size_t i = 0; i + 1 < starts.size(); ++i) times.insert((starts[i] + starts[i + 1]) / 2);
  return {times.begin(), times.end()};
}

// The event of the sound stop after which no sound starts, or -1 when the run ended
// with a sound playing.
int final_stop(const rel::Run& r) {
  int stop = -1;
  for (size_t i = 0; i < r.events.size(); ++i) {
    if (r.events[i].ev == "sound_stop") stop = int(i);
    if (r.events[i].ev == "sound") stop = -1;
  }
  return stop;
}

// The run ended at `t` as asked: the same run as the reference until then, the
// sound stopped at `t` and not started again, exit code 0, nothing left behind.
void expect_ended_at(const rel::Run& ref, const rel::Run& r, long long t) {
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_FALSE(r.lines.empty());
  EXPECT_EQ(r.lines.back(), "{\"t\":" + std::to_string(t) + ",\"ev\":\"exit\",\"code\":0}");
  EXPECT_EQ(rel::difference(rel::lines_before(ref.lines, t), rel::lines_before(r.lines, t)), "");
  int stop = final_stop(r);
  ASSERT_GE(stop, 0) << "no sound stop after the last sound";
  EXPECT_EQ(r.events[size_t(stop)].t, t);
  EXPECT_EQ(rel::entries(r.dir + "/tmp"), std::vector<std::string>{});
  EXPECT_EQ(rel::entries(r.dir + "/home"), std::vector<std::string>{});
  EXPECT_EQ(rel::entries(r.dir + "/cwd"), std::vector<std::string>{});
  EXPECT_EQ(r.left_processes, 0);
  EXPECT_EQ(r.err, "");
}

// ---- from the scripted input, in every phase -----------------------------------------

using Way = std::tuple<Program, std::string>;  // "close", "signal term", "signal int"

class EveryPhase : public ::testing::TestWithParam<Way> {};

TEST_P(EveryPhase, EndsThereWithTheSoundStoppedAndNothingLeft) {
  const auto& [p, way] = GetParam();
  const rel::Run& ref = reference(p);
  ASSERT_EQ(ref.exit_code, 0) << ref.err;
  std::vector<long long> times = phase_times(ref);
  EXPECT_GE(times.size(), 5u);
  for (long long t : times) {
    SCOPED_TRACE(way + " at " + std::to_string(t) + " ms");
    rel::Run r = rel::run({.program = p.path, .input = std::to_string(t) + " " + way + "\n"});
    expect_ended_at(ref, r, t);
  }
}

std::vector<Way> ways() {
  std::vector<Way> out;
  for (const Program& p : rel::programs())
    for (const char* w : {"close", "signal term", "signal int"}) out.emplace_back(p, w);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Programs, EveryPhase, ::testing::ValuesIn(ways()), [](const auto& info) {
  std::string w = std::get<1>(info.param);
  for (char& c : w)
    if (c == ' ') c = '_';
  return std::get<0>(info.param).name + "_" + w;
});

// ---- from outside -------------------------------------------------------------------

using Outside = std::tuple<Program, int, int>;  // program, signal, ms after the start

class FromOutside : public ::testing::TestWithParam<Outside> {};

// Real clock: the run ends within a second of the signal, the sound stopped.
TEST_P(FromOutside, EndsARealClockRunAtOnce) {
  const auto& [p, sig, ms] = GetParam();
  rel::Run r = rel::run({.program = p.path,
                         .env = {{"STAGE_CLOCK", "real"}, {"STAGE_SCREEN", "320x240"}},
                         .signals_at = {{ms, sig}},
                         .timeout_ms = 60000});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  long long end = exit_time(r);
  EXPECT_LE(end, ms + 1000);
  EXPECT_GE(end, ms - 1000);
  int stop = final_stop(r);
  ASSERT_GE(stop, 0) << "no sound stop after the last sound";
  EXPECT_GE(r.events[size_t(stop)].t, end - 200);
  EXPECT_EQ(rel::entries(r.dir + "/tmp"), std::vector<std::string>{});
  EXPECT_EQ(r.left_processes, 0);
}

std::vector<Outside> outside() {
  std::vector<Outside> out;
  for (const Program& p : rel::programs())
    for (int sig : {SIGTERM, SIGINT})
      for (int ms : {400, 3000}) out.emplace_back(p, sig, ms);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Programs, FromOutside, ::testing::ValuesIn(outside()), [](const auto& info) {
  return std::get<0>(info.param).name + (std::get<1>(info.param) == SIGTERM ? "_term_" : "_int_") +
         std::to_string(std::get<2>(info.param)) + "ms";
});

class Programs : public ::testing::TestWithParam<Program> {};

// Virtual clock, slowed by writing every frame: the signal is served at the time
// the run has reached, which is before its natural end, and everything before that
// time is the run as usual.
TEST_P(Programs, SigtermEndsAVirtualClockRunWhereItIs) {
  const rel::Run& ref = reference(GetParam());
  std::string dir = rel::fresh_dir();
  rel::Run r = rel::run({.program = GetParam().path,
                         .env = {{"STAGE_FRAMES", dir + "/frames"}},
                         .dir = dir,
                         .signals_at = {{250, SIGTERM}}});
  long long end = exit_time(r);
  EXPECT_LT(end, exit_time(ref)) << "the run was over before the signal came";
  expect_ended_at(ref, r, end);
}

// A SIGINT that the program was started with ignored (a shell's background job)
// stays ignored; SIGTERM still ends the run.
TEST_P(Programs, AnInheritedIgnoredSigintStaysIgnored) {
  const rel::Run& ref = reference(GetParam());
  rel::Run r = rel::run({.program = GetParam().path, .input = "3000 signal int\n", .ignore_sigint = true});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(rel::difference(ref.lines, r.lines), "");
  rel::Run term = rel::run({.program = GetParam().path, .input = "3000 signal term\n", .ignore_sigint = true});
  expect_ended_at(ref, term, 3000);
}

// Twenty runs in the same folders, with the page opened from the menu and by a click,
// tell-a-friend and the CD tray: each the same run, none leaving a process, a file,
// or the CD tray open.
TEST_P(Programs, TwentyRunsInARowLeaveNothingBehind) {
  std::string dir = rel::fresh_dir();
  std::string input = "500 rclick 10 10 40002\n900 rclick 10 10 40001\n1300 rclick 10 10 0\n";
  for (int t = 2000; t < 60000; t += 2000) input += std::to_string(t) + " lclick 512 384\n";
  std::vector<std::string> first;
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE("run " + std::to_string(i + 1));
    rel::Run r = rel::run({.program = GetParam().path, .input = input, .dir = dir});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.left_processes, 0);
    if (i == 0) first = r.lines;
    EXPECT_EQ(rel::difference(first, r.lines), "");
    std::string door;
    for (const auto& e : r.events)
      if (e.ev == "cd" && e.str("op") != "open") door = e.str("op");
    EXPECT_NE(door, "door_open") << "the tray was left open";
  }
  for (const char* sub : {"/tmp", "/home", "/cwd"}) EXPECT_EQ(rel::entries(dir + sub), std::vector<std::string>{}) << sub;
}

INSTANTIATE_TEST_SUITE_P(Programs, Programs, ::testing::ValuesIn(rel::programs()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
