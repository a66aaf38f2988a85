// The info sign as a link in each program: while it slides in, the hand shows over
// it and only over it, and a click on it opens the page; over the sprite before the
// sign is up the arrow stays and a click opens nothing. Whole headless runs.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/run_scene.h"

using stage_test::Event;
using stage_test::RunResult;
using stage_test::run;

namespace {

struct Program {
  const char* name;
  const char* path;
};

void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

class Sign : public ::testing::TestWithParam<Program> {};

struct Drawn {
  long long t;
  long long x, y, w, h;
};

// The sprites drawn onto the back buffer (the ORed half of each masked frame).
std::vector<Drawn> sprites(const RunResult& r) {
  std::vector<Drawn> out;
  for (const Event& e : r.of("blit")) {
    if (e.str("rop") != "SRCPAINT" || e.arr("dst") != std::vector<long long>{1024, 768}) continue;
    out.push_back({e.t, e.num("x"), e.num("y"), e.num("w"), e.num("h")});
  }
  return out;
}

// The cursor's shape just after `t`: the arrow until the first change.
std::string shape_at(const RunResult& r, long long t) {
  std::string shape = "arrow";
  for (const Event& e : r.of("cursor"))
    if (e.t <= t) shape = e.str("shape");
  return shape;
}

int opens_at(const RunResult& r, long long t) {
  int n = 0;
  for (const Event& e : r.of("open")) n += e.t == t;
  return n;
}

TEST_P(Sign, HandAndClickOnlyOverTheSignWhileItSlidesIn) {
  // A first run shows where the walker stands early on and where the sign is drawn
  // while it slides; the scene's timetable does not depend on the mouse.
  RunResult plain = run(GetParam().path);
  ASSERT_EQ(plain.exit_code, 0) << plain.stderr_text;
  const std::vector<Drawn> drawn = sprites(plain);
  const Drawn* walker = nullptr;
  const Drawn* sign = nullptr;
  for (size_t i = 0; i < drawn.size(); ++i) {
    const Drawn& d = drawn[i];
    if (!walker && d.w == 121 && d.x >= 0) walker = &d;
    // A sign frame wholly on the screen, with the next one further left: still sliding.
    if (!sign && d.w == 262 && d.h == 199 && d.x + d.w <= 1000 && i + 1 < drawn.size() &&
        drawn[i + 1].w == 262 && drawn[i + 1].x < d.x)
      sign = &d;
  }
  ASSERT_TRUE(walker && sign) << "no walker or no sliding sign in the trace";
  ASSERT_LT(walker->t + 3, sign->t);

  // Each probe comes a millisecond after the last, before the next tick moves anything.
  struct Probe {
    long long dx, dy;  // from the corner of the sprite
    const char* shape;
  };
  const Probe over_sign[] = {
      {0, 0, "hand"},       {261, 198, "hand"},    {-1, 100, "arrow"}, {130, 100, "hand"},
      {262, 100, "arrow"},  {130, -1, "arrow"},    {130, 199, "arrow"}, {261, 0, "hand"},
  };
  const long long cx = walker->x + walker->w / 2, cy = walker->y + walker->h / 2;
  std::string input = std::to_string(walker->t + 1) + " move " + std::to_string(cx) + " " + std::to_string(cy) + "\n" +
                      std::to_string(walker->t + 2) + " lclick " + std::to_string(cx) + " " + std::to_string(cy) + "\n";
  long long t = sign->t;
  for (const Probe& p : over_sign)
    input += std::to_string(++t) + " move " + std::to_string(sign->x + p.dx) + " " + std::to_string(sign->y + p.dy) + "\n";
  const long long click_t = ++t;
  input += std::to_string(click_t) + " lclick " + std::to_string(sign->x + 131) + " " + std::to_string(sign->y + 99) + "\n";

  RunResult r = run(GetParam().path, {.input = input});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  ASSERT_EQ(sprites(r).size(), drawn.size()) << "the mouse changed the scene's timetable";
  EXPECT_EQ(shape_at(r, walker->t + 2), "arrow") << "the sign is not up yet";
  EXPECT_EQ(opens_at(r, walker->t + 2), 0) << "a click on the walker opens nothing";
  t = sign->t;
  for (const Probe& p : over_sign) {
    ++t;
    EXPECT_EQ(shape_at(r, t), p.shape) << "at (" << p.dx << ", " << p.dy << ") from the sign's corner";
  }
  EXPECT_EQ(opens_at(r, click_t), 1) << "a click on the sliding sign opens the page";
}

INSTANTIATE_TEST_SUITE_P(Programs, Sign,
                         ::testing::Values(Program{"lsd_scene", LSD_SCENE}, Program{"alcohol_scene", ALCOHOL_SCENE},
                                           Program{"ecstasy_scene", ECSTASY_SCENE}),
                         [](const ::testing::TestParamInfo<Program>& p) { return std::string(p.param.name); });

}  // namespace
