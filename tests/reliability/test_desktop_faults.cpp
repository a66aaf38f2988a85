// The programs on the desktop backend when the machine lacks things, and what they
// hand to the programs they start. Each test has an Xvfb of its own and a home of
// its own, where a recording stand-in is (or is not) the program for HTML files and
// for mailto. Skipped only when Xvfb is not installed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "odd_host.h"  // STAGE_CAMPAIGN_HOST of the odd-host copies
#include "platform/desktop/menu_metrics.h"
#include "tests/desktop/session.h"
#include "tests/reliability/reliability_run.h"
#include "tests/support/mail_uri.h"

namespace {

using rel::Program;

// One start of the stand-in: its arguments, working folder and open descriptors.
struct Call {
  std::string as;  // the name it was started by
  int argc = 0;
  std::string cwd, fds;
  std::vector<std::string> args;
};

std::vector<Call> calls(const std::string& folder) {
  std::vector<Call> out;
  for (const std::string& name : rel::entries(folder)) {
    if (name.find(".part") != std::string::npos) continue;
    std::string text = rel::slurp(folder + "/" + name);
    size_t a = text.find('\n'), b = text.find('\n', a + 1), c = text.find('\n', b + 1);
    if (c == std::string::npos) continue;
    Call call;
    call.as = name.substr(0, name.rfind('-'));
    call.argc = std::atoi(text.substr(0, a).c_str());
    call.cwd = text.substr(a + 1, b - a - 1);
    call.fds = text.substr(b + 1, c - b - 1);
    for (size_t pos = c + 1; pos < text.size();) {
      size_t z = text.find('\0', pos);
      if (z == std::string::npos) break;
      call.args.push_back(text.substr(pos, z - pos));
      pos = z + 1;
    }
    out.push_back(call);
  }
  return out;
}

class DesktopFaults : public ::testing::TestWithParam<Program> {
 protected:
  void SetUp() override {
    if (!desktop_test::in_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    dir_ = rel::fresh_dir();
    for (const char* d : {"/home", "/home/.config", "/home/.local", "/home/.local/share", "/home/.local/share/applications",
                          "/home/.cache", "/run", "/calls", "/bin", "/share", "/tmp", "/cwd"})
      mkdir((dir_ + d).c_str(), 0700);
    // The MIME database and nothing else of the system's shared data: no program of
    // this machine can be the default for anything.
    ASSERT_EQ(symlink("/usr/share/mime", (dir_ + "/share/mime").c_str()), 0);
    xvfb_ = std::make_unique<desktop_test::Xvfb>();
    ASSERT_TRUE(xvfb_->start(1024, 768)) << "Xvfb did not start";
    x_ = std::make_unique<desktop_test::XClient>(xvfb_->display());
    ASSERT_TRUE(x_->ok());
    x_->set_root_colour(0x336699);
  }

  // The recording stand-in as the browser and the mail program.
  void register_stand_ins() {
    const std::string apps = dir_ + "/home/.local/share/applications/";
    for (const char* role : {"browser", "mail"}) {
      std::string bin = dir_ + "/bin/stand-in-" + role;
      ASSERT_EQ(symlink(STAND_IN_RECORDER, bin.c_str()), 0);
      rel::write_file(apps + "stage-test-" + role + ".desktop",
                      std::string("[Desktop Entry]\nType=Application\nName=Stand-in ") + role + "\nExec=" + bin +
                          " %u\nMimeType=" + (role == std::string("browser") ? "text/html;" : "x-scheme-handler/mailto;") +
                          "\n");
    }
    rel::write_file(dir_ + "/home/.config/mimeapps.list",
                    "[Default Applications]\ntext/html=stage-test-browser.desktop\n"
                    "x-scheme-handler/mailto=stage-test-mail.desktop\n");
  }

  rel::RunRequest desc(const std::string& program) const {
    const std::string home = dir_ + "/home";
    return {.program = program,
            .env = {{"STAGE_BACKEND", "desktop"},
                    {"DISPLAY", xvfb_->display()},
                    {"PATH", "/usr/local/bin:/usr/bin:/bin"},
                    {"XDG_CONFIG_HOME", home + "/.config"},
                    {"XDG_DATA_HOME", home + "/.local/share"},
                    {"XDG_CACHE_HOME", home + "/.cache"},
                    {"XDG_RUNTIME_DIR", dir_ + "/run"},
                    {"XDG_CONFIG_DIRS", ""},
                    {"XDG_DATA_DIRS", dir_ + "/share"},
                    {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir_ + "/no-bus"},
                    {"SDL_AUDIODRIVER", "dummy"},
                    {"STAND_IN_CALLS", dir_ + "/calls"}},
            .unset = {"XDG_CURRENT_DESKTOP", "WAYLAND_DISPLAY", "XAUTHORITY"},
            .dir = dir_,
            .timeout_ms = 120000};
  }

  void xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_EQ(desktop_test::run_tool(argv, {{"DISPLAY", xvfb_->display()}, {"PATH", "/usr/bin:/bin"}}), 0);
  }

  // Waits for the stage window, then for its first frame.
  bool wait_for_stage() {
    int64_t end = desktop_test::now_ms() + 10000;
    while (desktop_test::now_ms() < end && !x_->find_window("Howdy Partner")) desktop_test::pause_ms(10);
    desktop_test::pause_ms(300);
    return x_->find_window("Howdy Partner") != 0;
  }

  // Chooses row `row` of the pop-up menu with the keyboard.
  void choose_from_menu(int row) {
    const int x = 300, y = 200;
    xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "3"});
    int64_t end = desktop_test::now_ms() + 3000;
    while (desktop_test::now_ms() < end && x_->screenshot().row(y)[x] != plat::desktop::kMenuFrame)
      desktop_test::pause_ms(10);
    std::vector<std::string> keys{"key"};
    for (int i = 0; i <= row; ++i) keys.push_back("Down");
    keys.push_back("Return");
    xdotool(keys);
    desktop_test::pause_ms(300);
  }

  std::string dir_;
  std::unique_ptr<desktop_test::Xvfb> xvfb_;
  std::unique_ptr<desktop_test::XClient> x_;
};

// No audio device, no CD drive and no program for HTML files or mailto: the run
// plays its sounds and ends on the page timer, about when the headless run does; the page and the e-mail go nowhere, and nothing is left.
TEST_P(DesktopFaults, NoSoundNoDriveNoProgramsPlaysAsUsual) {
  rel::Run ref = rel::run({.program = GetParam().path});
  ASSERT_EQ(ref.exit_code, 0);
  rel::RunRequest s = desc(GetParam().path);
  s.env["SDL_AUDIODRIVER"] = "no-such-driver";
  s.env["STAGE_CDROM"] = dir_ + "/no-drive";
  s.meanwhile = [&](pid_t) {
    ASSERT_TRUE(wait_for_stage());
    choose_from_menu(0);  // tell a friend
    choose_from_menu(1);  // the page
  };
  rel::Run r = rel::run(s);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The same sounds (how often and in what order may differ where the script draws
  // random numbers seeded from the calendar, which is fixed only on the virtual clock).
  auto names = [](const rel::Run& run) {
    std::set<std::string> n;
    for (const auto& e : run.of("sound")) n.insert(e.str("name"));
    return n;
  };
  EXPECT_EQ(names(r), names(ref));
  long long end = r.events.back().t, ref_end = ref.events.back().t;
  EXPECT_EQ(r.events.back().ev, "exit");
  EXPECT_GT(end, ref_end * 9 / 10);
  EXPECT_LT(end, ref_end * 13 / 10);
  EXPECT_EQ(r.count("open"), 0) << "no browser to start";
  ASSERT_EQ(r.count("mail"), 1);
  std::string why;
  EXPECT_EQ(stage_test::mail_body(r.of("mail")[0].str("target"), &why),
            "Get information on drugs at  " + rel::page_address(GetParam().name, CAMPAIGN_HOST))
      << why;
  for (const auto& e : r.of("cd")) EXPECT_EQ(e.str("ok"), "false");
  EXPECT_EQ(r.count("cd"), GetParam().name == "ecstasy_scene" ? 1 : 0);
  EXPECT_EQ(calls(dir_ + "/calls").size(), 0u);
  EXPECT_EQ(rel::entries(dir_ + "/tmp"), std::vector<std::string>{});
  EXPECT_EQ(rel::entries(dir_ + "/cwd"), std::vector<std::string>{});
  EXPECT_EQ(r.left_processes, 0);
}

// With a host that no shell passes unchanged: the browser gets the page address and
// the mail program the e-mail text, each as its one argument, byte for byte, with
// nothing open but its standard streams; no shell ran the text; and the links that
// wait in the temporary folder are not followed.
TEST_P(DesktopFaults, StartedProgramsGetTheTextAlone) {
  register_stand_ins();
  const std::string tmp = dir_ + "/tmp", canary = dir_ + "/canary";
  mkdir(canary.c_str(), 0700);
  rel::write_file(canary + "/target.html", "precious");
  for (const char* name : {"RZtemp1.html", "stage-page-XXXXXX.html"})
    ASSERT_EQ(symlink((canary + "/target.html").c_str(), (tmp + "/" + name).c_str()), 0);
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(inotify_add_watch(watch, canary.c_str(), IN_ALL_EVENTS), 0);

  rel::RunRequest s = desc(GetParam().odd_host);
  s.meanwhile = [&](pid_t) {
    ASSERT_TRUE(wait_for_stage());
    choose_from_menu(0);
    choose_from_menu(1);
    int64_t end = desktop_test::now_ms() + 5000;
    while (desktop_test::now_ms() < end && calls(dir_ + "/calls").size() < 2) desktop_test::pause_ms(20);
    xdotool({"key", "Escape"});
  };
  rel::Run r = rel::run(s);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string address = rel::page_address(GetParam().name, STAGE_CAMPAIGN_HOST);
  std::vector<Call> got = calls(dir_ + "/calls");
  ASSERT_EQ(got.size(), 2u);
  for (const Call& c : got) {
    SCOPED_TRACE(c.as);
    EXPECT_EQ(c.argc, 1);
    ASSERT_EQ(c.args.size(), 1u);
    std::string why;
    if (c.as == "stand-in-browser") {
      EXPECT_EQ(c.args[0], address);
    } else {
      EXPECT_EQ(stage_test::mail_body(c.args[0], &why), "Get information on drugs at  " + address) << why;
    }
    EXPECT_EQ(c.fds, "0 1 2") << "inherited descriptors";
    if (c.as == "stand-in-mail") {
      EXPECT_EQ(c.cwd, dir_ + "/home");
    }
  }
  for (const char* d : {"/cwd", "/home", "/tmp", "/calls", ""})
    for (const std::string& n : rel::entries(dir_ + d)) EXPECT_EQ(n.find("PWNED"), std::string::npos) << d << "/" << n;
  char buf[4096];
  EXPECT_LE(read(watch, buf, sizeof buf), 0) << "a link in the temporary folder was followed";
  close(watch);
  EXPECT_EQ(rel::entries(tmp), (std::vector<std::string>{"RZtemp1.html", "stage-page-XXXXXX.html"}));
  EXPECT_EQ(rel::slurp(canary + "/target.html"), "precious");
  // The two stand-ins, started on purpose and ended, come to the harness to reap.
  EXPECT_EQ(r.left_processes, 2);
}

// Browsers registered the way packaged ones are: behind `env`, through `sh -c`, and
// as flatpak exports. Each gets the page address as its launch line says, and no
// word of that line is run with the address in its place (a file named like the
// address waits in the working folder, ready to run).
TEST_P(DesktopFaults, WrappedBrowsersGetTheAddress) {
  const std::string address = rel::page_address(GetParam().name, CAMPAIGN_HOST);
  const std::string bin = dir_ + "/bin/";
  struct Style {
    const char* name;
    std::string exec, started_as;
    std::vector<std::string> args;
  };
  const std::vector<Style> styles = {
      {"env", "env STAND_IN_WRAPPED=1 " + bin + "stand-in-browser %u", "stand-in-browser", {address}},
      {"sh -c", "sh -c \"exec " + bin + "stand-in-browser \\\\\"\\\\$1\\\\\"\" sh %u", "stand-in-browser", {address}},
      {"flatpak", bin + "flatpak run --branch=stable --arch=x86_64 --command=browser --file-forwarding org.example.Browser @@u %u @@",
       "flatpak",
       {"run", "--branch=stable", "--arch=x86_64", "--command=browser", "--file-forwarding", "org.example.Browser", "@@u",
        address, "@@"}},
  };
  ASSERT_EQ(symlink(STAND_IN_RECORDER, (bin + "stand-in-browser").c_str()), 0);
  ASSERT_EQ(symlink(STAND_IN_RECORDER, (bin + "flatpak").c_str()), 0);
  for (const Style& style : styles) {
    SCOPED_TRACE(style.name);
    rel::write_file(dir_ + "/home/.local/share/applications/stage-test-browser.desktop",
                    "[Desktop Entry]\nType=Application\nName=Stand-in browser\nExec=" + style.exec +
                        "\nMimeType=text/html;\n");
    rel::write_file(dir_ + "/home/.config/mimeapps.list", "[Default Applications]\ntext/html=stage-test-browser.desktop\n");
    rel::RunRequest s = desc(GetParam().path);
    s.dir = rel::fresh_dir();
    // What `env ADDRESS` or a shell word split would run: http:/HOST/PAGE under the
    // working folder.
    std::string planted = s.dir + "/cwd/" + address.substr(0, address.find("//")) + "/" +
                          address.substr(address.find("//") + 2);
    for (size_t i = s.dir.size() + 1; i < planted.size(); ++i)
      if (planted[i] == '/') mkdir(planted.substr(0, i).c_str(), 0700);
    rel::write_file(planted, "#!/bin/sh\ntouch " + dir_ + "/PWNED\n");
    chmod(planted.c_str(), 0755);
    s.meanwhile = [&](pid_t) {
      ASSERT_TRUE(wait_for_stage());
      choose_from_menu(1);
      int64_t end = desktop_test::now_ms() + 5000;
      while (desktop_test::now_ms() < end && calls(dir_ + "/calls").empty()) desktop_test::pause_ms(20);
      xdotool({"key", "Escape"});
    };
    rel::Run r = rel::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(access((dir_ + "/PWNED").c_str(), F_OK), 0) << "a word of the launch line ran the address";
    std::vector<Call> got = calls(dir_ + "/calls");
    ASSERT_EQ(got.size(), 1u) << "the browser was not started";
    EXPECT_EQ(got[0].as, style.started_as);
    EXPECT_EQ(got[0].args, style.args);
    EXPECT_EQ(got[0].fds, "0 1 2") << "inherited descriptors";
    for (const std::string& n : rel::entries(dir_ + "/calls")) unlink((dir_ + "/calls/" + n).c_str());
  }
}

// A close request from the window manager, SIGTERM and SIGINT: exit code 0 at once,
// the sound stopped.
TEST_P(DesktopFaults, CloseSigtermAndSigintEndTheRun) {
  for (const char* way : {"close", "term", "int"}) {
    SCOPED_TRACE(way);
    rel::RunRequest s = desc(GetParam().path);
    long long asked = 0;
    s.meanwhile = [&](pid_t pid) {
      ASSERT_TRUE(wait_for_stage());
      desktop_test::pause_ms(1500);
      asked = desktop_test::now_ms();
      if (std::string(way) == "close")
        x_->send_close_request(x_->find_window("Howdy Partner"));
      else
        kill(pid, std::string(way) == "term" ? SIGTERM : SIGINT);
    };
    long long start = desktop_test::now_ms();
    rel::Run r = rel::run(s);
    long long ended = desktop_test::now_ms();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_LT(ended - asked, 2000);
    EXPECT_GT(asked - start, 1000);
    ASSERT_GE(r.events.size(), 2u);
    bool stopped = false;
    for (const auto& e : r.events) {
      if (e.ev == "sound_stop") stopped = true;
      if (e.ev == "sound") stopped = false;
    }
    EXPECT_TRUE(stopped) << "the sound was not stopped";
    EXPECT_EQ(r.events.back().ev, "exit");
    EXPECT_EQ(r.left_processes, 0);
    EXPECT_EQ(rel::entries(dir_ + "/tmp"), std::vector<std::string>{});
  }
}

// The X server going away, or the stage window destroyed from outside (as
// `xdotool windowclose` does): one line, exit code 1, through the layer's own end
// (the trace's exit event written, the sound closed, nothing left behind), never
// Xlib's own report or a crash.
TEST_P(DesktopFaults, ALostDisplayOrStageWindowEndsInOneLine) {
  for (const char* way : {"server", "window"}) {
    SCOPED_TRACE(way);
    if (!xvfb_) {
      xvfb_ = std::make_unique<desktop_test::Xvfb>();
      ASSERT_TRUE(xvfb_->start(1024, 768));
      x_ = std::make_unique<desktop_test::XClient>(xvfb_->display());
    }
    rel::RunRequest s = desc(GetParam().path);
    s.timeout_ms = 30000;
    s.meanwhile = [&](pid_t) {
      ASSERT_TRUE(wait_for_stage());
      desktop_test::pause_ms(700);
      if (std::string(way) == "window") {
        xdotool({"windowclose", std::to_string(x_->find_window("Howdy Partner"))});
      } else {
        x_.reset();  // the test's own connection goes first
        xvfb_.reset();
      }
    };
    rel::Run r = rel::run(s);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
    EXPECT_EQ(r.err.rfind(r.name + (std::string(way) == "window" ? ": the stage window is gone"
                                                               : ": lost the connection to the X display"),
                          0),
              0u)
        << r.err;
    ASSERT_FALSE(r.events.empty());
    EXPECT_EQ(r.events.back().ev, "exit");
    EXPECT_EQ(r.events.back().num("code"), 1);
    EXPECT_EQ(r.left_processes, 0);
    EXPECT_EQ(rel::entries(dir_ + "/tmp"), std::vector<std::string>{});
    if (std::string(way) == "server") {
      xvfb_.reset();
      x_.reset();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, DesktopFaults, ::testing::ValuesIn(rel::programs()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
