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
// programs that the run starts; null when it cannot be opened. open_read takes
// only a regular file and never waits on a FIFO or device; `why` gets the reason.
FILE* open_read(const std::string& path, std::string* why = nullptr);
FILE* open_write(const std::string& path);
// The whole of a small regular file; false with the reason (a FIFO or device is
// refused, not waited on).
bool read_small_file(const std::string& path, size_t max_bytes, std::string& out, std::string& why);
// Whether `path` is a regular file that can be read; false with the reason.
bool readable_file(const std::string& path, std::string& why);

// Opens (creates or truncates) a file to write a log into: a regular file, or a
// pipe or terminal that is one of this process's standard streams (the caller
// handed it over); nothing else, and nothing that would block in the open.
// `stream` tells the second kind, which stays non-blocking. -1 with the reason.
int open_log_file(const std::string& path, bool& stream, std::string& why);
// Writes what it can without blocking: the bytes written (0 when a non-blocking
// file is full), or -1 with the reason.
long write_some(int fd, const char* data, size_t size, std::string& why);
// Waits up to `ms` until a file can take more; false when it cannot.
bool wait_writable(int fd, int ms);
void close_file(int fd);
// Closes a file that was written; false with the reason when the system says that
// not all of it reached the file.
bool finish_file(int fd, std::string& why);
// A folder of the user's own to write files into, made when missing: a handle, or
// -1 with the reason when it is not a folder, not the user's, or others may write
// into it.
int open_private_folder(const std::string& path, std::string& why);
// A new file in that folder, replacing an entry of that name (a link there is
// removed, never followed): -1 with the reason.
int create_file_in(int folder, const std::string& name, std::string& why);
void remove_file_in(int folder, const std::string& name);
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
// outside to end: SIGTERM, SIGINT, SIGHUP and SIGALRM (each unless the process was
// started with it ignored: a shell ignores SIGINT in background jobs, nohup
// SIGHUP) on POSIX, where SIGPIPE and SIGXFSZ are ignored so that a write to a
// closed pipe or past a file size limit fails instead of ending the process;
// Ctrl+C, Ctrl+Break and the console's close on Windows, and raise(SIGTERM) or
// raise(SIGINT) on both. `after`, when given, runs next outside the signal handler
// (on a thread of its own on POSIX), where it may wake the main thread.
void catch_close_requests(void (*on_close)(), void (*after)() = nullptr);
// The signal of a scripted "signal NAME" (term, int; hup, alrm, pipe on POSIX);
// -1 when there is none of that name.
int signal_number(const std::string& name);

// Starts a detached thread with a stack of `stack_bytes` (the system's minimum when
// that is smaller); false when the system cannot.
bool start_thread(void (*fn)(void*), void* arg, size_t stack_bytes);

// Ends the process at once with `code`: no static destructors, no other thread's
// unwinding.
[[noreturn]] void exit_now(int code);

}  // namespace plat::os
