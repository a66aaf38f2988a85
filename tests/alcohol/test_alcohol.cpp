// alcohol_scene played whole on the headless backend under the virtual clock: the
// drinker's timetable, his sounds and timers through the trace, and the drunk vision
// through the pixels of the shown frames over a known desktop picture.
//
// The sprites are identified by the width of the sheet they are drawn from (the
// sheets' sizes are fixed; what they look like is not), and the pixels checked lie in
// the top-left corner of the screen, where neither the drinker nor the sign ever is.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include <png.h>

#include <cstdio>

#include "platform/image_io.h"
#include "tests/support/run_scene.h"

using stage_test::Event;
using stage_test::RunResult;

namespace {

const std::string kPage = std::string("http://") + CAMPAIGN_HOST + "/alcohol.html";

// The acts, and the width of each act's sheet (frames side by side).
enum Act { kWalkIn = 1, kDrink = 3, kStagger = 4, kQueasy = 5, kSick = 9, kWalkOff = 10, kSign = 11 };
const std::vector<std::pair<int, int>> kActSheets = {
    {kWalkIn, 726}, {kDrink, 2880}, {kStagger, 726}, {kQueasy, 606}, {kSick, 3939}, {kWalkOff, 546}, {kSign, 262}};

constexpr int kVisionTimer = 1, kPageTimer = 2, kWaitTimer = 3;

// ---- frames as the trace shows them -------------------------------------------------

// One shown frame: its time, its number among the dumped frames (1-based), the index
// of its present event, and the sprite drawn into it, if any.
struct Shown {
  long long t = 0;
  int number = 0;
  size_t event = 0;
  bool sprite = false;
  long long x = 0, y = 0, w = 0, h = 0, frame = 0, sheet_w = 0;
  int act = 0;
  bool tick = false;  // shown for a tick of the clock, not for a vision step alone
  bool same_sprite(const Shown& o) const {
    return sprite == o.sprite && x == o.x && y == o.y && w == o.w && h == o.h && frame == o.frame &&
           sheet_w == o.sheet_w;
  }
};

// The shown frames, each with the sprite whose sheet was ORed in since the frame
// before, and its act told from the order of the sheets. A frame after a vision step
// that shows the sprite as it was is the step's alone; every other one is a tick's.
std::vector<Shown> shown_frames(const RunResult& r) {
  std::vector<Shown> out;
  std::optional<Event> sheet_blit;
  bool stepped = false;
  size_t act_i = 0;
  for (size_t i = 0; i < r.events.size(); ++i) {
    const Event& e = r.events[i];
    if (e.ev == "blit" && e.str("rop") == "SRCPAINT") sheet_blit = e;
    if (e.ev == "timer" && e.num("id") == kVisionTimer) stepped = true;
    if (e.ev != "present") continue;
    Shown s;
    s.t = e.t;
    s.number = int(out.size()) + 1;
    s.event = i;
    if (sheet_blit) {
      s.sprite = true;
      s.x = sheet_blit->num("x");
      s.y = sheet_blit->num("y");
      s.w = sheet_blit->num("w");
      s.h = sheet_blit->num("h");
      s.sheet_w = sheet_blit->arr("src").at(0);
      s.frame = sheet_blit->num("sx") / s.w;
      while (act_i < kActSheets.size() && kActSheets[act_i].second != s.sheet_w) ++act_i;
      EXPECT_LT(act_i, kActSheets.size()) << "sheet of width " << s.sheet_w << " out of order at t=" << s.t;
      s.act = act_i < kActSheets.size() ? kActSheets[act_i].first : -1;
    } else {
      s.act = act_i < kActSheets.size() ? kActSheets[act_i].first : -1;
    }
    s.tick = !stepped || out.empty() || !s.same_sprite(out.back());
    out.push_back(s);
    sheet_blit.reset();
    stepped = false;
  }
  return out;
}

const Shown* first_of_act(const std::vector<Shown>& f, int act) {
  for (const Shown& s : f)
    if (s.sprite && s.act == act) return &s;
  return nullptr;
}

// Time of the n-th cycle end of an act (the n-th tick on frame 0 after the one that
// enters it).
long long cycle_end(const std::vector<Shown>& f, int act, int n) {
  int seen = -1;
  for (const Shown& s : f)
    if (s.tick && s.act == act && s.frame == 0 && ++seen == n) return s.t;
  return -1;
}

// The frame shown first after event i.
const Shown* shown_after(const std::vector<Shown>& f, size_t i) {
  for (const Shown& s : f)
    if (s.event > i) return &s;
  return nullptr;
}

// ---- a known desktop and what the vision makes of it ---------------------------------

// Every pixel that the checks read differs from its neighbours (a pseudo-random
// picture), so each shift and orientation gives a different picture. Only the corners
// on the left are noisy, to keep the dumped frames small.
constexpr int kNoise = 80;   // noisy corners, px
constexpr int kRegion = 64;  // the checked square at the screen's top-left corner

plat::Bitmap known_desktop(int w, int h) {
  plat::Bitmap b;
  b.width = w;
  b.height = h;
  b.pixels.assign(size_t(w) * size_t(h), 0x7f9fbf);
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < kNoise && x < w; ++x)
      if (y < kNoise || y >= h - kNoise) {
        seed = seed * 1103515245u + 12345u;
        b.row(y)[x] = (seed >> 8) & 0xFFFFFF;
      }
  return b;
}

// How a frame shows the desktop in the checked square: straight or upside down, and
// the shift of the ANDed ghost copy (0: not doubled).
struct Look {
  bool flipped = false;
  int d = 0;
  bool operator==(const Look&) const = default;
};
constexpr int kShifts[] = {2, 3, 6, 8, 9};

bool shows(const plat::Bitmap& frame, const plat::Bitmap& desk, Look look) {
  auto src = [&](int x, int y) { return desk.row(look.flipped ? desk.height - 1 - y : y)[x]; };
  for (int y = 0; y < kRegion; ++y)
    for (int x = 0; x < kRegion; ++x) {
      uint32_t want = src(x, y);
      if (look.d && x >= look.d && y >= look.d) want &= src(x - look.d, y - look.d);
      if (frame.row(y)[x] != want) return false;
    }
  return true;
}

// The top rows of a dumped frame (8-bit RGB): enough for the checked square, and
// much quicker than the whole picture.
bool read_top_rows(const std::string& path, int rows, plat::Bitmap& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  bool ok = false;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_read_info(png, info);
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB && png_get_bit_depth(png, info) == 8 &&
        int(png_get_image_height(png, info)) >= rows) {
      out.width = int(png_get_image_width(png, info));
      out.height = rows;
      out.pixels.assign(size_t(out.width) * size_t(rows), 0);
      std::vector<png_byte> row(size_t(out.width) * 3);
      for (int y = 0; y < rows; ++y) {
        png_read_row(png, row.data(), nullptr);
        for (int x = 0; x < out.width; ++x)
          out.row(y)[x] = uint32_t(row[3 * x]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x + 2];
      }
      ok = true;
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return ok;
}

// The one look that matches the frame, or none.
std::optional<Look> look_of(const std::string& frames_dir, int number, const plat::Bitmap& desk) {
  char name[32];
  std::snprintf(name, sizeof name, "/%05d.png", number);
  plat::Bitmap frame;
  if (!read_top_rows(frames_dir + name, kRegion, frame)) {
    ADD_FAILURE() << "cannot read frame " << name;
    return std::nullopt;
  }
  std::vector<Look> candidates = {{false, 0}, {true, 0}};
  for (int d : kShifts) candidates.insert(candidates.end(), {{false, d}, {true, d}});
  std::optional<Look> found;
  for (const Look& c : candidates)
    if (shows(frame, desk, c)) {
      if (found) return std::nullopt;
      found = c;
    }
  return found;
}

// The vision programs, as shifts shown one per step.
const std::map<int, std::vector<int>> kPrograms = {
    {1, {2, 2, 3, 3, 3}}, {2, {2, 3, 6, 3}}, {3, {2, 3, 6, 8, 9, 8, 6, 3}}};

struct Pass {
  int program;
  long long start;
};

// Splits the shifts shown step by step into whole passes of the programs; what the
// end of the run cuts short must begin the program that ran last. Fails on
// anything else.
std::vector<Pass> passes_of(const std::vector<std::pair<long long, int>>& steps) {
  std::vector<Pass> out;
  size_t i = 0;
  auto matches = [&](const std::vector<int>& shifts) {
    size_t k = 0;
    while (k < shifts.size() && i + k < steps.size() && steps[i + k].second == shifts[k]) ++k;
    return k;
  };
  while (i < steps.size()) {
    bool whole = false;
    for (const auto& [n, shifts] : kPrograms)
      if (matches(shifts) == shifts.size()) {
        out.push_back({n, steps[i].first});
        i += shifts.size();
        whole = true;
        break;
      }
    if (whole) continue;
    if (!out.empty() && i + matches(kPrograms.at(out.back().program)) == steps.size()) break;
    ADD_FAILURE() << "the shift " << steps[i].second << " at t=" << steps[i].first << " starts no pass";
    break;
  }
  return out;
}

// One run of the program, with the trace read into shown frames; with a desktop
// size given, over the known desktop, with the look of every shown frame and the
// shift shown at each vision step, from the first frame of act 4 on.
struct Played {
  RunResult r;
  std::vector<Shown> frames;
  std::vector<std::optional<Look>> looks;        // by frame, 0-based
  std::vector<std::pair<long long, int>> steps;  // (time, shift)
};

Played play(int w, int h, bool with_frames, long long limit_ms = 0) {
  Played v;
  std::string dir = stage_test::temp_dir();
  stage_test::Options o{.env = {{"STAGE_SCREEN", std::to_string(w) + "x" + std::to_string(h)}}, .frames = with_frames};
  if (limit_ms) o.env["STAGE_LIMIT_MS"] = std::to_string(limit_ms);
  plat::Bitmap desk = known_desktop(w, h);
  if (with_frames) {
    EXPECT_TRUE(plat::save_png_file(dir + "/desktop.png", desk, true));
    o.env["STAGE_DESKTOP"] = dir + "/desktop.png";
  }
  v.r = stage_test::run(ALCOHOL_SCENE, o);
  v.frames = shown_frames(v.r);
  if (with_frames) {
    for (const Shown& s : v.frames) v.looks.push_back(look_of(v.r.frames_dir, s.number, desk));
    std::filesystem::remove_all(std::filesystem::path(v.r.frames_dir).parent_path());
  }
  std::filesystem::remove_all(dir);
  const Shown* act4 = first_of_act(v.frames, kStagger);
  if (!with_frames || !act4) return v;
  auto d_of = [&](const Shown& s) { return v.looks[s.number - 1] ? v.looks[s.number - 1]->d : -1; };
  v.steps.push_back({act4->t, d_of(*act4)});
  for (size_t i = 0; i < v.r.events.size(); ++i) {
    const Event& e = v.r.events[i];
    if (e.ev != "timer" || e.num("id") != kVisionTimer) continue;
    const Shown* s = shown_after(v.frames, i);
    if (s) v.steps.push_back({e.t, d_of(*s)});
  }
  return v;
}

// ---- the timetable on 1024 x 768 -------------------------------------------------------

class Timeline : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { v_ = new Played(play(1024, 768, false)); }
  static void TearDownTestSuite() { delete v_; }
  static Played* v_;
  const RunResult& r() { return v_->r; }
  const std::vector<Shown>& frames() { return v_->frames; }
};
Played* Timeline::v_ = nullptr;

TEST_F(Timeline, ActsBeginWhenAndWhereTheScriptSays) {
  ASSERT_EQ(r().exit_code, 0) << r().stderr_text;
  struct Case {
    int act;
    long long t, x, y, w, h;
  } cases[] = {
      {kWalkIn, 500, -61, 652, 121, 116},         // the walking sheet, first selected on the sixth tick
      {kDrink, 3500, 229, 652, 90, 116},          // the first cycle end past x = 200
      {kStagger, 7340, 239, 652, 121, 116},       // walks on at once
      {kQueasy, 12140, 569, 652, 101, 116},       // the first cycle end past the middle
      {kSick, 16940, 569, 652, 101, 116},
      {kWalkOff, 21620, 544 + 10, 652, 91, 116},  // 544, and the entering tick's step
      {kSign, 28100, 1074, 285, 262, 199},        // from where he left off, 10 to the left
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.act);
    const Shown* s = first_of_act(frames(), c.act);
    ASSERT_TRUE(s) << "act never drawn; are its sheets built in?";
    EXPECT_EQ(s->t, c.t);
    EXPECT_EQ(s->x, c.x);
    EXPECT_EQ(s->y, c.y);
    EXPECT_EQ(s->w, c.w);
    EXPECT_EQ(s->h, c.h);
    EXPECT_EQ(s->frame, 0);
  }
  // Nothing in the sprite layer before the walking sheet is selected.
  for (const Shown& s : frames())
    if (s.t < 500) {
      EXPECT_FALSE(s.sprite) << "t=" << s.t;
    }
  EXPECT_EQ(std::count_if(frames().begin(), frames().end(), [](const Shown& s) { return s.t < 500; }), 5);
  // The drinker stays where he drinks, and a stagger cycle carries him 70 pixels.
  std::vector<long long> stagger_x;
  for (const Shown& s : frames()) {
    if (s.act == kDrink) {
      EXPECT_EQ(s.x, 229);
    }
    if (s.tick && s.act == kStagger && s.frame == 0) stagger_x.push_back(s.x);
  }
  EXPECT_EQ(stagger_x, (std::vector<long long>{239, 309, 379, 449, 519}));
}

TEST_F(Timeline, SickAfterTheWaitTimerAtTheNextCycleEnd) {
  auto sets = r().of("timer_set");
  auto wait_set = std::find_if(sets.begin(), sets.end(), [](const Event& e) { return e.num("id") == kWaitTimer; });
  ASSERT_NE(wait_set, sets.end());
  EXPECT_EQ(wait_set->t, 12140);
  EXPECT_EQ(wait_set->num("ms"), 4000);
  long long first_wait_tick = -1;
  for (const Event& e : r().of("timer"))
    if (e.num("id") == kWaitTimer && first_wait_tick < 0) first_wait_tick = e.t;
  EXPECT_EQ(first_wait_tick, 16140);
  // Act 5's cycle ends before the wait timer's tick leave him standing; the first
  // one after it begins act 9.
  long long last_before = -1;
  for (const Shown& s : frames())
    if (s.tick && s.act == kQueasy && s.frame == 0 && s.t < first_wait_tick) last_before = s.t;
  const Shown* sick = first_of_act(frames(), kSick);
  ASSERT_TRUE(sick);
  EXPECT_EQ(sick->t, last_before + 6 * 200);
  EXPECT_GT(sick->t, first_wait_tick);
}

TEST_F(Timeline, SoundsOnTheirFramesEachAfterAStop) {
  struct Want {
    long long t;
    const char* name;
    int act, frame;
  } want[] = {
      {3860, "Gargle", kDrink, 3},  {5780, "Gargle", kDrink, 19},
      {13940, "Oooh", kQueasy, 3},  // the tenth tick of act 5 (frame 3 of its second cycle)
      {17180, "Liquid", kSick, 2},  {18140, "Burp2", kSick, 10}, {19220, "Liquid", kSick, 19},
      {20060, "Burp1", kSick, 26},  {21140, "Hicup", kSick, 35}, {21380, "Hicup", kSick, 37},
  };
  std::vector<size_t> at;
  for (size_t i = 0; i < r().events.size(); ++i)
    if (r().events[i].ev == "sound") at.push_back(i);
  ASSERT_EQ(at.size(), std::size(want));
  for (size_t k = 0; k < at.size(); ++k) {
    const Event& e = r().events[at[k]];
    SCOPED_TRACE(want[k].name);
    EXPECT_EQ(e.t, want[k].t);
    EXPECT_EQ(e.str("name"), want[k].name);
    EXPECT_EQ(e.str("loop"), "false");
    ASSERT_GT(at[k], 0u);
    EXPECT_EQ(r().events[at[k] - 1].ev, "sound_stop");
    const Shown* s = shown_after(frames(), at[k]);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->t, e.t);
    EXPECT_EQ(s->act, want[k].act);
    EXPECT_EQ(s->frame, want[k].frame);
  }
  // "Oooh" on the tenth tick of act 5, counting the tick that enters it.
  EXPECT_EQ(std::count_if(frames().begin(), frames().end(),
                          [&](const Shown& s) { return s.tick && s.act == kQueasy && s.t <= want[2].t; }),
            10);
}

TEST_F(Timeline, SignComesToRestAndThePageOpensFiveSecondsLater) {
  std::vector<const Shown*> sign;
  for (const Shown& s : frames())
    if (s.act == kSign && s.tick) sign.push_back(&s);
  ASSERT_FALSE(sign.empty());
  // 10 pixels left a tick, until the first position at or left of 512 - 131.
  for (size_t i = 1; i < sign.size(); ++i) {
    long long step = sign[i - 1]->x - sign[i]->x;
    EXPECT_EQ(step, sign[i - 1]->x > 381 ? 10 : 0) << "t=" << sign[i]->t;
  }
  EXPECT_EQ(sign.back()->x, 374);
  auto rest = std::find_if(sign.begin(), sign.end(), [](const Shown* s) { return s->x == 374; });
  ASSERT_NE(rest, sign.end());
  EXPECT_EQ((*rest)->t, 36500);
  // The tick after it gets there finds it at rest and arms the page timer, once.

  std::vector<Event> page_sets;
  for (const Event& e : r().of("timer_set"))
    if (e.num("id") == kPageTimer) page_sets.push_back(e);
  ASSERT_EQ(page_sets.size(), 1u);
  EXPECT_EQ(page_sets[0].t, 36620);
  EXPECT_EQ(page_sets[0].num("ms"), 5000);
  auto opens = r().of("open");
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].t, 41620);
  EXPECT_EQ(opens[0].str("arg"), kPage);
  ASSERT_FALSE(r().events.empty());
  EXPECT_EQ(r().events.back().ev, "exit");
  EXPECT_EQ(r().events.back().num("code"), 0);
  EXPECT_EQ(r().events.back().t, 41620);
  EXPECT_EQ(r().exit_code, 0);
}

TEST_F(Timeline, AVisionStepBetweenTicksShowsOneMoreFrameWithTheDrinkerUnchanged) {
  // Until the sign, every tick shows a new frame of the sheet, so a tick is seen
  // from the sprite alone here.
  const Shown* act4 = first_of_act(frames(), kStagger);
  const Shown* sign = first_of_act(frames(), kSign);
  ASSERT_TRUE(act4 && sign);
  std::set<long long> tick_times;
  std::multiset<long long> shown_at;
  for (const Shown& s : frames()) {
    shown_at.insert(s.t);
    if (s.number > 1 && !s.same_sprite(frames()[s.number - 2])) tick_times.insert(s.t);
  }
  std::set<long long> step_times;
  int extra = 0;
  for (size_t i = 0; i < r().events.size(); ++i) {
    const Event& e = r().events[i];
    if (e.ev != "timer" || e.num("id") != kVisionTimer || e.t >= sign->t) continue;
    step_times.insert(e.t);
    if (tick_times.count(e.t)) continue;
    SCOPED_TRACE("step at t=" + std::to_string(e.t));
    EXPECT_EQ(shown_at.count(e.t), 1u);
    const Shown* s = shown_after(frames(), i);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->t, e.t);
    EXPECT_TRUE(s->same_sprite(frames()[s->number - 2]));
    ++extra;
  }
  EXPECT_GT(extra, 50);
  // And between ticks no frame is shown but for a vision step.
  for (const Shown& s : frames())
    if (s.t >= act4->t && s.t < sign->t && !tick_times.count(s.t)) {
      EXPECT_TRUE(step_times.count(s.t)) << s.t;
    }
}

// ---- the vision on 1024 x 768 -------------------------------------------------------------

// Played with the frames shown, until act 10 has begun.
class Vision : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { v_ = new Played(play(1024, 768, true, 22000)); }
  static void TearDownTestSuite() { delete v_; }
  static Played* v_;
  const std::vector<Shown>& frames() { return v_->frames; }
};
Played* Vision::v_ = nullptr;

TEST_F(Vision, PlainBeforeTheStaggerDoubledFromItsFirstFrameUpsideDownWhileSick) {
  const Shown* act4 = first_of_act(frames(), kStagger);
  ASSERT_TRUE(act4 && first_of_act(frames(), kWalkOff));
  int flipped = 0;
  for (const Shown& s : frames()) {
    SCOPED_TRACE("t=" + std::to_string(s.t) + " act " + std::to_string(s.act));
    const std::optional<Look>& look = v_->looks[s.number - 1];
    ASSERT_TRUE(look) << "frame " << s.number << " shows no known look of the desktop";
    if (s.t < act4->t) {
      EXPECT_EQ(*look, (Look{false, 0}));
      continue;
    }
    EXPECT_NE(look->d, 0) << "the doubling never stops once begun";
    EXPECT_EQ(look->flipped, s.act == kSick);
    flipped += look->flipped;
  }
  EXPECT_EQ(v_->looks[act4->number - 1], (Look{false, 2}));  // distorted backdrop 0 at once
  EXPECT_GE(flipped, 39);
}

TEST_F(Vision, ProgramsSwitchOnlyAtTheEndOfAPassAndThePositionNeverRestsOnTheMarker) {
  // Each step's frame shows one of the five shifts (never what an end marker would
  // pick), and the shifts make whole passes.
  for (auto [t, d] : v_->steps) EXPECT_NE(std::find(std::begin(kShifts), std::end(kShifts), d), std::end(kShifts)) << t;
  std::vector<Pass> passes = passes_of(v_->steps);
  ASSERT_GE(passes.size(), 10u);
  // Program 1 from the start, 2 asked for at act 4's second cycle end, 3 at act 5's;
  // a request takes effect with the first pass that starts after it.
  long long ask2 = cycle_end(frames(), kStagger, 2), ask3 = cycle_end(frames(), kQueasy, 2);
  EXPECT_EQ(ask2, 7340 + 12 * 160);
  EXPECT_EQ(ask3, 12140 + 12 * 200);
  for (const Pass& p : passes) {
    SCOPED_TRACE("pass at t=" + std::to_string(p.start));
    EXPECT_EQ(p.program, p.start > ask3 ? 3 : p.start > ask2 ? 2 : 1);
  }
  EXPECT_EQ(passes.back().program, 3);
}

TEST_F(Vision, ItsTimerIsArmedAtZeroThenOnceWithItsPeriodAndNeverAgain) {
  // Armed to fire at once when the stagger begins; the first step arms it with the
  // 200 ms period, and no later step arms it again while the period stays the same.
  std::vector<long long> periods;
  for (const Event& e : v_->r.of("timer_set"))
    if (e.num("id") == 1) periods.push_back(e.num("ms"));
  EXPECT_EQ(periods, (std::vector<long long>{0, 200}));
  ASSERT_GE(v_->steps.size(), 50u) << "the vision ran for many steps";
}

// ---- narrow screens ------------------------------------------------------------------------

TEST(Narrow, BelowWidth578TheStaggerEndsAtItsFirstCycleEndAndProgram2NeverRuns) {
  struct Case {
    int width;
    long long queasy_t, queasy_x;
    std::vector<int> programs;
  } cases[] = {
      {577, 7340 + 960, 289, {1, 3}},      // 289 > 577 / 2 at the first cycle end
      {578, 7340 + 1920, 359, {1, 2, 3}},  // 289 is not past 289: one more cycle
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    Played v = play(c.width, 400, true, 14000);
    const Shown* q = first_of_act(v.frames, kQueasy);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->t, c.queasy_t);
    EXPECT_EQ(q->x, c.queasy_x);
    std::vector<Pass> passes = passes_of(v.steps);
    std::vector<int> programs;
    for (const Pass& p : passes)
      if (programs.empty() || programs.back() != p.program) programs.push_back(p.program);
    EXPECT_EQ(programs, c.programs);
    // Program 3 from the first pass end after act 5's second cycle end.
    long long ask3 = cycle_end(v.frames, kQueasy, 2);
    auto first3 = std::find_if(passes.begin(), passes.end(), [](const Pass& p) { return p.program == 3; });
    ASSERT_NE(first3, passes.end());
    ASSERT_NE(first3, passes.begin());
    EXPECT_GT(first3->start, ask3);
    EXPECT_LE(std::prev(first3)->start, ask3);
  }
}

}  // namespace
