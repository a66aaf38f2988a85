// The preview recorder: clips of each scene decode, last as long as the run, hold
// every frame the run showed, and are exact when lossless; bad input is refused with
// a clear message and leaves nothing behind.
#include <gtest/gtest.h>
#include <webp/demux.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/image_io.h"
#include "tests/support/run_scene.h"

namespace fs = std::filesystem;

namespace {

struct Scene {
  const char* name;
  const char* program;
};
const Scene kScenes[] = {RECORDED_SCENES};

struct Shell {
  int code;
  std::string out;
};

Shell sh(const std::string& cmd) {
  Shell r{-1, ""};
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

struct Clip {
  int w = 0, h = 0;
  std::vector<std::pair<int, std::vector<uint32_t>>> frames;  // start time, pixels 0x00RRGGBB
  int end = 0;
};

Clip decode(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  WebPAnimDecoderOptions opt;
  WebPAnimDecoderOptionsInit(&opt);
  opt.color_mode = MODE_BGRA;
  Clip c;
  WebPAnimDecoder* dec = WebPAnimDecoderNew(&data, &opt);
  if (!dec) return c;
  WebPAnimInfo info;
  WebPAnimDecoderGetInfo(dec, &info);
  c.w = int(info.canvas_width);
  c.h = int(info.canvas_height);
  int prev_ts = 0;
  while (WebPAnimDecoderHasMoreFrames(dec)) {
    uint8_t* buf;
    int ts;
    WebPAnimDecoderGetNext(dec, &buf, &ts);
    std::vector<uint32_t> px(size_t(c.w) * c.h);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint32_t(buf[i * 4 + 2]) << 16 | uint32_t(buf[i * 4 + 1]) << 8 | buf[i * 4];
    c.frames.push_back({prev_ts, std::move(px)});
    prev_ts = ts;  // a frame's timestamp is when it ends
  }
  c.end = prev_ts;
  WebPAnimDecoderDelete(dec);
  return c;
}

class Recorded : public ::testing::TestWithParam<Scene> {};

TEST_P(Recorded, ClipHoldsEveryShownFrameForAsLongAsItWasShown) {
  const Scene& s = GetParam();
  std::string dir = stage_test::temp_dir();
  std::string clip_path = dir + "/clip.webp";
  Shell rec = sh(std::string(SCENE_RECORD) + " " + s.name + " --size 160x120 --lossless --no-progress --frames " + dir +
                 "/frames --out " + clip_path);
  ASSERT_EQ(rec.code, 0) << rec.out;
  // The same run, traced: when each frame came and when the run ended.
  stage_test::RunResult run = stage_test::run(s.program, {.env = {{"STAGE_SCREEN", "160x120"}}});
  ASSERT_EQ(run.exit_code, 0);
  std::vector<long long> shown;
  for (auto& e : run.of("present")) shown.push_back(e.t);
  long long end = run.events.back().t;

  Clip clip = decode(clip_path);
  ASSERT_FALSE(clip.frames.empty()) << "the clip does not decode";
  EXPECT_EQ(clip.w, 160);
  EXPECT_EQ(clip.h, 120);
  EXPECT_EQ(clip.end, end) << "the frame durations add up to the run's length";
  EXPECT_EQ(clip.frames.front().first, 0 + shown.front());
  // Every frame on screen for some time is in the clip at that time, exactly.
  size_t at = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    long long stop = i + 1 < shown.size() ? shown[i + 1] : end;
    if (stop == shown[i]) continue;
    while (at + 1 < clip.frames.size() && clip.frames[at + 1].first <= shown[i]) ++at;
    plat::Bitmap dumped;
    std::string err;
    char name[32];
    std::snprintf(name, sizeof name, "/frames/%05zu.png", i + 1);
    ASSERT_TRUE(plat::load_png_file(dir + name, dumped, err)) << err;
    ASSERT_EQ(clip.frames[at].second, dumped.pixels) << "frame " << i + 1 << " at t = " << shown[i];
  }
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Scenes, Recorded, ::testing::ValuesIn(kScenes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Recorder, ProgressBarAndClosingLineInATerminal) {
  if (std::size(kScenes) == 0) GTEST_SKIP() << "no scene built";
  if (sh("command -v script").code != 0) GTEST_SKIP() << "no script(1) for a terminal";
  std::string dir = stage_test::temp_dir();
  Shell r = sh("cd " + dir + " && script -qec '" + SCENE_RECORD + " " + kScenes[0].name +
               " --size 128x96 --scale 0.5 --out clip.webp' /dev/null");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("playing   ["), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("encoding  ["), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("clip.webp: "), std::string::npos);
  EXPECT_NE(r.out.find(" frames, "), std::string::npos);
  Clip c = decode(dir + "/clip.webp");
  EXPECT_EQ(c.w, 64);
  EXPECT_EQ(c.h, 48);
  fs::remove_all(dir);
}

TEST(Recorder, BadInputIsRefusedAndNothingIsLeftBehind) {
  std::string dir = stage_test::temp_dir();
  std::ofstream(dir + "/not.png") << "not a picture";
  const std::string scene = std::size(kScenes) ? kScenes[0].name : "lsd";
  struct Case {
    std::string args;
    int code;
    std::string says;
  } cases[] = {
      {"", 2, "usage"},
      {"moonwalk", 2, "unknown scene"},
      {scene + " --size 10", 2, "--size"},
      {scene + " --scale 2", 2, "--scale"},
      {scene + " --quality high", 2, "--quality"},
      {scene + " --bogus", 2, "unknown option"},
      {scene + " --desktop " + dir + "/missing.png", 1, "--desktop"},
      {scene + " --desktop " + dir + "/not.png", 1, "not a PNG"},
      {scene + " --out /nonexistent/dir/clip.webp", 1, "--out"},
  };
  for (const Case& c : cases) {
    Shell r = sh("cd " + dir + " && " + SCENE_RECORD + " " + c.args);
    SCOPED_TRACE(c.args);
    EXPECT_EQ(r.code, c.code) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"not.png"});
  fs::remove_all(dir);
}

}  // namespace
