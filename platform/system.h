// Threads and the clock, compiled-in resources, sound, the shell, files and the CD
// drive. Every blocking wait of the programs goes through here (or through the
// message waits of window.h), so that the virtual clock knows when all threads wait.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

// ---- resources ----------------------------------------------------------------

struct ResourceEntry {
  const char* type;   // "PNG", "WAVE", "CURSOR", "ICON", "MENU"
  int id;             // numeric id, or 0 for a named resource
  const char* name;   // name, or null for a numeric one
  const unsigned char* data;
  const unsigned char* end;
};

// The program's own module: its table of compiled-in resources.
struct Module {
  const ResourceEntry* entries;
  size_t count;
};

struct ResourceData {
  const uint8_t* data = nullptr;
  size_t size = 0;
  explicit operator bool() const { return data != nullptr; }
};

// The running program's module (set by run_program; tests may set their own).
const Module* program_module();
void set_program_module(const Module* module);

// Look-ups by type and numeric id, or by name without regard to case.
ResourceData find_resource(const Module* module, const char* type, int id);
ResourceData find_resource(const Module* module, const char* type, const char* name);

// ---- threads and the clock ----------------------------------------------------

// Starts a thread that the clock knows about; it runs at once and is never joined.
void start_thread(void (*fn)(void*), void* arg);
void sleep_ms(int ms);
// A flag shared between threads: stores with release order and wakes its waiters.
void flag_store(std::atomic<int32_t>& flag, int32_t value);
// Waits (without spinning) while the flag holds `value`; reads with acquire order.
void flag_wait_while(const std::atomic<int32_t>& flag, int32_t value);
// Milliseconds since start (virtual under the virtual clock).
int64_t now_ms();
// The calendar time in seconds (a fixed start plus virtual time under the virtual clock).
uint32_t calendar_time();

// ---- sound --------------------------------------------------------------------

// Starts a WAVE resource by name (any case), replacing what plays; never waits.
bool play_sound(const Module* module, const char* name, bool loop);
void stop_sound();

// ---- shell and files ----------------------------------------------------------

// A new private file (mode 0600, a fresh name in the user's temporary folder ending
// in `suffix`) holding `contents`; returns its path, or "" when it cannot be made.
std::string create_private_file(const char* suffix, const std::string& contents);
bool remove_file(const std::string& path);
// The program registered for files like `path`, whose name is enough to tell their
// type (the file need not exist); "" when there is none.
std::string find_program_for(const std::string& path);
// Starts `program`, as find_program_for named it, with the address `arg` as its one
// argument (the way the system starts that program for an address: no shell),
// without waiting.
bool start_program(const std::string& program, const std::string& arg);
// Hands a URI (mailto:...) to its default handler, with `working_dir` as its folder.
bool open_uri(const std::string& uri, const std::string& working_dir);
std::string home_folder();

// ---- the CD drive -------------------------------------------------------------

// Opens the CD device; returns a device number > 0, or 0 when there is none.
int cd_open();
// Opens (true) or closes (false) the tray. Returns whether the drive did it.
bool cd_door(int device, bool open);

// ---- the process --------------------------------------------------------------

// Runs the program: reads the STAGE_* settings, starts the backend (one error line
// and a non-zero exit on a bad setting or a missing display), calls `entry` on the
// main thread and ends the process with its result. The command line is ignored
// but for --help and --version, which print their text and end the process.
[[noreturn]] void run_program(const Module* module, int (*entry)(const Module* module), int argc = 0,
                              char** argv = nullptr);
// Ends the process now with `code`: writes the exit event, flushes the trace.
[[noreturn]] void exit_process(int code);

}  // namespace plat
