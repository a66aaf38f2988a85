// The system primitives of os.h on POSIX (Linux): file descriptors opened
// close-on-exec, mkstemps for the private file, a non-blocking pipe as the main
// thread's wake (write is async-signal-safe, a condition variable is not), and
// sigaction for the end signals, open/openat/fstat for the checks on the files that
// the settings name, and pthreads for threads with a stack size of their own.
#include "platform/os.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>

namespace plat::os {

namespace {

std::string describe(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return "it is a folder";
  if (S_ISFIFO(st.st_mode)) return "it is a FIFO, not a file";
  if (S_ISSOCK(st.st_mode)) return "it is a socket, not a file";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "it is a device, not a file";
  return "it is not a regular file";
}

void clear_nonblock(int fd) {
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
}

// A regular file opened for reading: O_NONBLOCK so that a FIFO with no writer (or a
// device) cannot hold the open; -1 with the reason for anything else.
int open_regular(const std::string& path, std::string& why) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    why = std::strerror(errno);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = describe(st);
  } else {
    clear_nonblock(fd);
    return fd;
  }
  close(fd);
  return -1;
}

// The same open file as one of the standard streams (0, 1, 2)?
bool is_standard_stream(const struct stat& st) {
  for (int fd = 0; fd <= 2; ++fd) {
    struct stat s;
    if (fstat(fd, &s) == 0 && s.st_dev == st.st_dev && s.st_ino == st.st_ino && s.st_rdev == st.st_rdev) return true;
  }
  return false;
}

}  // namespace

FILE* open_read(const std::string& path, std::string* why) {
  std::string reason;
  int fd = open_regular(path, reason);
  FILE* f = fd >= 0 ? fdopen(fd, "rb") : nullptr;
  if (!f && fd >= 0) {
    reason = std::strerror(errno);
    close(fd);
  }
  if (!f && why) *why = reason;
  return f;
}
FILE* open_write(const std::string& path) { return std::fopen(path.c_str(), "wbe"); }

bool read_small_file(const std::string& path, size_t max_bytes, std::string& out, std::string& why) {
  int fd = open_regular(path, why);
  if (fd < 0) return false;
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
  int fd = open_regular(path, why);
  if (fd < 0) return false;
  close(fd);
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

int open_log_file(const std::string& path, bool& stream, std::string& why) {
  stream = false;
  // A FIFO without a reader fails at once (ENXIO) instead of waiting for one.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd < 0) {
    why = errno == ENXIO ? "it is a FIFO that nobody reads" : std::strerror(errno);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    why = std::strerror(errno);
    close(fd);
    return -1;
  }
  if (S_ISREG(st.st_mode)) {
    clear_nonblock(fd);
    return fd;
  }
  if ((S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) && is_standard_stream(st) &&
      (S_ISFIFO(st.st_mode) || isatty(fd))) {
    stream = true;
    return fd;
  }
  why = describe(st) + (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) ? " (only a standard stream is taken)" : "");
  close(fd);
  return -1;
}

long write_some(int fd, const char* data, size_t size, std::string& why) {
  for (;;) {
    ssize_t n = write(fd, data, size);
    if (n >= 0) return long(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    why = std::strerror(errno);
    return -1;
  }
}

bool wait_writable(int fd, int ms) {
  pollfd p{fd, POLLOUT, 0};
  return poll(&p, 1, ms) == 1 && (p.revents & POLLOUT);
}

void close_file(int fd) {
  if (fd >= 0) close(fd);
}

bool finish_file(int fd, std::string& why) {
  if (close(fd) == 0 || errno == EINTR) return true;
  why = std::strerror(errno);
  return false;
}

int open_private_folder(const std::string& path, std::string& why) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    why = std::strerror(errno);
    return -1;
  }
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    why = errno == ENOTDIR ? "it is not a folder" : std::strerror(errno);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    why = std::strerror(errno);
  } else if (st.st_uid != geteuid()) {
    why = "the folder is not the user's own";
  } else if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    why = "others may write into the folder";
  } else {
    return fd;
  }
  close(fd);
  return -1;
}

int create_file_in(int folder, const std::string& name, std::string& why) {
  // What was there (a frame of an earlier run, or a link) goes; the new file is
  // made afresh and no link is followed.
  if (unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) {
    why = std::strerror(errno);
    return -1;
  }
  int fd = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) why = std::strerror(errno);
  return fd;
}

void remove_file_in(int folder, const std::string& name) { unlinkat(folder, name.c_str(), 0); }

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
void (*g_after)() = nullptr;
int g_after_pipe[2] = {-1, -1};

void on_close_signal(int) {
  int saved = errno;
  if (g_on_close) g_on_close();
  if (g_after_pipe[1] >= 0) {
    char b = 1;
    ssize_t n = write(g_after_pipe[1], &b, 1);  // a full pipe has a wake-up waiting
    (void)n;
  }
  errno = saved;
}

void run_after(void*) {
  for (;;) {
    char b = 0;
    ssize_t n = read(g_after_pipe[0], &b, 1);
    if (n == 1 && g_after) g_after();
    if (n == 0 || (n < 0 && errno != EINTR)) return;
  }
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

void catch_close_requests(void (*on_close)(), void (*after)()) {
  g_on_close = on_close;
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGPIPE, &ign, nullptr);
  sigaction(SIGXFSZ, &ign, nullptr);
  if (after && !g_after && pipe2(g_after_pipe, O_CLOEXEC) == 0) {
    g_after = after;
    // The thread blocks every signal, so that they go to the program's own threads.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    if (!start_thread(run_after, nullptr, 64 * 1024)) {
      close(g_after_pipe[0]);
      close(g_after_pipe[1]);
      g_after_pipe[0] = g_after_pipe[1] = -1;
      g_after = nullptr;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGALRM}) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = on_close_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
  }
}

int signal_number(const std::string& name) {
  static const struct {
    const char* name;
    int sig;
  } known[] = {{"term", SIGTERM}, {"int", SIGINT}, {"hup", SIGHUP}, {"alrm", SIGALRM}, {"pipe", SIGPIPE}};
  for (const auto& k : known)
    if (name == k.name) return k.sig;
  return -1;
}

namespace {
struct ThreadStart {
  void (*fn)(void*);
  void* arg;
};
void* thread_entry(void* p) {
  ThreadStart s = *static_cast<ThreadStart*>(p);
  delete static_cast<ThreadStart*>(p);
  s.fn(s.arg);
  return nullptr;
}
}  // namespace

bool start_thread(void (*fn)(void*), void* arg, size_t stack_bytes) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  if (stack_bytes < size_t(PTHREAD_STACK_MIN)) stack_bytes = size_t(PTHREAD_STACK_MIN);
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto* s = new (std::nothrow) ThreadStart{fn, arg};
  pthread_t t;
  bool ok = s && pthread_create(&t, &attr, thread_entry, s) == 0;
  if (!ok) delete s;
  pthread_attr_destroy(&attr);
  return ok;
}

[[noreturn]] void exit_now(int code) { _exit(code); }

}  // namespace plat::os
