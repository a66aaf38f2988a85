// Resources, sound, the shell, private files and the CD drive, as the programs call
// them. The backend does the work; the trace is written here so that both backends
// write the same events.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/internal.h"
#include "platform/os.h"
#include "platform/system.h"
#include "platform/trace.h"

namespace plat {

// ---- resources ----------------------------------------------------------------------

namespace {
const Module* g_module = nullptr;

bool same_text_nocase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}
}  // namespace

const Module* program_module() { return g_module; }
void set_program_module(const Module* module) { g_module = module; }

ResourceData find_resource(const Module* module, const char* type, int id) {
  if (!module || !type) return {};
  for (size_t i = 0; i < module->count; ++i) {
    const ResourceEntry& e = module->entries[i];
    if (!e.name && e.id == id && same_text_nocase(e.type, type)) return {e.data, size_t(e.end - e.data)};
  }
  return {};
}

ResourceData find_resource(const Module* module, const char* type, const char* name) {
  if (!module || !type || !name) return {};
  for (size_t i = 0; i < module->count; ++i) {
    const ResourceEntry& e = module->entries[i];
    if (e.name && same_text_nocase(e.name, name) && same_text_nocase(e.type, type))
      return {e.data, size_t(e.end - e.data)};
  }
  return {};
}

// ---- sound ----------------------------------------------------------------------------

namespace {
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// A RIFF WAVE holding mono PCM, 8 or 16 bits; false for anything else.
bool parse_wave(ResourceData r, Wave& w) {
  if (r.size < 12 || std::memcmp(r.data, "RIFF", 4) != 0 || std::memcmp(r.data + 8, "WAVE", 4) != 0) return false;
  size_t pos = 12;
  bool have_fmt = false;
  while (pos + 8 <= r.size) {
    const uint8_t* c = r.data + pos;
    size_t len = le32(c + 4);
    if (len > r.size - pos - 8) len = r.size - pos - 8;
    if (std::memcmp(c, "fmt ", 4) == 0 && len >= 16) {
      if (le16(c + 8) != 1 || le16(c + 10) != 1) return false;
      w.rate = int(le32(c + 12));
      w.bits = le16(c + 22);
      have_fmt = true;
    } else if (std::memcmp(c, "data", 4) == 0) {
      if (!have_fmt || (w.bits != 8 && w.bits != 16) || w.rate <= 0) return false;
      w.samples = c + 8;
      w.bytes = len - (w.bits == 16 ? len % 2 : 0);
      return true;
    }
    pos += 8 + len + (len & 1);
  }
  return false;
}
}  // namespace

bool play_sound(const Module* module, const char* name, bool loop) {
  if (!name) return false;
  Wave w;
  if (!parse_wave(find_resource(module, "WAVE", name), w)) return false;
  trace::Line("sound").str("name", name).boolean("loop", loop).emit();
  backend().play(w, loop);
  return true;
}

void stop_sound() {
  trace::Line("sound_stop").emit();
  backend().stop_sound();
}

// ---- files and the shell ------------------------------------------------------------

namespace {
// The private files that exist now, so that every way out removes them.
std::mutex g_private_mx;
std::vector<std::string> g_private_files;
}  // namespace

namespace detail {
void remove_private_files() {
  // The process is ending: a thread that holds the lock is done with it at once,
  // but one stopped while it held it must not stop the end too.
  std::unique_lock<std::mutex> lk(g_private_mx, std::defer_lock);
  for (int i = 0; i < 200 && !lk.try_lock(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (const std::string& p : g_private_files) os::remove_file(p);
  g_private_files.clear();
}
}  // namespace detail

std::string create_private_file(const char* suffix, const std::string& contents) {
  std::lock_guard<std::mutex> lk(g_private_mx);
  std::string path = os::create_private_file("stage-page-", suffix ? suffix : "", contents);
  if (!path.empty()) g_private_files.push_back(path);
  return path;
}

bool remove_file(const std::string& path) {
  std::lock_guard<std::mutex> lk(g_private_mx);
  auto it = std::find(g_private_files.begin(), g_private_files.end(), path);
  if (it != g_private_files.end()) g_private_files.erase(it);
  return os::remove_file(path);
}

std::string find_program_for(const std::string& path) { return backend().find_program_for(path); }

bool start_program(const std::string& program, const std::string& arg) {
  if (program.empty()) return false;
  trace::Line("open").str("program", program).str("arg", arg).emit();
  return backend().start_program(program, arg);
}

bool open_uri(const std::string& uri, const std::string& working_dir) {
  trace::Line("mail").str("target", uri).emit();
  return backend().open_uri(uri, working_dir);
}

std::string home_folder() { return os::home_folder(); }

// ---- CD drive --------------------------------------------------------------------------

int cd_open() {
  int dev = backend().cd_open();
  trace::Line("cd").str("op", "open").boolean("ok", dev > 0).emit();
  return dev;
}

bool cd_door(int device, bool open) {
  bool ok = device > 0 && backend().cd_door(device, open);
  trace::Line("cd").str("op", open ? "door_open" : "door_close").boolean("ok", ok).emit();
  return ok;
}

// ---- calendar ---------------------------------------------------------------------------

uint32_t calendar_time() {
  // Under the virtual clock a fixed start plus virtual time, so that what is seeded
  // from it repeats run after run.
  constexpr uint32_t kVirtualEpoch = 1798761600;  // 2027-01-01 00:00:00 UTC
  if (core::is_virtual()) return kVirtualEpoch + uint32_t(core::now_ms() / 1000);
  return uint32_t(std::time(nullptr));
}

}  // namespace plat
