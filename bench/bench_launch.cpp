// Starts the programs and measures them from outside, printing table rows:
//
//   bench_launch startup [runs]      process start to the first shown frame, headless, 1080p
//   bench_launch desktop [seconds]   whole runs on the desktop backend under Xvfb at 1080p,
//                                    beside xpenguins and xsnow on the same server
//
// First frame: the headless backend writes each shown frame to STAGE_FRAMES as it is
// shown, and the file is made before its picture is encoded; the time from just
// before the process is spawned to the kernel's notice that 00001.png was created is
// the start-up, measured on the wall clock. The program is then killed. The trace's
// `present` time cannot be used: under the virtual clock it is 0 for every program.
//
// Whole runs: the kernel's accounting of the child (wait4: user + system time, and
// the peak resident set) over its wall-clock life, for a program running its whole
// scene, and for each peer over the same time.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const char* const kPrograms[] = {"lsd", "alcohol", "ecstasy"};

std::string program_path(const std::string& scene) {
  return std::string(STAGE_BUILD_DIR) + "/scenes/" + scene + "/" + scene + "_scene";
}

std::string fmt(double v, int decimals) {
  if (!std::isfinite(v) || v < 0) return "n/a";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

void row(const std::vector<std::string>& cells) {
  std::printf("|");
  for (const std::string& c : cells) std::printf(" %s |", c.c_str());
  std::printf("\n");
  std::fflush(stdout);
}

std::string temp_dir() {
  char tmpl[] = "/tmp/stage_bench_XXXXXX";
  const char* d = mkdtemp(tmpl);
  return d ? d : "";
}

void remove_tree(const std::string& dir) {
  std::string cmd = "rm -rf '" + dir + "'";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
}

// The environment of this process with `extra` (NAME=value) put over it.
std::vector<std::string> environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    std::string name = s.substr(0, s.find('='));
    bool replaced = false;
    for (const std::string& x : extra) replaced |= x.compare(0, name.size() + 1, name + "=") == 0;
    // The programs read STAGE_* only as told here.
    if (!replaced && name.rfind("STAGE_", 0) != 0) env.push_back(s);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& out_file) {
  std::vector<char*> a, e;
  for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  for (const std::string& s : env) e.push_back(const_cast<char*>(s.c_str()));
  e.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, a[0], &fa, nullptr, a.data(), e.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The 1080p memcpy the frames are measured against, from memory: the next of several
// buffer pairs, together well over the last-level cache.
double memcpy_1080p() {
  const size_t n = size_t(1920) * 1080;
  std::vector<std::vector<uint32_t>> bufs(12, std::vector<uint32_t>(n, 1));
  std::vector<double> t;
  for (int i = 0; i < 60; ++i) {
    auto& a = bufs[(2 * i) % 12];
    auto& b = bufs[(2 * i + 1) % 12];
    auto t0 = Clock::now();
    std::memcpy(b.data(), a.data(), n * 4);
    t.push_back(seconds_since(t0));
    if (b[n / 2] == 7) std::puts("");  // keeps the copy
  }
  return *std::min_element(t.begin(), t.end());
}

// ---- start-up --------------------------------------------------------------------------

// Wall time from spawning `argv` until `file` appears in `dir`; the process is killed
// then. Negative when it did not appear within 10 s.
double time_to_file(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& dir,
                    const std::string& file, const std::string& log) {
  int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  inotify_add_watch(fd, dir.c_str(), IN_CREATE);
  auto t0 = Clock::now();
  pid_t pid = spawn(argv, env, log);
  double found = -1;
  while (pid > 0 && found < 0 && seconds_since(t0) < 10) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    alignas(inotify_event) char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    double at = seconds_since(t0);
    for (ssize_t i = 0; i < n;) {
      auto* ev = reinterpret_cast<inotify_event*>(buf + i);
      if (ev->len && file == ev->name) found = at;
      i += ssize_t(sizeof(inotify_event) + ev->len);
    }
  }
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  close(fd);
  return found;
}

int startup(int runs) {
  const double mc = memcpy_1080p();
  // With the built-in sample desktop, which the headless backend draws before the
  // program starts, and with a desktop picture given (a small one, which the backend
  // only scales), which leaves out that drawing.
  const std::string picture = std::string(STAGE_SOURCE_DIR) + "/scenes/shared/res/info_sign.png";
  for (const char* scene : kPrograms) {
    // The floor: the same program started with a setting it refuses, so that it loads
    // and exits without drawing anything.
    std::vector<double> floor;
    for (int i = 0; i < runs; ++i) {
      auto t0 = Clock::now();
      pid_t pid = spawn({program_path(scene)}, environment({"STAGE_BACKEND=headless", "STAGE_SCREEN=refused"}), "/dev/null");
      if (pid > 0) waitpid(pid, nullptr, 0);
      floor.push_back(seconds_since(t0));
    }
    for (int given = 0; given < 2; ++given) {
      std::vector<double> t;
      std::string path = program_path(scene);
      for (int i = 0; i < runs && access(path.c_str(), X_OK) == 0; ++i) {
        std::string dir = temp_dir();
        std::string frames = dir + "/frames";
        mkdir(frames.c_str(), 0755);
        std::vector<std::string> env = {"STAGE_BACKEND=headless", "STAGE_SCREEN=1920x1080", "STAGE_CDROM=none",
                                        "STAGE_FRAMES=" + frames};
        if (given) env.push_back("STAGE_DESKTOP=" + picture);
        double s = time_to_file({path}, environment(env), frames, "00001.png", dir + "/log");
        if (s >= 0) t.push_back(s);
        remove_tree(dir);
      }
      double m = median(t);
      row({std::string(scene) + "_scene start to first shown frame, headless 1080p, " +
               (given ? "a desktop picture given" : "the built-in sample desktop") + " (median of " +
               std::to_string(t.size()) + ")",
           fmt(m * 1e3, 1) + " ms",
           "1080p memcpy " + fmt(mc * 1e3, 2) + " ms; the program loading and exiting " + fmt(median(floor) * 1e3, 1) +
               " ms",
           fmt(m / mc, 0) + " memcpys", "≤ 50 ms", m < 0 ? "n/a" : m <= 0.050 ? "yes" : "**no**"});
    }
  }
  return 0;
}

// ---- whole runs on the desktop ----------------------------------------------------------

struct Usage {
  double wall = -1, cpu = -1;  // seconds
  long peak_kb = -1;
  double server_cpu = -1;      // the X server's seconds over the same time
  int code = -1;
  std::string log;
};

double proc_cpu(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t p = s.rfind(')');
  if (p == std::string::npos) return -1;
  std::istringstream in(s.substr(p + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14) utime = std::atof(field.c_str());
    if (i == 15) stime = std::atof(field.c_str());
  }
  return (utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Runs argv until it ends by itself or `limit` seconds have passed (then SIGTERM),
// and reads the kernel's accounting of it.
Usage run_for(const std::vector<std::string>& argv, const std::vector<std::string>& env, double limit, pid_t server,
              const std::string& log) {
  Usage u;
  double server0 = proc_cpu(server);
  auto t0 = Clock::now();
  pid_t pid = spawn(argv, env, log);
  if (pid <= 0) return u;
  int status = 0;
  rusage ru{};
  bool ended = false, termed = false;
  while (!ended) {
    pid_t r = wait4(pid, &status, WNOHANG, &ru);
    if (r == pid) break;
    double t = seconds_since(t0);
    if (t >= limit && !termed) {
      kill(pid, SIGTERM);
      termed = true;
    }
    if (t >= limit + 5) kill(pid, SIGKILL);
    usleep(20000);
  }
  u.wall = seconds_since(t0);
  u.cpu = double(ru.ru_utime.tv_sec) + ru.ru_utime.tv_usec / 1e6 + double(ru.ru_stime.tv_sec) + ru.ru_stime.tv_usec / 1e6;
  u.peak_kb = ru.ru_maxrss;
  u.server_cpu = proc_cpu(server) - server0;
  u.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream f(log);
  u.log.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return u;
}

// The screen-size bitmaps each program's design holds at 1920 x 1080, and what they
// are: the program's own screen copies, the layer's copy of the screen that the
// screen context reads, the window's front buffer, and the window surface that the
// desktop backend fills from it for the X server.
struct Held {
  int screens;
  const char* what;
};
Held held_bitmaps(const std::string& scene) {
  if (scene == "lsd") return {6, "backdrop, wash, back buffer; "};
  if (scene == "alcohol") return {11, "backdrop, flipped backdrop, 5 distorted backdrops, back buffer; "};
  return {5, "backdrop, back buffer; "};
}
const char* const kWindowHeld = "the layer's screen copy, the front buffer, the window surface";

// Bytes of a program's decoded sheets (4 bytes a pixel) and their masks (1 bit a
// pixel, rows padded to 4 bytes), from the sizes in the PNG headers of its res/.
double sheet_bytes(const std::string& scene) {
  double bytes = 0;
  std::string dir = std::string(STAGE_SOURCE_DIR) + "/scenes/" + scene + "/res/";
  DIR* d = opendir(dir.c_str());
  while (dirent* e = d ? readdir(d) : nullptr) {
    std::string n = e->d_name;
    if (n.size() < 4 || n.substr(n.size() - 4) != ".png") continue;
    std::ifstream in(dir + n, std::ios::binary);
    unsigned char h[24];
    if (!in.read(reinterpret_cast<char*>(h), 24)) continue;
    double w = double(uint32_t(h[16]) << 24 | uint32_t(h[17]) << 16 | uint32_t(h[18]) << 8 | h[19]);
    double ht = double(uint32_t(h[20]) << 24 | uint32_t(h[21]) << 16 | uint32_t(h[22]) << 8 | h[23]);
    bytes += w * ht * 4 + std::ceil(w / 32) * 4 * ht;
  }
  if (d) closedir(d);
  return bytes;
}

int desktop(double seconds) {
  // A private X server at 1920 x 1080, 24 bits.
  int display = 90 + int(getpid() % 100);
  while (access(("/tmp/.X11-unix/X" + std::to_string(display)).c_str(), F_OK) == 0 ||
         access(("/tmp/.X" + std::to_string(display) + "-lock").c_str(), F_OK) == 0)
    ++display;
  const std::string dpy = ":" + std::to_string(display);
  std::string dir = temp_dir();
  pid_t server = spawn({"Xvfb", dpy, "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"}, environment({}),
                       dir + "/xvfb.log");
  auto t0 = Clock::now();
  while (server > 0 && access(("/tmp/.X11-unix/X" + std::to_string(display)).c_str(), F_OK) != 0 && seconds_since(t0) < 10)
    usleep(20000);
  usleep(200000);
  if (server <= 0 || seconds_since(t0) >= 10) {
    std::fprintf(stderr, "bench_launch: Xvfb did not start\n");
    row({"whole runs under Xvfb", "n/a (Xvfb did not start)", "", "", "", ""});
    return 0;
  }
  // A private home: no browser or mail program is registered, nothing is written to
  // the user's files; sound goes to SDL's silent driver.
  std::string home = dir + "/home";
  mkdir(home.c_str(), 0755);
  const std::vector<std::string> env = environment({"DISPLAY=" + dpy, "STAGE_BACKEND=desktop", "SDL_AUDIODRIVER=dummy",
                                                    "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                                                    "XDG_DATA_HOME=" + home + "/.local/share",
                                                    "XDG_CACHE_HOME=" + home + "/.cache", "XDG_CONFIG_DIRS=",
                                                    "XDG_DATA_DIRS=/usr/share", "XDG_CURRENT_DESKTOP="});

  // What each program has resident when it loads and exits at once (it refuses the
  // screen size): its code and libraries.
  std::vector<long> loaded_kb;
  for (const char* scene : kPrograms) {
    Usage u = run_for({program_path(scene)}, environment({"STAGE_BACKEND=headless", "STAGE_SCREEN=refused"}), 10, server,
                      dir + "/loaded.log");
    loaded_kb.push_back(u.peak_kb);
  }

  std::vector<Usage> ours;
  double total_wall = 0;
  int counted = 0;
  for (const char* scene : kPrograms) {
    Usage u = run_for({program_path(scene)}, env, 120, server, dir + "/" + scene + ".log");
    bool no_backend = u.log.find("without the desktop backend") != std::string::npos;
    if (u.wall < 0 || no_backend || (u.code != 0 && u.code != 128 + SIGTERM)) {
      if (!no_backend) std::fprintf(stderr, "bench_launch: %s_scene: exit %d\n%s", scene, u.code, u.log.c_str());
      u.cpu = -1;
      u.log = no_backend ? "n/a (desktop backend not built)" : "n/a (exit " + std::to_string(u.code) + ")";
    } else {
      total_wall += u.wall;
      ++counted;
    }
    ours.push_back(u);
  }
  // The peers animate for as long as our programs ran on average.
  const double peer_time = counted ? total_wall / counted : seconds;
  Usage penguins = run_for({"xpenguins", "-q", "-d", dpy}, env, peer_time, server, dir + "/xpenguins.log");
  Usage snow = run_for({"/usr/games/xsnow", "-root", "-nomenu", "-defaults", "-noconfig", "-display", dpy}, env, peer_time,
                       server, dir + "/xsnow.log");
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  remove_tree(dir);

  auto pct = [](const Usage& u) { return u.cpu < 0 || u.wall <= 0 ? -1.0 : 100 * u.cpu / u.wall; };
  auto server_pct = [](const Usage& u) { return u.server_cpu < 0 || u.wall <= 0 ? -1.0 : 100 * u.server_cpu / u.wall; };
  const std::string peers = "xpenguins " + fmt(pct(penguins), 2) + "% (X server " + fmt(server_pct(penguins), 1) +
                            "%); xsnow " + fmt(pct(snow), 1) + "% (X server " + fmt(server_pct(snow), 1) + "%), " +
                            fmt(peer_time, 0) + " s each";
  for (size_t i = 0; i < ours.size(); ++i) {
    const Usage& u = ours[i];
    const std::string scene = kPrograms[i];
    if (u.cpu < 0) {
      row({scene + "_scene whole run under Xvfb 1920x1080: CPU", u.log, peers, "n/a", "< 5% of a core", "n/a"});
      continue;
    }
    double p = pct(u);
    row({scene + "_scene whole run under Xvfb 1920x1080 (" + fmt(u.wall, 0) + " s): CPU of one core",
         fmt(p, 2) + "% (X server " + fmt(server_pct(u), 1) + "%)", peers,
         fmt(p / pct(penguins), 1) + "x xpenguins; " + fmt(p / pct(snow), 2) + "x xsnow", "< 5% of a core",
         p < 5 ? "yes" : "**no**"});
  }
  for (size_t i = 0; i < ours.size(); ++i) {
    const Usage& u = ours[i];
    const std::string scene = kPrograms[i];
    Held h = held_bitmaps(scene);
    double bitmaps = h.screens * 1920.0 * 1080 * 4 + sheet_bytes(scene);
    std::string ref = fmt(bitmaps / 1048576, 1) + " MB: " + std::to_string(h.screens) + " screens (" + h.what +
                      kWindowHeld + ") and the sheets with their masks; the program loading and exiting " +
                      fmt(loaded_kb[i] / 1024.0, 1) + " MB";
    if (u.cpu < 0) {
      row({scene + "_scene peak memory under Xvfb", u.log, ref, "n/a", "≤ bitmaps + 16 MB", "n/a"});
      continue;
    }
    double peak = double(u.peak_kb) * 1024;
    double over = (peak - bitmaps) / 1048576;
    row({scene + "_scene peak memory under Xvfb", fmt(peak / 1048576, 1) + " MB", ref, fmt(over, 1) + " MB over",
         "≤ 16 MB over", over <= 16 ? "yes" : "**no**"});
  }
  row({"peers' peak memory", "", "xpenguins " + fmt(penguins.peak_kb / 1024.0, 1) + " MB; xsnow " + fmt(snow.peak_kb / 1024.0, 1) + " MB", "", "", ""});
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "startup") return startup(argc > 2 ? std::atoi(argv[2]) : 7);
  if (mode == "desktop") return desktop(argc > 2 ? std::atof(argv[2]) : 40);
  std::fprintf(stderr, "usage: bench_launch startup [runs] | desktop [seconds]\n");
  return 2;
}
