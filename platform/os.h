// The operating system's own primitives that the portable core needs: files and
// folders, the private page file, the main thread's wake, close requests from
// outside and the immediate exit. One implementation a system: os_posix.cpp and
// os_win32.cpp. Paths are UTF-8 text on both.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

namespace plat::os {

// ---- files and folders ----------------------------------------------------------

// A file opened in binary mode (no line-end translation), not inherited by the
// programs that the run starts; null when it cannot be opened.
FILE* open_read(const std::string& path);
FILE* open_write(const std::string& path);
// The whole of a small file (a pipe will do); false with the reason.
bool read_small_file(const std::string& path, size_t max_bytes, std::string& out, std::string& why);
// Whether `path` is a file that can be read; false with the reason.
bool readable_file(const std::string& path, std::string& why);
// Makes the folder when it is missing; true when `path` is a folder afterwards.
bool make_folder(const std::string& path);
// A new file in the user's temporary folder, named `prefix`, a fresh part and
// `suffix`, made exclusively (nothing waiting at the name is followed), readable and
// writable by the user alone, holding `contents`; its path, or "" when it cannot be
// made (nothing is left behind then).
std::string create_private_file(const std::string& prefix, const std::string& suffix, const std::string& contents);
bool remove_file(const std::string& path);
// The user's home folder (the profile folder on Windows).
std::string home_folder();

// ---- the main thread's wake and close requests ----------------------------------

// The main thread's real-clock wait: wake_wait returns after `timeout_ms` (0: at
// once) or as soon as wake_poke is called, from any thread or from a signal handler.
bool wake_open();
void wake_poke();
void wake_wait(int timeout_ms);
// Calls `on_close` (it must be async-signal-safe) when the process is asked from
// outside to end: SIGTERM and SIGINT (unless started with them ignored) on POSIX;
// Ctrl+C, Ctrl+Break and the console's close on Windows, and raise(SIGTERM) or
// raise(SIGINT) on both.
void catch_close_requests(void (*on_close)());

// Ends the process at once with `code`: no static destructors, no other thread's
// unwinding.
[[noreturn]] void exit_now(int code);

}  // namespace plat::os
