// The stage window alone on Wayland, stepped by a test: it shows a picture of its
// own as the desktop, then at each step presents frames that change a few
// rectangles (named in the frame's damage, or not), from another thread as the
// programs do or twice from the main thread, once after the window was hidden and
// shown again, and writes the last frame of the step as a PNG file for the test to
// compare the screen with. Usage: stage_probe DIR STEPS. In DIR: it waits for
// `go` to hold the step's number, writes `N.png` (and `N.first.png` for a frame
// that came before it in the same step), then `step` holding N.
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/desktop/sdl_stage.h"
#include "platform/image_io.h"

namespace {

using plat::Bitmap;
using plat::Damage;

int read_number(const std::string& path) {
  std::ifstream f(path);
  int n = -1;
  f >> n;
  return n;
}

void write_number(const std::string& dir, const std::string& name, int n) {
  const std::string tmp = dir + "/" + name + ".tmp";
  std::ofstream(tmp) << n << "\n";
  std::rename(tmp.c_str(), (dir + "/" + name).c_str());
}

// A few rectangles of one colour each, some reaching past the frame's edges, some
// smaller than a tile; the boxes they cover go into the frame's damage.
void draw_step(Bitmap& f, int step, uint32_t& seed) {
  auto next = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 8) % uint32_t(n));
  };
  const int count = 1 + next(6);
  for (int i = 0; i < count; ++i) {
    const int w = 1 + next(f.width / 3), h = 1 + next(f.height / 3);
    const int x0 = next(f.width + 40) - 20, y0 = next(f.height + 40) - 20;
    const uint32_t colour = (uint32_t(step) * 0x3b1f17u + uint32_t(i) * 0x9e3779u) & 0xffffff;
    const int l = std::max(0, x0), t = std::max(0, y0);
    const int r = std::min(f.width, x0 + w), b = std::min(f.height, y0 + h);
    for (int y = t; y < b; ++y)
      for (int x = l; x < r; ++x) f.row(y)[x] = colour;
    if (l < r && t < b) f.damage.since_present.push_back(Damage::Box{l, t, r, b});
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: stage_probe DIR STEPS\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int steps = std::atoi(argv[2]);
  plat::desktop::SdlStage stage;
  std::string error;
  if (!stage.start(plat::desktop::Route::wayland, error)) {
    std::fprintf(stderr, "stage_probe: %s\n", error.c_str());
    return 1;
  }
  SDL_Rect bounds;
  if (SDL_GetDisplayBounds(0, &bounds) != 0) {
    std::fprintf(stderr, "stage_probe: no output\n");
    return 1;
  }
  stage.cover(plat::desktop::Monitor{bounds.x, bounds.y, bounds.w, bounds.h});
  stage.create(nullptr, {}, 0, 0);

  Bitmap desktop;
  desktop.width = bounds.w;
  desktop.height = bounds.h;
  desktop.stride = bounds.w * 4;
  desktop.pixels.resize(size_t(bounds.w) * size_t(bounds.h));
  for (int y = 0; y < bounds.h; ++y)
    for (int x = 0; x < bounds.w; ++x) desktop.row(y)[x] = uint32_t(x & 0xff) << 16 | uint32_t(y & 0xff) << 8 | 0x40;
  stage.show(&desktop);
  if (!plat::save_png_file(dir + "/0.png", desktop, true)) return 1;
  write_number(dir, "step", 0);

  // The main thread waits as an idle program does, without a timeout: another
  // thread wakes it when the test asks for the next step.
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    for (int seen = 0; !done.load(); usleep(10000)) {
      const int go = read_number(dir + "/go");
      if (go != seen) stage.wake();
      seen = go;
    }
  });
  Bitmap frame = desktop;
  uint32_t seed = 7;
  bool ok = true;
  for (int step = 1; step <= steps && ok; ++step) {
    while (read_number(dir + "/go") < step) stage.wait_events(-1);
    // Step 1 is sent whole; every third step names no damage (compared in full).
    // Odd steps present from another thread, as the programs do; even ones twice in
    // a row from the main thread, so that the second frame comes before the
    // compositor can have shown the first (which the screen may show meanwhile:
    // N.first.png) and must go out by itself once it has.
    auto compose = [&] {
      frame.damage.since_present.clear();
      draw_step(frame, step, seed);
      frame.damage.present_all = step == 1 || step % 3 == 0;
      stage.present(frame);
    };
    Bitmap first;
    if (step == 5) {
      // A frame, the window hidden before the compositor can have shown it, shown
      // again (with the desktop), and the next frame.
      compose();
      first = frame;
      stage.hide();
      stage.show(&desktop);
      compose();
    } else if (step % 2) {
      std::thread composer(compose);
      composer.join();
    } else {
      compose();
      first = frame;
      compose();
    }
    if (!first.pixels.empty())
      ok = ok && plat::save_png_file(dir + "/" + std::to_string(step) + ".first.png", first, true);
    ok = ok && plat::save_png_file(dir + "/" + std::to_string(step) + ".png", frame, true);
    write_number(dir, "step", step);
  }
  while (ok && read_number(dir + "/go") <= steps) stage.wait_events(-1);
  done = true;
  watcher.join();
  stage.hide();
  return ok ? 0 : 1;
}
