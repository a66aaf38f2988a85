// The shell through shell32 and kernel32. Depends on FindExecutableW (the program
// registered for the temporary page file), CreateProcessW (the browser started with
// the page address as its one argument, no shell, no handles inherited) and
// ShellExecuteW (mailto: to the registered mail program). It cannot pass an
// argument to a program that parses its command line by rules of its own other
// than the C runtime's.
#include "platform/win32/win32_shell.h"

#include "platform/win32/win32_text.h"

#include <shellapi.h>

namespace plat::win32 {

std::wstring quote_argument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and the quote escaped; elsewhere they
    // stand for themselves.
    if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
    else out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');  // before the closing quote
  out += L'"';
  return out;
}

std::string program_for_file(const std::string& path) {
  wchar_t exe[MAX_PATH + 1] = {};
  auto r = reinterpret_cast<INT_PTR>(FindExecutableW(widen(path).c_str(), nullptr, exe));
  return r > 32 && exe[0] ? narrow(exe) : "";
}

bool start_program(const std::string& program, const std::string& arg) {
  std::wstring exe = widen(program);
  std::wstring cmd = quote_argument(exe) + L" " + quote_argument(widen(arg));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

bool launch_uri(const std::string& uri, const std::string& working_dir) {
  std::wstring dir = widen(working_dir);
  auto r = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", widen(uri).c_str(), nullptr, dir.empty() ? nullptr : dir.c_str(), SW_SHOWNORMAL));
  return r > 32;
}

}  // namespace plat::win32
