// The programs on the desktop backend, end to end: each test starts an Xvfb of its
// own, paints a known picture on the root window, runs a real program on it, drives
// it with xdotool, and checks the screen, the X server's view of the window and
// cursor, the trace, the stand-in programs and the audio written by SDL's disk
// driver. Skipped only when Xvfb is not installed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/menu_metrics.h"
#include "platform/image_io.h"
#include "tests/desktop/session.h"
#include "tests/support/run_scene.h"

namespace {

using namespace desktop_test;
using stage_test::Event;

struct Program {
  const char* name;
  const char* path;
  const char* page;  // the page name
};

// The programs that exist in this build, and the host's test scene as a stand-in
// when none does.
std::vector<Program> programs() {
  std::vector<Program> p;
#ifdef LSD_SCENE
  p.push_back({"lsd_scene", LSD_SCENE, "lsd.html"});
#endif
#ifdef ALCOHOL_SCENE
  p.push_back({"alcohol_scene", ALCOHOL_SCENE, "alcohol.html"});
#endif
#ifdef ECSTASY_SCENE
  p.push_back({"ecstasy_scene", ECSTASY_SCENE, "ecstasy.html"});
#endif
  if (p.empty()) p.push_back({"host_scene_poll", HOST_SCENE_POLL, "test.html"});
  return p;
}

Program first_program() { return programs().front(); }

std::string page_address(const Program& p) { return std::string("http://") + CAMPAIGN_HOST + "/" + p.page; }

// The picture on the root: gradients under a checkerboard, no white anywhere.
plat::Bitmap make_picture(int w, int h) {
  plat::Bitmap b;
  b.width = w;
  b.height = h;
  b.stride = w * 4;
  b.pixels.resize(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t r = uint32_t(x * 239 / std::max(1, w - 1)), g = uint32_t(y * 239 / std::max(1, h - 1));
      uint32_t bl = ((x / 32 + y / 32) % 2) ? 200 : 40;
      b.row(y)[x] = r << 16 | g << 8 | bl;
    }
  return b;
}

// Share of pixels that are the same in two pictures of one size (the part of `a`
// given by x, y, w, h against `b` at the same place).
double same_share(const plat::Bitmap& a, const plat::Bitmap& b, int x, int y, int w, int h) {
  size_t same = 0;
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) same += a.row(j)[i] == b.row(j)[i];
  return double(same) / (double(w) * h);
}

double colour_share(const plat::Bitmap& a, uint32_t rgb, int x, int y, int w, int h) {
  size_t n = 0;
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) n += a.row(j)[i] == rgb;
  return double(n) / (double(w) * h);
}

class Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!in_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    dir_ = stage_test::temp_dir();
    stand_ins_ = StandIns::make(dir_);
  }

  // An Xvfb with the known picture on its root.
  void start_x(int w = 1024, int h = 768, int depth = 24) {
    xvfb_ = std::make_unique<Xvfb>();
    ASSERT_TRUE(xvfb_->start(w, h, depth)) << "Xvfb did not start";
    x_ = std::make_unique<XClient>(xvfb_->display());
    ASSERT_TRUE(x_->ok());
    x_->set_root_picture(make_picture(w, h));
    root_ = x_->screenshot();  // the picture as the X server holds it
  }

  std::map<std::string, std::string> env() const {
    auto e = stand_ins_.env(xvfb_ ? xvfb_->display() : "");
    e["STAGE_TRACE"] = trace_path();
    return e;
  }
  std::string trace_path() const { return dir_ + "/trace.jsonl"; }
  std::vector<Event> trace() const { return stage_test::parse_trace(slurp(trace_path())); }
  std::string output() const { return slurp(dir_ + "/output.txt"); }

  void launch(const std::string& path, std::map<std::string, std::string> extra = {}) {
    auto e = env();
    for (auto& [k, v] : extra) {
      if (v.empty() && k != "XDG_CONFIG_DIRS")
        e.erase(k);
      else
        e[k] = v;
    }
    ASSERT_TRUE(prog_.start({path}, e, dir_ + "/output.txt"));
  }

  // Waits until the stage window is up and its first frame has replaced the white.
  void wait_for_stage(int ms = 8000) {
    int64_t end = now_ms() + ms;
    while (now_ms() < end && !(window_ = x_->find_window("Howdy Partner"))) {
      ASSERT_TRUE(prog_.running()) << "the program ended: " << output();
      pause_ms(5);
    }
    ASSERT_NE(window_, 0u) << "no stage window";
    while (now_ms() < end) {
      plat::Bitmap s = x_->screenshot();
      if (colour_share(s, 0xffffff, 0, 0, s.width, s.height) < 0.5) return;
      pause_ms(5);
    }
    FAIL() << "the stage stayed white";
  }

  void xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    ASSERT_EQ(run_tool(argv, {{"DISPLAY", xvfb_->display()}, {"PATH", "/usr/bin:/bin"}}), 0);
  }

  // The exit code once the program ends within `ms`.
  int wait_exit(int ms) {
    auto code = prog_.wait(ms);
    return code ? *code : -1;
  }

  std::string dir_;
  StandIns stand_ins_;
  std::unique_ptr<Xvfb> xvfb_;
  std::unique_ptr<XClient> x_;
  plat::Bitmap root_;
  Process prog_;
  unsigned long window_ = 0;
};

// ---- the first frames ---------------------------------------------------------------

class FirstFrames : public Desktop, public ::testing::WithParamInterface<Program> {};

// Once the window is up the root turns black, so what shows the picture is the stage
// window over the whole screen: white at most until the first frame, then the
// picture unchanged, then sprites over it, and never white again.
TEST_P(FirstFrames, ShowThePictureUnchangedThenSprites) {
  const Program p = GetParam();
  start_x();
  launch(p.path, {{"STAGE_LIMIT_MS", "10000"}});
  int64_t end = now_ms() + 8000;
  while (now_ms() < end && !(window_ = x_->find_window("Howdy Partner"))) pause_ms(2);
  ASSERT_NE(window_, 0u) << output();
  x_->set_root_colour(0x000000);
  EXPECT_EQ(x_->geometry(window_), (std::vector<int>{0, 0, 1024, 768}));

  std::string kinds;  // W white, P the picture, S sprites over it, X anything else
  int64_t stop = now_ms() + 3000;
  while (now_ms() < stop && kinds.find('S') == std::string::npos) {
    plat::Bitmap s = x_->screenshot();
    const int w = s.width, h = s.height;
    char k = 'X';
    if (s.pixels == root_.pixels)
      k = 'P';
    else if (colour_share(s, 0xffffff, 0, 0, w, h) > 0.99)
      k = 'W';
    else if (same_share(s, root_, 0, 0, w, h) > 0.6 && colour_share(s, 0, 0, 0, w, h) < 0.01)
      k = 'S';
    if (kinds.empty() || kinds.back() != k) kinds += k;
  }
  // Sprites for a further second: the white never comes back, and the frames keep
  // coming from whichever thread composes them.
  int changes = 0;
  plat::Bitmap last = x_->screenshot();
  for (int i = 0; i < 20; ++i) {
    pause_ms(50);
    plat::Bitmap s = x_->screenshot();
    EXPECT_LT(colour_share(s, 0xffffff, 0, 0, s.width, s.height), 0.5) << "white after the first frame";
    changes += s.pixels != last.pixels;
    last = std::move(s);
  }
  EXPECT_GE(changes, 4) << "the frames do not reach the screen promptly";
  size_t first = kinds.find_first_not_of('W');
  ASSERT_NE(first, std::string::npos) << "only white";
  EXPECT_EQ(kinds.substr(first, 2), "PS") << "shown, in order: " << kinds;
  EXPECT_EQ(kinds.find('W', first), std::string::npos) << "shown, in order: " << kinds;
  EXPECT_EQ(kinds.find('X'), std::string::npos) << "shown, in order: " << kinds;

  // The window's icon is the program's 32 x 32 icon.
  std::vector<unsigned long> icon = x_->icon_property(window_);
  ASSERT_GE(icon.size(), 2u) << "no window icon";
  EXPECT_EQ(icon[0], 32u);
  EXPECT_EQ(icon[1], 32u);
  plat::Bitmap expected;
  std::string error;
  std::string icon_png = std::string(BUILD_DIR) + "/desktop_icons/hicolor/32x32/apps/" + p.name + ".png";
  if (plat::load_png_file(icon_png, expected, error) && icon.size() == 2 + 32 * 32) {
    int opaque = 0, clear = 0;
    for (int i = 0; i < 32 * 32; ++i) {
      uint32_t argb = uint32_t(icon[2 + size_t(i)]);
      if (argb >> 24 == 255) {
        ++opaque;
        EXPECT_EQ(argb & 0xffffff, expected.pixels[size_t(i)]) << "icon pixel " << i;
      } else if (argb >> 24 == 0) {
        ++clear;
      }
    }
    EXPECT_GT(opaque, 100);
    EXPECT_GT(clear, 0) << "the icon's transparent colour is lost";
  }
  prog_.signal(SIGTERM);
  EXPECT_EQ(wait_exit(3000), 0);
}

INSTANTIATE_TEST_SUITE_P(Programs, FirstFrames, ::testing::ValuesIn(programs()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the pop-up menu -------------------------------------------------------------

using plat::desktop::kMenuBorder;
using plat::desktop::kMenuItemHeight;

// Where a menu opened at (x, y) has its rows (it opens down and to the right there).
int row_centre_y(int y, int row) { return y + kMenuBorder + row * kMenuItemHeight + kMenuItemHeight / 2; }

class Menu : public Desktop {
 protected:
  static constexpr int kX = 300, kY = 200;

  void SetUp() override {
    Desktop::SetUp();
    if (IsSkipped()) return;
    start_x();
    launch(first_program().path);
    wait_for_stage();
  }

  // Right-clicks at (kX, kY) and waits for the menu's frame and background there.
  void open_menu() {
    xdotool({"mousemove", std::to_string(kX), std::to_string(kY), "click", "3"});
    int64_t end = now_ms() + 3000;
    while (now_ms() < end) {
      plat::Bitmap s = x_->screenshot();
      if (s.row(kY)[kX] == plat::desktop::kMenuFrame &&
          colour_share(s, plat::desktop::kMenuBackground, kX + 2, kY + 2, 8, 3 * kMenuItemHeight) > 0.5)
        return;
      pause_ms(10);
    }
    FAIL() << "no menu at the cursor";
  }

  // Whether row `row` is drawn highlighted.
  bool row_lit(int row) {
    plat::Bitmap s = x_->screenshot();
    return colour_share(s, plat::desktop::kMenuHighlight, kX + 4, row_centre_y(kY, row) - 4, 10, 8) > 0.9;
  }

  bool menu_gone() {
    for (int i = 0; i < 100; ++i) {
      plat::Bitmap s = x_->screenshot();
      if (colour_share(s, plat::desktop::kMenuBackground, kX + 2, kY + 2, 8, 3 * kMenuItemHeight) < 0.1) return true;
      pause_ms(10);
    }
    return false;
  }

  // The menu answers the trace recorded.
  std::vector<long long> answers() {
    std::vector<long long> out;
    for (const Event& e : trace())
      if (e.ev == "menu") out.push_back(e.num("cmd"));
    return out;
  }

  void end_with_escape() {
    ASSERT_TRUE(prog_.running());
    xdotool({"key", "Escape"});
    EXPECT_EQ(wait_exit(1000), 0) << "Escape after the menu did not end the program";
  }

  // Waits until a stand-in has been started `n` times.
  std::vector<StandIns::Call> wait_calls(const std::string& folder, size_t n) {
    int64_t end = now_ms() + 5000;
    std::vector<StandIns::Call> c;
    while (now_ms() < end && (c = stand_ins_.calls(folder)).size() < n) pause_ms(20);
    return c;
  }

  bool tmp_is_empty() {
    DIR* d = opendir((dir_ + "/tmp").c_str());
    if (!d) return false;
    int n = 0;
    while (dirent* e = readdir(d)) n += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
    closedir(d);
    return n == 0;
  }
};

// Three rows of text in a real font, one highlighted under the mouse; Escape closes
// the menu with no answer and the stage keeps the keyboard.
TEST_F(Menu, ShowsItsItemsAndEscapeDismissesIt) {
  open_menu();
  plat::Bitmap s = x_->screenshot();
  std::vector<std::vector<uint32_t>> rows;
  for (int r = 0; r < 3; ++r) {
    int dark = 0;
    std::vector<uint32_t> row;
    for (int y = row_centre_y(kY, r) - 8; y < row_centre_y(kY, r) + 8; ++y)
      for (int x = kX + kMenuBorder; x < kX + 160; ++x) {
        uint32_t p = s.row(y)[x];
        row.push_back(p);
        dark += (p >> 16 & 255) < 100 && (p >> 8 & 255) < 100 && (p & 255) < 100;
      }
    EXPECT_GT(dark, 40) << "no text in row " << r;
    rows.push_back(row);
  }
  EXPECT_NE(rows[0], rows[1]);
  EXPECT_NE(rows[1], rows[2]);
  EXPECT_FALSE(row_lit(1));
  xdotool({"mousemove", std::to_string(kX + 30), std::to_string(row_centre_y(kY, 1))});
  int64_t end = now_ms() + 2000;
  while (now_ms() < end && !row_lit(1)) pause_ms(10);
  EXPECT_TRUE(row_lit(1)) << "the row under the mouse is not highlighted";
  EXPECT_FALSE(row_lit(0));
  xdotool({"key", "Escape"});
  EXPECT_TRUE(menu_gone());
  pause_ms(300);
  EXPECT_TRUE(prog_.running());
  end_with_escape();
  EXPECT_EQ(answers(), (std::vector<long long>{0}));
}

// A click outside closes the menu with no answer; the click does nothing else.
TEST_F(Menu, ClickOutsideDismissesIt) {
  open_menu();
  xdotool({"mousemove", "800", "600", "click", "1"});
  EXPECT_TRUE(menu_gone());
  pause_ms(300);
  EXPECT_TRUE(prog_.running());
  end_with_escape();
  EXPECT_EQ(answers(), (std::vector<long long>{0}));
  EXPECT_TRUE(stand_ins_.calls(stand_ins_.browser_calls).empty());
}

// "Tell a friend" from the keyboard: the mail program gets the e-mail text, both
// blanks intact, as its one argument, in the home folder; nothing is left to reap.
TEST_F(Menu, TellAFriendStartsTheMailProgram) {
  open_menu();
  xdotool({"key", "Down"});
  int64_t end = now_ms() + 2000;
  while (now_ms() < end && !row_lit(0)) pause_ms(10);
  EXPECT_TRUE(row_lit(0));
  xdotool({"key", "Return"});
  auto calls = wait_calls(stand_ins_.mail_calls, 1);
  ASSERT_EQ(calls.size(), 1u) << "the mail program was not started";
  EXPECT_EQ(calls[0].argc, 1);
  ASSERT_EQ(calls[0].args.size(), 1u);
  EXPECT_EQ(calls[0].args[0], "mailto:?body=Get information on drugs at  " + page_address(first_program()));
  EXPECT_EQ(calls[0].cwd, stand_ins_.home);
  EXPECT_TRUE(menu_gone());
  pause_ms(300);
  EXPECT_EQ(zombies_of(prog_.pid()), std::vector<pid_t>{});
  EXPECT_TRUE(stand_ins_.calls(stand_ins_.browser_calls).empty());
  end_with_escape();
  EXPECT_EQ(answers(), (std::vector<long long>{40001}));
}

// The page item, chosen with the mouse: the browser gets the page address as its
// one argument, the temporary page file is gone, and the scene plays on.
TEST_F(Menu, PageItemStartsTheBrowser) {
  open_menu();
  xdotool({"mousemove", std::to_string(kX + 30), std::to_string(row_centre_y(kY, 1)), "click", "1"});
  auto calls = wait_calls(stand_ins_.browser_calls, 1);
  ASSERT_EQ(calls.size(), 1u) << "the browser was not started";
  EXPECT_EQ(calls[0].argc, 1);
  ASSERT_EQ(calls[0].args.size(), 1u);
  EXPECT_EQ(calls[0].args[0], page_address(first_program()));
  EXPECT_TRUE(tmp_is_empty()) << "the temporary page file was left behind";
  pause_ms(300);
  EXPECT_EQ(zombies_of(prog_.pid()), std::vector<pid_t>{});
  end_with_escape();
  EXPECT_EQ(answers(), (std::vector<long long>{40002}));
  std::vector<Event> opens;
  for (const Event& e : trace())
    if (e.ev == "open") opens.push_back(e);
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].str("arg"), page_address(first_program()));
}

// Near the bottom-right corner the menu opens to the left of and above the point.
TEST_F(Menu, StaysOnScreenInTheCorner) {
  xdotool({"mousemove", "1020", "760", "click", "3"});
  int64_t end = now_ms() + 3000;
  int left = 0, top = 0, right = 0, bottom = 0;
  while (now_ms() < end) {
    plat::Bitmap s = x_->screenshot();
    left = s.width, top = s.height, right = -1, bottom = -1;
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x)
        if (s.row(y)[x] == plat::desktop::kMenuFrame) {
          left = std::min(left, x), top = std::min(top, y);
          right = std::max(right, x), bottom = std::max(bottom, y);
        }
    if (right >= 0 && bottom - top > 3 * kMenuItemHeight) break;
    pause_ms(10);
  }
  ASSERT_GE(right, 0) << "no menu";
  EXPECT_EQ(right, 1019);
  EXPECT_EQ(bottom, 759);
  EXPECT_EQ(bottom - top + 1, 2 * kMenuBorder + 3 * kMenuItemHeight);
  xdotool({"key", "Escape"});
  EXPECT_TRUE(prog_.running());
  pause_ms(200);
  end_with_escape();
}

// ---- the ways out -------------------------------------------------------------------

enum class Way { escape, sigterm, window_close, menu_keys, menu_mouse };
const char* way_name(Way w) {
  switch (w) {
    case Way::escape: return "Escape";
    case Way::sigterm: return "SIGTERM";
    case Way::window_close: return "CloseRequest";
    case Way::menu_keys: return "MenuExitByKeys";
    case Way::menu_mouse: return "MenuExitByMouse";
  }
  return "";
}

class WayOut : public Menu, public ::testing::WithParamInterface<std::tuple<Program, Way>> {
 protected:
  void SetUp() override {
    Desktop::SetUp();
    if (IsSkipped()) return;
    start_x();
    launch(std::get<0>(GetParam()).path);
    wait_for_stage();
  }
};

// Each way out ends the program at once with exit code 0, through destroy (sound
// stopped, then the exit).
TEST_P(WayOut, EndsTheProgram) {
  const Way way = std::get<1>(GetParam());
  int64_t t0 = now_ms();
  switch (way) {
    case Way::escape:
      xdotool({"key", "Escape"});
      break;
    case Way::sigterm:
      prog_.signal(SIGTERM);
      break;
    case Way::window_close:
      x_->send_close_request(window_);
      break;
    case Way::menu_keys:
      open_menu();
      t0 = now_ms();
      xdotool({"key", "Up", "Return"});  // up from nothing highlighted: the last item
      break;
    case Way::menu_mouse:
      open_menu();
      xdotool({"mousemove", std::to_string(kX + 30), std::to_string(row_centre_y(kY, 2))});
      for (int64_t end = now_ms() + 2000; now_ms() < end && !row_lit(2);) pause_ms(10);
      EXPECT_TRUE(row_lit(2));
      t0 = now_ms();
      xdotool({"click", "1"});
      break;
  }
  int code = wait_exit(1000);
  EXPECT_EQ(code, 0) << "not ended within a second (" << now_ms() - t0 << " ms)";
  std::vector<Event> ev = trace();
  ASSERT_GE(ev.size(), 2u);
  EXPECT_EQ(ev.back().ev, "exit");
  EXPECT_EQ(ev.back().num("code"), 0);
  bool stopped = false;
  for (const Event& e : ev) stopped |= e.ev == "sound_stop";
  EXPECT_TRUE(stopped);
  if (way == Way::menu_keys || way == Way::menu_mouse) {
    EXPECT_EQ(answers(), (std::vector<long long>{40003}));
  }
  EXPECT_TRUE(stand_ins_.calls(stand_ins_.browser_calls).empty());
}

INSTANTIATE_TEST_SUITE_P(Programs, WayOut,
                         ::testing::Combine(::testing::ValuesIn(programs()),
                                            ::testing::Values(Way::escape, Way::sigterm, Way::window_close,
                                                              Way::menu_keys, Way::menu_mouse)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + way_name(std::get<1>(info.param));
                         });

}  // namespace
