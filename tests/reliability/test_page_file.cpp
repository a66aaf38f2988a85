// The temporary page file and the link-out: whatever waits at a path the program
// might use (a file, a symbolic link, one named like the old fixed "RZtemp1.html")
// is never followed, opened or overwritten; a hundred openings leave no file; the
// page address and the e-mail text reach the started program as given, byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <set>

#include "odd_host.h"  // STAGE_CAMPAIGN_HOST of the odd-host copies
#include "platform/system.h"
#include "tests/reliability/reliability_run.h"
#include "tests/support/mail_uri.h"

namespace {

using rel::Program;

// The file events in a folder from now on.
class Watch {
 public:
  explicit Watch(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(inotify_add_watch(fd_, folder.c_str(), IN_ALL_EVENTS), 0) << folder;
  }
  ~Watch() { close(fd_); }
  // (mask, name) of each event so far; the name is empty for the folder itself.
  std::vector<std::pair<uint32_t, std::string>> events() {
    std::vector<std::pair<uint32_t, std::string>> out;
    alignas(inotify_event) char buf[1 << 16];
    ssize_t n;
    while ((n = read(fd_, buf, sizeof buf)) > 0) {
      for (char* p = buf; p < buf + n;) {
        auto* e = reinterpret_cast<inotify_event*>(p);
        out.emplace_back(e->mask, e->len ? std::string(e->name) : std::string());
        p += sizeof(inotify_event) + e->len;
      }
    }
    return out;
  }

 private:
  int fd_;
};

std::string link_target(const std::string& path) {
  char buf[4096];
  ssize_t n = readlink(path.c_str(), buf, sizeof buf);
  return n < 0 ? "(not a link)" : std::string(buf, size_t(n));
}

// What the program did in its temporary folder: every name it touched was new, of
// the private file's form, made and removed again; returns how many.
int expect_only_fresh_files(const std::vector<std::pair<uint32_t, std::string>>& events,
                            const std::set<std::string>& planted) {
  static const std::regex fresh("stage-page-[A-Za-z0-9]{6}\\.html");
  std::set<std::string> created, deleted;
  for (const auto& [mask, name] : events) {
    if (name.empty()) continue;
    EXPECT_EQ(planted.count(name), 0u) << "touched what was waiting: " << name;
    EXPECT_TRUE(std::regex_match(name, fresh)) << name;
    if (mask & IN_CREATE) {
      EXPECT_TRUE(created.insert(name).second) << "made twice: " << name;
    }
    if (mask & IN_DELETE) deleted.insert(name);
  }
  EXPECT_EQ(created, deleted);
  return int(created.size());
}

std::string input_with_pages(int n) {
  std::string in;
  for (int i = 0; i < n; ++i) in += std::to_string(100 + 10 * i) + " rclick 5 5 40002\n";
  return in;
}

class PageFile : public ::testing::TestWithParam<Program> {};

TEST_P(PageFile, WhatWaitsAtAnyPathIsNeverFollowedOrOverwritten) {
  const std::string dir = rel::fresh_dir(), tmp = dir + "/tmp", canary = dir + "/canary", old = dir + "/cwd/C:";
  for (const std::string& d : {tmp, canary, dir + "/cwd", old}) mkdir(d.c_str(), 0700);
  rel::write_file(canary + "/target.html", "precious");
  const std::map<std::string, std::string> links = {
      {"RZtemp1.html", canary + "/target.html"},
      {"stage-page-XXXXXX.html", canary + "/dangling.html"},
      {"stage-page-aaaaaa.html", canary + "/target.html"},
  };
  for (const auto& [name, target] : links) ASSERT_EQ(symlink(target.c_str(), (tmp + "/" + name).c_str()), 0);
  rel::write_file(tmp + "/stage-page-.html", "mine");
  // The old fixed path "C:/RZtemp1.html", relative to the working folder here.
  ASSERT_EQ(symlink((canary + "/dangling2.html").c_str(), (old + "/RZtemp1.html").c_str()), 0);
  const std::set<std::string> planted = {"RZtemp1.html", "stage-page-XXXXXX.html", "stage-page-aaaaaa.html",
                                         "stage-page-.html"};

  Watch watch_tmp(tmp), watch_canary(canary), watch_old(old);
  std::string input = input_with_pages(10);
  for (int t = 2000; t < 60000; t += 1000) input += std::to_string(t) + " lclick 512 384\n";
  rel::Run r = rel::run({.program = GetParam().path, .input = input, .dir = dir});
  ASSERT_EQ(r.exit_code, 0) << r.err;

  EXPECT_EQ(watch_canary.events().size(), 0u) << "a link was followed";
  EXPECT_EQ(watch_old.events().size(), 0u) << "the old fixed path was used";
  int made = expect_only_fresh_files(watch_tmp.events(), planted);
  EXPECT_EQ(made, r.count("open"));
  EXPECT_GE(made, 11);
  EXPECT_EQ(rel::entries(tmp), std::vector<std::string>(planted.begin(), planted.end()));
  for (const auto& [name, target] : links) EXPECT_EQ(link_target(tmp + "/" + name), target);
  EXPECT_EQ(rel::slurp(tmp + "/stage-page-.html"), "mine");
  EXPECT_EQ(rel::slurp(canary + "/target.html"), "precious");
  EXPECT_EQ(rel::entries(canary), std::vector<std::string>{"target.html"});
}

TEST_P(PageFile, AHundredOpeningsLeaveNoFileBehind) {
  const std::string dir = rel::fresh_dir(), tmp = dir + "/tmp";
  mkdir(tmp.c_str(), 0700);
  Watch watch(tmp);
  rel::Run r = rel::run({.program = GetParam().path, .input = input_with_pages(100), .dir = dir});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<stage_test::Event> opens = r.of("open");
  ASSERT_EQ(opens.size(), 101u) << "a hundred from the menu and the page timer's";
  for (const auto& e : opens) EXPECT_EQ(e.str("arg"), rel::page_address(GetParam().name, CAMPAIGN_HOST));
  EXPECT_EQ(expect_only_fresh_files(watch.events(), {}), 101);
  EXPECT_EQ(rel::entries(tmp), std::vector<std::string>{});
}

// The page address and the e-mail text as the started program gets them (here, the
// trace of the headless backend, which starts nothing), with the build's host and
// with one that no shell would pass unchanged: the address byte for byte, the text
// as a mailto URI that decodes to it.
TEST_P(PageFile, AddressAndMailTextGoOutByteForByte) {
  const std::string mail = "Get information on drugs at  ";
  for (const auto& [path, host] : std::vector<std::pair<std::string, std::string>>{
           {GetParam().path, CAMPAIGN_HOST}, {GetParam().odd_host, STAGE_CAMPAIGN_HOST}}) {
    SCOPED_TRACE(path);
    rel::Run r = rel::run({.program = path, .input = "500 rclick 5 5 40002\n900 rclick 5 5 40001\n"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string address = rel::page_address(GetParam().name, host);
    std::vector<stage_test::Event> opens = r.of("open"), mails = r.of("mail");
    ASSERT_EQ(opens.size(), 2u);
    ASSERT_EQ(mails.size(), 1u);
    for (const auto& e : opens) EXPECT_EQ(e.str("arg"), address);
    std::string why;
    EXPECT_EQ(stage_test::mail_body(mails[0].str("target"), &why), mail + address) << why;
  }
}

// The e-mail text as a real mail client reads it: mutt, given the program's URI and a
// stand-in for sendmail, composes the message whose body is the text, blanks and all.
TEST_P(PageFile, MailClientComposesTheText) {
  if (access("/usr/bin/mutt", X_OK) != 0) GTEST_SKIP() << "mutt is not installed (scripts/deps.sh test)";
  rel::Run r = rel::run({.program = GetParam().path, .input = "900 rclick 5 5 40001\n"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(r.count("mail"), 1);
  const std::string uri = r.of("mail")[0].str("target");

  const std::string dir = rel::fresh_dir();
  rel::write_file(dir + "/sendmail", "#!/bin/sh\ncat > '" + dir + "/sent'\n");
  ASSERT_EQ(chmod((dir + "/sendmail").c_str(), 0700), 0);
  std::string set = "set folder=" + dir + " spoolfile=/dev/null record=/dev/null sendmail=" + dir + "/sendmail";
  std::vector<std::string> args = {"mutt", "-n", "-F", "/dev/null", "-e", set, "-s", "Drugs", uri, "friend@example.org"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string home = "HOME=" + dir, path = "PATH=/usr/bin:/bin";
  char* envp[] = {home.data(), path.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, "/usr/bin/mutt", &fa, nullptr, argv.data(), envp), 0);
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "mutt " << status;

  const std::string sent = rel::slurp(dir + "/sent");
  const size_t head_end = sent.find("\n\n");
  ASSERT_NE(head_end, std::string::npos) << sent;
  EXPECT_EQ(sent.substr(head_end + 2), "Get information on drugs at  " + rel::page_address(GetParam().name, CAMPAIGN_HOST))
      << sent;
}

INSTANTIATE_TEST_SUITE_P(Programs, PageFile, ::testing::ValuesIn(rel::programs()),
                         [](const auto& info) { return info.param.name; });

// The private file itself: a fresh name in TMPDIR each time, a plain file of mode
// 0600 holding exactly what was asked; none at all where the folder is missing.
TEST(PrivateFile, IsFreshPlainAndTheOwnersOnly) {
  const std::string dir = rel::fresh_dir();
  const char* was = std::getenv("TMPDIR");
  const std::string before = was ? was : "";
  setenv("TMPDIR", dir.c_str(), 1);
  std::string a = plat::create_private_file(".html", "<html></html>");
  std::string b = plat::create_private_file(".html", "<html></html>");
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  for (const std::string& p : {a, b}) {
    EXPECT_EQ(p.rfind(dir + "/", 0), 0u) << p;
    EXPECT_EQ(p.substr(p.size() - 5), ".html");
    struct stat st;
    ASSERT_EQ(lstat(p.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(rel::slurp(p), "<html></html>");
    EXPECT_TRUE(plat::remove_file(p));
  }
  EXPECT_EQ(rel::entries(dir), std::vector<std::string>{});
  setenv("TMPDIR", (dir + "/missing").c_str(), 1);
  EXPECT_EQ(plat::create_private_file(".html", "x"), "");
  if (was)
    setenv("TMPDIR", before.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

}  // namespace
