// The stage window through user32 and GDI: its frames, the keyboard and mouse, the
// cursor and the pop-up menu. The window belongs to the main thread, which pumps
// its messages in wait_events and puts the frames that any thread presents on it.
#pragma once
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/win32/win32_screen.h"
#include "platform/win32/win32_text.h"

namespace plat::win32 {

class Stage {
 public:
  bool start(std::string& error);
  void cover(const Monitor& monitor) { monitor_ = monitor; }
  // Makes the window (not shown yet) with the program's icon, and its DIB section
  // holding `first`: what the window shows from the moment it appears.
  void create(Window* window, int icon_id, const Bitmap& first);
  void show();
  void hide();

  void present(const Bitmap& frame);          // any thread
  void set_cursor(const CursorImage* image);  // any thread; null: the arrow
  Point pointer() const;
  int popup_menu(const std::vector<MenuItem>& items, int x, int y);

  void wait_events(int timeout_ms);
  void wake();

 private:
  static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
  void paint();
  void post_mouse(Msg m, LPARAM lp);

  Monitor monitor_;
  Window* stage_ = nullptr;
  HWND hwnd_ = nullptr;
  HANDLE wake_ = nullptr;
  std::atomic<bool> shown_{false};

  // What the window shows: a DIB section in a memory DC, the last whole frame.
  std::mutex frame_mx_;
  HDC mem_ = nullptr;
  HBITMAP dib_ = nullptr;
  uint32_t* bits_ = nullptr;
  bool compare_all_ = true;  // it holds a picture other than the last frame
  std::vector<int> dirty_;   // the tiles changed by the last frame: x, y, w, h each
  std::vector<RECT> rects_;  // the same as rectangles

  std::mutex cursor_mx_;
  std::map<const CursorImage*, HCURSOR> cursors_;
  std::atomic<HCURSOR> cursor_{nullptr};
};

}  // namespace plat::win32
