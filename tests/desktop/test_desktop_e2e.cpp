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
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/menu_metrics.h"
#include "platform/image_io.h"
#include "tests/desktop/session.h"
#include "tests/support/mail_uri.h"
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

void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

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

bool folder_is_empty(const std::string& path) {
  DIR* d = opendir(path.c_str());
  if (!d) return false;
  int n = 0;
  while (dirent* e = readdir(d)) n += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
  closedir(d);
  return n == 0;
}

class Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!in_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    dir_ = stage_test::temp_dir();
    stand_ins_ = StandIns::make(dir_);
  }

  // The test's files stay behind only when it failed, to be looked at.
  void TearDown() override {
    prog_.signal(SIGKILL);
    prog_.wait(2000);
    if (!dir_.empty() && !HasFailure()) std::filesystem::remove_all(dir_);
  }

  // An Xvfb with the known picture on its root.
  void start_x(int w = 1024, int h = 768, int depth = 24, const std::vector<std::string>& server_args = {}) {
    xvfb_ = std::make_unique<Xvfb>();
    ASSERT_TRUE(xvfb_->start(w, h, depth, server_args)) << "Xvfb did not start";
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

  // Waits until the stage window is up and shows its picture.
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
    FAIL() << "the stage is white";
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

// A recording of the screen from the launch on. Once the window is up the root turns
// black, so what shows the picture is the stage window over the whole screen: the
// picture from the moment it maps (never a white frame), then sprites over it.
TEST_P(FirstFrames, ShowThePictureUnchangedThenSprites) {
  const Program p = GetParam();
  start_x();
  launch(p.path, {{"STAGE_LIMIT_MS", "10000"}});
  std::string kinds;  // W white, P the picture, S sprites over it, X anything else
  auto sample = [&] {
    plat::Bitmap s = x_->screenshot();
    const int w = s.width, h = s.height;
    char k = 'X';
    if (s.pixels == root_.pixels)
      k = 'P';
    else if (colour_share(s, 0xffffff, 0, 0, w, h) > 0.5)
      k = 'W';
    else if (same_share(s, root_, 0, 0, w, h) > 0.6 && colour_share(s, 0, 0, 0, w, h) < 0.01)
      k = 'S';
    if (kinds.empty() || kinds.back() != k) kinds += k;
  };
  int64_t end = now_ms() + 8000;
  while (now_ms() < end && !(window_ = x_->find_window("Howdy Partner"))) sample();
  ASSERT_NE(window_, 0u) << output();
  x_->set_root_colour(0x000000);
  EXPECT_EQ(x_->geometry(window_), (std::vector<int>{0, 0, 1024, 768}));

  int64_t stop = now_ms() + 3000;
  while (now_ms() < stop && kinds.find('S') == std::string::npos) sample();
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
  EXPECT_EQ(kinds, "PS") << "shown, in order (W: white)";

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

// ---- a whole run ---------------------------------------------------------------------

// The folder of a program's resource files.
std::string res_folder(const Program& p) {
  std::string n = p.name;
  if (n.size() > 6 && n.compare(n.size() - 6, 6, "_scene") == 0) return std::string(SOURCE_DIR) + "/scenes/" + n.substr(0, n.size() - 6) + "/res";
  return std::string(SOURCE_DIR) + "/tests/res";
}

// The length of a WAVE file's sound in milliseconds (0 when it cannot be read).
int wave_ms(const std::string& path) {
  std::string b = slurp(path);
  auto u32 = [&](size_t i) { return uint32_t(uint8_t(b[i])) | uint32_t(uint8_t(b[i + 1])) << 8 | uint32_t(uint8_t(b[i + 2])) << 16 | uint32_t(uint8_t(b[i + 3])) << 24; };
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0) return 0;
  uint32_t rate = 0, bytes_per_sec = 0;
  for (size_t pos = 12; pos + 8 <= b.size();) {
    uint32_t len = u32(pos + 4);
    if (b.compare(pos, 4, "fmt ") == 0) {
      rate = u32(pos + 12);
      bytes_per_sec = u32(pos + 16);
    } else if (b.compare(pos, 4, "data") == 0 && bytes_per_sec) {
      return int(uint64_t(std::min<size_t>(len, b.size() - pos - 8)) * 1000 / bytes_per_sec);
    }
    pos += 8 + len + (len & 1);
  }
  (void)rate;
  return 0;
}

// The left channel of what SDL's disk driver wrote (signed 16-bit stereo, 44100 Hz).
std::vector<int16_t> read_audio(const std::string& path) {
  std::string raw = slurp(path);
  std::vector<int16_t> out;
  for (size_t i = 0; i + 3 < raw.size(); i += 4) out.push_back(int16_t(uint8_t(raw[i]) | uint8_t(raw[i + 1]) << 8));
  return out;
}

int peak(const std::vector<int16_t>& s, int64_t from_ms, int64_t to_ms) {
  int64_t a = std::max<int64_t>(0, from_ms * 441 / 10), b = std::min<int64_t>(int64_t(s.size()), to_ms * 441 / 10);
  int m = 0;
  for (int64_t i = a; i < b; ++i) m = std::max(m, std::abs(int(s[size_t(i)])));
  return m;
}

// When the sounds that the trace names should be heard: [from, to) in trace time,
// each up to the next sound or stop, or to its own end unless it loops.
struct Heard {
  int64_t from, to;
  std::string name;
};
std::vector<Heard> expected_sound(const std::vector<Event>& ev, const Program& p, int64_t end) {
  std::vector<Heard> out;
  for (size_t i = 0; i < ev.size(); ++i) {
    if (ev[i].ev != "sound") continue;
    int64_t to = end;
    for (size_t j = i + 1; j < ev.size(); ++j)
      if (ev[j].ev == "sound" || ev[j].ev == "sound_stop") {
        to = ev[j].t;
        break;
      }
    if (ev[i].str("loop") != "true") to = std::min<int64_t>(to, ev[i].t + wave_ms(res_folder(p) + "/" + ev[i].str("name") + ".wav"));
    out.push_back({ev[i].t, to, ev[i].str("name")});
  }
  return out;
}

// The pointer's shape is the "Hand" cursor: its planes, its hot spot.
bool is_hand(const XClient::PointerImage& img) {
  return shows_cursor_file(img, std::string(SOURCE_DIR) + "/scenes/shared/res/hand.cur");
}

// A whole run with nothing pressed: the hand over the sign only while it is up, the
// sounds heard when the trace says, and at the page timer the browser with the page
// address, then the end.
TEST_F(Desktop, PlaysToThePageWithTheHandAndTheSounds) {
  const Program p = first_program();
  start_x();
  const std::string audio = dir_ + "/audio.raw";
  launch(p.path, {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", audio}});
  wait_for_stage();
  // The pointer visits, in turn, the middle of the screen (where the sign comes to
  // rest), a point on the walkers' path and a corner; XFixes tells its shape there.
  const int spots[3][2] = {{512, 384}, {512, 700}, {40, 40}};
  int hand_in_middle = 0, hand_elsewhere = 0, arrow_after_hand = 0;
  std::optional<int> code;
  for (int i = 0; !(code = prog_.wait(0)) && i < 1200; ++i) {
    const int spot = i % 3;
    xdotool({"mousemove", std::to_string(spots[spot][0] + (i / 3) % 2), std::to_string(spots[spot][1])});
    pause_ms(120);
    bool hand = is_hand(x_->cursor());
    if (hand) (spot == 0 ? hand_in_middle : hand_elsewhere)++;
    if (hand && spot == 0 && hand_in_middle == 1) xdotool({"click", "1"});  // the sign's link, once
    if (!hand && hand_in_middle > 0) ++arrow_after_hand;
  }
  if (!code) code = prog_.wait(5000);
  ASSERT_TRUE(code) << "the page timer did not end the program";
  EXPECT_EQ(*code, 0);
  EXPECT_GT(hand_in_middle, 0) << "the hand was never shown over the sign";
  EXPECT_EQ(hand_elsewhere, 0) << "the hand was shown away from the sign";
  EXPECT_GT(arrow_after_hand, 0) << "the arrow did not come back off the sign";

  std::vector<Event> ev = trace();
  ASSERT_FALSE(ev.empty());
  // The sign's first frame on the screen (its sheet drawn into a screen-sized buffer).
  int64_t sign_at = -1;
  for (const Event& e : ev)
    if (e.ev == "blit" && e.arr("src") == std::vector<long long>{262, 199} && e.arr("dst")[0] == 1024) {
      sign_at = e.t;
      break;
    }
  ASSERT_GE(sign_at, 0) << "the sign was never drawn";
  int hands = 0;
  for (const Event& e : ev)
    if (e.ev == "cursor" && e.str("shape") == "hand") {
      ++hands;
      EXPECT_GE(e.t, sign_at) << "the hand before the sign was up";
    }
  EXPECT_GT(hands, 0);

  // The click on the sign and then the page timer: the browser twice, each time
  // with exactly the page address, and no page file left behind.
  auto calls = stand_ins_.calls(stand_ins_.browser_calls);
  for (int64_t end = now_ms() + 3000; calls.size() < 2 && now_ms() < end; calls = stand_ins_.calls(stand_ins_.browser_calls)) pause_ms(20);
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& call : calls) EXPECT_EQ(call.args, std::vector<std::string>{page_address(p)});
  EXPECT_TRUE(folder_is_empty(dir_ + "/tmp")) << "the temporary page file was left behind";
  EXPECT_TRUE(stand_ins_.calls(stand_ins_.mail_calls).empty());

  // The sounds: heard where the trace starts them, silence where none plays.
  std::vector<int16_t> s = read_audio(audio);
  const int64_t end = ev.back().t;
  std::vector<Heard> heard = expected_sound(ev, p, end);
  ASSERT_FALSE(heard.empty()) << "the trace names no sound";
  // The file starts when the device opens, a few milliseconds before the trace's
  // clock, and ends at the exit, but the disk driver sleeps a buffer's length after
  // each buffer, so under load it falls behind real time. Trace times are mapped to
  // the file through anchors: the start, the end, and every sound that follows
  // silence, found where it begins in the file; between anchors the mapping is
  // linear and the margin grows with the distance to the nearest anchor.
  const int64_t file_ms = int64_t(s.size()) * 10 / 441;
  ASSERT_NEAR(double(file_ms) / double(end), 1.0, 0.08) << "the audio file does not span the run";
  std::vector<std::pair<int64_t, int64_t>> anchors{{0, 0}};
  int64_t last = 0;
  for (const Heard& h : heard) {
    if (h.from - last > 400) {
      SCOPED_TRACE(h.name + " at " + std::to_string(h.from) + " ms");
      int64_t guess = h.from * file_ms / end, slack = 150 + h.from / 20;
      int64_t a = std::max<int64_t>(0, guess - slack) * 441 / 10, b = std::min(file_ms, guess + slack) * 441 / 10;
      int64_t onset = -1;
      for (int64_t i = a; i < b && onset < 0; ++i)
        if (std::abs(int(s[size_t(i)])) > 2000) onset = i * 10 / 441;
      EXPECT_GE(onset, 0) << "no sound begins near " << guess << " ms of the file";
      if (onset >= 0) anchors.push_back({h.from, onset});
    }
    last = std::max(last, h.to);
  }
  anchors.push_back({end, file_ms});
  auto at = [&](int64_t t) {
    size_t i = 1;
    while (i + 1 < anchors.size() && anchors[i].first < t) ++i;
    auto [t0, f0] = anchors[i - 1];
    auto [t1, f1] = anchors[i];
    return t1 == t0 ? f0 : f0 + (t - t0) * (f1 - f0) / (t1 - t0);
  };
  auto margin = [&](int64_t t) {
    int64_t d = INT64_MAX;
    for (auto& [ta, fa] : anchors) d = std::min(d, std::abs(t - ta));
    return 60 + d / 40;
  };
  last = 0;
  for (const Heard& h : heard) {
    SCOPED_TRACE(h.name + " at " + std::to_string(h.from) + " ms");
    if (h.from - last > 400) {
      EXPECT_LE(peak(s, at(last) + margin(last), at(h.from) - margin(h.from)), 8) << "sound where none plays";
    }
    if (h.to - h.from >= 60) {
      EXPECT_GT(peak(s, at(h.from), at(h.to) + margin(h.to)), 2000) << "not heard";
    }
    last = std::max(last, h.to);
  }
  if (end - last > 400) {
    EXPECT_LE(peak(s, at(last) + margin(last), at(end) - margin(end)), 8) << "sound after the last one";
  }
}

// ---- the screen, the monitor and the work area ---------------------------------------

struct ScreenCase {
  const char* name;
  int root_w, root_h, depth;
  std::vector<std::vector<std::string>> setup;  // tools run on the display first
  std::vector<int> monitor;                      // x, y, w, h on the root
  std::vector<long long> workarea;               // as the trace's start event gives it
  std::vector<std::string> server_args = {};     // more for Xvfb's command line
  bool over_tcp = false;  // the program reaches the server through TCP, as a remote one
};
void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

class Screens : public Desktop, public ::testing::WithParamInterface<ScreenCase> {};

// The stage covers the primary monitor alone, shows that part of the picture, and
// reads the work area of the current desktop cut to the monitor.
TEST_P(Screens, CoverThePrimaryMonitor) {
  const ScreenCase c = GetParam();
  start_x(c.root_w, c.root_h, c.depth, c.server_args);
  for (const auto& cmd : c.setup) {
    std::vector<std::string> argv = cmd;
    ASSERT_EQ(run_tool(argv, {{"DISPLAY", xvfb_->display()}, {"PATH", "/usr/bin:/bin"}}), 0) << argv[0];
  }
  std::map<std::string, std::string> extra;
  if (c.over_tcp) extra["DISPLAY"] = "127.0.0.1" + xvfb_->display();
  launch(first_program().path, extra);
  int64_t end = now_ms() + 8000;
  while (now_ms() < end && !(window_ = x_->find_window("Howdy Partner"))) pause_ms(2);
  ASSERT_NE(window_, 0u) << output();
  x_->set_root_colour(0x000000);
  EXPECT_EQ(x_->geometry(window_), c.monitor);
  // Never kept on top of other windows.
  std::vector<std::string> state = x_->atom_list(window_, "_NET_WM_STATE");
  EXPECT_EQ(std::count(state.begin(), state.end(), "_NET_WM_STATE_ABOVE"), 0);
  const int mx = c.monitor[0], my = c.monitor[1], mw = c.monitor[2], mh = c.monitor[3];
  // A frame of the monitor's part of the picture, the rest of the root black.
  bool seen = false;
  for (end = now_ms() + 3000; !seen && now_ms() < end;) {
    plat::Bitmap shot = x_->screenshot();
    // The upper half, above the walkers' path.
    seen = same_share(shot, root_, mx, my, mw, mh / 2) == 1.0;
    if (seen) {
      // Outside the monitor the root shows through.
      if (mx > 0) {
        EXPECT_EQ(colour_share(shot, 0, 0, 0, mx, c.root_h), 1.0) << "left of the monitor";
      }
      if (mx + mw < c.root_w) {
        EXPECT_EQ(colour_share(shot, 0, mx + mw, 0, c.root_w - mx - mw, c.root_h), 1.0) << "right of the monitor";
      }
    }
  }
  EXPECT_TRUE(seen) << "the monitor never showed its part of the picture unchanged";
  xdotool({"key", "Escape"});
  EXPECT_EQ(wait_exit(2000), 0);
  std::vector<Event> ev = trace();
  ASSERT_FALSE(ev.empty());
  ASSERT_EQ(ev[0].ev, "start");
  EXPECT_EQ(ev[0].arr("screen"), (std::vector<long long>{mw, mh}));
  EXPECT_EQ(ev[0].arr("workarea"), c.workarea);
}

const std::vector<std::string> kSetWorkArea = {"xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set",
                                               "_NET_WORKAREA", "0,0,1280,800,0,24,1280,752"};
const std::vector<std::string> kSetDesktop1 = {"xprop", "-root", "-f", "_NET_CURRENT_DESKTOP", "32c", "-set",
                                               "_NET_CURRENT_DESKTOP", "1"};

INSTANTIATE_TEST_SUITE_P(
    Cases, Screens,
    ::testing::Values(
        ScreenCase{"WholeRoot", 1024, 768, 24, {}, {0, 0, 1024, 768}, {0, 0, 1024, 768}},
        ScreenCase{"SixteenBits", 1024, 768, 16, {}, {0, 0, 1024, 768}, {0, 0, 1024, 768}},
        ScreenCase{"WorkAreaOfTheCurrentDesktop", 1280, 800, 24, {kSetWorkArea, kSetDesktop1}, {0, 0, 1280, 800},
                   {0, 24, 1280, 776}},
        ScreenCase{"PrimaryMonitorOnTheRight",
                   1280,
                   800,
                   24,
                   {{"xrandr", "--setmonitor", "*R", "640/170x800/230+640+0", "none"}, kSetWorkArea, kSetDesktop1},
                   {640, 0, 640, 800},
                   {0, 24, 640, 776}},
        ScreenCase{"MonitorAtTheOrigin",
                   1280,
                   800,
                   24,
                   {{"xrandr", "--setmonitor", "R", "640/170x800/230+640+0", "none"},
                    {"xrandr", "--setmonitor", "L", "640/170x800/230+0+0", "screen"}},
                   {0, 0, 640, 800},
                   {0, 0, 640, 800}},
        // The picture read through the connection where the server has no shared
        // memory, or cannot reach ours (a remote display refuses the segment).
        ScreenCase{"WithoutSharedMemory", 1024, 768, 24, {}, {0, 0, 1024, 768}, {0, 0, 1024, 768},
                   {"-extension", "MIT-SHM"}},
        ScreenCase{"SharedMemoryRefusedOverTcp", 1024, 768, 24, {}, {0, 0, 1024, 768}, {0, 0, 1024, 768},
                   {"-listen", "tcp"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- without a display ---------------------------------------------------------------

struct Refusal {
  const char* name;
  int depth;                // of an Xvfb to run on; 0: none
  const char* display;      // DISPLAY when there is no Xvfb; null: unset
  bool virtual_clock;
  const char* names;        // what the one line must mention
};
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class Refuses : public ::testing::TestWithParam<Refusal> {};

// One line on standard error naming the problem, exit code 1, and nothing touched
// before: no trace, no audio file.
TEST_P(Refuses, WithOneLineAndExitCode1) {
  const Refusal r = GetParam();
  const std::string dir = stage_test::temp_dir();
  Xvfb xvfb;
  std::string display = r.display ? r.display : "";
  if (r.depth) {
    if (!in_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(xvfb.start(1024, 768, r.depth));
    display = xvfb.display();
  }
  StandIns stand_ins = StandIns::make(dir);
  auto env = stand_ins.env(display);
  if (!r.display && !r.depth) env.erase("DISPLAY");
  env["STAGE_TRACE"] = dir + "/trace.jsonl";
  env["SDL_AUDIODRIVER"] = "disk";
  env["SDL_DISKAUDIOFILE"] = dir + "/audio.raw";
  if (r.virtual_clock) env["STAGE_CLOCK"] = "virtual";
  Process prog;
  ASSERT_TRUE(prog.start({first_program().path}, env, dir + "/output.txt"));
  auto code = prog.wait(5000);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 1);
  std::string out = slurp(dir + "/output.txt");
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_EQ(out.rfind(std::string(first_program().name) + ": ", 0), 0u) << out;
  EXPECT_NE(out.find(r.names), std::string::npos) << out;
  struct stat st;
  EXPECT_NE(stat((dir + "/trace.jsonl").c_str(), &st), 0) << "the trace was started";
  EXPECT_NE(stat((dir + "/audio.raw").c_str(), &st), 0) << "the audio device was opened";
  if (!HasFailure()) std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Cases, Refuses,
                         ::testing::Values(Refusal{"NoDisplayVariable", 0, nullptr, false, "DISPLAY"},
                                           Refusal{"NoServerAtTheDisplay", 0, ":9731", false, ":9731"},
                                           Refusal{"PaletteScreen", 8, nullptr, false, "8-bit"},
                                           Refusal{"VirtualClock", 24, nullptr, true, "STAGE_CLOCK"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the CD drive --------------------------------------------------------------------

#ifdef ECSTASY_SCENE
class CdTray : public Desktop, public ::testing::WithParamInterface<const char*> {};

// Without a drive (nothing there, or something that is no CD drive) the open fails
// quietly, no door is moved, and the scene plays on.
TEST_P(CdTray, WithoutADriveTheScenePlaysOn) {
  start_x();
  std::string device = std::string(GetParam()) == "missing" ? dir_ + "/no-drive" : GetParam();
  launch(ECSTASY_SCENE, {{"STAGE_CDROM", device}, {"STAGE_LIMIT_MS", "8000"}});
  EXPECT_EQ(wait_exit(15000), 124) << output();
  std::vector<Event> cd;
  int64_t cd_at = -1, presents_after = 0;
  for (const Event& e : trace()) {
    if (e.ev == "cd") {
      cd.push_back(e);
      cd_at = e.t;
    }
    if (e.ev == "present" && cd_at >= 0) ++presents_after;
  }
  ASSERT_EQ(cd.size(), 1u);
  EXPECT_EQ(cd[0].str("op"), "open");
  EXPECT_EQ(cd[0].str("ok"), "false");
  EXPECT_GT(presents_after, 5);
  EXPECT_EQ(output(), "");
}

INSTANTIATE_TEST_SUITE_P(Devices, CdTray, ::testing::Values("missing", "/dev/null"),
                         [](const auto& info) { return std::string(info.param) == "missing" ? "Missing" : "NotADrive"; });
#endif

// ---- installing ----------------------------------------------------------------------

// `cmake --install` puts each program, its menu entry and its icons in the
// freedesktop places under the prefix.
TEST(Install, PutsProgramsEntriesAndIconsInPlace) {
  const std::string dir = stage_test::temp_dir(), prefix = dir + "/usr";
  ASSERT_EQ(run_tool({CMAKE_COMMAND, "--install", BUILD_DIR, "--prefix", prefix}, {{"PATH", "/usr/bin:/bin"}}), 0);
  int checked = 0;
  for (const Program& p : programs()) {
    if (std::string(p.name).find("_scene") == std::string::npos || std::string(p.name).rfind("host", 0) == 0) continue;
    SCOPED_TRACE(p.name);
    ++checked;
    EXPECT_EQ(access((prefix + "/bin/" + p.name).c_str(), X_OK), 0) << "no program";
    std::string entry = slurp(prefix + "/share/applications/" + p.name + ".desktop");
    EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u) << entry;
    for (const std::string& line : {std::string("Type=Application"), "Exec=" + std::string(p.name),
                                    "Icon=" + std::string(p.name), std::string("Terminal=false")})
      EXPECT_NE(entry.find("\n" + line + "\n"), std::string::npos) << line;
    EXPECT_NE(entry.find("\nName="), std::string::npos);
    if (in_path("desktop-file-validate")) {
      EXPECT_EQ(run_tool({"desktop-file-validate", prefix + "/share/applications/" + p.name + ".desktop"},
                         {{"PATH", "/usr/bin:/bin"}}),
                0);
    }
    for (int size : {16, 32, 48, 64, 128, 256}) {
      plat::Bitmap icon;
      std::string error;
      std::string file = prefix + "/share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/" + p.name + ".png";
      ASSERT_TRUE(plat::load_png_file(file, icon, error)) << file << ": " << error;
      EXPECT_EQ(icon.width, size);
      EXPECT_EQ(icon.height, size);
    }
    const std::string svg = slurp(prefix + "/share/icons/hicolor/scalable/apps/" + p.name + ".svg");
    EXPECT_NE(svg.find("<svg"), std::string::npos) << "no scalable icon";
  }
  // Nothing lands outside the prefix.
  std::istringstream manifest(slurp(std::string(BUILD_DIR) + "/install_manifest.txt"));
  for (std::string line; std::getline(manifest, line);) EXPECT_EQ(line.rfind(prefix + "/", 0), 0u) << line;
  if (!HasFailure()) std::filesystem::remove_all(dir);
  if (checked == 0) GTEST_SKIP() << "no program is built yet";
}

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
  std::string why;
  EXPECT_EQ(stage_test::mail_body(calls[0].args[0], &why), "Get information on drugs at  " + page_address(first_program()))
      << why;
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
  EXPECT_TRUE(folder_is_empty(dir_ + "/tmp")) << "the temporary page file was left behind";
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

// Keys other than Escape do nothing; Escape still ends the program afterwards.
TEST_F(Menu, OtherKeysAreIgnored) {
  xdotool({"key", "a", "Z", "5", "Return", "space", "Tab", "Left", "F5", "BackSpace"});
  pause_ms(500);
  EXPECT_TRUE(prog_.running());
  end_with_escape();
  EXPECT_TRUE(answers().empty());
}

// ---- the ways out -------------------------------------------------------------------

enum class Way { escape, sigterm, sigint, window_close, menu_keys, menu_mouse };
const char* way_name(Way w) {
  switch (w) {
    case Way::escape: return "Escape";
    case Way::sigterm: return "SIGTERM";
    case Way::sigint: return "SIGINT";
    case Way::window_close: return "CloseRequest";
    case Way::menu_keys: return "MenuExitByKeys";
    case Way::menu_mouse: return "MenuExitByMouse";
  }
  return "";
}

void PrintTo(Way w, std::ostream* os) { *os << way_name(w); }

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
    case Way::sigint:
      prog_.signal(SIGINT);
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
                                            ::testing::Values(Way::escape, Way::sigterm, Way::sigint, Way::window_close,
                                                              Way::menu_keys, Way::menu_mouse)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + way_name(std::get<1>(info.param));
                         });

}  // namespace
