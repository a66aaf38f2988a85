#include "tests/reliability/reliability_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace rel {
namespace {

// Orphans of the programs come to this process, not to init.
const bool g_subreaper = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) out.push_back(line);
  return out;
}

// This process's children.
std::set<pid_t> children() {
  std::set<pid_t> found;
  DIR* d = opendir("/proc");
  if (!d) return found;
  while (dirent* e = readdir(d)) {
    pid_t p = pid_t(std::atoi(e->d_name));
    if (p <= 0) continue;
    std::string stat = slurp("/proc/" + std::string(e->d_name) + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) continue;
    if (pid_t(std::atoi(stat.c_str() + close + 4)) == getpid()) found.insert(p);
  }
  closedir(d);
  return found;
}

// Children that were not there before the run (what it left behind, adopted by
// this process): each is ended and reaped.
int end_stray_children(const std::set<pid_t>& before) {
  int n = 0;
  for (pid_t p : children()) {
    if (before.count(p)) continue;
    kill(p, SIGKILL);
    waitpid(p, nullptr, 0);
    ++n;
  }
  return n;
}

void make_dir(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) throw std::runtime_error("cannot make " + path);
}

}  // namespace

const std::vector<Program>& programs() {
  static const std::vector<Program> all = {
#include "reliability_programs.inc"
  };
  return all;
}

std::string page_address(const std::string& program_name, const std::string& host) {
  std::string page = program_name.substr(0, program_name.find('_')) + ".html";
  return "http://" + host + "/" + page;
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
  if (!f) throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> out;
  DIR* d = opendir(folder.c_str());
  if (!d) return {"(cannot open " + folder + ")"};
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") out.push_back(n);
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<stage_test::Event> Run::of(const std::string& ev) const {
  std::vector<stage_test::Event> out;
  for (const auto& e : events)
    if (e.ev == ev) out.push_back(e);
  return out;
}

std::string fresh_dir() { return stage_test::temp_dir(); }

long long line_time(const std::string& line) { return std::atoll(line.c_str() + line.find(':') + 1); }

std::vector<std::string> lines_before(const std::vector<std::string>& lines, long long t) {
  std::vector<std::string> out;
  for (const std::string& l : lines)
    if (line_time(l) < t) out.push_back(l);
  return out;
}

Run run(const RunRequest& desc) {
  if (!g_subreaper) throw std::runtime_error("cannot become the subreaper of the programs");
  Run r;
  r.name = desc.program.substr(desc.program.rfind('/') + 1);
  r.dir = desc.dir.empty() ? fresh_dir() : desc.dir;
  for (const char* sub : {"/tmp", "/home", "/cwd"}) make_dir(r.dir + sub);
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    size_t eq = kv.find('=');
    if (eq == std::string::npos || kv.rfind("STAGE_", 0) == 0) continue;
    env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  const std::string trace = r.dir + "/trace.jsonl";
  std::remove(trace.c_str());
  env["STAGE_BACKEND"] = "headless";
  env["STAGE_TRACE"] = trace;
  env["TMPDIR"] = r.dir + "/tmp";
  env["HOME"] = r.dir + "/home";
  if (!desc.input.empty()) {
    write_file(r.dir + "/input.txt", desc.input);
    env["STAGE_INPUT"] = r.dir + "/input.txt";
  }
  for (const auto& [k, v] : desc.env) env[k] = v;
  for (const std::string& k : desc.unset) env.erase(k);
  std::vector<std::string> kvs;
  for (const auto& [k, v] : env) kvs.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (std::string& s : kvs) envp.push_back(s.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  int unread[2] = {-1, -1};
  if (desc.stdout_unread && pipe2(unread, O_CLOEXEC) == 0) {
    posix_spawn_file_actions_adddup2(&fa, unread[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&fa, 1, (r.dir + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  posix_spawn_file_actions_addopen(&fa, 2, (r.dir + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&fa, (r.dir + "/cwd").c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int sig : {SIGTERM, SIGHUP, SIGPIPE, SIGALRM, SIGXFSZ}) sigaddset(&defaults, sig);
  if (!desc.ignore_sigint) sigaddset(&defaults, SIGINT);
  for (int sig : desc.signals_ignored) sigdelset(&defaults, sig);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  // What the program inherits (an ignored SIGINT, an address-space limit) is set
  // here for the moment of the start.
  std::vector<int> ignored = desc.signals_ignored;
  if (desc.ignore_sigint) ignored.push_back(SIGINT);
  std::vector<std::pair<int, struct sigaction>> old_actions;
  for (int sig : ignored) {
    struct sigaction ign {}, old{};
    ign.sa_handler = SIG_IGN;
    sigaction(sig, &ign, &old);
    old_actions.emplace_back(sig, old);
  }
  rlimit old_as{}, old_fsize{};
  if (desc.address_space_limit > 0) {
    getrlimit(RLIMIT_AS, &old_as);
    rlimit lim{rlim_t(desc.address_space_limit), old_as.rlim_max};
    setrlimit(RLIMIT_AS, &lim);
  }
  if (desc.file_size_limit > 0) {
    getrlimit(RLIMIT_FSIZE, &old_fsize);
    rlimit lim{rlim_t(desc.file_size_limit), old_fsize.rlim_max};
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  const std::set<pid_t> before = children();
  std::string prog = desc.program;
  std::vector<std::string> args = desc.args;
  std::vector<char*> argv = {prog.data()};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, prog.c_str(), &fa, &attr, argv.data(), envp.data());
  if (desc.address_space_limit > 0) setrlimit(RLIMIT_AS, &old_as);
  if (desc.file_size_limit > 0) setrlimit(RLIMIT_FSIZE, &old_fsize);
  for (auto it = old_actions.rbegin(); it != old_actions.rend(); ++it) sigaction(it->first, &it->second, nullptr);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (unread[1] >= 0) close(unread[1]);
  if (spawned != 0) throw std::runtime_error("cannot start " + desc.program);

  auto start = std::chrono::steady_clock::now();
  auto elapsed_ms = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  };
  if (desc.meanwhile) desc.meanwhile(pid);
  std::vector<std::pair<int, int>> signals = desc.signals_at;
  std::sort(signals.begin(), signals.end());
  size_t next_signal = 0;
  int status = 0;
  for (;;) {
    pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (next_signal < signals.size() && elapsed_ms() >= signals[next_signal].first)
      kill(pid, signals[next_signal++].second);
    if (elapsed_ms() > desc.timeout_ms) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (unread[0] >= 0) close(unread[0]);
  r.exit_code = status == -1 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.left_processes = end_stray_children(before);
  r.trace_text = slurp(trace);
  r.lines = split_lines(r.trace_text);
  // A trace cut off by a failed write ends in part of a line: only whole lines count.
  r.events = stage_test::parse_trace(r.trace_text.substr(0, r.trace_text.rfind('\n') + 1));
  r.out = slurp(r.dir + "/stdout.txt");
  r.err = slurp(r.dir + "/stderr.txt");
  return r;
}

}  // namespace rel
