// Starts the programs and measures them from outside, printing table rows:
//
//   bench_launch startup [runs]      process start to the first shown frame, headless, 1080p
//   bench_launch desktop [WxH]       whole runs on the desktop backend under Xvfb (1920x1080
//                                    unless told), beside xpenguins and xsnow on the same
//                                    server; CPU counts the program and the X server
//   bench_launch rest [WxH]          the same runs of the programs alone, and only the
//                                    rows of the sign at rest, thread by thread
//   bench_launch firstframe [WxH] [runs]  spawn to the stage's first frame on the X server
//   bench_launch endings [runs]      Escape, a close and SIGTERM at 0.3 s with PulseAudio
//                                    running: until the window is gone, and the process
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
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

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

// The programs of this build, or of the build folder named by BENCH_BUILD_DIR (to
// measure another version side by side).
std::string program_path(const std::string& scene) {
  const char* other = std::getenv("BENCH_BUILD_DIR");
  return std::string(other && *other ? other : STAGE_BUILD_DIR) + "/scenes/" + scene + "/" + scene + "_scene";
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

// One thread's on-CPU time (the first field of its schedstat, in nanoseconds, not
// rounded to the kernel's ticks) and its voluntary context switches: each one is a
// sleep, so the count is how often the thread was woken.
struct TaskStat {
  int tid = 0;
  std::string name;
  double ns = 0;
  long wakes = 0;
};

// Every thread of a process as it is now.
std::vector<TaskStat> task_stats(pid_t pid) {
  std::vector<TaskStat> out;
  const std::string base = "/proc/" + std::to_string(pid) + "/task/";
  DIR* d = opendir(base.c_str());
  while (dirent* e = d ? readdir(d) : nullptr) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    TaskStat t;
    t.tid = std::atoi(e->d_name);
    std::ifstream sched(base + e->d_name + "/schedstat");
    if (!(sched >> t.ns)) continue;
    std::ifstream comm(base + e->d_name + "/comm");
    std::getline(comm, t.name);
    std::ifstream status(base + e->d_name + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) t.wakes = std::atol(line.c_str() + 24);
    out.push_back(t);
  }
  if (d) closedir(d);
  std::sort(out.begin(), out.end(), [](const TaskStat& a, const TaskStat& b) { return a.tid < b.tid; });
  return out;
}

struct Sample {
  double t = 0;                          // wall seconds since spawn
  double cpu = 0;                        // program + server CPU seconds since spawn, in ticks
  std::vector<TaskStat> program, server;  // every thread of each, now
};

struct Usage {
  double wall = -1, cpu = -1;  // seconds
  long peak_kb = -1;
  double server_cpu = -1;      // the X server's seconds over the same time
  int code = -1;
  std::string log;
  pid_t pid = -1;
  // Sampled every 100 ms.
  std::vector<Sample> samples;
};

// A process's user + system seconds, in the kernel's ticks (its main thread's and its
// ended threads' included).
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
// and reads the kernel's accounting of it, with samples of its and the server's CPU.
Usage run_for(const std::vector<std::string>& argv, const std::vector<std::string>& env, double limit, pid_t server,
              const std::string& log) {
  Usage u;
  double server0 = proc_cpu(server);
  auto t0 = Clock::now();
  pid_t pid = spawn(argv, env, log);
  if (pid <= 0) return u;
  u.pid = pid;
  int status = 0;
  rusage ru{};
  bool termed = false;
  for (;;) {
    pid_t r = wait4(pid, &status, WNOHANG, &ru);
    if (r == pid) break;
    double t = seconds_since(t0);
    double own = proc_cpu(pid);
    if (own >= 0) {
      Sample sm;
      sm.t = t;
      sm.cpu = own + proc_cpu(server) - server0;
      sm.program = task_stats(pid);
      sm.server = task_stats(server);
      u.samples.push_back(std::move(sm));
    }
    if (t >= limit && !termed) {
      kill(pid, SIGTERM);
      termed = true;
    }
    if (t >= limit + 5) kill(pid, SIGKILL);
    usleep(100000);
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

// Program + server CPU between two moments of a run, from the threads' own on-CPU
// nanoseconds, as a share of one core; and per thread, its share and its wake-ups a
// second (threads by name, the program's main thread as "main").
struct Stretch {
  double share = -1, server_share = -1, seconds = 0;
  std::string threads;
};
Stretch interval_share(const Usage& u, double from, double to) {
  Stretch r;
  const Sample* a = nullptr;
  const Sample* b = nullptr;
  for (const auto& s : u.samples) {
    if (!a && s.t >= from) a = &s;
    if (s.t <= to) b = &s;
  }
  if (!a || !b || b->t - a->t < 1) return r;
  r.seconds = b->t - a->t;
  struct Delta {
    std::string name;
    double ns = 0;
    long wakes = 0;
  };
  // A thread that is in both samples counts its growth; one that started within the
  // stretch counts all it has.
  auto deltas = [&](const std::vector<TaskStat>& x, const std::vector<TaskStat>& y, bool program) {
    std::vector<Delta> out;
    for (const TaskStat& t : y) {
      Delta d{program && t.tid == u.pid ? "main" : t.name, t.ns, t.wakes};
      for (const TaskStat& s : x)
        if (s.tid == t.tid) {
          d.ns -= s.ns;
          d.wakes -= s.wakes;
        }
      out.push_back(d);
    }
    return out;
  };
  std::vector<Delta> prog = deltas(a->program, b->program, true), serv = deltas(a->server, b->server, false);
  double prog_ns = 0, serv_ns = 0;
  for (const Delta& d : prog) prog_ns += d.ns;
  for (const Delta& d : serv) serv_ns += d.ns;
  r.share = (prog_ns + serv_ns) / 1e9 / r.seconds;
  r.server_share = serv_ns / 1e9 / r.seconds;
  auto describe = [&](const Delta& d) {
    return d.name + " " + fmt(100 * d.ns / 1e9 / r.seconds, 3) + "%, " + fmt(d.wakes / r.seconds, 0) + " wake-ups/s";
  };
  for (const Delta& d : prog)
    if (d.ns > 0 || d.wakes > 0) r.threads += (r.threads.empty() ? "" : "; ") + describe(d);
  Delta x{"X server", 0, 0};
  for (const Delta& d : serv) {
    x.ns += d.ns;
    x.wakes += d.wakes;
  }
  r.threads += "; " + describe(x);
  return r;
}

// When the info sign comes to rest and when the run ends, in ms of the scene's own
// timetable: read from a headless run's trace (the sign is the 262 x 199 sheet; it is
// at rest once its place stops changing).
std::pair<double, double> sign_at_rest(const std::string& scene, const std::string& dir, int w, int h) {
  std::string trace = dir + "/" + scene + ".trace";
  pid_t pid = spawn({program_path(scene)},
                    environment({"STAGE_BACKEND=headless", "STAGE_CDROM=none", "STAGE_TRACE=" + trace,
                                 "STAGE_SCREEN=" + std::to_string(w) + "x" + std::to_string(h)}),
                    "/dev/null");
  if (pid > 0) waitpid(pid, nullptr, 0);
  std::ifstream f(trace);
  std::string line, last_place;
  double rest = -1, end = -1;
  while (std::getline(f, line)) {
    double t = std::atof(line.c_str() + line.find(':') + 1);
    if (line.find("\"ev\":\"exit\"") != std::string::npos) end = t;
    if (line.find("\"src\":[262,199]") == std::string::npos || line.find("SRCAND") == std::string::npos) continue;
    std::string place = line.substr(line.find("\"x\""), line.find(",\"w\"") - line.find("\"x\""));
    if (place != last_place) rest = t;
    last_place = place;
  }
  return {rest, end};
}

// The screen-size bitmaps each program's design holds, and what they are: the
// program's own screen copies, the layer's copy of the screen that the screen context
// reads, and SDL's window surface that frames are composed into for the X server.
struct Held {
  int screens;
  const char* what;
};
Held held_bitmaps(const std::string& scene) {
  if (scene == "lsd") return {5, "backdrop, wash, back buffer; "};
  if (scene == "alcohol") return {10, "backdrop, flipped backdrop, 5 distorted backdrops, back buffer; "};
  return {4, "backdrop, back buffer; "};
}
const char* const kWindowHeld = "the layer's screen copy, the window surface";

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

// A private X server of the given size, 24 bits; its pid and display name.
struct Server {
  pid_t pid = -1;
  std::string display;
};
Server start_xvfb(int w, int h, const std::string& dir) {
  int display = 90 + int(getpid() % 100);
  while (access(("/tmp/.X11-unix/X" + std::to_string(display)).c_str(), F_OK) == 0 ||
         access(("/tmp/.X" + std::to_string(display) + "-lock").c_str(), F_OK) == 0)
    ++display;
  Server s;
  s.display = ":" + std::to_string(display);
  s.pid = spawn({"Xvfb", s.display, "-screen", "0", std::to_string(w) + "x" + std::to_string(h) + "x24", "-nolisten",
                 "tcp", "-noreset"},
                environment({}), dir + "/xvfb.log");
  auto t0 = Clock::now();
  while (s.pid > 0 && access(("/tmp/.X11-unix/X" + std::to_string(display)).c_str(), F_OK) != 0 &&
         seconds_since(t0) < 10)
    usleep(20000);
  usleep(200000);
  if (s.pid <= 0 || seconds_since(t0) >= 10) s.pid = -1;
  return s;
}

// A private home where nothing is registered for HTML or mail, and system folders
// that hold no program either (GIO would otherwise find one, vim say, in /usr/share);
// sound goes to SDL's silent driver.
std::vector<std::string> desktop_env(const std::string& dpy, const std::string& dir) {
  std::string home = dir + "/home";
  mkdir(home.c_str(), 0755);
  std::string data = dir + "/data";
  mkdir(data.c_str(), 0755);
  return environment({"DISPLAY=" + dpy, "STAGE_BACKEND=desktop", "SDL_AUDIODRIVER=dummy", "HOME=" + home,
                      "XDG_CONFIG_HOME=" + home + "/.config", "XDG_DATA_HOME=" + home + "/.local/share",
                      "XDG_CACHE_HOME=" + home + "/.cache", "XDG_CONFIG_DIRS=", "XDG_DATA_DIRS=" + data,
                      "XDG_CURRENT_DESKTOP="});
}

// `rest_only`: the programs' runs and the sign-at-rest rows alone, without the peers.
int desktop(int w, int h, bool rest_only) {
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  const bool big = w * h > 1920 * 1080;
  const double target = big ? 8 : 3;
  const std::string target_text = big ? "< 8% of a core" : "< 3% of a core";
  std::string dir = temp_dir();
  Server server = start_xvfb(w, h, dir);
  if (server.pid <= 0) {
    std::fprintf(stderr, "bench_launch: Xvfb did not start\n");
    row({"whole runs under Xvfb " + size, "n/a (Xvfb did not start)", "", "", "", ""});
    return 0;
  }
  const std::vector<std::string> env = desktop_env(server.display, dir);

  // What each program has resident when it loads and exits at once (it refuses the
  // screen size): its code and libraries.
  std::vector<long> loaded_kb;
  for (const char* scene : kPrograms) {
    if (rest_only) break;
    Usage u = run_for({program_path(scene)}, environment({"STAGE_BACKEND=headless", "STAGE_SCREEN=refused"}), 10,
                      server.pid, dir + "/loaded.log");
    loaded_kb.push_back(u.peak_kb);
  }

  std::vector<Usage> ours;
  std::vector<std::pair<double, double>> rests;
  double total_wall = 0;
  int counted = 0;
  for (const char* scene : kPrograms) {
    rests.push_back(sign_at_rest(scene, dir, w, h));
    Usage u = run_for({program_path(scene)}, env, 240, server.pid, dir + "/" + scene + ".log");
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
  const double peer_time = counted ? total_wall / counted : 40;
  Usage penguins, snow;
  if (!rest_only) {
    penguins = run_for({"xpenguins", "-q", "-d", server.display}, env, peer_time, server.pid, dir + "/xpenguins.log");
    snow = run_for({"/usr/games/xsnow", "-root", "-nomenu", "-defaults", "-noconfig", "-display", server.display}, env,
                   peer_time, server.pid, dir + "/xsnow.log");
  }
  kill(server.pid, SIGTERM);
  waitpid(server.pid, nullptr, 0);
  remove_tree(dir);

  // Program and server together, as a percentage of one core.
  auto pct = [](const Usage& u) { return u.cpu < 0 || u.wall <= 0 ? -1.0 : 100 * (u.cpu + u.server_cpu) / u.wall; };
  auto server_pct = [](const Usage& u) { return u.server_cpu < 0 || u.wall <= 0 ? -1.0 : 100 * u.server_cpu / u.wall; };
  const std::string peers = "xpenguins " + fmt(pct(penguins), 2) + "% (X server " + fmt(server_pct(penguins), 1) +
                            "% of it); xsnow " + fmt(pct(snow), 1) + "% (X server " + fmt(server_pct(snow), 1) +
                            "% of it), " + fmt(peer_time, 0) + " s each";
  for (size_t i = 0; i < ours.size() && !rest_only; ++i) {
    const Usage& u = ours[i];
    const std::string scene = kPrograms[i];
    if (u.cpu < 0) {
      row({scene + "_scene whole run under Xvfb " + size + ": CPU with the X server", u.log, peers, "n/a", target_text,
           "n/a"});
      continue;
    }
    double p = pct(u);
    row({scene + "_scene whole run under Xvfb " + size + " (" + fmt(u.wall, 0) + " s): CPU of one core, program + X server",
         fmt(p, 2) + "% (X server " + fmt(server_pct(u), 1) + "% of it)", peers,
         fmt(p / pct(penguins), 1) + "x xpenguins; " + fmt(p / pct(snow), 2) + "x xsnow", target_text,
         p < target ? "yes" : "**no**"});
  }
  // The sign at rest: the page timer ends the run a fixed time after the sign stops
  // (by the timetable), and that time passes on the real clock; counted back from the
  // run's end, since a real run falls behind its timetable (at 4K by seconds), from
  // half a second after the stop to half a second before the end (the shutdown).
  for (size_t i = 0; i < ours.size(); ++i) {
    const Usage& u = ours[i];
    const std::string scene = kPrograms[i];
    double from = u.wall - (rests[i].second - rests[i].first) / 1000 + 0.5, to = u.wall - 0.5;
    Stretch st;
    // A run stopped at the time limit did not end at its page timer: no stretch to count back.
    if (u.cpu >= 0 && u.code == 0 && rests[i].first >= 0) st = interval_share(u, from, to);
    const double share = st.share;
    row({scene + "_scene with the sign at rest under Xvfb " + size + " (" + fmt(from, 1) + " to " + fmt(to, 1) +
             " s of the run): CPU of one core, program + X server (on-CPU ns of every thread)",
         fmt(100 * share, 3) + "% (X server " + fmt(100 * st.server_share, 3) + "% of it)", st.threads, "",
         "< 0.3% of a core", share < 0 ? "n/a" : share * 100 < 0.3 ? "yes" : "**no**"});
  }
  if (rest_only) return 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    const Usage& u = ours[i];
    const std::string scene = kPrograms[i];
    Held hb = held_bitmaps(scene);
    double screen = double(w) * h * 4;
    double bitmaps = hb.screens * screen + sheet_bytes(scene);
    std::string ref = fmt(bitmaps / 1048576, 1) + " MB: " + std::to_string(hb.screens) + " screens (" + hb.what +
                      kWindowHeld + ") and the sheets with their masks; the program loading and exiting " +
                      fmt(loaded_kb[i] / 1024.0, 1) + " MB";
    if (u.cpu < 0) {
      row({scene + "_scene peak memory under Xvfb " + size, u.log, ref, "n/a", "≤ bitmaps + 16 MB", "n/a"});
      continue;
    }
    double peak = double(u.peak_kb) * 1024;
    double over = (peak - bitmaps) / 1048576;
    row({scene + "_scene peak memory under Xvfb " + size, fmt(peak / 1048576, 1) + " MB", ref,
         fmt(over, 1) + " MB over", "≤ 16 MB over", over <= 16 ? "yes" : "**no**"});
  }
  row({"peers' peak memory " + size, "",
       "xpenguins " + fmt(penguins.peak_kb / 1024.0, 1) + " MB; xsnow " + fmt(snow.peak_kb / 1024.0, 1) + " MB", "", "",
       ""});
  return 0;
}

// ---- the first frame on the desktop ----------------------------------------------------

// Wall time from spawn until the stage window is mapped (the screen then shows the
// window's own picture: the desktop, which is what every scene's first frames show,
// its figure still beyond the left edge) and until the program first draws into it
// after the map (the first frame that changes a pixel), seen through the X server's
// DAMAGE events on the root. The program is killed then.
struct FirstFrame {
  double mapped = -1, drawn = -1;
};
FirstFrame first_frame(Display* x, const std::string& program, const std::vector<std::string>& env,
                       const std::string& log, int damage_event) {
  ::Window root = DefaultRootWindow(x);
  Damage damage = XDamageCreate(x, root, XDamageReportRawRectangles);
  XSync(x, False);
  while (XPending(x)) {
    XEvent ev;
    XNextEvent(x, &ev);
  }
  FirstFrame r;
  auto t0 = Clock::now();
  pid_t pid = spawn({program}, env, log);
  while (pid > 0 && r.drawn < 0 && seconds_since(t0) < 10) {
    if (!XPending(x)) {
      pollfd p{ConnectionNumber(x), POLLIN, 0};
      poll(&p, 1, 20);
      if (!XPending(x)) continue;
    }
    XEvent ev;
    XNextEvent(x, &ev);
    double at = seconds_since(t0);
    if (ev.type == MapNotify && r.mapped < 0 && ev.xmap.event == root) {
      r.mapped = at;
      // Whatever the map itself painted is in the queue once this round trip is back.
      XSync(x, False);
      while (XPending(x)) {
        XEvent e;
        XNextEvent(x, &e);
      }
    } else if (ev.type == damage_event && r.mapped >= 0) {
      r.drawn = at;
    }
  }
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  XDamageDestroy(x, damage);
  XSync(x, False);
  return r;
}

int first_frames(int w, int h, int runs) {
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  const bool big = w * h > 1920 * 1080;
  std::string dir = temp_dir();
  Server server = start_xvfb(w, h, dir);
  Display* x = server.pid > 0 ? XOpenDisplay(server.display.c_str()) : nullptr;
  int ev_base = 0, err_base = 0;
  if (!x || !XDamageQueryExtension(x, &ev_base, &err_base)) {
    row({"first frame under Xvfb " + size, "n/a (no X server with DAMAGE)", "", "", "", ""});
    if (server.pid > 0) kill(server.pid, SIGTERM);
    return 0;
  }
  XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
  // The root's picture: one XGetImage of it is the reference.
  std::vector<double> grab;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    XImage* img = XGetImage(x, DefaultRootWindow(x), 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    grab.push_back(seconds_since(t0));
    if (img) XDestroyImage(img);
  }
  const std::vector<std::string> env = desktop_env(server.display, dir);
  for (const char* scene : kPrograms) {
    std::vector<double> mapped, drawn;
    for (int i = 0; i < runs; ++i) {
      FirstFrame f = first_frame(x, program_path(scene), env, dir + "/first.log", ev_base + XDamageNotify);
      if (f.mapped >= 0) mapped.push_back(f.mapped);
      if (f.drawn >= 0) drawn.push_back(f.drawn);
      usleep(200000);
    }
    double m = median(mapped);
    double limit = big ? 0.200 : 0.100;
    row({std::string(scene) + "_scene exec to the first frame on screen (the window mapped showing it) under Xvfb " +
             size + " (median of " + std::to_string(mapped.size()) + ")",
         fmt(m * 1e3, 0) + " ms (first drawing into it after the map, the first frame that changes a pixel, at " +
             fmt(median(drawn) * 1e3, 0) + " ms)",
         "one XGetImage of the root " + fmt(median(grab) * 1e3, 1) + " ms", fmt(m / median(grab), 0) + "x",
         big ? "≤ 200 ms" : "≤ 100 ms", m < 0 ? "n/a" : m <= limit ? "yes" : "**no**"});
  }
  XCloseDisplay(x);
  kill(server.pid, SIGTERM);
  waitpid(server.pid, nullptr, 0);
  remove_tree(dir);
  return 0;
}

// ---- the ways out, with a sound server ---------------------------------------------------

// A PulseAudio of our own with a null sink, its socket in `dir`; its pid.
pid_t start_pulse(const std::string& dir) {
  mkdir((dir + "/pulse-run").c_str(), 0700);
  pid_t pid = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--load=module-null-sink",
                     "--load=module-native-protocol-unix socket=" + dir + "/pulse.sock auth-anonymous=1"},
                    environment({"HOME=" + dir, "XDG_RUNTIME_DIR=" + dir + "/pulse-run"}), dir + "/pulse.log");
  auto t0 = Clock::now();
  while (pid > 0 && access((dir + "/pulse.sock").c_str(), F_OK) != 0 && seconds_since(t0) < 5) usleep(20000);
  return access((dir + "/pulse.sock").c_str(), F_OK) == 0 ? pid : -1;
}

// Wall time from the way out (sent 0.3 s after spawn, or as soon as the window is up
// if later) until the stage window leaves the screen, and until the process ends.
struct Ending {
  double gone = -1, ended = -1;
};
Ending end_once(Display* x, const std::string& program, const std::vector<std::string>& env, const std::string& how,
                const std::string& dpy, const std::string& log) {
  ::Window root = DefaultRootWindow(x);
  Ending r;
  auto t0 = Clock::now();
  pid_t pid = spawn({program}, env, log);
  ::Window stage = 0;
  Clock::time_point sent{};
  bool done = false;
  while (pid > 0 && !done && seconds_since(t0) < 10) {
    if (stage && sent == Clock::time_point{} && seconds_since(t0) >= 0.3) {
      sent = Clock::now();
      if (how == "sigterm") {
        kill(pid, SIGTERM);
      } else if (how == "close") {
        // What a window manager sends for Alt+F4.
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = stage;
        ev.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = long(XInternAtom(x, "WM_DELETE_WINDOW", False));
        XSendEvent(x, stage, False, NoEventMask, &ev);
        XFlush(x);
      } else {
        pid_t tool = spawn({"xdotool", "key", "Escape"}, environment({"DISPLAY=" + dpy}), "/dev/null");
        if (tool > 0) waitpid(tool, nullptr, 0);
      }
    }
    while (XPending(x)) {
      XEvent ev;
      XNextEvent(x, &ev);
      if (ev.type == MapNotify && ev.xmap.event == root && !stage) stage = ev.xmap.window;
      if (((ev.type == UnmapNotify && ev.xunmap.window == stage) ||
           (ev.type == DestroyNotify && ev.xdestroywindow.window == stage)) &&
          stage && sent != Clock::time_point{} && r.gone < 0)
        r.gone = std::chrono::duration<double>(Clock::now() - sent).count();
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      if (sent != Clock::time_point{}) r.ended = std::chrono::duration<double>(Clock::now() - sent).count();
      done = true;
      XSync(x, False);
      while (XPending(x)) {
        XEvent ev;
        XNextEvent(x, &ev);
        if (((ev.type == UnmapNotify && ev.xunmap.window == stage) ||
             (ev.type == DestroyNotify && ev.xdestroywindow.window == stage)) && r.gone < 0 && sent != Clock::time_point{})
          r.gone = std::chrono::duration<double>(Clock::now() - sent).count();
      }
      break;
    }
    pollfd p{ConnectionNumber(x), POLLIN, 0};
    poll(&p, 1, 2);
  }
  if (!done && pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return r;
}

int endings(int runs) {
  std::string dir = temp_dir();
  Server server = start_xvfb(1920, 1080, dir);
  pid_t pulse = start_pulse(dir);
  Display* x = server.pid > 0 ? XOpenDisplay(server.display.c_str()) : nullptr;
  if (!x || pulse <= 0) {
    row({"the ways out with PulseAudio", std::string("n/a (") + (x ? "no PulseAudio" : "no Xvfb") + ")", "", "", "", ""});
    if (pulse > 0) kill(pulse, SIGTERM);
    if (server.pid > 0) kill(server.pid, SIGTERM);
    return 0;
  }
  XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
  std::vector<std::string> env = desktop_env(server.display, dir);
  for (std::string& e : env)
    if (e.rfind("SDL_AUDIODRIVER=", 0) == 0) e = "SDL_AUDIODRIVER=pulseaudio";
  env.push_back("PULSE_SERVER=unix:" + dir + "/pulse.sock");
  for (const char* scene : kPrograms) {
    for (const char* how : {"escape", "close", "sigterm"}) {
      std::vector<double> gone, ended;
      for (int i = 0; i < runs; ++i) {
        Ending e = end_once(x, program_path(scene), env, how, server.display, dir + "/end.log");
        if (e.gone >= 0) gone.push_back(e.gone);
        if (e.ended >= 0) ended.push_back(e.ended);
      }
      double worst = gone.empty() ? -1 : *std::max_element(gone.begin(), gone.end());
      row({std::string(scene) + "_scene ended at 0.3 s by " +
               (std::string(how) == "escape" ? "Escape (xdotool's start included)"
                : std::string(how) == "close" ? "a window manager's close" : "SIGTERM") +
               ", PulseAudio on a null sink: the window gone (worst of " + std::to_string(gone.size()) + ")",
           fmt(worst * 1e3, 0) + " ms", "the process ended " + fmt(median(ended) * 1e3, 0) + " ms after (median)", "",
           "≤ 100 ms", worst < 0 ? "n/a" : worst <= 0.100 ? "yes" : "**no**"});
    }
  }
  XCloseDisplay(x);
  kill(pulse, SIGTERM);
  waitpid(pulse, nullptr, 0);
  kill(server.pid, SIGTERM);
  waitpid(server.pid, nullptr, 0);
  remove_tree(dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "startup") return startup(argc > 2 ? std::atoi(argv[2]) : 7);
  int w = 1920, h = 1080;
  if (argc > 2) std::sscanf(argv[2], "%dx%d", &w, &h);
  if (mode == "desktop") return desktop(w, h, false);
  if (mode == "rest") return desktop(w, h, true);
  if (mode == "firstframe") return first_frames(w, h, argc > 3 ? std::atoi(argv[3]) : 5);
  if (mode == "endings") return endings(argc > 2 ? std::atoi(argv[2]) : 5);
  std::fprintf(stderr, "usage: bench_launch startup [runs] | desktop [WxH] | rest [WxH] | firstframe [WxH] [runs] | endings [runs]\n");
  return 2;
}
