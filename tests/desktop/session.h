// What the end-to-end tests of the desktop backend stand on: an Xvfb of their own, an
// X client that paints the root window and takes screenshots, the programs started
// with a prepared environment, and stand-in browser and mail programs registered
// through the XDG files of a temporary home.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/draw.h"

struct _XDisplay;

namespace desktop_test {

int64_t now_ms();
void pause_ms(int ms);
std::string slurp(const std::string& path);
// Whether a program is found in PATH.
bool in_path(const std::string& name);

// A started process; ended with SIGKILL when still running at destruction.
class Process {
 public:
  Process() = default;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();
  // argv[0] is the program; `env` is the whole environment; stdout and stderr go to
  // `out_file` (nothing when empty).
  bool start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const std::string& out_file = "");
  // The exit code (128 + signal for a signal) once it ends within `ms`.
  std::optional<int> wait(int ms);
  bool running();
  void signal(int sig);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> code_;
};

// Runs a tool to its end (at most 10 s); its exit code, or -1.
int run_tool(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);

// An Xvfb on a display number it picks itself, kept from resetting when its last
// client leaves.
class Xvfb {
 public:
  ~Xvfb();
  // `extra` goes on the server's command line (say, "-extension", "MIT-SHM").
  bool start(int width, int height, int depth = 24, const std::vector<std::string>& extra = {});
  std::string display() const { return display_; }

 private:
  Process proc_;
  std::string display_;
};

// An X client of the test's own.
class XClient {
 public:
  explicit XClient(const std::string& display);
  ~XClient();
  bool ok() const { return dpy_ != nullptr; }

  // Makes `picture` (0x00RRGGBB) the root window's background at (x, y).
  void set_root_picture(const plat::Bitmap& picture);
  void set_root_colour(uint32_t rgb);
  // The screen as it is shown, as 0x00RRGGBB.
  plat::Bitmap screenshot();

  // The viewable top-level window with this title (0 when there is none).
  unsigned long find_window(const std::string& title);
  // x, y, width, height of a window on the root.
  std::vector<int> geometry(unsigned long window);
  // Asks the window to close the way a window manager does (WM_DELETE_WINDOW).
  void send_close_request(unsigned long window);
  // The names of the atoms in a window's ATOM-list property (_NET_WM_STATE, say).
  std::vector<std::string> atom_list(unsigned long window, const std::string& property);
  // _NET_WM_ICON of a window: width, height, then ARGB pixels.
  std::vector<unsigned long> icon_property(unsigned long window);
  // The pointer's shape as XFixes reports it: width, height, hot spot and ARGB pixels.
  struct PointerImage {
    int width = 0, height = 0, hot_x = 0, hot_y = 0;
    std::vector<uint32_t> argb;
  };
  PointerImage cursor();

 private:
  _XDisplay* dpy_ = nullptr;
};

// Whether the pointer's shape is that of a cursor file of the repository (CUR1,
// width, height, hot spot, then the mask and data planes): planes and hot spot.
bool shows_cursor_file(const XClient::PointerImage& img, const std::string& file);

// A temporary home with the XDG folders, a stand-in browser registered for
// text/html and a stand-in mail program for mailto. Each start of a stand-in writes
// one record: its argument count, its working folder and its arguments.
struct StandIns {
  struct Call {
    int argc = 0;
    std::string cwd;
    std::vector<std::string> args;
  };
  std::string home;
  std::string browser_calls, mail_calls;  // folders of records
  static StandIns make(const std::string& dir);
  std::vector<Call> calls(const std::string& folder) const;
  // The environment of a program in this home on `display`.
  std::map<std::string, std::string> env(const std::string& display) const;
};

// Child processes of `pid` that have ended and are not reaped.
std::vector<pid_t> zombies_of(pid_t pid);

}  // namespace desktop_test
