#include "tests/wayland/sway_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/image_io.h"

namespace wayland_test {
namespace {

using desktop_test::now_ms;
using desktop_test::pause_ms;
using desktop_test::slurp;

// The session's user: nobody, who owns no files of its own.
constexpr uid_t kUid = 65534;
constexpr gid_t kGid = 65534;

const char* const kTools[] = {"sway", "swaybg", "swaymsg", "grim", "wtype", "pipewire", "dbus-run-session",
                              "dbus-update-activation-environment", "unshare", "nsenter", "setpriv"};
const char* const kPortals[] = {"/usr/libexec/xdg-desktop-portal", "/usr/libexec/xdg-desktop-portal-wlr",
                                "/usr/libexec/xdg-desktop-portal-gtk"};

void write_file(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary) << text;
  chmod(path.c_str(), mode);
}

void own_all(const std::string& path) {
  std::error_code ec;
  if (lchown(path.c_str(), kUid, kGid) != 0) return;
  if (!std::filesystem::is_directory(path, ec) || std::filesystem::is_symlink(path, ec)) return;
  for (const auto& e : std::filesystem::recursive_directory_iterator(path, ec))
    if (lchown(e.path().c_str(), kUid, kGid) != 0) return;
}

std::string hex(uint32_t rgb) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%06x", rgb & 0xffffff);
  return buf;
}

// The one entry of `dir` whose name starts with `prefix` and is not a lock file.
std::string entry_named(const std::string& dir, const std::string& prefix, const std::string& suffix = "") {
  std::string found;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.rfind(prefix, 0) != 0 || n.find(".lock") != std::string::npos) continue;
      if (!suffix.empty() && (n.size() < suffix.size() || n.compare(n.size() - suffix.size(), suffix.size(), suffix)))
        continue;
      found = n;
    }
    closedir(d);
  }
  return found;
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool same_picture(const plat::Bitmap& a, const plat::Bitmap& b) {
  return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

}  // namespace

std::string missing_for_session() {
  std::string missing;
  for (const char* t : kTools)
    if (!desktop_test::in_path(t)) missing += std::string(missing.empty() ? "" : ", ") + t;
  for (const char* p : kPortals)
    if (access(p, X_OK) != 0) missing += std::string(missing.empty() ? "" : ", ") + p;
  if (!missing.empty()) return missing + " (scripts/deps.sh wayland installs them)";
  // Root only to hand the session to its user and give it a /tmp of its own.
  if (geteuid() != 0) return "root, to run the session as another user in a mount namespace";
  return "";
}

// The processes in the session's mount namespace.
static std::vector<pid_t> session_pids(const std::string& mount_ns) {
  std::vector<pid_t> out;
  if (mount_ns.empty()) return out;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      pid_t p = pid_t(std::atoi(e->d_name));
      if (p <= 1 || p == getpid()) continue;
      char link[256] = {0};
      std::string ns = "/proc/" + std::string(e->d_name) + "/ns/mnt";
      ssize_t n = readlink(ns.c_str(), link, sizeof link - 1);
      if (n > 0 && mount_ns == std::string(link, size_t(n))) out.push_back(p);
    }
    closedir(d);
  }
  return out;
}

int SwaySession::pid_of(const std::string& comm) const {
  for (pid_t p : session_pids(mount_ns_)) {
    std::string c = slurp("/proc/" + std::to_string(p) + "/comm");
    if (!c.empty() && c.back() == '\n') c.pop_back();
    if (c == comm) return int(p);
  }
  return -1;
}

void SwaySession::end_portals() {
  for (const char* name : {"xdg-desktop-por", "xdg-permission-", "xdg-document-po"})
    for (int pid = pid_of(name); pid > 0; pid = pid_of(name)) {
      kill(pid, SIGKILL);
      pause_ms(20);
    }
}

SwaySession::~SwaySession() {
  if (sway_.running() && !swaysock_.empty()) {
    swaymsg({"exit"});
    sway_.wait(3000);
  }
  // Whatever is left in the session's mount namespace (activated portals, PipeWire)
  // is the session's own: ended by its process id.
  for (int round = 0; round < 3; ++round) {
    std::vector<pid_t> left = session_pids(mount_ns_);
    if (left.empty()) break;
    for (pid_t p : left) kill(p, SIGKILL);
    pause_ms(50);
  }
  sway_.signal(SIGKILL);
  sway_.wait(3000);
  if (ns_fd_ >= 0) close(ns_fd_);
  if (!dir_.empty() && !keep_) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

bool SwaySession::start(const Options& o, std::string& why) {
  // Not under /tmp: the session's own /tmp is mounted over it.
  std::string tmpl = "/var/tmp/stage-wayland-XXXXXX";
  if (!mkdtemp(tmpl.data())) {
    why = "mkdtemp failed";
    return false;
  }
  dir_ = tmpl;
  chmod(dir_.c_str(), 0755);
  stand_ins_ = desktop_test::StandIns::make(dir_);
  run_dir_ = dir_ + "/run";
  mkdir(run_dir_.c_str(), 0700);
  mkdir(state().c_str(), 0755);
  mkdir((dir_ + "/services").c_str(), 0755);
  chmod((dir_ + "/tmp").c_str(), 01777);
  chmod(stand_ins_.home.c_str(), 0755);

  std::string bg = hex(0x336699) + " solid_color";
  if (!o.wallpaper.pixels.empty()) {
    plat::save_png_file(dir_ + "/wallpaper.png", o.wallpaper, true);
    bg = dir_ + "/wallpaper.png center #000000";
  }
  const std::string size = std::to_string(o.width) + "x" + std::to_string(o.height);
  write_file(dir_ + "/sway.conf",
             "xwayland disable\n"
             "output * resolution " + size + " bg " + bg + "\n"
             "exec sh -c 'dbus-update-activation-environment WAYLAND_DISPLAY SWAYSOCK XDG_CURRENT_DESKTOP && "
             "touch " + state() + "/ready'\n");
  // Without the portal the bus can start nothing: an empty folder of services.
  write_file(dir_ + "/bus.conf",
             "<busconfig><type>session</type><listen>unix:path=" + run_dir_ + "/bus</listen><auth>EXTERNAL</auth>" +
                 (o.portal ? "<standard_session_servicedirs/>" : "<servicedir>" + dir_ + "/services</servicedir>") +
                 "<policy context='default'><allow send_destination='*' eavesdrop='true'/><allow eavesdrop='true'/>"
                 "<allow own='*'/></policy></busconfig>\n");
  write_file(dir_ + "/session.sh",
             "#!/bin/sh\npipewire >" + state() + "/pipewire.log 2>&1 &\nexec sway -c " + dir_ + "/sway.conf\n", 0755);
  own_all(stand_ins_.home);
  for (const std::string& d : {run_dir_, state(), dir_ + "/tmp", dir_ + "/bin", stand_ins_.browser_calls, stand_ins_.mail_calls})
    own_all(d);

  // A build under /tmp (a fresh clone there, say) stays reachable inside: its
  // top-level folder is mounted again over the session's own /tmp, as an empty
  // folder there that files() leaves out.
  std::string remount;
  char exe[4096] = {0};
  if (realpath("/proc/self/exe", exe) && std::strncmp(exe, "/tmp/", 5) == 0) {
    std::string top(exe + 5);
    top = top.substr(0, top.find('/'));
    if (!top.empty()) {
      hidden_ = "/" + top;
      mkdir((dir_ + "/tmp" + hidden_).c_str(), 0755);
      mkdir((dir_ + "/host-tmp").c_str(), 0700);
      remount = "mount --bind /tmp " + dir_ + "/host-tmp && ";
    }
  }
  const std::string backend = o.x_display.empty() ? "WLR_BACKENDS=headless" : "WLR_BACKENDS=x11 DISPLAY=" + o.x_display;
  const std::string script =
      remount + "mount --bind " + dir_ + "/tmp /tmp && " +
      (hidden_.empty() ? "" : "mount --bind " + dir_ + "/host-tmp" + hidden_ + " /tmp" + hidden_ + " && ") +
      "exec setpriv --reuid=" + std::to_string(kUid) +
      " --regid=" + std::to_string(kGid) + " --clear-groups env -i PATH=/usr/bin:/bin HOME=" + stand_ins_.home +
      " XDG_RUNTIME_DIR=" + run_dir_ + " XDG_CURRENT_DESKTOP=sway XDG_DATA_DIRS=/usr/share NO_AT_BRIDGE=1 " + backend +
      " WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 dbus-run-session --config-file=" + dir_ +
      "/bus.conf -- " + dir_ + "/session.sh";
  if (!sway_.start({"unshare", "--mount", "--propagation", "private", "sh", "-c", script},
                   {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}}, state() + "/sway.log")) {
    why = "cannot start unshare";
    return false;
  }
  // The session's mount namespace, once unshare has made it, so that whatever the
  // session starts is found and ended even when it fails to come up. It is known by
  // its number, which the kernel gives to a new one once this one is gone: held
  // open here, it stays this session's until the end.
  int64_t end = now_ms() + 15000;
  char own[256] = {0};
  if (readlink("/proc/self/ns/mnt", own, sizeof own - 1) > 0) {
    const std::string ns = "/proc/" + std::to_string(sway_.pid()) + "/ns/mnt";
    while (now_ms() < end && mount_ns_.empty()) {
      char link[256] = {0}, before[256] = {0};
      ssize_t m = readlink(ns.c_str(), before, sizeof before - 1);
      int fd = m > 0 ? open(ns.c_str(), O_RDONLY | O_CLOEXEC) : -1;
      ssize_t n = fd >= 0 ? readlink(ns.c_str(), link, sizeof link - 1) : -1;
      if (n > 0 && std::strcmp(link, own) != 0 && std::strcmp(link, before) == 0) {
        ns_fd_ = fd;
        mount_ns_.assign(link, size_t(n));
        break;
      }
      if (fd >= 0) close(fd);
      if (n <= 0) break;  // it has ended already
      pause_ms(2);
    }
  }
  // Up: its sockets, PipeWire's and the activation environment in place.
  while (now_ms() < end) {
    if (!sway_.running()) {
      auto code = sway_.wait(0);
      why = "the session ended (exit " + std::to_string(code ? *code : -1) + "): " + slurp(state() + "/sway.log");
      return false;
    }
    wayland_display_ = entry_named(run_dir_, "wayland-");
    std::string sock = entry_named(run_dir_, "sway-ipc.", ".sock");
    if (!wayland_display_.empty() && !sock.empty() && exists(state() + "/ready") &&
        exists(run_dir_ + "/pipewire-0")) {
      swaysock_ = run_dir_ + "/" + sock;
      break;
    }
    pause_ms(20);
  }
  if (swaysock_.empty()) {
    why = "the session did not come up: " + slurp(state() + "/sway.log");
    return false;
  }
  // Until the wallpaper is on the screen.
  plat::Bitmap want = o.wallpaper, shot;
  if (want.pixels.empty()) {
    want.width = o.width;
    want.height = o.height;
    want.stride = o.width * 4;
    want.pixels.assign(size_t(o.width) * o.height, 0x336699);
  }
  while (now_ms() < end) {
    if (grab(shot) && same_picture(shot, want)) return true;
    pause_ms(50);
  }
  why = "the wallpaper never showed (grim saw " + std::to_string(shot.width) + "x" + std::to_string(shot.height) + ")";
  return false;
}

std::map<std::string, std::string> SwaySession::env() const {
  auto e = stand_ins_.env("");
  e.erase("DISPLAY");
  e["WAYLAND_DISPLAY"] = wayland_display_;
  e["XDG_RUNTIME_DIR"] = run_dir_;
  e["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + run_dir_ + "/bus";
  e["TMPDIR"] = "/tmp";  // the session's own
  return e;
}

std::vector<std::string> SwaySession::inside(const std::vector<std::string>& argv) const {
  std::vector<std::string> a{"nsenter", "-t", std::to_string(sway_.pid()), "-m", "--", "setpriv",
                             "--reuid=" + std::to_string(kUid), "--regid=" + std::to_string(kGid), "--clear-groups",
                             "--"};
  a.insert(a.end(), argv.begin(), argv.end());
  return a;
}

bool SwaySession::launch(desktop_test::Process& p, const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env, const std::string& out_file) const {
  auto e = env;
  e["PATH"] = "/usr/sbin:/usr/bin:/sbin:/bin";
  return p.start(inside(argv), e, out_file);
}

int SwaySession::run(const std::vector<std::string>& argv, const std::string& out_file) const {
  desktop_test::Process p;
  auto e = env();
  e["SWAYSOCK"] = swaysock_;
  if (!launch(p, argv, e, out_file)) return -1;
  auto code = p.wait(10000);
  return code ? *code : -1;
}

bool SwaySession::grab(plat::Bitmap& out) const {
  const std::string file = state() + "/grab.png";
  if (run({"grim", "-t", "png", "-l", "0", file}) != 0) return false;
  std::string error;
  bool ok = plat::load_png_file(file, out, error);
  unlink(file.c_str());
  return ok;
}

bool SwaySession::key(const std::string& name) const {
  // A pause first: the virtual keyboard that wtype makes must reach the client
  // before the key does (headless sway has no keyboard of its own).
  return run({"wtype", "-s", "600", "-k", name}) == 0;
}

std::string SwaySession::swaymsg(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"swaymsg"};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string out = state() + "/swaymsg.txt";
  run(argv, out);
  std::string text = slurp(out);
  unlink(out.c_str());
  return text;
}

std::set<std::string> SwaySession::files() const {
  std::set<std::string> out;
  std::error_code ec;
  for (const std::string& root : {run_dir_, stand_ins_.home, dir_ + "/tmp"})
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (hidden_.empty() || it->path().string() != dir_ + "/tmp" + hidden_) out.insert(it->path().string());
  return out;
}

}  // namespace wayland_test
