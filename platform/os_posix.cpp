// The system primitives of os.h on POSIX (Linux): file descriptors opened
// close-on-exec, mkstemps for the private file, a non-blocking pipe as the main
// thread's wake (write is async-signal-safe, a condition variable is not), and
// sigaction for SIGTERM and SIGINT.
#include "platform/os.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace plat::os {

FILE* open_read(const std::string& path) { return std::fopen(path.c_str(), "rbe"); }
FILE* open_write(const std::string& path) { return std::fopen(path.c_str(), "wbe"); }

bool read_small_file(const std::string& path, size_t max_bytes, std::string& out, std::string& why) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    why = "it is a folder";
    return false;
  }
  out.clear();
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    if (out.size() + size_t(n) > max_bytes) {
      why = "larger than " + std::to_string(max_bytes >> 20) + " MiB";
      close(fd);
      return false;
    }
    out.append(buf, size_t(n));
  }
  close(fd);
  return true;
}

bool readable_file(const std::string& path, std::string& why) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || access(path.c_str(), R_OK) != 0) {
    why = std::strerror(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    why = "it is a folder";
    return false;
  }
  return true;
}

bool make_folder(const std::string& path) {
  mkdir(path.c_str(), 0755);
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string create_private_file(const std::string& prefix, const std::string& suffix, const std::string& contents) {
  const char* dir = std::getenv("TMPDIR");
  std::string buf = std::string((dir && *dir) ? dir : "/tmp") + "/" + prefix + "XXXXXX" + suffix;
  // mkstemps makes a new file (O_EXCL): nothing that waits at the path is followed.
  int fd = mkstemps(buf.data(), int(suffix.size()));
  if (fd < 0) return "";
  fchmod(fd, 0600);
  size_t done = 0;
  while (done < contents.size()) {
    ssize_t n = write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      unlink(buf.c_str());
      return "";
    }
    done += size_t(n);
  }
  if (close(fd) != 0) {
    unlink(buf.c_str());
    return "";
  }
  return buf;
}

bool remove_file(const std::string& path) { return !path.empty() && unlink(path.c_str()) == 0; }

std::string home_folder() {
  const char* h = std::getenv("HOME");
  if (h && *h) return h;
  if (passwd* pw = getpwuid(getuid())) return pw->pw_dir ? pw->pw_dir : "/";
  return "/";
}

// ---- wake and close requests ------------------------------------------------------

namespace {
int g_wake_pipe[2] = {-1, -1};
void (*g_on_close)() = nullptr;

void on_close_signal(int) {
  int saved = errno;
  if (g_on_close) g_on_close();
  errno = saved;
}
}  // namespace

bool wake_open() { return g_wake_pipe[0] >= 0 || pipe2(g_wake_pipe, O_CLOEXEC | O_NONBLOCK) == 0; }

void wake_poke() {
  char b = 1;
  ssize_t n = write(g_wake_pipe[1], &b, 1);  // a full pipe is awake already
  (void)n;
}

void wake_wait(int timeout_ms) {
  pollfd p{g_wake_pipe[0], POLLIN, 0};
  if (timeout_ms > 0) poll(&p, 1, timeout_ms);
  char buf[64];
  while (read(g_wake_pipe[0], buf, sizeof buf) > 0) {
  }
}

void catch_close_requests(void (*on_close)()) {
  g_on_close = on_close;
  for (int sig : {SIGTERM, SIGINT}) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = on_close_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
  }
}

[[noreturn]] void exit_now(int code) { _exit(code); }

}  // namespace plat::os
