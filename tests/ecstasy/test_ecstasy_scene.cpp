// Whole runs of ecstasy_scene on the headless backend under the virtual clock: the
// dancer's timetable through the trace, and the composed frames through the dumped
// pictures against a known desktop. Expected frames are composed here from the
// scene's picture files, so the checks hold whatever the pictures show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/draw.h"
#include "platform/image_io.h"
#include "tests/support/run_scene.h"

using stage_test::Event;
using stage_test::Options;
using stage_test::RunResult;

namespace {

const std::string kPage = std::string("http://") + CAMPAIGN_HOST + "/ecstasy.html";
const std::string kRes = std::string(SOURCE_DIR) + "/scenes/ecstasy/res/";

std::string picture_file(int id) {
  if (id == 109) return std::string(SOURCE_DIR) + "/scenes/shared/res/info_sign.png";
  return kRes + "sheet_" + std::to_string(id) + ".png";
}

// ---- the known desktop -----------------------------------------------------------

// Every pixel different from every other on the screens used here, and none black,
// so a shifted or missing row shows.
plat::Bitmap make_desktop(int w, int h) {
  plat::Bitmap b;
  b.width = w;
  b.height = h;
  b.stride = w * 4;
  b.pixels.resize(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.row(y)[x] = uint32_t(x & 255) << 16 | uint32_t(y & 255) << 8 | uint32_t(64 + (x >> 8) * 16 + (y >> 8) * 64);
  return b;
}

std::string desktop_file(int w, int h) {
  static std::map<std::pair<int, int>, std::string> made;
  auto& path = made[{w, h}];
  if (path.empty()) {
    path = stage_test::temp_dir() + "/desktop.png";
    plat::save_png_file(path, make_desktop(w, h));
  }
  return path;
}

std::string screen(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

RunResult run_scene(int w, int h, bool frames, std::map<std::string, std::string> env = {}) {
  env["STAGE_SCREEN"] = screen(w, h);
  env["STAGE_DESKTOP"] = desktop_file(w, h);
  return stage_test::run(ECSTASY_SCENE, {.env = env, .frames = frames});
}

// The run on a 1024 x 768 screen, trace only.
const RunResult& run_1024() {
  static const RunResult r = run_scene(1024, 768, false);
  return r;
}

// ---- shown frames from the trace ---------------------------------------------------

struct Blit {
  int x, y, w, h, sx, src_w, src_h;
  bool mono;
  std::string rop;
};

// One shown frame: when, its number among the dumped pictures, and the sprite
// copies composed for it, in order.
struct Shown {
  long long t = 0;
  int number = 0;
  std::vector<Blit> blits;
  // The dancer (or the sign) is the last masked draw; a bubble, when there is one,
  // the first of two.
  const Blit& dancer() const { return blits.back(); }
  bool has_bubble() const { return blits.size() == 4; }
  const Blit& bubble() const { return blits[1]; }
};

std::vector<Shown> shown_frames(const RunResult& r) {
  std::vector<long long> scr = r.of("start").at(0).arr("screen");
  std::vector<Shown> out;
  Shown cur;
  for (const Event& e : r.events) {
    if (e.ev == "blit" && e.arr("dst") == scr) {
      auto src = e.arr("src");
      cur.blits.push_back({int(e.num("x")), int(e.num("y")), int(e.num("w")), int(e.num("h")), int(e.num("sx")),
                           int(src[0]), int(src[1]), e.str("mono") == "true", e.str("rop")});
    } else if (e.ev == "present") {
      cur.t = e.t;
      cur.number = int(out.size()) + 1;
      out.push_back(cur);
      cur = Shown{};
    }
  }
  return out;
}

// The last frame shown at each moment: it shows everything that happened then.
std::map<long long, Shown> last_shown(const RunResult& r) {
  std::map<long long, Shown> out;
  for (const Shown& s : shown_frames(r)) out[s.t] = s;
  return out;
}

// ---- the timetable on a 1024 x 768 screen --------------------------------------------

// The ticks of each stretch of the script: the dancer's (or the sign's) place as
// drawn after the tick, its step, and its sheet.
struct Stretch {
  int act;
  long long from, to, period;  // tick times
  int x, dx;                   // drawn at the first tick, and the step per tick
  int y, w, h, sheet_w;
};
const Stretch kScript[] = {
    {1, 0, 3500, 100, -111, 10, 652, 121, 116, 726},      // walks in; tested at -121, -61, ..., 239
    {2, 3600, 4100, 100, 239, 0, 652, 121, 116, 726},     // the pill, from 239
    {7, 4200, 12950, 250, 264, 0, 663, 67, 101, 402},     // swaying, 25 further right
    {3, 13200, 16100, 100, 274, 10, 652, 121, 116, 726},  // tested at 264, 324, ..., 564
    {4, 16200, 27120, 120, 564, 0, 652, 121, 116, 726},   // dancing at 564
    {5, 27240, 32340, 100, 574, 10, 652, 121, 116, 726},  // the bubble timer began act 5 at 27200
    {6, 32440, 39440, 100, 1074, -10, 285, 262, 199, 262},  // the sign slides in
    {6, 39540, 44440, 100, 374, 0, 285, 262, 199, 262},     // and rests at 374, the first x <= 381
};

std::vector<long long> tick_times(const Stretch& s) {
  std::vector<long long> t;
  for (long long at = s.from; at <= s.to; at += s.period) t.push_back(at);
  return t;
}

TEST(Script, EachTickDrawsTheDancerOrTheSignWhereTheTimetableHasIt) {
  const RunResult& r = run_1024();
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  auto shown = last_shown(r);
  int tick = 0;
  bool sign_begun = false;
  for (const Stretch& s : kScript) {
    int k = 0;
    for (long long t : tick_times(s)) {
      SCOPED_TRACE("act " + std::to_string(s.act) + " at t = " + std::to_string(t));
      ASSERT_TRUE(shown.count(t)) << "no frame shown";
      const Shown& f = shown.at(t);
      ASSERT_GE(f.blits.size(), 2u);
      const Blit& mask = f.blits[f.blits.size() - 2];
      const Blit& d = f.dancer();
      EXPECT_EQ(d.x, s.x + s.dx * k);
      EXPECT_EQ(d.y, s.y);
      EXPECT_EQ(d.w, s.w);
      EXPECT_EQ(d.h, s.h);
      EXPECT_EQ(d.src_w, s.sheet_w);
      // The frame index runs on across the acts, and the sign's one-frame sheet
      // starts at the index that the test tick left: 1.
      int frame = s.act != 6 ? (tick + 1) % 6 : (sign_begun ? 0 : 1);
      EXPECT_EQ(d.sx, frame * s.w);
      EXPECT_TRUE(mask.mono && mask.rop == "SRCAND" && !d.mono && d.rop == "SRCPAINT");
      EXPECT_EQ(std::vector<int>({mask.x, mask.y, mask.w, mask.h, mask.sx}), std::vector<int>({d.x, d.y, d.w, d.h, d.sx}));
      if (s.act == 6) sign_begun = true;
      ++tick;
      ++k;
    }
  }
}

// The events of the script other than drawing and the bounce steps, as text.
std::vector<std::string> script_events(const RunResult& r) {
  std::vector<std::string> out;
  for (const Event& e : r.events) {
    std::ostringstream s;
    s << e.t << ' ' << e.ev;
    if (e.ev == "timer" || e.ev == "timer_kill" || e.ev == "timer_set") {
      if (e.num("id") == 1 && e.ev == "timer") continue;
      s << ' ' << e.num("id");
      if (e.ev == "timer_set") s << ' ' << e.num("ms");
    } else if (e.ev == "sound") {
      s << ' ' << e.str("name") << (e.str("loop") == "true" ? " loop" : " once");
    } else if (e.ev == "cd") {
      s << ' ' << e.str("op") << ' ' << e.str("ok");
    } else if (e.ev == "open") {
      s << ' ' << e.str("arg");
    } else if (e.ev == "exit") {
      s << ' ' << e.num("code");
    } else if (e.ev != "sound_stop") {
      continue;
    }
    out.push_back(s.str());
  }
  return out;
}

TEST(Script, TimersMusicCdTrayAndPageFollowTheTimetable) {
  const RunResult& r = run_1024();
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  std::vector<std::string> want = {
      // Act 7: bubble 1 for 4 s from the tick and again from the CD tray thread,
      // which then opens and closes the tray; bubble 2 for 4 s.
      "4200 timer_set 4 4000", "4200 timer_set 4 4000", "4200 cd open true", "4200 cd door_open true",
      "4200 cd door_close true", "8200 timer 4", "8200 timer_set 4 4000", "12200 timer 4", "12200 timer_kill 4",
      // Act 4: the music loops; the bounce and talk delay timers.
      "16200 sound_stop", "16200 sound EcstasyMusic loop", "16200 timer_set 1 80", "16200 timer_set 7 1000",
      // Bubble 3 a second later, then 4 to 7 at 2-second steps; act 5 at 27200.
      "17200 timer 7", "17200 timer_kill 7", "17200 timer_set 4 2000", "19200 timer 4", "19200 timer_set 4 2000",
      "21200 timer 4", "21200 timer_set 4 2000", "23200 timer 4", "23200 timer_set 4 2000", "25200 timer 4",
      "25200 timer_set 4 2000", "27200 timer 4", "27200 timer_kill 4",
      // Act 6 kills the bounce; the sign rests, the music stops, the page timer...
      "32440 timer_kill 1", "39540 sound_stop", "39540 timer_set 3 5000",
      // ...opens the page once 5000 ms later and the program ends.
      "44540 timer 3", "44540 open " + kPage, "44540 sound_stop", "44540 exit 0"};
  EXPECT_EQ(script_events(r), want);
  EXPECT_EQ(r.events.back().ev, "exit");
}

// Bounce steps of the run: their times, and how many came after act 5 began, up to
// the kill, which is where the bounce stays for the rest of the run.
struct Bounces {
  std::vector<long long> times;
  int after_act5 = 0;
  bool after_kill = false;
};
Bounces bounces(const RunResult& r) {
  Bounces b;
  bool act5 = false, killed = false;
  for (const Event& e : r.events) {
    if (e.ev == "timer" && e.num("id") == 4 && e.t == 27200) act5 = true;
    if (e.ev == "timer_kill" && e.num("id") == 1) killed = true;
    if (e.ev != "timer" || e.num("id") != 1) continue;
    b.times.push_back(e.t);
    if (act5) ++b.after_act5;
    b.after_kill |= killed;
  }
  return b;
}

TEST(Script, NothingIsComposedBetweenTicksWhileTheBounceTimerDoesNotRun) {
  const RunResult& r = run_1024();
  Bounces b = bounces(r);
  // Every 80 ms from act 4 until act 6 began.
  ASSERT_GE(b.times.size(), 202u);
  for (size_t i = 0; i < b.times.size(); ++i) EXPECT_EQ(b.times[i], 16280 + 80 * (long long)i);
  EXPECT_LE(b.times.back(), 32440);
  EXPECT_FALSE(b.after_kill);

  std::multiset<long long> ticks;
  for (const Stretch& s : kScript)
    for (long long t : tick_times(s)) ticks.insert(t);
  std::set<long long> steps(b.times.begin(), b.times.end());
  steps.insert(27200);  // act 5 puts the bounce back to 0
  std::multiset<long long> before, after;
  for (const Event& e : r.of("present")) {
    if (e.t < 16200) {
      before.insert(e.t);
    } else if (e.t > 32440) {
      if (e.t < 44540) after.insert(e.t);
    } else {
      EXPECT_TRUE(ticks.count(e.t) || steps.count(e.t)) << e.t;
    }
  }
  // Before act 4 and after act 6 begins: one frame a tick, none between.
  EXPECT_EQ(before, std::multiset<long long>(ticks.begin(), ticks.lower_bound(16200)));
  EXPECT_EQ(after, std::multiset<long long>(ticks.upper_bound(32440), ticks.lower_bound(44540)));
  // While it runs, every bounce step is shown.
  std::set<long long> presented;
  for (const Event& e : r.of("present")) presented.insert(e.t);
  for (long long t : steps) EXPECT_TRUE(presented.count(t)) << t;
}

// ---- the speech bubbles ----------------------------------------------------------------

struct BubblePlace {
  int id, w, h, dx, dy;
};
const BubblePlace kBubbles[] = {{4, 236, 147, -230, -130}, {118, 166, 136, -150, -118}, {116, 135, 108, -110, -90},
                               {114, 188, 146, -160, -110}, {119, 159, 113, 110, -90},  {120, 159, 113, -110, -90},
                               {121, 159, 113, -120, -90}};

// Which bubble shows at a moment of the 1024 run (0 none).
int bubble_at(long long t) {
  if (t >= 4200 && t < 8200) return 1;
  if (t >= 8200 && t < 12200) return 2;
  for (int b = 3; b <= 7; ++b)
    if (t >= 17200 + 2000 * (b - 3) && t < 19200 + 2000 * (b - 3)) return b;
  return 0;
}

TEST(Bubbles, EachShowsAtItsOffsetFromTheDancerAndTheDancerIsDrawnOverIt) {
  const RunResult& r = run_1024();
  int seen[8] = {};
  for (auto& [t, f] : last_shown(r)) {
    SCOPED_TRACE("t = " + std::to_string(t));
    int n = bubble_at(t);
    if (n == 0) {
      EXPECT_EQ(f.blits.size(), 2u);
      continue;
    }
    ++seen[n];
    ASSERT_TRUE(f.has_bubble());
    const BubblePlace& b = kBubbles[n - 1];
    const Blit& d = f.dancer();
    // Mask ANDed, picture ORed: first the bubble, whole, then the dancer over it.
    for (int i = 0; i < 2; ++i) {
      const Blit& p = f.blits[i];
      EXPECT_EQ(std::vector<int>({p.x, p.y, p.w, p.h, p.sx, p.src_w, p.src_h}),
                std::vector<int>({d.x + b.dx, d.y + b.dy, b.w, b.h, 0, b.w, b.h}));
      EXPECT_EQ(p.mono, i == 0);
      EXPECT_EQ(p.rop, i == 0 ? "SRCAND" : "SRCPAINT");
    }
    EXPECT_EQ(f.blits[2].rop, "SRCAND");
    EXPECT_EQ(f.blits[2].src_w, d.src_w) << "the dancer's mask comes after the bubble";
  }
  for (int n = 1; n <= 7; ++n) EXPECT_GT(seen[n], 0) << "bubble " << n;
}

// ---- pixels -----------------------------------------------------------------------------------

// A sprite of the expected frame: a picture file, the frame drawn, and where.
struct Layer {
  int id;
  int frame, x, y, w, h;
};

// The frame as the scene composes it: black, the desktop `dy` pixels down, then
// each layer's non-key pixels, clipped to the screen and to the picture.
plat::Bitmap compose(const plat::Bitmap& desktop, int dy, const std::vector<Layer>& layers) {
  plat::Bitmap out = desktop;
  std::fill(out.pixels.begin(), out.pixels.end(), 0u);
  for (int y = dy; y < out.height; ++y) std::copy_n(desktop.row(y - dy), out.width, out.row(y));
  for (const Layer& l : layers) {
    plat::Bitmap pic;
    std::string err;
    EXPECT_TRUE(plat::load_png_file(picture_file(l.id), pic, err)) << err;
    for (int j = 0; j < l.h; ++j)
      for (int i = 0; i < l.w; ++i) {
        int px = l.x + i, py = l.y + j, sx = l.frame * l.w + i;
        if (px < 0 || py < 0 || px >= out.width || py >= out.height || sx >= pic.width || j >= pic.height) continue;
        plat::Pixel p = pic.row(j)[sx];
        if (p != 0xFF0000) out.row(py)[px] = p;
      }
  }
  return out;
}

// Compares a dumped frame with the expected one; reports the first few differences.
void expect_frame(const RunResult& r, int number, const plat::Bitmap& want) {
  char name[32];
  std::snprintf(name, sizeof name, "/%05d.png", number);
  plat::Bitmap got;
  std::string err;
  ASSERT_TRUE(plat::load_png_file(r.frames_dir + name, got, err)) << err;
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  int bad = 0;
  for (int y = 0; y < got.height && bad < 5; ++y)
    for (int x = 0; x < got.width && bad < 5; ++x)
      if (got.row(y)[x] != want.row(y)[x]) {
        ++bad;
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << got.row(y)[x] << ", expected "
                      << want.row(y)[x];
      }
}

constexpr int32_t kBounceDy[12] = {0, 1, 3, 6, 10, 13, 15, 13, 10, 6, 3, 1};

struct Moment {
  long long t;
  int dy;                     // -1: the bounce as act 6 froze it
  std::vector<Layer> layers;  // back to front
};

TEST(Pixels, FramesShowTheShiftedDesktopTheBubbleAndTheDancerOfEachAct) {
  RunResult r = run_scene(1024, 768, true);
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  auto shown = last_shown(r);
  plat::Bitmap desktop = make_desktop(1024, 768);
  // Where act 6 froze the bounce: the steps since act 5 set it to 0.
  int frozen = kBounceDy[bounces(r).after_act5 % 12];
  EXPECT_NE(frozen, 0) << "this run's bounce stops away from 0";
  const Moment moments[] = {
      {3500, 0, {{104, 0, 239, 652, 121, 116}}},                               // walking
      {3600, 0, {{103, 1, 239, 652, 121, 116}}},                               // the pill
      {4200, 0, {{4, 0, 34, 533, 236, 147}, {113, 1, 264, 663, 67, 101}}},     // swaying, bubble 1
      {8450, 0, {{118, 0, 114, 545, 166, 136}, {113, 0, 264, 663, 67, 101}}},  // bubble 2
      {13200, 0, {{104, 1, 274, 652, 121, 116}}},                              // walking on
      {16680, 15, {{102, 5, 564, 652, 121, 116}}},                             // bounce step 6: 15 down
      {17640, 15, {{116, 0, 454, 562, 135, 108}, {102, 1, 564, 652, 121, 116}}},  // bubble 3 under him
      {21240, 6, {{119, 0, 674, 562, 159, 113}, {102, 1, 564, 652, 121, 116}}},   // bubble 5 to his right
      {27200, 0, {{104, 2, 564, 652, 121, 116}}},  // act 5 from the timer: back to 0, walking sheet at once
      {27240, 1, {{104, 3, 574, 652, 121, 116}}},
      {32440, -1, {}},  // the sign's first frame lies off its one-frame sheet (and off screen)
      {35940, -1, {{109, 0, 724, 285, 262, 199}}},
      {44440, -1, {{109, 0, 374, 285, 262, 199}}},  // at rest
  };
  for (const Moment& m : moments) {
    SCOPED_TRACE("t = " + std::to_string(m.t));
    ASSERT_TRUE(shown.count(m.t));
    plat::Bitmap want = compose(desktop, m.dy < 0 ? frozen : m.dy, m.layers);
    expect_frame(r, shown.at(m.t).number, want);
  }
  // Bounce step 6: the top 15 rows are black across the whole width.
  char name[32];
  std::snprintf(name, sizeof name, "/%05d.png", shown.at(16680).number);
  plat::Bitmap f;
  std::string err;
  ASSERT_TRUE(plat::load_png_file(r.frames_dir + name, f, err)) << err;
  for (int y = 0; y < 16; ++y)
    EXPECT_EQ(std::count(f.row(y), f.row(y) + f.width, 0u), y < 15 ? f.width : 0) << "row " << y;
}

TEST(Pixels, TheSignsFirstFrameReadsNothingOutsideItsSheet) {
  // On a 1023-wide screen act 6 begins with the sign at 1014, 9 pixels inside the
  // edge, while the frame index still says 1.
  RunResult r = run_scene(1023, 400, true);
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  std::vector<Shown> frames = shown_frames(r);
  auto first = std::find_if(frames.begin(), frames.end(), [](const Shown& s) { return !s.blits.empty() && s.dancer().src_w == 262; });
  ASSERT_NE(first, frames.end());
  ASSERT_NE(first + 1, frames.end());
  const Blit& d = first->dancer();
  EXPECT_EQ(d.x, 1014);
  EXPECT_EQ(d.sx, 262) << "the rectangle asked lies just right of the sheet";
  EXPECT_EQ((first + 1)->dancer().sx, 0);
  EXPECT_EQ((first + 1)->dancer().x, 1004);
  EXPECT_EQ((first + 1)->t, first->t + 100);
  int frozen = kBounceDy[bounces(r).after_act5 % 12];
  plat::Bitmap desktop = make_desktop(1023, 400);
  int y = 400 / 2 - 99;
  expect_frame(r, first->number, compose(desktop, frozen, {}));
  expect_frame(r, first->number + 1, compose(desktop, frozen, {{109, 0, 1004, y, 262, 199}}));
}

TEST(Pixels, BubblesAreClippedAtTheScreensEdges) {
  // On a 400 x 200 screen bubble 1 reaches above the top edge, and bubble 5 past
  // the right edge as well.
  RunResult r = run_scene(400, 200, true);
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  auto shown = last_shown(r);
  plat::Bitmap desktop = make_desktop(400, 200);
  struct Case {
    long long t;
    int dy;
    Layer bubble, dancer;
  } cases[] = {
      {4200, 0, {4, 0, 34, -35, 236, 147}, {113, 1, 264, 95, 67, 101}},
      // Act 4 begins at once at 13200 (264 is past the middle); bubble 5 comes at
      // 18200 and is first drawn with the tick and bounce step at 18240.
      {18240, 6, {119, 0, 374, -6, 159, 113}, {102, 1, 264, 84, 121, 116}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("t = " + std::to_string(c.t));
    ASSERT_TRUE(shown.count(c.t));
    const Shown& f = shown.at(c.t);
    ASSERT_TRUE(f.has_bubble());
    // Asked where the offsets put it; the copy clips it.
    EXPECT_EQ(std::vector<int>({f.bubble().x, f.bubble().y, f.bubble().w, f.bubble().h}),
              std::vector<int>({c.bubble.x, c.bubble.y, c.bubble.w, c.bubble.h}));
    EXPECT_EQ(std::vector<int>({f.dancer().x, f.dancer().y, f.dancer().sx}),
              std::vector<int>({c.dancer.x, c.dancer.y, c.dancer.frame * c.dancer.w}));
    expect_frame(r, f.number, compose(desktop, c.dy, {c.bubble, c.dancer}));
  }
}

// ---- the CD tray ---------------------------------------------------------------------------------

std::string without_cd(const std::string& trace) {
  std::istringstream in(trace);
  std::string line, out;
  while (std::getline(in, line))
    if (line.find("\"ev\":\"cd\"") == std::string::npos) out += line + "\n";
  return out;
}

TEST(CdTray, WithoutADriveTheSceneRunsTheSameSaveTheCdResults) {
  const RunResult& with = run_1024();
  RunResult none = run_scene(1024, 768, false, {{"STAGE_CDROM", "none"}});
  ASSERT_EQ(none.exit_code, 0) << none.stderr_text;
  auto ops = [](const RunResult& r) {
    std::vector<std::string> v;
    for (const Event& e : r.of("cd")) v.push_back(std::to_string(e.t) + " " + e.str("op") + " " + e.str("ok"));
    return v;
  };
  EXPECT_EQ(ops(with), std::vector<std::string>({"4200 open true", "4200 door_open true", "4200 door_close true"}));
  // No drive: the one attempt fails and nothing more is asked of it.
  EXPECT_EQ(ops(none), std::vector<std::string>({"4200 open false"}));
  EXPECT_EQ(without_cd(none.trace_text), without_cd(with.trace_text));
}

// ---- the layer's copy that the sign's first frame relies on ------------------------------------

TEST(Layer, ACopyNeverReadsOutsideItsSource) {
  // A 262 x 199 sheet; a copy asked at sx = 262 (one frame past it) draws nothing, one
  // that starts inside draws only what lies inside.
  plat::Dc* sheet = plat::create_compatible_dc(nullptr);
  plat::Dc* dst = plat::create_compatible_dc(nullptr);
  plat::select(sheet, plat::create_bitmap(262, 199));
  plat::select(dst, plat::create_bitmap(300, 220));
  for (auto& p : sheet->bitmap->pixels) p = 0x123456;
  for (auto& p : dst->bitmap->pixels) p = 0xABCDEF;
  for (plat::Rop rop : {plat::Rop::srccopy, plat::Rop::srcand, plat::Rop::srcpaint}) {
    plat::blit(dst, 10, 5, 262, 199, sheet, 262, 0, rop);
    EXPECT_EQ(std::count(dst->bitmap->pixels.begin(), dst->bitmap->pixels.end(), 0xABCDEFu), 300 * 220);
  }
  plat::blit(dst, 0, 0, 262, 199, sheet, 250, 0, plat::Rop::srccopy);
  EXPECT_EQ(std::count(dst->bitmap->pixels.begin(), dst->bitmap->pixels.end(), 0x123456u), 12 * 199);
  EXPECT_EQ(dst->bitmap->row(0)[11], 0x123456u);
  EXPECT_EQ(dst->bitmap->row(0)[12], 0xABCDEFu);
}

}  // namespace
