// A private Wayland session for a test: sway (headless, or nested on an Xvfb so
// that xdotool drives its pointer), a D-Bus session bus of its own, PipeWire and,
// unless asked otherwise, the desktop portals (xdg-desktop-portal with its wlr and
// gtk backends), all run as an unprivileged user (sway refuses root) in a mount
// namespace with a /tmp of its own (portal-wlr always writes /tmp/out.png, so
// sessions side by side would share it). The session's folder holds its runtime
// folder, a home with the stand-in browser and mail program, and that /tmp.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/draw.h"
#include "tests/desktop/session.h"

namespace wayland_test {

struct Options {
  int width = 1024, height = 768;
  bool portal = true;
  plat::Bitmap wallpaper;  // of the output's size; none: a plain colour
  std::string x_display;   // nest sway on this X display instead of running headless
};

// What a session needs that is missing on this machine (empty when nothing is).
std::string missing_for_session();

class SwaySession {
 public:
  SwaySession() = default;
  SwaySession(const SwaySession&) = delete;
  SwaySession& operator=(const SwaySession&) = delete;
  // Ends every process of the session and removes its folder (kept when `keep`).
  ~SwaySession();

  // Up and showing its wallpaper; false with the reason in `why`.
  bool start(const Options& o, std::string& why);
  void keep_files() { keep_ = true; }

  const std::string& dir() const { return dir_; }
  std::string state() const { return dir_ + "/state"; }  // the test's own files, written by the user too
  const desktop_test::StandIns& stand_ins() const { return stand_ins_; }
  // The environment of a program in the session.
  std::map<std::string, std::string> env() const;
  // Starts `argv` inside the session as its user.
  bool launch(desktop_test::Process& p, const std::vector<std::string>& argv,
              const std::map<std::string, std::string>& env, const std::string& out_file = "") const;
  // Runs a tool inside the session to its end; its exit code.
  int run(const std::vector<std::string>& argv, const std::string& out_file = "") const;

  // What the compositor shows now (grim).
  bool grab(plat::Bitmap& out) const;
  // Presses and releases one key (wtype).
  bool key(const std::string& name) const;
  // sway's answer to an IPC command or query.
  std::string swaymsg(const std::vector<std::string>& args) const;
  // Every file and folder under the runtime folder, the home and the session's /tmp.
  std::set<std::string> files() const;

  // The command line that runs `argv` inside the session as its user.
  std::vector<std::string> inside(const std::vector<std::string>& argv) const;
  // The session's process with this name (its comm, cut to 15 characters), or -1.
  int pid_of(const std::string& comm) const;
  // Ends the portals that the bus started, which it starts again when next asked.
  void end_portals();

 private:

  desktop_test::Process sway_;
  desktop_test::StandIns stand_ins_;
  std::string dir_, run_dir_, wayland_display_, swaysock_, mount_ns_;
  std::string hidden_;  // the build's top-level folder under /tmp, when it is there
  int ns_fd_ = -1;  // the session's mount namespace, held
  bool keep_ = false;
};

}  // namespace wayland_test
