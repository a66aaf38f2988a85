// A stand-in browser and mail program for the tests under Wine: registered for HTML
// files and for mailto, it appends one line to the file that STAND_IN_LOG names:
// the number of arguments it was given and each argument, tab-separated.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int n = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &n);
  const wchar_t* log = _wgetenv(L"STAND_IN_LOG");
  if (!argv || !log) return 1;
  std::string line = std::to_string(n - 1);
  for (int i = 1; i < n; ++i) {
    char buf[4096];
    int len = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, buf, sizeof buf, nullptr, nullptr);
    line += "\t";
    line += std::string(buf, len > 0 ? size_t(len - 1) : 0);
  }
  line += "\n";
  FILE* f = _wfopen(log, L"ab");
  if (!f) return 1;
  std::fwrite(line.data(), 1, line.size(), f);
  std::fclose(f);
  return 0;
}
