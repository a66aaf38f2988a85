// Whole-run CPU of lsd_scene on Wayland beside X11, at 1920 x 1080: one run in a
// private headless sway session (the test harness's, with the portals), one under a
// private Xvfb, each played to its own end with SDL's dummy audio driver. The
// program's user plus system time comes from wait4; the compositor's (sway) or X
// server's own over the same time from /proc/<pid>/stat, shown apart, and how many
// threads of Mesa's software OpenGL rasteriser the program runs 5 s in (none when its
// frames do not go through OpenGL). One table row each, in the format of
// bench/README.md.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <map>
#include <string>
#include <vector>

#include "tests/desktop/session.h"
#include "tests/wayland/sway_session.h"

namespace {

using desktop_test::now_ms;
using desktop_test::slurp;

double proc_cpu_s(int pid) {
  std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::vector<std::string> f;
  size_t pos = close + 2;
  while (pos < stat.size()) {
    size_t sp = stat.find(' ', pos);
    f.push_back(stat.substr(pos, sp - pos));
    if (sp == std::string::npos) break;
    pos = sp + 1;
  }
  if (f.size() < 13) return -1;
  return double(std::atoll(f[11].c_str()) + std::atoll(f[12].c_str())) / double(sysconf(_SC_CLK_TCK));
}

// The threads of `pid` named as Mesa's llvmpipe names its rasteriser threads.
int gl_threads(int pid) {
  int n = 0;
  const std::string task = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* d = opendir(task.c_str())) {
    while (dirent* e = readdir(d)) n += slurp(task + "/" + e->d_name + "/comm").rfind("llvmpipe", 0) == 0;
    closedir(d);
  }
  return n;
}

struct Usage {
  int code = -1;
  double wall = 0, cpu = 0, server = 0;
  int gl_threads = -1;  // not looked at (the run ended first)
};

// Runs argv with env to its end; `server` is the display server's pid.
Usage run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, int server) {
  Usage u;
  std::vector<std::string> text;
  for (const auto& [k, v] : env) text.push_back(k + "=" + v);
  std::vector<char*> av, ev;
  for (const auto& a : argv) av.push_back(const_cast<char*>(a.c_str()));
  av.push_back(nullptr);
  for (auto& e : text) ev.push_back(e.data());
  ev.push_back(nullptr);
  const double server0 = proc_cpu_s(server);
  const int64_t t0 = now_ms();
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    freopen("/dev/null", "w", stdout);
    execvpe(av[0], av.data(), ev.data());
    _exit(127);
  }
  std::atomic<bool> ended{false};
  std::thread look([&] {
    for (int i = 0; i < 500 && !ended.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!ended.load()) u.gl_threads = gl_threads(pid);
  });
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  ended = true;
  look.join();
  u.wall = double(now_ms() - t0) / 1000;
  u.server = proc_cpu_s(server) - server0;
  u.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  u.cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  return u;
}

void row(const std::string& where, const std::string& server_name, const Usage& u) {
  if (u.code != 0) {
    std::printf("| lsd_scene whole run %s: CPU of one core | n/a (exit %d) | | | | |\n", where.c_str(), u.code);
    return;
  }
  std::printf("| lsd_scene whole run %s (%.0f s): CPU of one core | %.2f%% (%s %.1f%%; %d OpenGL rasteriser threads) | | | < 5%% of a core | %s |\n",
              where.c_str(), u.wall, 100 * u.cpu / u.wall, server_name.c_str(), 100 * u.server / u.wall,
              u.gl_threads, 100 * u.cpu / u.wall < 5 ? "yes" : "**no**");
}

}  // namespace

int main(int argc, char** argv) {
  const int w = 1920, h = 1080;
  const std::string only = argc > 1 ? argv[1] : "";  // "wayland" or "x11": that run alone
  std::string missing = wayland_test::missing_for_session();
  if (!missing.empty()) {
    std::fprintf(stderr, "bench_wayland: needs %s\n", missing.c_str());
    return 1;
  }
  if (only != "x11") {
    wayland_test::SwaySession session;
    wayland_test::Options o;
    o.width = w;
    o.height = h;
    std::string why;
    if (!session.start(o, why)) {
      std::fprintf(stderr, "bench_wayland: %s\n", why.c_str());
      return 1;
    }
    auto env = session.env();
    env["SDL_AUDIODRIVER"] = "dummy";
    env["PATH"] = "/usr/sbin:/usr/bin:/sbin:/bin";
    if (const char* fb = std::getenv("SDL_FRAMEBUFFER_ACCELERATION")) env["SDL_FRAMEBUFFER_ACCELERATION"] = fb;
    Usage u = run(session.inside({LSD_SCENE}), env, session.pid_of("sway"));
    row("under headless sway 1920x1080, the portal's picture", "sway", u);
  }
  if (only == "wayland") return 0;
  desktop_test::Xvfb xvfb;
  if (!xvfb.start(w, h)) {
    std::fprintf(stderr, "bench_wayland: Xvfb did not start\n");
    return 1;
  }
  int server = -1;
  for (int p = 2; p < 4194304 && server < 0; ++p) {
    std::string stat = slurp("/proc/" + std::to_string(p) + "/stat");
    if (stat.find("(Xvfb)") == std::string::npos) continue;
    size_t close = stat.rfind(')');
    if (std::atoi(stat.c_str() + close + 4) == getpid()) server = p;
  }
  std::string dir = std::string("/var/tmp/bench-wayland-") + std::to_string(getpid());
  auto stand_ins = desktop_test::StandIns::make(dir);
  auto env = stand_ins.env(xvfb.display());
  env["SDL_AUDIODRIVER"] = "dummy";
  Usage u = run({LSD_SCENE}, env, server);
  row("under Xvfb 1920x1080", "X server", u);
  std::string rm = "rm -rf " + dir;
  return std::system(rm.c_str()) == 0 ? 0 : 1;
}
