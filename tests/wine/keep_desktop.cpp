// Holds Wine's desktop process up between the end-to-end tests: a program with only a
// message-only window (nothing on the screen) that waits until it is ended. Without
// it the desktop process ends with the last program and takes about 10 s to start
// again for the next.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = instance;
  wc.lpszClassName = L"StageKeepDesktop";
  RegisterClassW(&wc);
  CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  return 0;
}
