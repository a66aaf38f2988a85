// The system primitives of os.h on Windows (kernel32, advapi32 and the C runtime): files
// through CreateFileW (never inherited, binary, UTF-8 paths widened), the private
// file made with CREATE_NEW in the user's temporary folder, an auto-reset event as
// the main thread's wake, and a console control handler beside the runtime's
// SIGTERM and SIGINT. Windows has no SIGTERM from outside: Ctrl+C, Ctrl+Break and the
// console's close are the ways a console asks a program to end. It cannot make a
// file that only its owner may read beyond what the temporary folder's own access
// list gives (on Windows that folder is the user's alone). A folder to write files
// into is checked as on POSIX: the user's own, and no one else may add to it.
// rand_s is declared only when this comes before the first runtime header.
#define _CRT_RAND_S
#include "platform/os.h"
#include "platform/win32/win32_text.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

namespace plat::os {
namespace {

using win32::narrow;
using win32::widen;


// The reason for the last failure, in the words the POSIX build uses for the
// common cases.
std::string last_error_text() {
  DWORD e = GetLastError();
  switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME: return "No such file or directory";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return "Permission denied";
    default: break;
  }
  char buf[256];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, e, 0, buf, sizeof buf,
                           nullptr);
  while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r' || buf[n - 1] == '.')) --n;
  return n ? std::string(buf, n) : "error " + std::to_string(e);
}

bool is_folder_attr(const std::wstring& w) {
  DWORD a = GetFileAttributesW(w.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// A stream over a handle: the handle is not inheritable (no security attributes
// say otherwise), the stream is binary.
FILE* stream_of(HANDLE h, bool write) {
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), (write ? _O_WRONLY : _O_RDONLY) | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return nullptr;
  }
  FILE* f = _fdopen(fd, write ? "wb" : "rb");
  if (!f) _close(fd);
  return f;
}

// A window program has no console: when one started it from a console and gave it
// no other standard error, the one error line goes to that console. Done before
// main, so that even a bad setting is reported there.
struct ErrorsToParentConsole {
  ErrorsToParentConsole() {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err && err != INVALID_HANDLE_VALUE) return;
    if (AttachConsole(ATTACH_PARENT_PROCESS)) std::freopen("CONOUT$", "w", stderr);
  }
} g_errors_to_parent_console;

}  // namespace

FILE* open_read(const std::string& path, std::string* why) {
  std::wstring w = widen(path);
  if (is_folder_attr(w)) {
    if (why) *why = "it is a folder";
    return nullptr;
  }
  HANDLE h = CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (why) *why = last_error_text();
    return nullptr;
  }
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    if (why) *why = "it is not a regular file";
    return nullptr;
  }
  FILE* f = stream_of(h, false);
  if (!f && why) *why = "cannot open it";
  return f;
}

FILE* open_write(const std::string& path) {
  return stream_of(CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr),
                   true);
}

namespace {

// Opens an existing file (not a folder) for reading; INVALID_HANDLE_VALUE with the
// reason in `why` otherwise.
HANDLE open_for_reading(const std::string& path, std::string& why) {
  std::wstring w = widen(path);
  if (is_folder_attr(w)) {
    why = "it is a folder";
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) why = last_error_text();
  return h;
}

}  // namespace

bool read_small_file(const std::string& path, size_t max_bytes, std::string& out, std::string& why) {
  HANDLE h = open_for_reading(path, why);
  if (h == INVALID_HANDLE_VALUE) return false;
  out.clear();
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) {
      if (GetLastError() == ERROR_BROKEN_PIPE) break;  // a pipe's writer has finished
      why = last_error_text();
      CloseHandle(h);
      return false;
    }
    if (n == 0) break;
    if (out.size() + n > max_bytes) {
      why = "larger than " + std::to_string(max_bytes >> 20) + " MiB";
      CloseHandle(h);
      return false;
    }
    out.append(buf, n);
  }
  CloseHandle(h);
  return true;
}

bool readable_file(const std::string& path, std::string& why) {
  HANDLE h = open_for_reading(path, why);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

namespace {
// A runtime descriptor for writing over a handle just made (-1 with the reason).
int write_descriptor(HANDLE h, std::string& why) {
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    why = "cannot open it";
  }
  return fd;
}
}  // namespace

int open_log_file(const std::string& path, bool& stream, std::string& why) {
  stream = false;
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    why = last_error_text();
    return -1;
  }
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    why = "it is not a regular file";
    return -1;
  }
  return write_descriptor(h, why);
}

long write_some(int fd, const char* data, size_t size, std::string& why) {
  int n = _write(fd, data, unsigned(std::min<size_t>(size, 1u << 30)));
  if (n < 0) why = std::strerror(errno);
  return n;
}

bool wait_writable(int, int) { return true; }
void close_file(int fd) {
  if (fd >= 0) _close(fd);
}
bool finish_file(int fd, std::string& why) {
  if (_close(fd) == 0) return true;
  why = std::strerror(errno);
  return false;
}

namespace {
// The folders opened for files of their own: the path, and a handle held open so
// that the folder can be neither renamed nor replaced while files are made in it.
struct Folder {
  std::wstring path;
  HANDLE handle;
};
std::vector<Folder> g_folders;

bool same_sid(PSID a, PSID b) { return a && b && IsValidSid(a) && IsValidSid(b) && EqualSid(a, b); }

bool well_known(PSID sid, WELL_KNOWN_SID_TYPE type) {
  BYTE buf[SECURITY_MAX_SID_SIZE];
  DWORD n = sizeof buf;
  return CreateWellKnownSid(type, nullptr, buf, &n) && same_sid(sid, buf);
}

// Whether the folder behind `h` is the user's own and no one else may add to it: its
// owner is the user (or the owner the user's new objects get, the Administrators
// group for an elevated administrator), and every entry of its access list that
// lets anyone add a file or change the list is for the user, that owner, the system
// or the administrators. The reason otherwise.
bool folder_is_private(HANDLE h, std::string& why) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                      &dacl, nullptr, &sd) != ERROR_SUCCESS) {
    why = "cannot read the folder's owner";
    return false;
  }
  HANDLE token = nullptr;
  alignas(8) BYTE user_buf[256], owner_buf[256];
  DWORD n = 0;
  bool ok = OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
            GetTokenInformation(token, TokenUser, user_buf, sizeof user_buf, &n) &&
            GetTokenInformation(token, TokenOwner, owner_buf, sizeof owner_buf, &n);
  if (token) CloseHandle(token);
  PSID user = ok ? reinterpret_cast<TOKEN_USER*>(user_buf)->User.Sid : nullptr;
  PSID user_owner = ok ? reinterpret_cast<TOKEN_OWNER*>(owner_buf)->Owner : nullptr;
  auto trusted = [&](PSID sid) {
    return same_sid(sid, user) || same_sid(sid, user_owner) || well_known(sid, WinLocalSystemSid) ||
           well_known(sid, WinBuiltinAdministratorsSid);
  };
  const DWORD adds = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | DELETE |
                     GENERIC_WRITE | GENERIC_ALL;
  if (!ok) {
    why = "cannot tell the user";
  } else if (!same_sid(owner, user) && !same_sid(owner, user_owner)) {
    why = "the folder is not the user's own";
  } else if (!dacl) {
    why = "others may write into the folder";  // no access list: everyone may
  } else {
    for (DWORD i = 0; i < dacl->AceCount && why.empty(); ++i) {
      ACE_HEADER* ace = nullptr;
      if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace))) continue;
      if (ace->AceType != ACCESS_ALLOWED_ACE_TYPE || (ace->AceFlags & INHERIT_ONLY_ACE)) continue;
      auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace);
      if ((allowed->Mask & adds) && !trusted(reinterpret_cast<PSID>(&allowed->SidStart)))
        why = "others may write into the folder";
    }
  }
  LocalFree(sd);
  return why.empty();
}
}  // namespace

int open_private_folder(const std::string& path, std::string& why) {
  std::wstring w = widen(path);
  CreateDirectoryW(w.c_str(), nullptr);
  if (!is_folder_attr(w)) {
    why = "it is not a folder";
    return -1;
  }
  // No share of delete: nobody renames or removes the folder while it is held.
  HANDLE h = CreateFileW(w.c_str(), READ_CONTROL | FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    why = last_error_text();
    return -1;
  }
  if (!folder_is_private(h, why)) {
    CloseHandle(h);
    return -1;
  }
  g_folders.push_back({w, h});
  return int(g_folders.size() - 1);
}

int create_file_in(int folder, const std::string& name, std::string& why) {
  std::wstring path = g_folders.at(size_t(folder)).path + L"\\" + widen(name);
  DeleteFileW(path.c_str());
  // CREATE_NEW fails on anything that still has the name, a link included.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    why = last_error_text();
    return -1;
  }
  return write_descriptor(h, why);
}

void remove_file_in(int folder, const std::string& name) {
  DeleteFileW((g_folders.at(size_t(folder)).path + L"\\" + widen(name)).c_str());
}

bool make_folder(const std::string& path) {
  std::wstring w = widen(path);
  CreateDirectoryW(w.c_str(), nullptr);
  return is_folder_attr(w);
}

std::string create_private_file(const std::string& prefix, const std::string& suffix, const std::string& contents) {
  wchar_t dir[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, dir);
  if (n == 0 || n > MAX_PATH) return "";
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string fresh;
    for (int i = 0; i < 8; ++i) {
      unsigned r = 0;
      rand_s(&r);
      fresh += kLetters[r % 36];
    }
    std::wstring path = std::wstring(dir, n) + widen(prefix + fresh + suffix);
    // CREATE_NEW fails on anything that already has the name, a link included.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) continue;
      return "";
    }
    size_t done = 0;
    bool ok = true;
    while (ok && done < contents.size()) {
      DWORD wrote = 0;
      DWORD chunk = DWORD(std::min<size_t>(contents.size() - done, 1u << 20));
      ok = WriteFile(h, contents.data() + done, chunk, &wrote, nullptr) && wrote > 0;
      done += wrote;
    }
    ok = CloseHandle(h) && ok;
    if (!ok) {
      DeleteFileW(path.c_str());
      return "";
    }
    return narrow(path);
  }
  return "";
}

bool remove_file(const std::string& path) { return !path.empty() && DeleteFileW(widen(path).c_str()); }

std::string home_folder() {
  if (const wchar_t* h = _wgetenv(L"USERPROFILE"); h && *h) return narrow(h);
  wchar_t dir[MAX_PATH + 1];
  UINT n = GetWindowsDirectoryW(dir, MAX_PATH + 1);
  return n > 0 && n <= MAX_PATH ? narrow(std::wstring(dir, n)) : "C:\\";
}

// ---- wake and close requests ------------------------------------------------------

namespace {
HANDLE g_wake = nullptr;
void (*g_on_close)() = nullptr;
void (*g_after)() = nullptr;

void on_close_signal(int sig) {
  signal(sig, on_close_signal);  // the runtime resets a handler once it has run
  if (g_on_close) g_on_close();
  if (g_after) g_after();
}

// Runs on a thread of the system's own, where `after` may run too.
BOOL WINAPI on_console_event(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
  if (g_on_close) g_on_close();
  if (g_after) g_after();
  return TRUE;
}

struct ThreadStart {
  void (*fn)(void*);
  void* arg;
};
DWORD WINAPI thread_entry(void* p) {
  ThreadStart s = *static_cast<ThreadStart*>(p);
  delete static_cast<ThreadStart*>(p);
  s.fn(s.arg);
  return 0;
}
}  // namespace

bool wake_open() {
  if (!g_wake) g_wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  return g_wake != nullptr;
}

void wake_poke() { SetEvent(g_wake); }

void wake_wait(int timeout_ms) { WaitForSingleObject(g_wake, timeout_ms > 0 ? DWORD(timeout_ms) : 0); }

void catch_close_requests(void (*on_close)(), void (*after)()) {
  g_on_close = on_close;
  if (after) g_after = after;
  signal(SIGTERM, on_close_signal);
  signal(SIGINT, on_close_signal);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

int signal_number(const std::string& name) {
  if (name == "term") return SIGTERM;
  if (name == "int") return SIGINT;
  return -1;
}

bool start_thread(void (*fn)(void*), void* arg, size_t stack_bytes) {
  auto* s = new (std::nothrow) ThreadStart{fn, arg};
  if (!s) return false;
  HANDLE h = CreateThread(nullptr, stack_bytes, thread_entry, s, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!h) {
    delete s;
    return false;
  }
  CloseHandle(h);
  return true;
}

[[noreturn]] void exit_now(int code) { _exit(code); }

}  // namespace plat::os
