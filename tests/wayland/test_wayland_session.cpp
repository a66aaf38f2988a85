// The programs in a Wayland session of their own (sway, headless, with the desktop
// portals): the portal's picture is the wallpaper, each program's first frames show
// that wallpaper under the cartoon in a fullscreen window, Escape (wtype) ends it
// with exit code 0, the page opens by itself at the end, nothing is left in the
// runtime folder, the home or /tmp, and without a portal the run plays over the
// sample desktop with one line saying why. Skipped where sway, the portals or root
// (to run the session as another user) are missing.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/menu_metrics.h"
#include "platform/image_io.h"
#include "tests/support/run_scene.h"
#include "tests/wayland/sway_session.h"

namespace {

using desktop_test::now_ms;
using desktop_test::pause_ms;
using desktop_test::Process;
using desktop_test::slurp;
using stage_test::Event;

constexpr int kW = 1024, kH = 768;
// The part of the screen that no sprite reaches in the first seconds of any of the
// programs: everything above the walkers' strip at the bottom.
constexpr int kClearRows = kH * 6 / 10;

struct Program {
  const char* name;
  const char* path;
};
void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

std::vector<Program> programs() {
  std::vector<Program> p;
#ifdef LSD_SCENE
  p.push_back({"lsd_scene", LSD_SCENE});
#endif
#ifdef ALCOHOL_SCENE
  p.push_back({"alcohol_scene", ALCOHOL_SCENE});
#endif
#ifdef ECSTASY_SCENE
  p.push_back({"ecstasy_scene", ECSTASY_SCENE});
#endif
  if (p.empty()) p.push_back({"host_scene_poll", HOST_SCENE_POLL});
  return p;
}

// Gradients under a checkerboard: no two neighbouring rows or columns alike, so a
// picture shifted, scaled or cut wrongly does not match.
plat::Bitmap make_wallpaper() {
  plat::Bitmap b;
  b.width = kW;
  b.height = kH;
  b.stride = kW * 4;
  b.pixels.resize(size_t(kW) * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint32_t r = uint32_t(x * 239 / (kW - 1)), g = uint32_t(y * 239 / (kH - 1));
      uint32_t bl = ((x / 32 + y / 32) % 2) ? 200 : 40;
      b.row(y)[x] = r << 16 | g << 8 | bl;
    }
  return b;
}

// Share of the rows [0, rows) that are the same in both pictures.
double same_share(const plat::Bitmap& a, const plat::Bitmap& b, int rows) {
  if (a.width != b.width || a.height < rows || b.height < rows) return 0;
  size_t same = 0;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < a.width; ++x) same += a.row(y)[x] == b.row(y)[x];
  return double(same) / (double(a.width) * rows);
}

double colour_share(const plat::Bitmap& a, uint32_t rgb) {
  if (a.pixels.empty()) return 0;
  return double(std::count(a.pixels.begin(), a.pixels.end(), rgb)) / double(a.pixels.size());
}

// The threads of `pid` that draw through OpenGL: Mesa's software rasteriser starts
// its own as SDL's renderer makes a context. The stage's own frames need none.
std::string gl_threads(int pid) {
  std::string found;
  const std::string task = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* d = opendir(task.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string comm = slurp(task + "/" + e->d_name + "/comm");
      if (comm.rfind("llvmpipe", 0) == 0 || comm.rfind("gallium", 0) == 0) found += comm;
    }
    closedir(d);
  }
  return found;
}

std::string list(const std::set<std::string>& s) {
  std::string out;
  for (const auto& f : s) out += "\n  " + f;
  return out;
}

class Sway : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing = wayland_test::missing_for_session();
    if (!missing.empty()) GTEST_SKIP() << "needs " << missing;
  }
  void TearDown() override {
    prog_.signal(SIGKILL);
    prog_.wait(2000);
    if (session_ && HasFailure()) session_->keep_files();
    session_.reset();
  }

  void start(wayland_test::Options o) {
    session_ = std::make_unique<wayland_test::SwaySession>();
    std::string why;
    ASSERT_TRUE(session_->start(o, why)) << why;
  }

  // One picture through the portal first, so that the portals that the bus starts
  // on demand, and the files they keep, are there before a program runs.
  // On a loaded machine the portals' first start can stall past the probe's wait
  // (xdg-desktop-portal waiting on its gtk backend): they are started afresh once.
  void warm_up() {
    const std::string out = session_->state() + "/probe.png", log = session_->state() + "/probe.txt";
    int code = session_->run({PORTAL_PROBE, out}, log);
    if (code != 0) {
      session_->end_portals();
      code = session_->run({PORTAL_PROBE, out}, log);
    }
    ASSERT_EQ(code, 0) << slurp(log);
  }

  std::string trace_path() const { return session_->state() + "/trace.jsonl"; }
  // The whole lines written so far (the program may be writing the next one).
  std::vector<Event> trace() const {
    std::string text = slurp(trace_path());
    return stage_test::parse_trace(text.substr(0, text.rfind('\n') + 1));
  }
  std::string output() const { return slurp(session_->state() + "/output.txt"); }

  void launch(const std::string& path) {
    auto e = session_->env();
    // The host's test scene lets go of two brushes and a bitmap it made, which a
    // leak check in a sanitizer build would count: it is not the program under test.
    if (path == HOST_SCENE_POLL) e["ASAN_OPTIONS"] = "detect_leaks=0:halt_on_error=1";
    e["STAGE_TRACE"] = trace_path();
    e["STAGE_LIMIT_MS"] = "60000";
    e["SDL_AUDIODRIVER"] = "dummy";
    ASSERT_TRUE(session_->launch(prog_, {path}, e, session_->state() + "/output.txt"));
  }

  // Until the window is fullscreen on the output and a few frames were shown.
  void wait_for_stage() {
    int64_t end = now_ms() + 10000;
    while (now_ms() < end) {
      ASSERT_TRUE(prog_.running()) << "the program ended: " << output();
      int presents = 0;
      for (const Event& e : trace()) presents += e.ev == "present";
      if (presents >= 3 && fullscreen_stage()) return;
      pause_ms(20);
    }
    FAIL() << "no fullscreen stage window with frames: " << session_->swaymsg({"-t", "get_tree"});
  }

  // sway's tree holds a window titled "Howdy Partner" in fullscreen.
  bool fullscreen_stage() {
    std::string tree = session_->swaymsg({"-t", "get_tree"});
    size_t at = tree.find("\"name\": \"Howdy Partner\"");
    if (at == std::string::npos) return false;
    size_t fs = tree.find("\"fullscreen_mode\":", at);
    return fs != std::string::npos && tree.compare(fs, 20, "\"fullscreen_mode\": 1") == 0;
  }

  // Escape through wtype; the exit code. Each wtype brings a new virtual keyboard
  // that the program must bind before the key comes: on a loaded machine that can
  // lose the race, so the key is pressed once more (a program that ignores Escape
  // ignores both).
  int escape() {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!session_->key("Escape")) return -2;
      if (auto code = prog_.wait(3000)) return *code;
    }
    return wait_exit(2000);
  }

  int wait_exit(int ms) {
    auto code = prog_.wait(ms);
    return code ? *code : -1;
  }

  std::unique_ptr<wayland_test::SwaySession> session_;
  Process prog_;
};

// The portal's picture of the session is its wallpaper, pixel for pixel, and the
// file it wrote (/tmp/out.png for portal-wlr) is gone.
TEST_F(Sway, PortalGivesTheWallpaper) {
  wayland_test::Options o;
  o.wallpaper = make_wallpaper();
  ASSERT_NO_FATAL_FAILURE(start(o));
  ASSERT_NO_FATAL_FAILURE(warm_up());
  plat::Bitmap pic;
  std::string error;
  ASSERT_TRUE(plat::load_png_file(session_->state() + "/probe.png", pic, error)) << error;
  EXPECT_EQ(same_share(pic, o.wallpaper, kH), 1.0);
  EXPECT_TRUE(session_->files().count(session_->dir() + "/tmp/out.png") == 0) << list(session_->files());
}

class WaylandRun : public Sway, public ::testing::WithParamInterface<Program> {};

// The first frames show the wallpaper: once the window is up the wallpaper is
// changed to magenta, and the screen still shows the old one above the walkers,
// which only the stage window can show. Escape ends the run with code 0, no line on
// stderr, and no file left behind.
TEST_P(WaylandRun, ShowsTheWallpaperUnderTheCartoonAndEndsOnEscape) {
  wayland_test::Options o;
  o.wallpaper = make_wallpaper();
  ASSERT_NO_FATAL_FAILURE(start(o));
  ASSERT_NO_FATAL_FAILURE(warm_up());
  const std::set<std::string> before = session_->files();
  ASSERT_NO_FATAL_FAILURE(launch(GetParam().path));
  ASSERT_NO_FATAL_FAILURE(wait_for_stage());
  const int pid = session_->pid_of(GetParam().name);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(gl_threads(pid), "") << "the frames go through OpenGL";
  session_->swaymsg({"output * bg #ff00ff solid_color"});
  pause_ms(700);
  plat::Bitmap during;
  ASSERT_TRUE(session_->grab(during));
  EXPECT_GT(same_share(during, o.wallpaper, kClearRows), 0.995) << "the stage does not show the desktop";
  EXPECT_LT(colour_share(during, 0x000000), 0.01) << "a black desktop";

  EXPECT_EQ(escape(), 0) << output();
  plat::Bitmap after;
  ASSERT_TRUE(session_->grab(after));
  EXPECT_GT(colour_share(after, 0xff00ff), 0.99) << "the wallpaper was not changed under the stage";

  std::vector<Event> ev = trace();
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev[0].ev, "start");
  EXPECT_EQ(ev[0].str("route"), "wayland");
  EXPECT_EQ(ev[0].arr("screen"), (std::vector<long long>{kW, kH}));
  EXPECT_EQ(ev[0].arr("workarea"), (std::vector<long long>{0, 0, kW, kH})) << "the work area is not the output";
  EXPECT_EQ(output(), "");
  EXPECT_EQ(session_->files(), before) << "before:" << list(before) << "\nafter:" << list(session_->files());
}

INSTANTIATE_TEST_SUITE_P(Programs, WaylandRun, ::testing::ValuesIn(programs()),
                         [](const auto& info) { return std::string(info.param.name); });

// Played to its end, the host's short test scene opens its page by itself (the
// stand-in browser gets the address) and ends with code 0; the temporary page file
// is gone from the session's /tmp.
TEST_F(Sway, PageOpensByItselfAtTheEnd) {
  ASSERT_NO_FATAL_FAILURE(start({}));
  ASSERT_NO_FATAL_FAILURE(warm_up());
  const std::set<std::string> before = session_->files();
  ASSERT_NO_FATAL_FAILURE(launch(HOST_SCENE_POLL));
  EXPECT_EQ(wait_exit(15000), 0) << output();
  auto calls = session_->stand_ins().calls(session_->stand_ins().browser_calls);
  for (int64_t end = now_ms() + 3000; calls.empty() && now_ms() < end;
       calls = session_->stand_ins().calls(session_->stand_ins().browser_calls))
    pause_ms(20);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, std::vector<std::string>{std::string("http://") + CAMPAIGN_HOST + "/test.html"});
  EXPECT_EQ(session_->files(), before) << "before:" << list(before) << "\nafter:" << list(session_->files());
}

// The stage window's frames reach the screen whole: first the desktop picture it
// was given, then at each step the last frame presented (a few rectangles changed,
// named in the damage or not, two frames in a row at times, once after the window
// was hidden and shown again), every pixel of it, and while a step's frames come
// the screen shows only whole frames. The buffers written in turn each catch up on
// the changes they missed.
TEST_F(Sway, StageFramesReachTheScreenWhole) {
  constexpr int kSteps = 10;
  wayland_test::Options o;
  o.portal = false;
  ASSERT_NO_FATAL_FAILURE(start(o));
  const std::string dir = session_->state();
  ASSERT_TRUE(session_->launch(prog_, {STAGE_PROBE, dir, std::to_string(kSteps)}, session_->env(),
                               dir + "/output.txt"));
  auto step_file = [&] {
    std::string t = slurp(dir + "/step");
    return t.empty() ? -1 : std::atoi(t.c_str());
  };
  auto load = [&](const std::string& name) {
    plat::Bitmap b;
    std::string error;
    if (access((dir + "/" + name).c_str(), F_OK) == 0) {
      EXPECT_TRUE(plat::load_png_file(dir + "/" + name, b, error)) << error;
    }
    return b;
  };
  plat::Bitmap before, desktop;
  for (int step = 0; step <= kSteps; ++step) {
    if (step > 0) std::ofstream(dir + "/go") << step << "\n";
    for (int64_t end = now_ms() + 10000; step_file() < step && now_ms() < end;) {
      ASSERT_TRUE(prog_.running()) << output();
      pause_ms(10);
    }
    ASSERT_EQ(step_file(), step) << output();
    const plat::Bitmap want = load(std::to_string(step) + ".png");
    const plat::Bitmap first = load(std::to_string(step) + ".first.png");
    ASSERT_EQ(want.width, kW);
    bool shown = false;
    for (int64_t end = now_ms() + 5000; !shown && now_ms() < end;) {
      plat::Bitmap s;
      ASSERT_TRUE(session_->grab(s));
      shown = same_share(s, want, kH) == 1.0;
      // Before the first frame the compositor shows its own background.
      if (!shown && step > 0) {
        ASSERT_TRUE(same_share(s, before, kH) == 1.0 || same_share(s, first, kH) == 1.0 ||
                    (step == 5 && same_share(s, desktop, kH) == 1.0))
            << "step " << step << ": not a frame of the step nor the one before";
      }
      if (!shown) pause_ms(20);
    }
    ASSERT_TRUE(shown) << "step " << step << " never shown whole";
    if (step == 0) {
      desktop = want;
      EXPECT_EQ(gl_threads(session_->pid_of("stage_probe")), "") << "the frames go through OpenGL";
    }
    before = want;
  }
  std::ofstream(dir + "/go") << kSteps + 1 << "\n";
  EXPECT_EQ(wait_exit(5000), 0) << output();
  EXPECT_EQ(output(), "");
}

// ---- the pointer, with sway nested on an Xvfb that xdotool drives --------------------

class NestedSway : public Sway {
 protected:
  void SetUp() override {
    Sway::SetUp();
    if (IsSkipped()) return;
    if (!desktop_test::in_path("Xvfb") || !desktop_test::in_path("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
    ASSERT_TRUE(xvfb_.start(kW, kH));
    x_ = std::make_unique<desktop_test::XClient>(xvfb_.display());
    ASSERT_TRUE(x_->ok());
    wayland_test::Options o;
    o.x_display = xvfb_.display();
    // The pointer is what these tests are about: the sample desktop does, and the
    // portals' first start (which can stall for seconds on a loaded machine) is left out.
    o.portal = false;
    ASSERT_NO_FATAL_FAILURE(start(o));
  }
  void TearDown() override {
    Sway::TearDown();
    x_.reset();
  }
  void xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    ASSERT_EQ(desktop_test::run_tool(argv, {{"DISPLAY", xvfb_.display()}, {"PATH", "/usr/bin:/bin"}}), 0);
  }
  desktop_test::Xvfb xvfb_;
  std::unique_ptr<desktop_test::XClient> x_;
};

// The host's test scene: its sprite stops at (60, 738) and becomes the sign for a
// second. The pointer held there (moving by a pixel, as a hand does) shows the hand
// only once the sign is up, a click on it opens the page, and the page timer opens
// it again and ends the run.
TEST_F(NestedSway, HandOverTheSignAndItsClickOpenThePage) {
  const std::string cur = std::string(SOURCE_DIR) + "/tests/res/test.cur";
  ASSERT_NO_FATAL_FAILURE(launch(HOST_SCENE_POLL));
  ASSERT_NO_FATAL_FAILURE(wait_for_stage());
  int hands = 0, arrows_before = 0;
  bool clicked = false;
  std::optional<int> code;
  for (int i = 0; i < 200 && !(code = prog_.wait(0)); ++i) {
    xdotool({"mousemove", std::to_string(80 + i % 2), "753"});
    pause_ms(40);
    if (desktop_test::shows_cursor_file(x_->cursor(), cur)) {
      ++hands;
      if (!clicked) {
        xdotool({"click", "1"});
        clicked = true;
      }
    } else if (hands == 0) {
      ++arrows_before;
    }
  }
  if (!code) code = prog_.wait(5000);
  ASSERT_TRUE(code) << "the page timer did not end the run";
  EXPECT_EQ(*code, 0) << output();
  EXPECT_GT(hands, 0) << "no hand over the sign";
  EXPECT_GT(arrows_before, 0) << "the hand before the sign was up";
  auto calls = session_->stand_ins().calls(session_->stand_ins().browser_calls);
  for (int64_t end = now_ms() + 3000; calls.size() < 2 && now_ms() < end;
       calls = session_->stand_ins().calls(session_->stand_ins().browser_calls))
    pause_ms(20);
  EXPECT_EQ(calls.size(), 2u) << "the click and the page timer each open the page";
}

// A right click offers the menu where the pointer is, drawn in the stage window; a
// click on "Exit" ends the run with code 0 and the trace has the menu's answer.
TEST_F(NestedSway, RightClickMenuExit) {
  constexpr int kX = 300, kY = 200;
  ASSERT_NO_FATAL_FAILURE(launch(programs().front().path));
  ASSERT_NO_FATAL_FAILURE(wait_for_stage());
  // The first pointer event over a new surface can come before the client has
  // taken the pointer's entry on a loaded machine: a second right click then.
  bool shown = false;
  for (int attempt = 0; attempt < 2 && !shown; ++attempt) {
    xdotool({"mousemove", std::to_string(kX), std::to_string(kY), "click", "3"});
    for (int64_t end = now_ms() + 3000; !shown && now_ms() < end;) {
      plat::Bitmap s;
      shown = session_->grab(s) && s.row(kY)[kX] == plat::desktop::kMenuFrame &&
              s.row(kY + 5)[kX + 5] == plat::desktop::kMenuBackground;
      if (!shown) pause_ms(30);
    }
  }
  ASSERT_TRUE(shown) << "no menu at the pointer";
  const int exit_row_y = kY + plat::desktop::kMenuBorder + 2 * plat::desktop::kMenuItemHeight +
                         plat::desktop::kMenuItemHeight / 2;
  xdotool({"mousemove", std::to_string(kX + 30), std::to_string(exit_row_y)});
  pause_ms(100);
  xdotool({"click", "1"});
  EXPECT_EQ(wait_exit(5000), 0) << output();
  std::vector<long long> answers;
  for (const Event& e : trace())
    if (e.ev == "menu") answers.push_back(e.num("cmd"));
  // Exit last; before it at most a menu dismissed by the second right click.
  ASSERT_FALSE(answers.empty());
  EXPECT_EQ(answers.back(), 40003);
  EXPECT_EQ(std::count(answers.begin(), answers.end(), 0LL) + 1, (long long)answers.size());
}

// With no portal on the bus the run plays over the sample desktop (its taskbar
// below the work area), says so in one line, and ends on Escape as usual.
TEST_F(Sway, WithoutAPortalPlaysOverTheSampleDesktop) {
  wayland_test::Options o;
  o.portal = false;
  ASSERT_NO_FATAL_FAILURE(start(o));
  const std::set<std::string> before = session_->files();
  ASSERT_NO_FATAL_FAILURE(launch(programs().front().path));
  ASSERT_NO_FATAL_FAILURE(wait_for_stage());
  plat::Bitmap during, sample;
  ASSERT_TRUE(session_->grab(during));
  plat::draw_sample_desktop(sample, kW, kH, plat::Rect{0, 0, kW, kH - 30});
  EXPECT_GT(same_share(during, sample, kClearRows), 0.995) << "not the sample desktop";
  EXPECT_EQ(escape(), 0) << output();
  const std::string out = output();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_NE(out.find("no desktop portal"), std::string::npos) << out;
  EXPECT_NE(out.find("sample desktop"), std::string::npos) << out;
  std::vector<Event> ev = trace();
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev[0].str("route"), "wayland");
  EXPECT_EQ(ev[0].arr("workarea"), (std::vector<long long>{0, 0, kW, kH - 30}));
  EXPECT_EQ(session_->files(), before) << "before:" << list(before) << "\nafter:" << list(session_->files());
}

}  // namespace
