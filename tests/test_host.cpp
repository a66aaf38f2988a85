// The stage host and the layer's queue, timers and clock, through whole headless runs
// of a small test scene in both arrangements.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "tests/support/run_scene.h"

using stage_test::Event;
using stage_test::Options;
using stage_test::RunResult;
using stage_test::run;

namespace {

const char* kPage = "http://www.example.org/test.html";

// The test scene's sprite is 40 x 30 at the bottom of the 1024 x 768 screen; from
// tick 11 on it stands at x = 60 with the sign up.
constexpr int kSignX = 70, kSignY = 768 - 15;


TEST(Queue, TimersArmedElsewhereArriveOnTheMainThreadReArmReplacesKillStops) {
  RunResult r = run(TIMER_PROBE);
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  std::vector<std::pair<long long, long long>> seen;
  for (const Event& e : r.of("probe_timer")) {
    EXPECT_EQ(e.str("main"), "true");
    seen.push_back({e.t, e.num("id")});
  }
  std::vector<std::pair<long long, long long>> want = {{60, 7}, {110, 7}, {230, 7}, {600, 9}};
  EXPECT_EQ(seen, want);
  ASSERT_EQ(r.count("probe_send"), 1);
  EXPECT_EQ(r.of("probe_send")[0].num("seen"), 65) << "send_message must be handled before it returns";
}

class BothArrangements : public ::testing::TestWithParam<const char*> {};

TEST_P(BothArrangements, EscapeStopsSoundAndExitsZero) {
  RunResult r = run(GetParam(), {.input = "250 key escape\n"});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  ASSERT_FALSE(r.events.empty());
  EXPECT_EQ(r.events.back().ev, "exit");
  EXPECT_EQ(r.events.back().num("code"), 0);
  EXPECT_EQ(r.events.back().t, 250);
  ASSERT_GE(r.count("sound_stop"), 1);
  EXPECT_EQ(r.of("sound_stop").back().t, 250);
  EXPECT_EQ(r.count("open"), 0);
}

TEST_P(BothArrangements, PageTimerOpensThePageOnceThenExits) {
  RunResult r = run(GetParam());
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  auto sets = r.of("timer_set");
  ASSERT_EQ(sets.size(), GetParam() == std::string(HOST_SCENE_POLL) ? 2u : 1u);
  const Event& page = sets.back();
  auto opens = r.of("open");
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].str("arg"), kPage);
  EXPECT_EQ(opens[0].t, page.t + 1000);
  EXPECT_EQ(r.events.back().ev, "exit");
  EXPECT_EQ(r.events.back().t, opens[0].t);
}

TEST_P(BothArrangements, ClickOpensThePageOnlyWhileTheSignIsUpAndTheSceneGoesOn) {
  std::string input = "50 lclick 5 760\n"                      // the sprite is there, the sign not up
                      "1500 lclick 500 500\n"                  // sign up, but outside it
                      "1600 lclick " + std::to_string(kSignX) + " " + std::to_string(kSignY) + "\n";
  RunResult r = run(GetParam(), {.input = input});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  auto opens = r.of("open");
  ASSERT_EQ(opens.size(), 2u);  // the click, then the page timer
  EXPECT_EQ(opens[0].t, 1600);
  EXPECT_EQ(opens[0].str("arg"), kPage);
  bool presented_after = false;
  for (const Event& e : r.of("present")) presented_after |= e.t > 1600 && e.t < opens[1].t;
  EXPECT_TRUE(presented_after) << "the scene keeps running after a click on the sign";
}

TEST_P(BothArrangements, HandCursorOnlyOverTheHotRectWhileTheSignIsUp) {
  std::string over = std::to_string(kSignX) + " " + std::to_string(kSignY);
  RunResult r = run(GetParam(), {.input = "10 move 5 760\n"          // over the sprite, sign not up yet
                                    "1500 move " + over + "\n"  // over the sign
                                    "1600 move 900 100\n"       // away
                                    "1700 move " + over + "\n"});
  ASSERT_EQ(r.exit_code, 0);
  auto c = r.of("cursor");
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].str("shape"), "hand");
  EXPECT_EQ(c[0].t, 1500);
  EXPECT_EQ(c[1].str("shape"), "arrow");
  EXPECT_EQ(c[2].str("shape"), "hand");
}

TEST_P(BothArrangements, MenuAnswers) {
  struct Case {
    int cmd;
    int opens, mails;
    bool exits_at_click;
  } cases[] = {{40001, 1, 1, false}, {40002, 2, 0, false}, {40003, 0, 0, true}, {0, 1, 0, false}};
  for (const Case& c : cases) {
    RunResult r = run(GetParam(), {.input = "300 rclick 400 300 " + std::to_string(c.cmd) + "\n"});
    SCOPED_TRACE(c.cmd);
    ASSERT_EQ(r.exit_code, 0);
    ASSERT_EQ(r.count("menu"), 1);
    EXPECT_EQ(r.of("menu")[0].num("cmd"), c.cmd);
    EXPECT_EQ(r.count("open"), c.opens);
    EXPECT_EQ(r.count("mail"), c.mails);
    if (c.mails) {
      EXPECT_EQ(r.of("mail")[0].str("target"),
                "mailto:?body=Get%20information%20on%20drugs%20at%20%20http%3A%2F%2Fwww.example.org%2Ftest.html");
    }
    EXPECT_EQ(r.events.back().t == 300, c.exits_at_click);
  }
}

TEST_P(BothArrangements, CloseRequestEndsThroughDestroy) {
  RunResult r = run(GetParam(), {.input = "420 close\n"});
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.of("sound_stop").back().t, 420);
  EXPECT_EQ(r.events.back().t, 420);
}

TEST_P(BothArrangements, SameRunTwiceSameTrace) {
  Options o{.input = "300 move 70 753\n700 rclick 1 1 0\n"};
  RunResult a = run(GetParam(), o), b = run(GetParam(), o);
  EXPECT_FALSE(a.trace_text.empty());
  EXPECT_EQ(a.trace_text, b.trace_text);
}

TEST_P(BothArrangements, DelaySetDuringATickAppliesToThePauseAfterIt) {
  RunResult r = run(GetParam());
  auto p = r.of("present");
  ASSERT_GT(p.size(), 8u);
  // Ticks at 0, 100, 200, 300, 400; the fifth sets 50 ms for its own pause.
  std::vector<long long> ticks;
  for (const Event& e : p)
    if (ticks.empty() || e.t != ticks.back()) ticks.push_back(e.t);
  auto at = [&](long long t) { return std::find(ticks.begin(), ticks.end(), t) != ticks.end(); };
  EXPECT_TRUE(at(400));
  EXPECT_TRUE(at(450));
  EXPECT_TRUE(at(550));
  EXPECT_FALSE(at(500));
}

TEST_P(BothArrangements, BadSettingsGiveOneErrorLine) {
  for (auto [var, val] : std::vector<std::pair<std::string, std::string>>{
           {"STAGE_SCREEN", "12x"}, {"STAGE_CLOCK", "fast"}, {"STAGE_LIMIT_MS", "-5"},
           {"STAGE_WORKAREA", "0,0,2000,700"}, {"STAGE_DESKTOP", "/nonexistent.png"}}) {
    RunResult r = run(GetParam(), {.env = {{var, val}}});
    SCOPED_TRACE(var);
    EXPECT_NE(r.exit_code, 0);
    EXPECT_EQ(std::count(r.stderr_text.begin(), r.stderr_text.end(), '\n'), 1) << r.stderr_text;
    EXPECT_NE(r.stderr_text.find(var), std::string::npos);
  }
  RunResult bad = run(GetParam(), {.input = "10 key escape\nabc\n"});
  EXPECT_NE(bad.exit_code, 0);
  EXPECT_NE(bad.stderr_text.find("line 2"), std::string::npos) << bad.stderr_text;
}

INSTANTIATE_TEST_SUITE_P(Host, BothArrangements, ::testing::Values(HOST_SCENE_CLOCK, HOST_SCENE_POLL));

TEST(Polling, NothingShownBeforeTheFirstTickAndEachPhaseStepShowsOneMoreFrame) {
  RunResult r = run(HOST_SCENE_POLL, {.input = "700 key escape\n"});
  ASSERT_EQ(r.exit_code, 0);
  std::vector<long long> times;
  for (const Event& e : r.of("present")) times.push_back(e.t);
  // Ticks at 0, 100, ..., the phase timer armed at tick 2 (t = 100) steps at 130,
  // 160, 190 and 220 and is then killed.
  std::vector<long long> want = {0, 100, 130, 160, 190, 200, 220, 300, 400, 450, 550, 650};
  EXPECT_EQ(times, want);
  EXPECT_EQ(r.count("timer_kill"), 1);
}

TEST(Polling, WhileAMenuHoldsTheMainThreadTheClockTicksOnceAndWaits) {
  // The menu opens at 250 and stays open a second. The tick at 300 readies a frame;
  // the clock then waits for it to be shown instead of ticking on unseen, so the
  // sprite shown after the menu stands one step (10 pixels) further, and every frame
  // is at most one step from the one before.
  RunResult r = run(HOST_SCENE_POLL, {.input = "250 rclick 400 300 0 1000\n"});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  ASSERT_EQ(r.count("menu"), 1);
  EXPECT_EQ(r.of("menu")[0].t, 1250);
  std::vector<std::pair<long long, long long>> shown;  // (t, sprite x) of each frame
  long long x = 0;
  for (const Event& e : r.events) {
    if (e.ev == "blit" && e.str("rop") == "SRCPAINT" && e.arr("src") == std::vector<long long>{40, 30}) x = e.num("x");
    if (e.ev == "present") shown.push_back({e.t, x});
  }
  ASSERT_GT(shown.size(), 12u);
  for (size_t i = 1; i < shown.size(); ++i) {
    SCOPED_TRACE("frame at t=" + std::to_string(shown[i].first));
    EXPECT_LE(shown[i].second - shown[i - 1].second, 10);
    EXPECT_FALSE(shown[i].first > 250 && shown[i].first < 1250) << "nothing is shown while the menu is open";
  }
  auto after = std::find_if(shown.begin(), shown.end(), [](auto& s) { return s.first >= 1250; });
  ASSERT_NE(after, shown.end());
  EXPECT_EQ(after->second, std::prev(after)->second + 10);
  // The scene was held up with the main thread: its page timer is armed most of the
  // second later than without the menu.
  RunResult plain = run(HOST_SCENE_POLL);
  ASSERT_EQ(plain.exit_code, 0);
  EXPECT_GE(r.of("timer_set").back().t, plain.of("timer_set").back().t + 500);
}

TEST(Polling, LimitEndsARunWith124) {
  RunResult r = run(HOST_SCENE_POLL, {.env = {{"STAGE_LIMIT_MS", "300"}}});
  EXPECT_EQ(r.exit_code, 124);
  EXPECT_EQ(r.events.back().ev, "exit");
  EXPECT_EQ(r.events.back().num("code"), 124);
}

TEST(RealClock, ARunEndsOnTheRealClockToo) {
  for (const char* prog : {HOST_SCENE_CLOCK, HOST_SCENE_POLL}) {
    RunResult r = run(prog, {.env = {{"STAGE_CLOCK", "real"}}, .input = "400 key escape\n"});
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_GE(r.count("present"), 3);
  }
}

}  // namespace
