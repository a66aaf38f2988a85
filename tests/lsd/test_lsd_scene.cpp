// lsd_scene played whole on the headless backend under the virtual clock. A tick is
// a shown frame; the trace's sprite copies (destination and source) tell which actor
// drew where on which tick, without looking at the pictures themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/draw.h"
#include "platform/image_io.h"
#include "tests/support/run_scene.h"

using stage_test::Event;
using stage_test::Options;
using stage_test::RunResult;

namespace {

const std::string kPage = std::string("http://") + CAMPAIGN_HOST + "/lsd.html";

// Sheets by their size, as the trace names a copy's source.
const std::map<std::pair<long long, long long>, std::string> kSheetBySize = {
    {{726, 116}, "walk"},     {{426, 116}, "swallow"}, {{570, 116}, "trip"},    {{262, 199}, "sign"},
    {{504, 58}, "cannon1"},   {{504, 68}, "cannon2"},  {{118, 61}, "duck"},     {{192, 64}, "elephant"},
    {{1038, 277}, "giant1"},  {{1392, 257}, "giant2"}, {{1785, 100}, "mouth"},
};
// The painter's order of the layers.
const std::map<std::string, int> kLayer = {
    {"mouth", 2},  {"cannon1", 3}, {"cannon2", 3}, {"duck", 4}, {"elephant", 5}, {"giant1", 6}, {"giant2", 6},
    {"walk", 7},   {"swallow", 7}, {"trip", 7},    {"sign", 7},
};

struct Draw {
  std::string who;
  long long x, y, w, h, sx;
};

struct Cover {
  std::vector<long long> rect;
  std::string brush, pen;
  size_t before_draw;  // how many sprites of the tick were drawn before it
};

// Everything that happened while one frame was composed, up to its present.
struct Tick {
  long long t = 0;
  std::vector<Draw> draws;
  std::vector<std::string> sounds;  // names, "stop" for a stop
  std::vector<Cover> covers;        // grey rectangles into the frame
  std::vector<std::string> wash;    // brush of each screen-filling rectangle
  std::vector<Event> timers;        // timer_set

  const Draw* find(const std::string& who) const {
    for (const Draw& d : draws)
      if (d.who == who) return &d;
    return nullptr;
  }
  bool drew(const std::string& who) const { return find(who) != nullptr; }
};

struct Scene {
  RunResult r;
  long long w = 0, h = 0;
  std::vector<Tick> ticks;   // ticks[0] is tick 1
  std::vector<Event> after;  // after the last present

  const Tick& at(int k) const { return ticks.at(size_t(k - 1)); }
  int count() const { return int(ticks.size()); }
  // The ticks on which `who` was drawn.
  std::vector<int> ticks_of(const std::string& who) const {
    std::vector<int> out;
    for (int k = 1; k <= count(); ++k)
      if (at(k).drew(who)) out.push_back(k);
    return out;
  }
  // Runs of consecutive ticks on which `who` was drawn (one per flight, per shot...).
  std::vector<std::vector<int>> runs_of(const std::string& who) const {
    std::vector<std::vector<int>> out;
    for (int k : ticks_of(who)) {
      if (out.empty() || out.back().back() != k - 1) out.emplace_back();
      out.back().push_back(k);
    }
    return out;
  }
  // The tick whose present came at or right after time t.
  int tick_at_time(long long t) const {
    for (int k = 1; k <= count(); ++k)
      if (at(k).t >= t) return k;
    return -1;
  }
};

Scene play(Options opt = {}) {
  Scene s;
  s.r = stage_test::run(LSD_SCENE, opt);
  const auto start = s.r.of("start");
  if (start.empty()) return s;
  const auto screen = start[0].arr("screen");
  s.w = screen[0];
  s.h = screen[1];
  const std::string screen_dst = "[" + std::to_string(s.w) + "," + std::to_string(s.h) + "]";
  Tick cur;
  for (const Event& e : s.r.events) {
    if (e.ev == "present") {
      cur.t = e.t;
      s.ticks.push_back(cur);
      cur = Tick{};
    } else if (e.ev == "blit" && e.str("rop") == "SRCPAINT" && e.str("dst") == screen_dst) {
      auto src = e.arr("src");
      auto it = kSheetBySize.find({src[0], src[1]});
      cur.draws.push_back({it == kSheetBySize.end() ? "?" : it->second, e.num("x"), e.num("y"), e.num("w"),
                           e.num("h"), e.num("sx")});
    } else if (e.ev == "rect" && e.str("dst") == screen_dst) {
      auto rc = e.arr("rect");
      if (rc == std::vector<long long>{0, 0, s.w, s.h})
        cur.wash.push_back(e.str("brush"));
      else
        cur.covers.push_back({rc, e.str("brush"), e.str("pen"), cur.draws.size()});
    } else if (e.ev == "sound") {
      cur.sounds.push_back(e.str("name"));
    } else if (e.ev == "sound_stop") {
      cur.sounds.push_back("stop");
    } else if (e.ev == "timer_set") {
      cur.timers.push_back(e);
    }
  }
  for (const Event& e : s.r.events)
    if (!s.ticks.empty() && e.t >= s.ticks.back().t && e.ev != "present" && e.ev != "blit" && e.ev != "rect")
      s.after.push_back(e);
  return s;
}

Options screen(const std::string& size, std::map<std::string, std::string> more = {}) {
  more["STAGE_SCREEN"] = size;
  return Options{.env = more};
}

std::vector<int> range(int first, int last) {
  std::vector<int> v;
  for (int k = first; k <= last; ++k) v.push_back(k);
  return v;
}

// The wash colour of the wash's n-th tick: each component starts at 230, 180, 150
// and steps 5 up to 250, then back to 150.
std::string wash_colour(int n) {
  int c[3] = {230, 180, 150};
  for (int i = 0; i < n; ++i)
    for (int& v : c) {
      v += 5;
      if (v > 250) v = 150;
    }
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c[0], c[1], c[2]);
  return buf;
}

// ---- the whole script on 1024 x 768 ------------------------------------------------------

class Script1024 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_ = new Scene(play()); }
  static void TearDownTestSuite() { delete s_; }
  static const Scene& s() { return *s_; }
  static Scene* s_;
};
Scene* Script1024::s_ = nullptr;

TEST_F(Script1024, WalkerActsTickForTick) {
  ASSERT_EQ(s().r.exit_code, 0) << s().r.stderr_text;
  ASSERT_GE(s().count(), 266);
  struct Act {
    int first, last;
    const char* who;
    long long x, dx, w;
  } acts[] = {
      {1, 25, "walk", -106, 15, 121},    // in from the left
      {26, 32, "swallow", 279, 0, 71},   // one cycle and its first frame again
      {33, 51, "walk", 279, 15, 121},    // resumes where the swallow stood
      {52, 189, "trip", 549, 0, 95},     // reels in place
      {190, 221, "walk", 564, 15, 121},  // off the right edge
  };
  for (const Act& a : acts) {
    for (int k = a.first; k <= a.last; ++k) {
      SCOPED_TRACE("tick " + std::to_string(k));
      const Tick& t = s().at(k);
      ASSERT_FALSE(t.draws.empty());
      const Draw& d = t.draws.back();  // the walker lies on top
      EXPECT_EQ(d.who, a.who);
      EXPECT_EQ(d.x, a.x + a.dx * (k - a.first));
      EXPECT_EQ(d.y, 768 - 116);
      EXPECT_EQ(d.w, a.w);
      EXPECT_EQ(d.h, 116);
      EXPECT_EQ(d.sx, a.w * ((k - a.first) % 6));
    }
  }
  // The sign enters at the right edge, slides 15 a tick and rests at (369, 285).
  for (int k = 222; k <= s().count(); ++k) {
    SCOPED_TRACE("tick " + std::to_string(k));
    ASSERT_EQ(s().at(k).draws.size(), 1u);
    const Draw& d = s().at(k).draws[0];
    EXPECT_EQ(d.who, "sign");
    EXPECT_EQ(d.x, k < 266 ? 1014 - 15 * (k - 222) : 369);
    EXPECT_EQ(d.y, 285);
    EXPECT_EQ(d.w, 262);
    EXPECT_EQ(d.h, 199);
    EXPECT_EQ(d.sx, 0);
  }
}

TEST_F(Script1024, FrameDelayIs60ThroughTheTripAnd120Otherwise) {
  ASSERT_GE(s().count(), 266);
  for (int k = 1; k < s().count(); ++k) {
    SCOPED_TRACE("after tick " + std::to_string(k));
    EXPECT_EQ(s().at(k + 1).t - s().at(k).t, k >= 52 && k <= 189 ? 60 : 120);
  }
}

TEST_F(Script1024, LayersInTheirOrderEveryTick) {
  for (int k = 1; k <= s().count(); ++k) {
    int last = 0;
    for (const Draw& d : s().at(k).draws) {
      ASSERT_TRUE(kLayer.count(d.who)) << "tick " << k << ": a copy from an unknown sheet";
      EXPECT_GT(kLayer.at(d.who), last) << "tick " << k << ": " << d.who;
      last = kLayer.at(d.who);
    }
  }
}

TEST_F(Script1024, MouthPlaysAtTheCentreAndSpitsDuckThree) {
  EXPECT_EQ(s().ticks_of("mouth"), range(60, 75));
  for (int k = 60; k <= 75; ++k) {
    const Draw& d = *s().at(k).find("mouth");
    EXPECT_EQ(d.x, 512 - 59);
    EXPECT_EQ(d.y, 384 - 50);
    EXPECT_EQ(d.w, 119);
    EXPECT_EQ(d.h, 100);
    EXPECT_EQ(d.sx, 119 * (k - 60)) << "tick " << k;  // frame 15, on tick 75, lies past the sheet
  }
}

TEST_F(Script1024, DucksFlyTheirArcsAndLand) {
  auto flights = s().runs_of("duck");
  ASSERT_EQ(flights.size(), 3u);
  struct Flight {
    int first, last;     // drawn ticks; the tick after the last is the landing
    long long x0, vx;    // x(t) = x0 + vx t
    long long y1;        // first y
  } want[] = {
      {66, 83, 523, 20, 330},          // duck 3, from the mouth; lands at t = 19 (tick 84)
      {90, 123, 25, 25, 768 - 109},    // duck 1, shot 1; lands at t = 35, x = 900 (tick 124)
      {130, 170, 0, 10, 768 - 129},    // duck 2, shot 2; lands at t = 42, x = 420 (tick 171)
  };
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE("flight " + std::to_string(i + 1));
    EXPECT_EQ(flights[i], range(want[i].first, want[i].last));
    for (size_t j = 0; j < flights[i].size(); ++j) {
      const Draw& d = *s().at(flights[i][j]).find("duck");
      const long long t = static_cast<long long>(j) + 1;
      EXPECT_EQ(d.x, want[i].x0 + want[i].vx * t);
      EXPECT_EQ(d.sx, 59 * static_cast<long long>(j % 2));  // wings down, up
      EXPECT_EQ(d.w, 59);
      EXPECT_EQ(d.h, 61);
      if (j == 0) {
        EXPECT_EQ(d.y, want[i].y1);
      }
    }
  }
}

TEST_F(Script1024, CannonShotsCoverTheStartButtonAndBang) {
  struct Shot {
    const char* who;
    int first;  // of its eight ticks
    long long x, h;
  } shots[] = {{"cannon1", 85, -10, 58}, {"cannon2", 125, -5, 68}};
  std::vector<int> covered;
  for (int k = 1; k <= s().count(); ++k)
    if (!s().at(k).covers.empty()) covered.push_back(k);
  std::vector<int> want_covered = range(85, 91);
  for (int k : range(125, 131)) want_covered.push_back(k);
  EXPECT_EQ(covered, want_covered);

  for (const Shot& shot : shots) {
    SCOPED_TRACE(shot.who);
    // Seven ticks draw frames 0 to 6 (6 lies past the sheet); the eighth draws nothing.
    EXPECT_EQ(s().ticks_of(shot.who), range(shot.first, shot.first + 6));
    EXPECT_TRUE(s().at(shot.first + 7).covers.empty());
    for (int i = 0; i <= 6; ++i) {
      const Tick& t = s().at(shot.first + i);
      const Draw& d = *t.find(shot.who);
      EXPECT_EQ(d.x, shot.x);
      EXPECT_EQ(d.y, 768 - shot.h);
      EXPECT_EQ(d.h, shot.h);
      EXPECT_EQ(d.sx, 84 * i);
      ASSERT_EQ(t.covers.size(), 1u);
      // The default work area ends at 738: the cover leaves the taskbar's top two rows.
      EXPECT_EQ(t.covers[0].rect, (std::vector<long long>{0, 740, 58, 768}));
      EXPECT_EQ(t.covers[0].brush, "#c0c0c0");
      EXPECT_EQ(t.covers[0].pen, "#c0c0c0");
      EXPECT_EQ(t.covers[0].before_draw, size_t(&d - t.draws.data())) << "the cover lies under the cannon";
    }
    // The sixth tick draws frame 5, bangs and launches the duck, which flies at once.
    const Tick& fire = s().at(shot.first + 5);
    ASSERT_GE(fire.sounds.size(), 2u);
    EXPECT_EQ(fire.sounds[0], "stop");
    EXPECT_EQ(fire.sounds[1], "Cannon");
    EXPECT_TRUE(fire.drew("duck"));
    EXPECT_FALSE(s().at(shot.first + 4).drew("duck"));
  }
}

TEST_F(Script1024, ElephantCrossesAtHeight200) {
  EXPECT_EQ(s().ticks_of("elephant"), range(78, 151));
  for (int k = 78; k <= 151; ++k) {
    const Draw& d = *s().at(k).find("elephant");
    EXPECT_EQ(d.x, -81 + 15 * (k - 78));
    EXPECT_EQ(d.y, 200);
    EXPECT_EQ(d.w, 96);
    EXPECT_EQ(d.h, 54);
    EXPECT_EQ(d.sx, 96 * ((k - 78) % 2));
  }
}

TEST_F(Script1024, GiantAssemblesOnDuckTwosSixthTickThenWalksOff) {
  EXPECT_EQ(s().ticks_of("giant1"), range(135, 140));
  EXPECT_EQ(s().ticks_of("giant2"), range(141, 189));
  for (int k = 135; k <= 140; ++k) {
    const Draw& d = *s().at(k).find("giant1");
    EXPECT_EQ(d.x, 0);
    EXPECT_EQ(d.y, 768 - 277);
    EXPECT_EQ(d.w, 173);
    EXPECT_EQ(d.h, 277);
    EXPECT_EQ(d.sx, 173 * (k - 135));
  }
  for (int k = 141; k <= 189; ++k) {
    const Draw& d = *s().at(k).find("giant2");
    EXPECT_EQ(d.x, 50 + 20 * (k - 141));  // last drawn at 1010; 1030 draws nothing
    EXPECT_EQ(d.y, 768 - 257);
    EXPECT_EQ(d.w, 232);
    EXPECT_EQ(d.h, 257);
    EXPECT_EQ(d.sx, 232 * ((k - 141) % 6));
  }
}

// The virtual calendar: 2027-01-01 00:00:00 UTC at the start, plus virtual time.
constexpr uint32_t kVirtualEpoch = 1798761600;

// roll_dice(3) as the n-th call at time t: seeded with the calendar second divided
// by n, the first draw thrown away.
int roll3(long long t_ms, uint32_t n) {
  uint32_t state = (kVirtualEpoch + uint32_t(t_ms / 1000)) / n;
  int r = 0;
  for (int i = 0; i < 2; ++i) {
    state = state * 214013u + 2531011u;
    r = int((state >> 16) & 32767u);
  }
  return (r - 1) / (32767 / 3) + 1;
}

TEST_F(Script1024, DucksCallEverySixthDrawnTickAndTheElephantOnlyWhileItCrosses) {
  auto flights = s().runs_of("duck");
  ASSERT_EQ(flights.size(), 3u);
  const char* voice[] = {"Quack2", "Quack1", "Quack2"};  // duck 3, duck 1, duck 2
  std::map<int, std::string> want;                       // tick -> the duck's own call
  for (size_t i = 0; i < 3; ++i)
    for (size_t j = 5; j < flights[i].size(); j += 6) want[flights[i][j]] = voice[i];
  EXPECT_EQ(want.size(), 3u + 5u + 6u);

  std::map<int, std::string> calls;
  for (int k = 1; k <= s().count(); ++k)
    for (const std::string& name : s().at(k).sounds)
      if (name != "stop" && name != "Cannon") calls[k] = name;
  ASSERT_EQ(calls.size(), want.size());

  uint32_t rolls = 0;
  int trumpets = 0, quacks_while_crossing = 0;
  for (auto [k, own] : want) {
    SCOPED_TRACE("tick " + std::to_string(k));
    ASSERT_TRUE(calls.count(k));
    // The elephant crosses from tick 78 to tick 152 (gone in that tick's later layer).
    const bool crossing = k >= 78 && k <= 152;
    if (!crossing) {
      EXPECT_EQ(calls[k], own);
      continue;
    }
    const bool trumpet = roll3(s().at(k).t, ++rolls) == 2;
    EXPECT_EQ(calls[k], trumpet ? "Elephant" : own);
    (trumpet ? trumpets : quacks_while_crossing) += 1;
  }
  EXPECT_EQ(rolls, 9u);
  EXPECT_GT(trumpets, 0);
  EXPECT_GT(quacks_while_crossing, 0);
  // The tick that ends the trip stops the sound.
  EXPECT_EQ(s().at(190).sounds, std::vector<std::string>{"stop"});
}

TEST_F(Script1024, WashTintsTheTripFramesInItsColourSequence) {
  std::vector<int> washed;
  for (int k = 1; k <= s().count(); ++k) {
    EXPECT_LE(s().at(k).wash.size(), 1u);
    if (!s().at(k).wash.empty()) washed.push_back(k);
  }
  EXPECT_EQ(washed, range(53, 190));
  for (int n = 1; n <= 138; ++n) EXPECT_EQ(s().at(52 + n).wash[0], wash_colour(n)) << "wash tick " << n;
  // Red tops out on the 4th tick, green on the 14th, blue on the 20th; on the 21st all
  // three are back where they started.
  struct {
    int n;
    const char* colour;
  } pinned[] = {{1, "#ebb99b"},  {4, "#fac8aa"},  {5, "#96cdaf"},  {14, "#c3fadc"},
                {15, "#c896e1"}, {20, "#e1affa"}, {21, "#e6b496"}};
  for (auto p : pinned) EXPECT_EQ(s().at(52 + p.n).wash[0], p.colour) << "wash tick " << p.n;
}

TEST_F(Script1024, SignRestsArmsThePageTimerOnceAndThePageOpens4000msLater) {
  std::vector<int> armed;
  for (int k = 1; k <= s().count(); ++k)
    if (!s().at(k).timers.empty()) armed.push_back(k);
  ASSERT_EQ(armed, std::vector<int>{266});
  const Event& set = s().at(266).timers[0];
  EXPECT_EQ(set.num("id"), 1);
  EXPECT_EQ(set.num("ms"), 4000);
  ASSERT_EQ(s().r.count("open"), 1);
  const Event open = s().r.of("open")[0];
  EXPECT_EQ(open.str("arg"), kPage);
  EXPECT_EQ(open.t, s().at(266).t + 4000);
  ASSERT_FALSE(s().r.events.empty());
  EXPECT_EQ(s().r.events.back().ev, "exit");
  EXPECT_EQ(s().r.events.back().num("code"), 0);
  EXPECT_EQ(s().r.events.back().t, open.t);
}

// ---- other screens -------------------------------------------------------------------------

TEST(Screens, SignRestsAtOrJustLeftOfTheCentre) {
  struct {
    const char* size;
    long long x, y;
  } cases[] = {{"1024x768", 369, 285}, {"800x600", 264, 201}, {"533x400", 129, 101}};
  for (auto c : cases) {
    SCOPED_TRACE(c.size);
    Scene s = play(screen(c.size));
    ASSERT_EQ(s.r.exit_code, 0) << s.r.stderr_text;
    ASSERT_EQ(s.r.count("timer_set"), 1);
    const int rest = s.tick_at_time(s.r.of("timer_set")[0].t);
    const Draw& d = s.at(rest).draws.back();
    EXPECT_EQ(d.who, "sign");
    EXPECT_EQ(d.x, c.x);
    EXPECT_EQ(d.y, c.y);
    EXPECT_GT(s.at(rest - 1).draws.back().x, c.x - 15) << "it stops on the first x at or left of centre";
    EXPECT_EQ(s.r.of("open").at(0).t, s.at(rest).t + 4000);
  }
}

TEST(Screens, On640x480DuckOneLeavesAtTheRightEdgeHighInTheAir) {
  Scene s = play(screen("640x480"));
  ASSERT_EQ(s.r.exit_code, 0) << s.r.stderr_text;
  auto flights = s.runs_of("duck");
  ASSERT_EQ(flights.size(), 3u);
  // Duck 1 draws t = 1 to 24 (x = 625 last); at t = 25 its x is 650 and it has landed,
  // so shot 2 starts on the next tick.
  const auto& duck1 = flights[1];
  ASSERT_EQ(duck1.size(), 24u);
  const Draw& last = *s.at(duck1.back()).find("duck");
  EXPECT_EQ(last.x, 625);
  EXPECT_LT(last.y, 240);
  EXPECT_EQ(s.runs_of("cannon2").at(0).front(), duck1.back() + 2);
  // Duck 2 rises above the top edge; y is truncated toward zero: y(19) = -188.5.
  const auto& duck2 = flights[2];
  ASSERT_GE(duck2.size(), 19u);
  EXPECT_EQ(s.at(duck2[0]).find("duck")->y, 480 - 129);
  EXPECT_EQ(s.at(duck2[18]).find("duck")->y, -188);
  EXPECT_EQ(s.at(duck2[19]).find("duck")->y, -190);
}

TEST(Screens, NarrowerThan534NoTripAndTheSignFollowsTheSecondWalk) {
  for (int width : {533, 534}) {
    SCOPED_TRACE(width);
    Scene s = play(screen(std::to_string(width) + "x400"));
    ASSERT_EQ(s.r.exit_code, 0) << s.r.stderr_text;
    std::vector<std::string> acts;
    for (int k = 1; k <= s.count(); ++k) {
      const std::string& who = s.at(k).draws.back().who;
      if (acts.empty() || acts.back() != who) acts.push_back(who);
    }
    if (width == 533) {
      EXPECT_EQ(acts, (std::vector<std::string>{"walk", "swallow", "walk", "sign"}));
      int others = 0, washed = 0;
      for (const Tick& t : s.ticks) {
        others += int(t.draws.size()) - 1;
        washed += int(t.wash.size());
      }
      for (size_t i = 1; i < s.ticks.size(); ++i) EXPECT_EQ(s.ticks[i].t - s.ticks[i - 1].t, 120);
      EXPECT_EQ(others, 0);
      EXPECT_EQ(washed, 0);
      EXPECT_EQ(s.r.count("sound"), 0);
      // The second walk's last x is 534, beyond the edge: the sign comes next.
      const auto walks = s.runs_of("walk");
      ASSERT_EQ(walks.size(), 2u);
      EXPECT_EQ(s.at(walks[1].back()).find("walk")->x, 534);
    } else {
      // After the trip he already stands past the edge: the sign follows at once.
      EXPECT_EQ(acts, (std::vector<std::string>{"walk", "swallow", "walk", "trip", "sign"}));
      EXPECT_EQ(s.at(s.ticks_of("trip").at(0)).find("trip")->x, 549);
    }
    EXPECT_EQ(s.r.count("open"), 1);
  }
}

TEST(Screens, CannonCoverOnlyWhenTheWorkAreaEndsAboveTheScreenBottom) {
  struct {
    const char* workarea;  // "" for the default: a 30-pixel taskbar at the bottom
    std::vector<long long> cover;
  } cases[] = {
      {"", {0, 740, 58, 768}},
      {"0,0,1024,700", {0, 702, 58, 768}},
      {"0,0,1024,767", {0, 769, 58, 768}},  // a one-row taskbar: nothing of it is covered
      {"0,30,1024,768", {}},                // taskbar at the top
      {"60,0,1024,768", {}},                // taskbar at the left
      {"0,0,1024,768", {}},                 // no taskbar
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.workarea);
    std::map<std::string, std::string> env;
    if (*c.workarea) env["STAGE_WORKAREA"] = c.workarea;
    Scene s = play(screen("1024x768", env));
    ASSERT_EQ(s.r.exit_code, 0) << s.r.stderr_text;
    int cannon_ticks = 0, covers = 0;
    for (const Tick& t : s.ticks) {
      const bool cannon = t.drew("cannon1") || t.drew("cannon2");
      cannon_ticks += cannon;
      for (const Cover& cv : t.covers) {
        ++covers;
        EXPECT_TRUE(cannon);
        EXPECT_EQ(cv.rect, c.cover);
      }
    }
    EXPECT_EQ(cannon_ticks, 14);  // the cannon stands there whatever the taskbar
    EXPECT_EQ(covers, c.cover.empty() ? 0 : 14);
  }
}

// On a screen so low that duck 3 lands before the mouth has closed, the chain still
// goes on: shot 1, duck 1, shot 2, duck 2, and the trip ends as usual.
TEST(Screens, DuckThreeLandingBeforeTheMouthClosesStillStartsTheCannon) {
  Scene s = play(screen("600x40"));
  ASSERT_EQ(s.r.exit_code, 0) << s.r.stderr_text;
  const auto mouth = s.runs_of("mouth");
  const auto flights = s.runs_of("duck");
  ASSERT_EQ(mouth.size(), 1u);
  ASSERT_EQ(flights.size(), 3u);
  EXPECT_LT(flights[0].back() + 1, mouth[0].back()) << "duck 3 lands while the mouth is open";
  ASSERT_EQ(s.runs_of("cannon1").size(), 1u);
  ASSERT_EQ(s.runs_of("cannon2").size(), 1u);
  EXPECT_EQ(s.runs_of("cannon1")[0].front(), flights[0].back() + 2);
  EXPECT_EQ(s.runs_of("cannon2")[0].front(), flights[1].back() + 2);
  EXPECT_EQ(s.runs_of("giant2").size(), 1u);
  EXPECT_EQ(s.r.count("open"), 1);
}

// ---- pixels of the washed frames --------------------------------------------------------------

TEST(Pixels, WashAndsTheDesktopAndBlackensTheBorder) {
  constexpr int W = 640, H = 480;
  // A desktop of many colours: a white band and a pattern.
  plat::Bitmap desktop;
  desktop.width = W;
  desktop.height = H;
  desktop.stride = W * 4;
  desktop.pixels.resize(size_t(W) * H);
  plat::Bitmap* desk = &desktop;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      desk->row(y)[x] = y < 120 ? 0xFFFFFF : plat::Pixel(((x * 7) & 255) << 16 | ((y * 5 + x) & 255) << 8 | ((x ^ y) & 255));
  const std::string dir = stage_test::temp_dir();
  ASSERT_TRUE(plat::save_png_file(dir + "/desktop.png", *desk, true));

  // Frames up to tick 73 (the 21st washed one) are enough; Escape ends the run.
  Options opt = screen("640x480", {{"STAGE_DESKTOP", dir + "/desktop.png"}});
  opt.frames = true;
  opt.input = "7400 key escape\n";
  Scene s = play(opt);
  ASSERT_EQ(s.r.exit_code, 0) << s.r.stderr_text;
  ASSERT_GE(s.count(), 73);

  // Frame 52 is the trip's first, not yet washed; then the wash's 1st, 4th, 5th, 14th,
  // 15th, 20th and 21st ticks.
  for (int k : {52, 53, 56, 57, 66, 67, 72, 73}) {
    SCOPED_TRACE("frame " + std::to_string(k));
    char name[16];
    std::snprintf(name, sizeof name, "/%05d.png", k);
    plat::Bitmap frame;
    std::string err;
    ASSERT_TRUE(plat::load_png_file(s.r.frames_dir + name, frame, err)) << err;
    ASSERT_EQ(frame.width, W);
    ASSERT_EQ(frame.height, H);
    const Tick& t = s.at(k);
    plat::Pixel wash = 0xFFFFFF;
    if (k > 52) {
      ASSERT_EQ(t.wash.size(), 1u);
      wash = plat::Pixel(std::stoul(t.wash[0].substr(1), nullptr, 16));
    } else {
      ASSERT_TRUE(t.wash.empty());
    }
    auto in_sprite = [&](int x, int y) {
      for (const Draw& d : t.draws)
        if (x >= d.x && x < d.x + d.w && y >= d.y && y < d.y + d.h) return true;
      return false;
    };
    int checked = 0, border = 0, wrong = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        if (in_sprite(x, y)) continue;
        const bool edge = x == 0 || y == 0 || x == W - 1 || y == H - 1;
        plat::Pixel want = k > 52 && edge ? 0 : desk->row(y)[x] & wash;
        ++checked;
        border += edge;
        if (frame.row(y)[x] != want && wrong++ < 5)
          ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex << frame.row(y)[x] << " want " << want;
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(checked, W * H / 2);
    EXPECT_GT(border, 2 * (W + H) - 400);
  }
  // The wash colour of the 21st tick, in the white band, away from every sprite.
  plat::Bitmap last;
  std::string err;
  ASSERT_TRUE(plat::load_png_file(s.r.frames_dir + "/00073.png", last, err));
  EXPECT_EQ(last.row(60)[600], 0xE6B496u);
  EXPECT_EQ(last.row(0)[600], 0u);
  EXPECT_EQ(last.row(60)[W - 1], 0u);
}

}  // namespace
