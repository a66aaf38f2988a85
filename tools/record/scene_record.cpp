// scene_record: plays one of the programs on the headless backend under the virtual
// clock and writes the run as an animated WebP, each frame lasting as long as it
// stayed on screen. The program runs as a child process with STAGE_FRAMES and
// STAGE_TRACE pointing into a private folder; the frames and the trace's present
// times become the clip.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/image_io.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

struct SceneInfo {
  const char* name;
  const char* program;   // file name of the program
  const char* built_at;  // where the build put it
  double expected_s;     // about how long a run lasts, for the progress bar
};

const SceneInfo kScenes[] = {
    {"lsd", "lsd_scene", STAGE_LSD_SCENE, 27.5},
    {"alcohol", "alcohol_scene", STAGE_ALCOHOL_SCENE, 41.6},
    {"ecstasy", "ecstasy_scene", STAGE_ECSTASY_SCENE, 44.5},
};

struct Options {
  const SceneInfo* scene = nullptr;
  int w = 1024, h = 768;
  std::string desktop, workarea, input, out, frames_dir;
  double scale = 1.0;
  int quality = 80;
  bool lossless = false;
  bool progress = true;
};

[[noreturn]] void fail(int code, const std::string& msg) {
  std::fprintf(stderr, "scene_record: %s\n", msg.c_str());
  std::exit(code);
}

void usage(FILE* to) {
  std::fprintf(to,
               "usage: scene_record SCENE [options]\n"
               "  SCENE              lsd, alcohol or ecstasy\n"
               "  --size WxH         screen size (default 1024x768)\n"
               "  --desktop FILE     PNG shown as the desktop (default: the built-in sample)\n"
               "  --workarea L,T,R,B work area (default: the screen less a 30-pixel taskbar)\n"
               "  --input FILE       scripted input (see the README)\n"
               "  --out FILE         the clip (default SCENE_scene.webp)\n"
               "  --frames DIR       also keep every shown frame there as PNG\n"
               "  --scale F          scale the clip by F, 0 < F <= 1 (default 1)\n"
               "  --quality Q        lossy quality 0..100 (default 80)\n"
               "  --lossless         lossless encoding\n"
               "  --no-progress      no progress bar\n");
}

bool parse_number(const std::string& s, double lo, double hi, double& out) {
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(s.c_str(), &end);
  if (s.empty() || *end || errno || !std::isfinite(v) || v < lo || v > hi) return false;
  out = v;
  return true;
}

Options parse_args(int argc, char** argv) {
  Options o;
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.empty()) {
    usage(stderr);
    std::exit(2);
  }
  for (size_t i = 0; i < a.size(); ++i) {
    auto value = [&](const char* opt) -> std::string {
      if (i + 1 >= a.size()) fail(2, std::string(opt) + " needs a value");
      return a[++i];
    };
    const std::string& x = a[i];
    if (x == "-h" || x == "--help") {
      usage(stdout);
      std::exit(0);
    } else if (x == "--size") {
      std::string v = value("--size");
      int w, h;
      char extra;
      if (std::sscanf(v.c_str(), "%dx%d%c", &w, &h, &extra) != 2 || w < 16 || h < 16 || w > 16384 || h > 16384)
        fail(2, "--size: expected WxH from 16x16 to 16384x16384, got \"" + v + "\"");
      o.w = w;
      o.h = h;
    } else if (x == "--desktop") {
      o.desktop = value("--desktop");
    } else if (x == "--workarea") {
      o.workarea = value("--workarea");
    } else if (x == "--input") {
      o.input = value("--input");
    } else if (x == "--out") {
      o.out = value("--out");
    } else if (x == "--frames") {
      o.frames_dir = value("--frames");
    } else if (x == "--scale") {
      std::string v = value("--scale");
      if (!parse_number(v, 0.01, 1.0, o.scale)) fail(2, "--scale: expected a number above 0 and at most 1, got \"" + v + "\"");
    } else if (x == "--quality") {
      std::string v = value("--quality");
      double q;
      if (!parse_number(v, 0, 100, q)) fail(2, "--quality: expected 0 to 100, got \"" + v + "\"");
      o.quality = int(q);
    } else if (x == "--lossless") {
      o.lossless = true;
    } else if (x == "--no-progress") {
      o.progress = false;
    } else if (!x.empty() && x[0] == '-') {
      fail(2, "unknown option \"" + x + "\" (see --help)");
    } else if (!o.scene) {
      for (const SceneInfo& s : kScenes)
        if (x == s.name || x == s.program) o.scene = &s;
      if (!o.scene) fail(2, "unknown scene \"" + x + "\" (lsd, alcohol or ecstasy)");
    } else {
      fail(2, "unexpected argument \"" + x + "\"");
    }
  }
  if (!o.scene) fail(2, "which scene? (lsd, alcohol or ecstasy)");
  if (o.out.empty()) o.out = std::string(o.scene->program) + ".webp";
  return o;
}

std::string find_program(const SceneInfo& s, const char* self) {
  if (const char* dir = std::getenv("STAGE_PROGRAMS")) {
    std::string p = std::string(dir) + "/" + s.program;
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  if (s.built_at[0] && access(s.built_at, X_OK) == 0) return s.built_at;
  std::string beside = (fs::path(self).parent_path() / s.program).string();
  if (access(beside.c_str(), X_OK) == 0) return beside;
  fail(1, std::string("cannot find the program ") + s.program + " (build it, or set STAGE_PROGRAMS)");
}

struct Present {
  long long t;
};

// The times of the trace's present events and of its exit event.
void read_trace(const std::string& path, std::vector<long long>& presents, long long& end, int& exit_code) {
  std::ifstream f(path);
  std::string line;
  presents.clear();
  end = -1;
  while (std::getline(f, line)) {
    auto tpos = line.find("\"t\":");
    if (tpos == std::string::npos) continue;
    long long t = std::atoll(line.c_str() + tpos + 4);
    if (line.find("\"ev\":\"present\"") != std::string::npos) presents.push_back(t);
    auto epos = line.find("\"ev\":\"exit\"");
    if (epos != std::string::npos) {
      end = t;
      auto cpos = line.find("\"code\":");
      if (cpos != std::string::npos) exit_code = std::atoi(line.c_str() + cpos + 7);
    }
  }
}

long long last_time(const std::string& path) {
  std::ifstream f(path, std::ios::ate);
  if (!f) return 0;
  auto size = static_cast<long long>(f.tellg());
  long long from = std::max(0LL, size - 512);
  f.seekg(from);
  std::string tail((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  auto pos = tail.rfind("{\"t\":");
  return pos == std::string::npos ? 0 : std::atoll(tail.c_str() + pos + 5);
}

void draw_bar(const char* what, int frames, double done_s, double total_s, bool final_line) {
  const int width = 30;
  double frac = total_s > 0 ? std::min(1.0, done_s / total_s) : 1.0;
  int fill = int(frac * width + 0.5);
  std::fprintf(stderr, "\r%-9s [%.*s%*s] %4d frames  %5.1f / %4.1f s", what, fill,
               "##############################", width - fill, "", frames, done_s, total_s);
  if (final_line) std::fputc('\n', stderr);
  std::fflush(stderr);
}

void downscale(const plat::Bitmap& src, plat::Bitmap& dst, double scale) {
  int w = std::max(1, int(std::lround(src.width * scale)));
  int h = std::max(1, int(std::lround(src.height * scale)));
  dst.width = w;
  dst.height = h;
  dst.mono = false;
  dst.stride = w * 4;
  dst.pixels.assign(size_t(w) * h, 0);
  // Each output pixel is the mean of the source pixels it covers.
  for (int y = 0; y < h; ++y) {
    int y0 = int(int64_t(y) * src.height / h), y1 = std::max(y0 + 1, int(int64_t(y + 1) * src.height / h));
    for (int x = 0; x < w; ++x) {
      int x0 = int(int64_t(x) * src.width / w), x1 = std::max(x0 + 1, int(int64_t(x + 1) * src.width / w));
      uint64_t r = 0, g = 0, b = 0, n = 0;
      for (int yy = y0; yy < y1; ++yy)
        for (int xx = x0; xx < x1; ++xx) {
          uint32_t p = src.row(yy)[xx];
          r += (p >> 16) & 255;
          g += (p >> 8) & 255;
          b += p & 255;
          ++n;
        }
      dst.row(y)[x] = uint32_t((r / n) << 16 | (g / n) << 8 | (b / n));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parse_args(argc, argv);
  bool tty = o.progress && isatty(2);

  // Check every input and the output before anything runs.
  if (!o.desktop.empty()) {
    plat::Bitmap pic;
    std::string err;
    if (!plat::load_png_file(o.desktop, pic, err)) fail(1, "--desktop: " + err);
  }
  if (!o.input.empty() && access(o.input.c_str(), R_OK) != 0) fail(1, "--input: cannot read \"" + o.input + "\"");
  fs::path out_path = fs::absolute(o.out);
  std::string tmp_out = out_path.string() + ".part-" + std::to_string(getpid());
  {
    int fd = open(tmp_out.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) fail(1, "--out: cannot write \"" + o.out + "\": " + std::strerror(errno));
    close(fd);
    unlink(tmp_out.c_str());
  }
  if (!o.frames_dir.empty()) {
    std::error_code ec;
    fs::create_directories(o.frames_dir, ec);
    if (!fs::is_directory(o.frames_dir)) fail(1, "--frames: cannot make the folder \"" + o.frames_dir + "\"");
  }

  std::string program = find_program(*o.scene, argv[0]);
  const char* tmpdir = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/scene_record-XXXXXX";
  if (!mkdtemp(tmpl.data())) fail(1, "cannot make a work folder");
  fs::path work = tmpl;
  fs::path frames = o.frames_dir.empty() ? work / "frames" : fs::path(o.frames_dir);
  fs::path trace = work / "trace.jsonl";

  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos && kv.rfind("STAGE_", 0) != 0) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  env["STAGE_BACKEND"] = "headless";
  env["STAGE_CLOCK"] = "virtual";
  env["STAGE_SCREEN"] = std::to_string(o.w) + "x" + std::to_string(o.h);
  env["STAGE_TRACE"] = trace.string();
  env["STAGE_FRAMES"] = frames.string();
  env["TMPDIR"] = work.string();
  if (!o.desktop.empty()) env["STAGE_DESKTOP"] = fs::absolute(o.desktop).string();
  if (!o.workarea.empty()) env["STAGE_WORKAREA"] = o.workarea;
  if (!o.input.empty()) env["STAGE_INPUT"] = fs::absolute(o.input).string();
  std::vector<std::string> kvs;
  for (auto& [k, v] : env) kvs.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : kvs) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::string err_file = (work / "stderr.txt").string();
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  char* child_argv[] = {program.data(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, program.c_str(), &fa, nullptr, child_argv, envp.data()) != 0)
    fail(1, "cannot start " + program);
  posix_spawn_file_actions_destroy(&fa);

  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (tty) {
      int n = 0;
      std::error_code ec;
      for (auto it = fs::directory_iterator(frames, ec); !ec && it != fs::directory_iterator(); ++it) ++n;
      draw_bar("playing", n, last_time(trace.string()) / 1000.0, o.scene->expected_s, false);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::vector<long long> presents;
  long long end = -1;
  int exit_code = -1;
  read_trace(trace.string(), presents, end, exit_code);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || end < 0) {
    std::ifstream ef(err_file);
    std::string msg((std::istreambuf_iterator<char>(ef)), std::istreambuf_iterator<char>());
    if (tty) std::fputc('\n', stderr);
    fs::remove_all(work);
    fail(1, o.scene->program + std::string(" did not end normally") + (msg.empty() ? "" : ": " + msg));
  }
  if (presents.empty()) {
    fs::remove_all(work);
    fail(1, "the run showed no frame");
  }
  double total_s = end / 1000.0;
  if (tty) draw_bar("playing", int(presents.size()), total_s, total_s, true);

  // Encode: frame i is on screen from presents[i] to presents[i + 1] (the last until
  // the exit). Frames shown for no time, and identical neighbours, fold together.
  plat::Bitmap first;
  std::string err;
  char name[32];
  std::snprintf(name, sizeof name, "/%05d.png", 1);
  if (!plat::load_png_file(frames.string() + name, first, err)) {
    fs::remove_all(work);
    fail(1, "cannot read the first frame: " + err);
  }
  plat::Bitmap scaled;
  int cw = o.scale < 1.0 ? std::max(1, int(std::lround(first.width * o.scale))) : first.width;
  int ch = o.scale < 1.0 ? std::max(1, int(std::lround(first.height * o.scale))) : first.height;
  WebPAnimEncoderOptions eo;
  WebPAnimEncoderOptionsInit(&eo);
  eo.allow_mixed = 0;
  eo.kmin = 0;
  eo.kmax = 0;
  WebPAnimEncoder* enc = WebPAnimEncoderNew(cw, ch, &eo);
  WebPConfig cfg;
  WebPConfigInit(&cfg);
  cfg.lossless = o.lossless ? 1 : 0;
  cfg.quality = float(o.quality);
  cfg.method = o.lossless ? 1 : 2;
  cfg.exact = o.lossless ? 1 : 0;
  WebPPicture pic;
  WebPPictureInit(&pic);
  pic.use_argb = 1;
  pic.width = cw;
  pic.height = ch;
  WebPPictureAlloc(&pic);
  std::vector<uint32_t> prev;
  int added = 0;
  size_t n = presents.size();
  for (size_t i = 0; i < n; ++i) {
    long long start = presents[i];
    long long stop = i + 1 < n ? presents[i + 1] : end;
    if (stop <= start && i + 1 < n) continue;  // replaced at once, never on screen
    plat::Bitmap frame;
    std::snprintf(name, sizeof name, "/%05zu.png", i + 1);
    if (!plat::load_png_file(frames.string() + name, frame, err)) {
      WebPAnimEncoderDelete(enc);
      fs::remove_all(work);
      fail(1, "cannot read frame " + std::to_string(i + 1) + ": " + err);
    }
    const plat::Bitmap* use = &frame;
    if (o.scale < 1.0) {
      downscale(frame, scaled, o.scale);
      use = &scaled;
    }
    if (!prev.empty() && prev == use->pixels) continue;  // the same picture stays on longer
    prev = use->pixels;
    for (int y = 0; y < ch; ++y)
      for (int x = 0; x < cw; ++x) pic.argb[size_t(y) * pic.argb_stride + x] = 0xFF000000u | use->row(y)[x];
    if (!WebPAnimEncoderAdd(enc, &pic, int(start), &cfg)) {
      std::string why = WebPAnimEncoderGetError(enc);
      WebPAnimEncoderDelete(enc);
      fs::remove_all(work);
      fail(1, "encoding failed: " + why);
    }
    ++added;
    if (tty && (i % 8 == 0 || i + 1 == n)) draw_bar("encoding", int(i + 1), start / 1000.0, total_s, false);
  }
  WebPAnimEncoderAdd(enc, nullptr, int(end), &cfg);
  WebPData data;
  WebPDataInit(&data);
  bool ok = WebPAnimEncoderAssemble(enc, &data);
  WebPAnimEncoderDelete(enc);
  WebPPictureFree(&pic);
  if (tty) draw_bar("encoding", int(n), total_s, total_s, true);
  if (!ok) {
    fs::remove_all(work);
    fail(1, "encoding failed");
  }
  // Write beside the target, then rename: a clip is either whole or not there.
  {
    std::ofstream f(tmp_out, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.bytes), std::streamsize(data.size));
    f.close();
    if (!f) {
      unlink(tmp_out.c_str());
      WebPDataClear(&data);
      fs::remove_all(work);
      fail(1, "--out: cannot write \"" + o.out + "\"");
    }
  }
  if (std::rename(tmp_out.c_str(), out_path.c_str()) != 0) {
    unlink(tmp_out.c_str());
    fs::remove_all(work);
    fail(1, "--out: cannot write \"" + o.out + "\"");
  }
  size_t bytes = data.size;
  WebPDataClear(&data);
  fs::remove_all(work);
  std::printf("%s: %.1f KiB, %d frames, %.2f s\n", o.out.c_str(), bytes / 1024.0, added, total_s);
  return 0;
}
