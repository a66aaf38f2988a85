// What a hostile user or a broken machine tries: the command line, end signals at
// odd moments, odd files named by the settings (FIFOs, links, folders of others,
// pictures that lie about their size), file size and memory limits, and a trace
// reader that stops reading. Each ends with one line (or plays as usual), never on a
// signal, a hang, or a file written where it should not be.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/image_io.h"
#include "tests/reliability/reliability_run.h"

namespace {

using rel::Program;

class Hostile : public ::testing::TestWithParam<Program> {};

// One printable line on stderr that begins "<program>: <what>".
void expect_one_line(const rel::Run& r, const std::string& what) {
  ASSERT_FALSE(r.err.empty()) << "no error line";
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
  EXPECT_EQ(r.err.rfind(r.name + ": " + what, 0), 0u) << r.err;
  for (unsigned char c : r.err.substr(0, r.err.size() - 1)) EXPECT_TRUE(c >= 0x20 && c != 0x7f) << r.err;
}

bool ended_with_exit(const rel::Run& r, int code) {
  return !r.lines.empty() && r.lines.back().find("\"ev\":\"exit\",\"code\":" + std::to_string(code) + "}") !=
                                 std::string::npos;
}

// ---- the command line -------------------------------------------------------------------

TEST_P(Hostile, HelpAndVersionPrintTheirTextAndEveryOtherArgumentIsIgnored) {
  const Program& p = GetParam();
  rel::Run help = rel::run({.program = p.path, .args = {"--help"}, .timeout_ms = 20000});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.trace_text, "") << "the program ran";
  for (const std::string& part : {"Usage: " + p.name, std::string("Escape"), std::string("Tell a friend"),
                                  rel::page_address(p.name, CAMPAIGN_HOST), std::string("STAGE_BACKEND"),
                                  std::string("STAGE_FRAMES"), std::string("STAGE_LIMIT_MS")})
    EXPECT_NE(help.out.find(part), std::string::npos) << part << " is not in\n" << help.out;

  rel::Run version = rel::run({.program = p.path, .args = {"--version"}, .timeout_ms = 20000});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out.rfind(p.name + " ", 0), 0u) << version.out;
  EXPECT_EQ(version.out.find('\n'), version.out.size() - 1) << version.out;
  EXPECT_EQ(version.trace_text, "");

  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-h"}, {"--helpme"}, {"help"}, {"x", "--"}, {"-"}, {"--version=2"}}) {
    SCOPED_TRACE(args.front());
    rel::Run r = rel::run({.program = p.path, .args = args, .input = "500 close\n", .timeout_ms = 20000});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(ended_with_exit(r, 0));
    EXPECT_EQ(rel::line_time(r.lines.back()), 500);
  }
}

// ---- end signals ------------------------------------------------------------------------------

// Whether `pid` has `path` open now.
bool has_open(pid_t pid, const std::string& path) {
  std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    char buf[4096];
    ssize_t n = readlink((dir + "/" + e->d_name).c_str(), buf, sizeof buf);
    if (n > 0 && std::string(buf, size_t(n)) == path) found = true;
  }
  closedir(d);
  return found;
}

// A desktop picture that takes a while to read: the program is then still starting.
const std::string& large_picture() {
  static const std::string path = [] {
    std::string p = rel::fresh_dir() + "/desktop.png";
    plat::Bitmap b;
    b.width = b.height = 4096;
    b.stride = b.width * 4;
    b.pixels.resize(size_t(b.width) * b.height);
    uint32_t x = 12345;
    for (auto& px : b.pixels) px = (x = x * 1103515245u + 12345u) >> 8;
    EXPECT_TRUE(plat::save_png_file(p, b, true));
    return p;
  }();
  return path;
}

// SIGTERM, SIGINT, SIGHUP and SIGALRM while the program is still starting (reading
// its desktop picture) end the run as a close would: exit code 0.
TEST_P(Hostile, AnEndSignalWhileStartingIsAClose) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGALRM}) {
    SCOPED_TRACE(strsignal(sig));
    bool seen = false;
    rel::Run r = rel::run({.program = GetParam().path,
                           .env = {{"STAGE_DESKTOP", large_picture()}, {"STAGE_SCREEN", "2048x2048"}},
                           .timeout_ms = 30000,
                           .meanwhile =
                               [&](pid_t pid) {
                                 auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                                 while (!(seen = has_open(pid, large_picture())) &&
                                        std::chrono::steady_clock::now() < until)
                                   std::this_thread::sleep_for(std::chrono::microseconds(100));
                                 kill(pid, sig);
                               }});
    EXPECT_TRUE(seen) << "the program was not seen reading its picture";
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(ended_with_exit(r, 0)) << r.trace_text.substr(0, 300);
  }
}

// Later in the run, from outside on the real clock: SIGHUP and SIGALRM end it as a
// close does, SIGPIPE changes nothing, and an ignored SIGHUP (nohup) stays ignored.
// Nothing is left in the temporary folder.
TEST_P(Hostile, HangupAlarmAndPipeSignalsFromOutside) {
  struct Case {
    int sig;
    bool ignored;
    bool ends_it;
  };
  for (const Case& c : {Case{SIGHUP, false, true}, Case{SIGALRM, false, true}, Case{SIGPIPE, false, false},
                        Case{SIGHUP, true, false}}) {
    SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.ignored ? ", started ignored" : ""));
    rel::Run r = rel::run({.program = GetParam().path,
                           .env = {{"STAGE_CLOCK", "real"}},
                           .input = "1500 close\n",
                           .signals_at = {{400, c.sig}},
                           .signals_ignored = c.ignored ? std::vector<int>{c.sig} : std::vector<int>{},
                           .timeout_ms = 20000});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ASSERT_TRUE(ended_with_exit(r, 0));
    long long t = rel::line_time(r.lines.back());
    if (c.ends_it)
      EXPECT_LT(t, 1500);
    else
      EXPECT_GE(t, 1500);
    EXPECT_EQ(rel::entries(r.dir + "/tmp"), std::vector<std::string>{});
  }
}

// The same signals scripted, at the moment the page opens and at others: exact times.
TEST_P(Hostile, ScriptedHangupAlarmAndPipe) {
  rel::Run ref = rel::run({.program = GetParam().path});
  ASSERT_TRUE(ended_with_exit(ref, 0));
  long long end = rel::line_time(ref.lines.back());
  for (long long t : {1LL, end / 2, end}) {
    for (const char* name : {"hup", "alrm", "pipe"}) {
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(t));
      rel::Run r = rel::run({.program = GetParam().path, .input = std::to_string(t) + " signal " + name + "\n"});
      EXPECT_EQ(r.exit_code, 0) << r.err;
      ASSERT_TRUE(ended_with_exit(r, 0));
      EXPECT_EQ(rel::line_time(r.lines.back()), std::string(name) == "pipe" ? end : t);
      EXPECT_EQ(rel::entries(r.dir + "/tmp"), std::vector<std::string>{});
    }
  }
}

// ---- files named by the settings ----------------------------------------------------------------

// A FIFO (with nobody at its other end) or a device named by a setting is refused at
// once: no wait in an open that never returns.
TEST_P(Hostile, FifosAndDevicesAreRefusedWithoutWaiting) {
  std::string dir = rel::fresh_dir();
  std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const auto& [var, path] : std::vector<std::pair<std::string, std::string>>{
           {"STAGE_DESKTOP", fifo}, {"STAGE_INPUT", fifo}, {"STAGE_TRACE", fifo},
           {"STAGE_DESKTOP", "/dev/zero"}, {"STAGE_INPUT", "/dev/zero"}, {"STAGE_TRACE", "/dev/full"}}) {
    SCOPED_TRACE(var + "=" + path);
    rel::Run r = rel::run({.program = GetParam().path, .env = {{var, path}}, .timeout_ms = 10000});
    EXPECT_GT(r.exit_code, 0) << "hung or ran";
    EXPECT_LT(r.exit_code, 126);
    expect_one_line(r, var + ": ");
  }
}

// A trace to a pipe whose reader never reads (the caller's stdout): the run is not
// held up; it ends, says once that the trace could not be written, exit code 1.
TEST_P(Hostile, ATraceReaderThatStopsReadingHoldsNothingUp) {
  rel::Run r = rel::run({.program = GetParam().path,
                         .env = {{"STAGE_TRACE", "/dev/stdout"}},
                         .stdout_unread = true,
                         .timeout_ms = 30000});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  expect_one_line(r, "STAGE_TRACE: cannot write \"/dev/stdout\": ");
}

bool is_link(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Links named like frames are replaced, never followed; a folder that is not the
// user's own, or that others may write into, is refused in one line.
TEST_P(Hostile, FramesFollowNoLinkAndGoOnlyIntoAPrivateFolder) {
  std::string dir = rel::fresh_dir();
  std::string frames = dir + "/frames", victim = dir + "/victim.txt";
  ASSERT_EQ(mkdir(frames.c_str(), 0700), 0);
  rel::write_file(victim, "precious");
  ASSERT_EQ(symlink(victim.c_str(), (frames + "/00001.png").c_str()), 0);
  ASSERT_EQ(symlink((dir + "/made-by-link").c_str(), (frames + "/00002.png").c_str()), 0);
  rel::Run r = rel::run({.program = GetParam().path, .env = {{"STAGE_FRAMES", frames}}, .input = "600 close\n"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(rel::slurp(victim), "precious");
  EXPECT_EQ(access((dir + "/made-by-link").c_str(), F_OK), -1);
  for (const char* name : {"/00001.png", "/00002.png"}) {
    EXPECT_FALSE(is_link(frames + name)) << name;
    plat::Bitmap b;
    std::string err;
    EXPECT_TRUE(plat::load_png_file(frames + name, b, err)) << err;
  }

  std::string open_to_all = dir + "/open", others = dir + "/others";
  ASSERT_EQ(mkdir(open_to_all.c_str(), 0700), 0);
  ASSERT_EQ(chmod(open_to_all.c_str(), 0777), 0);
  std::vector<std::pair<std::string, std::string>> refused = {{open_to_all, "others may write into the folder"},
                                                              {"/tmp", "others may write into the folder"}};
  ASSERT_EQ(mkdir(others.c_str(), 0700), 0);
  if (chown(others.c_str(), 65534, 65534) == 0 && geteuid() != 65534)
    refused.emplace_back(others, "the folder is not the user's own");
  for (const auto& [folder, why] : refused) {
    SCOPED_TRACE(folder);
    rel::Run bad = rel::run({.program = GetParam().path, .env = {{"STAGE_FRAMES", folder}}, .timeout_ms = 20000});
    EXPECT_GT(bad.exit_code, 0);
    EXPECT_LT(bad.exit_code, 126);
    expect_one_line(bad, "STAGE_FRAMES: ");
    EXPECT_NE(bad.err.find(why), std::string::npos) << bad.err;
    EXPECT_EQ(rel::entries(folder == "/tmp" ? dir : folder).size(), folder == "/tmp" ? 4u : 0u);
  }
}

// A failed write of the trace or of a frame (past a file size limit, into /proc) is
// one line and exit code 1, never SIGXFSZ; no empty or cut-off frame is left.
TEST_P(Hostile, WriteFailuresAreOneLineAndExitCodeOne) {
  struct Case {
    std::string what;
    std::map<std::string, std::string> env;
    std::vector<std::string> unset;
    long fsize;
  };
  std::string frames = rel::fresh_dir() + "/frames";
  for (const Case& c : std::vector<Case>{
           {"STAGE_TRACE: cannot write ", {}, {}, 20000},
           {"STAGE_FRAMES: cannot write ", {{"STAGE_FRAMES", frames}}, {"STAGE_TRACE"}, 10000},
           {"STAGE_FRAMES: cannot write ", {{"STAGE_FRAMES", "/proc/self"}}, {"STAGE_TRACE"}, 0}}) {
    SCOPED_TRACE(c.what + (c.env.empty() ? "" : c.env.begin()->second));
    rel::Run r = rel::run({.program = GetParam().path, .env = c.env, .unset = c.unset, .file_size_limit = c.fsize,
                           .timeout_ms = 30000});
    EXPECT_GT(r.exit_code, 0);
    EXPECT_LT(r.exit_code, 126) << "ended on a signal";
    expect_one_line(r, c.what);
  }
  // (Each frame is larger than the limit: none can be whole.)
  std::vector<std::string> left = rel::entries(frames);
  for (const std::string& name : left) {
    plat::Bitmap b;
    std::string err;
    EXPECT_TRUE(plat::load_png_file(frames + "/" + name, b, err)) << err;
  }
}

// ---- desktop pictures that lie about their size -------------------------------------------------

void put32(std::string& s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s += char((v >> (8 * i)) & 255);
}
void chunk(std::string& s, const char* type, const std::string& data) {
  put32(s, uint32_t(data.size()));
  std::string body = std::string(type, 4) + data;
  s += body;
  put32(s, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}
// A PNG file that claims w x h RGB pixels and holds `idat` as its image data.
std::string png_claiming(uint32_t w, uint32_t h, const std::string& idat) {
  std::string s("\x89PNG\r\n\x1a\n", 8), ihdr;
  put32(ihdr, w);
  put32(ihdr, h);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  chunk(s, "IHDR", ihdr);
  chunk(s, "IDAT", idat);
  chunk(s, "IEND", "");
  return s;
}

// A picture too large for the screen is refused as "too large" before any memory is
// taken for it; a damaged one is called damaged.
TEST_P(Hostile, DesktopPicturesTooLargeOrDamaged) {
  std::string dir = rel::fresh_dir();
  const std::string some_zlib("\x78\x9c\x63\x60\x00\x00\x00\x02\x00\x01", 10);
  struct Case {
    uint32_t w, h;
    std::string idat, says;
  };
  int n = 0;
  for (const Case& c : std::vector<Case>{{30000, 30000, some_zlib, "is too large: 30000x30000 pixels"},
                                         {32769, 1, some_zlib, "is too large: 32769x1 pixels"},
                                         {16385, 1, some_zlib, "is too large: 16385x1 pixels"},
                                         {5000, 5000, some_zlib, "is too large: 5000x5000 pixels"},
                                         {64, 64, "garbage", "is a damaged PNG file"},
                                         {64, 64, some_zlib, "is a damaged PNG file"}}) {
    std::string path = dir + "/" + std::to_string(++n) + ".png";
    rel::write_file(path, png_claiming(c.w, c.h, c.idat));
    SCOPED_TRACE(path + ": " + c.says);
    rel::Run r = rel::run({.program = GetParam().path,
                           .env = {{"STAGE_DESKTOP", path}},
                           .timeout_ms = 20000});
    EXPECT_EQ(r.exit_code, 1);
    expect_one_line(r, "STAGE_DESKTOP: ");
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

// ---- memory ---------------------------------------------------------------------------------------

// Under an address-space limit the program plays, or says "out of memory" in one line
// and ends with 1: never an abort.
TEST_P(Hostile, AnAddressSpaceLimitIsPlayedOrOneLine) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address-space limit";
#endif
  for (long mib : {32L, 40L, 64L}) {
    SCOPED_TRACE(std::to_string(mib) + " MiB");
    rel::Run r = rel::run({.program = GetParam().path,
                           .input = "2000 close\n",
                           .address_space_limit = mib << 20,
                           .timeout_ms = 30000});
    if (r.exit_code == 0) {
      EXPECT_TRUE(ended_with_exit(r, 0));
    } else {
      EXPECT_EQ(r.exit_code, 1);
      expect_one_line(r, "out of memory");
    }
  }
  rel::Run small = rel::run({.program = GetParam().path, .input = "2000 close\n", .address_space_limit = 64L << 20});
  EXPECT_EQ(small.exit_code, 0) << "the program's own threads should fit in 64 MiB: " << small.err;
}

// ---- the desktop's settings and display name --------------------------------------------------------

// On the desktop backend the work area is the display's: a setting made for a larger
// headless screen is no reason to refuse. The display's name goes into the line
// with its control bytes escaped.
TEST_P(Hostile, TheDesktopsDisplayNameAndWorkArea) {
  rel::Run wa = rel::run({.program = GetParam().path,
                          .env = {{"STAGE_BACKEND", "desktop"}, {"STAGE_WORKAREA", "0,0,1900,1000"}, {"DISPLAY", ":9876"},
                                  {"WAYLAND_DISPLAY", ""}},
                          .timeout_ms = 20000});
  EXPECT_EQ(wa.exit_code, 1);
  expect_one_line(wa, "cannot open the X display \":9876\"");
  rel::Run odd = rel::run({.program = GetParam().path,
                           .env = {{"STAGE_BACKEND", "desktop"}, {"DISPLAY", ":9876\x1b[2J\x07"}, {"WAYLAND_DISPLAY", ""}},
                           .timeout_ms = 20000});
  EXPECT_EQ(odd.exit_code, 1);
  expect_one_line(odd, "cannot open the X display \":9876\\x1b[2J\\x07\"");
}

INSTANTIATE_TEST_SUITE_P(Programs, Hostile, ::testing::ValuesIn(rel::programs()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
