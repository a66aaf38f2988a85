#include "tests/desktop/session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace desktop_test {

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool in_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  return false;
}

// ---- processes --------------------------------------------------------------------

Process::~Process() {
  if (pid_ > 0 && !code_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool Process::start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                    const std::string& out_file) {
  std::vector<std::string> env_text;
  for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
  std::vector<char*> av, ev;
  for (const auto& a : argv) av.push_back(const_cast<char*>(a.c_str()));
  av.push_back(nullptr);
  for (auto& e : env_text) ev.push_back(e.data());
  ev.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  const char* out = out_file.empty() ? "/dev/null" : out_file.c_str();
  posix_spawn_file_actions_addopen(&fa, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  int rc = posix_spawnp(&pid_, av[0], &fa, nullptr, av.data(), ev.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) pid_ = -1;
  return rc == 0;
}

std::optional<int> Process::wait(int ms) {
  if (code_ || pid_ <= 0) return code_;
  int64_t end = now_ms() + ms;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return code_;
    }
    if (now_ms() >= end) return std::nullopt;
    pause_ms(2);
  }
}

bool Process::running() { return pid_ > 0 && !wait(0); }

void Process::signal(int sig) {
  if (running()) kill(pid_, sig);
}

int run_tool(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  Process p;
  if (!p.start(argv, env)) return -1;
  auto code = p.wait(10000);
  return code ? *code : -1;
}

// ---- Xvfb -------------------------------------------------------------------------

Xvfb::~Xvfb() {
  proc_.signal(SIGTERM);
  if (!proc_.wait(3000)) proc_.signal(SIGKILL);
  proc_.wait(3000);
}

bool Xvfb::start(int width, int height, int depth, const std::vector<std::string>& extra) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  std::map<std::string, std::string> env;
  if (const char* p = std::getenv("PATH")) env["PATH"] = p;
  std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
  std::vector<std::string> argv{"Xvfb", "-displayfd", std::to_string(fds[1]), "-noreset", "-nolisten", "tcp",
                                "-screen", "0", screen};
  argv.insert(argv.end(), extra.begin(), extra.end());
  bool ok = proc_.start(argv, env);
  close(fds[1]);
  std::string number;
  if (ok) {
    // Xvfb writes its display number there once it takes connections.
    int64_t end = now_ms() + 10000;
    while (now_ms() < end) {
      pollfd pfd{fds[0], POLLIN, 0};
      if (poll(&pfd, 1, 100) <= 0) continue;
      char c;
      ssize_t n = read(fds[0], &c, 1);
      if (n <= 0 || c == '\n') break;
      number += c;
    }
  }
  close(fds[0]);
  if (number.empty()) return false;
  display_ = ":" + number;
  return true;
}

// ---- the X client -----------------------------------------------------------------

XClient::XClient(const std::string& display) { dpy_ = XOpenDisplay(display.c_str()); }

XClient::~XClient() {
  if (dpy_) XCloseDisplay(dpy_);
}

namespace {
int shift_of(unsigned long mask) {
  int s = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}
int bits_of(unsigned long mask) {
  mask >>= shift_of(mask);
  int b = 0;
  while (mask & 1) {
    mask >>= 1;
    ++b;
  }
  return b;
}
// A colour channel of 8 bits to `bits` and back, the way an X visual stores it.
unsigned long to_channel(uint32_t v8, unsigned long mask) {
  int b = bits_of(mask);
  return ((b >= 8 ? (unsigned long)v8 << (b - 8) : (unsigned long)v8 >> (8 - b)) << shift_of(mask)) & mask;
}
uint32_t from_channel(unsigned long pixel, unsigned long mask) {
  int b = bits_of(mask);
  unsigned long v = (pixel & mask) >> shift_of(mask);
  if (b >= 8) return uint32_t(v >> (b - 8));
  return uint32_t(v * 255 / ((1ul << b) - 1));
}
}  // namespace

void XClient::set_root_picture(const plat::Bitmap& pic) {
  int scr = DefaultScreen(dpy_);
  ::Window root = RootWindow(dpy_, scr);
  Visual* vis = DefaultVisual(dpy_, scr);
  int depth = DefaultDepth(dpy_, scr);
  XImage* img = XCreateImage(dpy_, vis, unsigned(depth), ZPixmap, 0, nullptr, unsigned(pic.width),
                             unsigned(pic.height), 32, 0);
  img->data = static_cast<char*>(std::calloc(size_t(img->bytes_per_line), size_t(pic.height)));
  for (int y = 0; y < pic.height; ++y)
    for (int x = 0; x < pic.width; ++x) {
      uint32_t p = pic.row(y)[x];
      XPutPixel(img, x, y,
                to_channel(p >> 16 & 255, vis->red_mask) | to_channel(p >> 8 & 255, vis->green_mask) |
                    to_channel(p & 255, vis->blue_mask));
    }
  Pixmap pm = XCreatePixmap(dpy_, root, unsigned(pic.width), unsigned(pic.height), unsigned(depth));
  GC gc = XCreateGC(dpy_, pm, 0, nullptr);
  XPutImage(dpy_, pm, gc, img, 0, 0, 0, 0, unsigned(pic.width), unsigned(pic.height));
  XFreeGC(dpy_, gc);
  XDestroyImage(img);
  XSetWindowBackgroundPixmap(dpy_, root, pm);
  XClearWindow(dpy_, root);
  XSync(dpy_, False);
}

void XClient::set_root_colour(uint32_t rgb) {
  int scr = DefaultScreen(dpy_);
  ::Window root = RootWindow(dpy_, scr);
  Visual* vis = DefaultVisual(dpy_, scr);
  XSetWindowBackground(dpy_, root,
                       to_channel(rgb >> 16 & 255, vis->red_mask) | to_channel(rgb >> 8 & 255, vis->green_mask) |
                           to_channel(rgb & 255, vis->blue_mask));
  XClearWindow(dpy_, root);
  XSync(dpy_, False);
}

plat::Bitmap XClient::screenshot() {
  plat::Bitmap b;
  int scr = DefaultScreen(dpy_);
  ::Window root = RootWindow(dpy_, scr);
  int w = DisplayWidth(dpy_, scr), h = DisplayHeight(dpy_, scr);
  b.width = w;
  b.height = h;
  b.stride = w * 4;
  b.pixels.assign(size_t(w) * size_t(h), 0);
  XImage* img = XGetImage(dpy_, root, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
  if (!img) return b;
  bool plain = img->bits_per_pixel == 32 && img->red_mask == 0xff0000 && img->green_mask == 0xff00 &&
               img->blue_mask == 0xff;
  for (int y = 0; y < h; ++y) {
    uint32_t* dst = b.row(y);
    if (plain) {
      const auto* src = reinterpret_cast<const uint32_t*>(img->data + size_t(y) * size_t(img->bytes_per_line));
      for (int x = 0; x < w; ++x) dst[x] = src[x] & 0xffffff;
    } else {
      for (int x = 0; x < w; ++x) {
        unsigned long p = XGetPixel(img, x, y);
        dst[x] = from_channel(p, img->red_mask) << 16 | from_channel(p, img->green_mask) << 8 |
                 from_channel(p, img->blue_mask);
      }
    }
  }
  XDestroyImage(img);
  return b;
}

unsigned long XClient::find_window(const std::string& title) {
  ::Window root = DefaultRootWindow(dpy_), parent = 0, *kids = nullptr;
  unsigned n = 0;
  unsigned long found = 0;
  if (!XQueryTree(dpy_, root, &root, &parent, &kids, &n)) return 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(dpy_, kids[i], &name) && name) {
      XWindowAttributes a;
      if (title == name && XGetWindowAttributes(dpy_, kids[i], &a) && a.map_state == IsViewable) found = kids[i];
      XFree(name);
    }
  }
  if (kids) XFree(kids);
  return found;
}

std::vector<int> XClient::geometry(unsigned long window) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy_, window, &a)) return {};
  return {a.x, a.y, a.width, a.height};
}

void XClient::send_close_request(unsigned long window) {
  XEvent ev;
  std::memset(&ev, 0, sizeof ev);
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = long(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy_, window, False, NoEventMask, &ev);
  XSync(dpy_, False);
}

std::vector<std::string> XClient::atom_list(unsigned long window, const std::string& property) {
  std::vector<std::string> out;
  Atom prop = XInternAtom(dpy_, property.c_str(), False), type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy_, window, prop, 0, 1024, False, XA_ATOM, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    const Atom* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      if (char* name = XGetAtomName(dpy_, atoms[i])) {
        out.push_back(name);
        XFree(name);
      }
    }
    XFree(data);
  }
  return out;
}

std::vector<unsigned long> XClient::icon_property(unsigned long window) {
  std::vector<unsigned long> out;
  Atom prop = XInternAtom(dpy_, "_NET_WM_ICON", False), type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy_, window, prop, 0, 1 << 20, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    if (format == 32) {
      const unsigned long* v = reinterpret_cast<const unsigned long*>(data);
      out.assign(v, v + count);
    }
    XFree(data);
  }
  return out;
}

XClient::PointerImage XClient::cursor() {
  PointerImage c;
  XFixesCursorImage* img = XFixesGetCursorImage(dpy_);
  if (!img) return c;
  c.width = img->width;
  c.height = img->height;
  c.hot_x = img->xhot;
  c.hot_y = img->yhot;
  for (int i = 0; i < c.width * c.height; ++i) c.argb.push_back(uint32_t(img->pixels[i]));
  XFree(img);
  return c;
}

bool shows_cursor_file(const XClient::PointerImage& img, const std::string& file) {
  std::string cur = slurp(file);
  if (cur.size() < 8 || cur.compare(0, 4, "CUR1") != 0) return false;
  int w = uint8_t(cur[4]), h = uint8_t(cur[5]), plane = w / 8 * h;
  if (img.width != w || img.height != h || img.hot_x != uint8_t(cur[6]) || img.hot_y != uint8_t(cur[7])) return false;
  if (cur.size() < size_t(8 + 2 * plane) || img.argb.size() < size_t(w * h)) return false;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int byte = y * (w / 8) + x / 8, bit = 7 - x % 8;
      bool mask = uint8_t(cur[8 + byte]) >> bit & 1, black = uint8_t(cur[8 + plane + byte]) >> bit & 1;
      uint32_t want = !mask ? 0 : black ? 0xff000000 : 0xffffffff;
      if (img.argb[size_t(y * w + x)] != want) return false;
    }
  return true;
}

// ---- stand-in programs ------------------------------------------------------------

namespace {
void make_dirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0700);
}

void write_file(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary) << text;
  chmod(path.c_str(), mode);
}

// A program that records how it was started and ends.
std::string recorder(const std::string& calls) {
  return "#!/bin/sh\n"
         "out=\"" + calls + "/$$\"\n"
         "{ printf '%s\\n' \"$#\"; pwd; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > \"$out.part\"\n"
         "mv \"$out.part\" \"$out\"\n";
}
}  // namespace

StandIns StandIns::make(const std::string& dir) {
  StandIns s;
  s.home = dir + "/home";
  s.browser_calls = dir + "/browser-calls";
  s.mail_calls = dir + "/mail-calls";
  for (const std::string& d : {s.home + "/.config", s.home + "/.local/share/applications", s.home + "/.cache",
                               s.home + "/run", dir + "/bin", dir + "/tmp", s.browser_calls, s.mail_calls})
    make_dirs(d);
  write_file(dir + "/bin/stand-in-browser", recorder(s.browser_calls), 0755);
  write_file(dir + "/bin/stand-in-mail", recorder(s.mail_calls), 0755);
  const std::string apps = s.home + "/.local/share/applications/";
  // Exec needs %u: with %f or none GIO drops the address and still reports success.
  write_file(apps + "stage-test-browser.desktop",
             "[Desktop Entry]\nType=Application\nName=Stand-in browser\nExec=" + dir +
                 "/bin/stand-in-browser %u\nMimeType=text/html;x-scheme-handler/http;\n");
  write_file(apps + "stage-test-mail.desktop",
             "[Desktop Entry]\nType=Application\nName=Stand-in mail\nExec=" + dir +
                 "/bin/stand-in-mail %u\nMimeType=x-scheme-handler/mailto;\n");
  write_file(s.home + "/.config/mimeapps.list",
             "[Default Applications]\ntext/html=stage-test-browser.desktop\n"
             "x-scheme-handler/mailto=stage-test-mail.desktop\n");
  return s;
}

std::vector<StandIns::Call> StandIns::calls(const std::string& folder) const {
  std::vector<Call> out;
  DIR* d = opendir(folder.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == ".." || name.find(".part") != std::string::npos) continue;
    std::string text = slurp(folder + "/" + name);
    Call c;
    size_t nl1 = text.find('\n'), nl2 = text.find('\n', nl1 + 1);
    if (nl1 == std::string::npos || nl2 == std::string::npos) continue;
    c.argc = std::atoi(text.substr(0, nl1).c_str());
    c.cwd = text.substr(nl1 + 1, nl2 - nl1 - 1);
    std::string rest = text.substr(nl2 + 1);
    size_t pos = 0;
    while (pos < rest.size()) {
      size_t z = rest.find('\0', pos);
      if (z == std::string::npos) break;
      c.args.push_back(rest.substr(pos, z - pos));
      pos = z + 1;
    }
    out.push_back(c);
  }
  closedir(d);
  return out;
}

std::map<std::string, std::string> StandIns::env(const std::string& display) const {
  std::string dir = home.substr(0, home.size() - std::string("/home").size());
  return {
      {"PATH", "/usr/local/bin:/usr/bin:/bin"},
      {"HOME", home},
      {"XDG_CONFIG_HOME", home + "/.config"},
      {"XDG_DATA_HOME", home + "/.local/share"},
      {"XDG_CACHE_HOME", home + "/.cache"},
      {"XDG_RUNTIME_DIR", home + "/run"},
      {"XDG_CONFIG_DIRS", ""},
      {"XDG_DATA_DIRS", "/usr/share"},
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir + "/no-bus"},
      {"TMPDIR", dir + "/tmp"},
      {"DISPLAY", display},
      {"SDL_AUDIODRIVER", "dummy"},
  };
}

// ---- processes' children --------------------------------------------------------

std::vector<pid_t> zombies_of(pid_t pid) {
  std::vector<pid_t> out;
  DIR* d = opendir("/proc");
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    pid_t p = pid_t(std::atoi(e->d_name));
    if (p <= 0) continue;
    std::string stat = slurp("/proc/" + std::string(e->d_name) + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) continue;
    char state = stat[close + 2];
    pid_t ppid = pid_t(std::atoi(stat.c_str() + close + 4));
    if (ppid == pid && state == 'Z') out.push_back(p);
  }
  closedir(d);
  return out;
}

}  // namespace desktop_test
