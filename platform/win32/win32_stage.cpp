// The stage window through user32 and GDI. Depends on a WS_POPUP window, topmost,
// over the primary monitor's rectangle; a DIB section holding what the window shows,
// into which whichever thread presents copies the 32 x 32 tiles of the frame that
// differ from it, invalidating only those, and from which WM_PAINT puts the update
// region on the window with BitBlt; the
// window's key and mouse messages; cursors made from the program's CURSOR resource
// with CreateCursor (set on the main thread, which owns the window's input); and
// TrackPopupMenu with TPM_RETURNCMD. It cannot keep a full-screen program that
// starts later from covering it, and it shows nothing on a secondary monitor.
#include "platform/win32/win32_stage.h"

#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "platform/tile_compare.h"

namespace plat::win32 {
namespace {

constexpr wchar_t kClass[] = L"StageWindow";
constexpr UINT kApplyCursor = WM_APP + 1;
// More rectangles than this invalidate the box around them all: under Wine a paint
// through an update region of hundreds of rectangles (a distorted backdrop changes
// scattered tiles all over the screen) costs far more than the pixels it saves.
constexpr size_t kMaxRects = 32;
Stage* g_stage = nullptr;

// The Win32 virtual key codes of the keys the programs know are the layer's own
// key codes; other keys are not passed on.
int key_code(WPARAM vk) {
  switch (vk) {
    case VK_BACK: case VK_TAB: case VK_RETURN: case VK_ESCAPE: case VK_SPACE:
    case VK_LEFT: case VK_UP: case VK_RIGHT: case VK_DOWN:
      return int(vk);
    default:
      if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return int(vk);
      return -1;
  }
}

// The layer's cursor (1 = opaque in the mask, 1 = black in the data) as the AND and
// XOR planes of a Windows cursor: AND 1 keeps the screen, AND 0 with XOR 0 is
// black, with XOR 1 white.
HCURSOR make_cursor(const CursorImage& c) {
  if (c.width <= 0 || c.height <= 0 || c.width % 16 != 0) return nullptr;
  size_t row = size_t(c.width) / 8, n = row * size_t(c.height);
  if (c.mask.size() < n || c.data.size() < n) return nullptr;
  std::vector<uint8_t> and_plane(n), xor_plane(n);
  for (size_t i = 0; i < n; ++i) {
    and_plane[i] = uint8_t(~c.mask[i]);
    xor_plane[i] = uint8_t(c.mask[i] & ~c.data[i]);
  }
  return CreateCursor(GetModuleHandleW(nullptr), c.hot_x, c.hot_y, c.width, c.height, and_plane.data(),
                      xor_plane.data());
}

}  // namespace

bool Stage::start(std::string& error) {
  g_stage = this;
  wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kClass;
  // No background brush: the DIB section paints every pixel, so nothing flashes.
  if (!wake_ || !RegisterClassExW(&wc)) {
    error = "cannot register the stage window's class";
    return false;
  }
  cursor_ = LoadCursorW(nullptr, IDC_ARROW);
  return true;
}

void Stage::create(Window* window, int icon_id, const Bitmap& first) {
  stage_ = window;
  int w = monitor_.width, h = monitor_.height;
  HDC screen = GetDC(nullptr);
  mem_ = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  dib_ = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (mem_ && dib_ && bits) {
    SelectObject(mem_, dib_);
    bits_ = static_cast<uint32_t*>(bits);
    if (first.width == w && first.height == h)
      for (int y = 0; y < h; ++y) std::memcpy(bits_ + size_t(y) * w, first.row(y), size_t(w) * 4);
  }
  hwnd_ = CreateWindowExW(WS_EX_TOPMOST, kClass, L"Stage", WS_POPUP, monitor_.left, monitor_.top, w, h, nullptr,
                          nullptr, GetModuleHandleW(nullptr), nullptr);
  if (HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(icon_id))) {
    SendMessageW(hwnd_, WM_SETICON, ICON_BIG, LPARAM(icon));
    SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, LPARAM(icon));
  }
}

void Stage::show() {
  if (!hwnd_) return;
  shown_ = true;
  ShowWindow(hwnd_, SW_SHOW);
  SetForegroundWindow(hwnd_);
  SetFocus(hwnd_);
  UpdateWindow(hwnd_);
}

void Stage::hide() {
  shown_ = false;
  if (hwnd_) ShowWindow(hwnd_, SW_HIDE);
}

void Stage::paint() {
  // Under the lock from before BeginPaint takes the update region until the blit is
  // done: every tile the composer wrote into the DIB section was invalidated under
  // the same lock, so the region painted holds all of them, and the window shows a
  // whole frame, never a part of the next one beside the last one.
  std::lock_guard<std::mutex> lk(frame_mx_);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  const RECT& r = ps.rcPaint;
  if (mem_ && r.right > r.left && r.bottom > r.top)
    BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, mem_, r.left, r.top, SRCCOPY);
  GdiFlush();  // the blit has read the DIB section before the composer writes it again
  EndPaint(hwnd_, &ps);
}

void Stage::present(const Bitmap& frame) {
  std::lock_guard<std::mutex> lk(frame_mx_);
  if (!bits_ || frame.width != monitor_.width || frame.height != monitor_.height || frame.mono) return;
  // What the layer drew since the last frame bounds what can differ, unless the DIB
  // section holds another picture than the last frame.
  const bool all = frame.damage.present_all || compare_all_;
  dirty_.clear();
  copy_changed_tiles(frame.pixels.data(), size_t(frame.width), bits_, size_t(frame.width), frame.width,
                     frame.height, all ? nullptr : &frame.damage.since_present, dirty_);
  compare_all_ = false;
  // Nothing changed: no invalidation, so the main thread is not woken.
  if (dirty_.empty() || !shown_) return;
  // The main thread puts the region on the window (WM_PAINT): the composing thread
  // goes back to its clock at once, and frames that come faster than the screen
  // takes them are merged.
  const size_t n = dirty_.size() / 4;
  RECT bound{LONG(frame.width), LONG(frame.height), 0, 0};
  std::vector<RECT>& rects = rects_;
  rects.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const int* q = &dirty_[4 * i];
    rects[i] = RECT{q[0], q[1], q[0] + q[2], q[1] + q[3]};
    bound.left = std::min(bound.left, rects[i].left);
    bound.top = std::min(bound.top, rects[i].top);
    bound.right = std::max(bound.right, rects[i].right);
    bound.bottom = std::max(bound.bottom, rects[i].bottom);
  }
  if (n == 1 || n > kMaxRects) {
    InvalidateRect(hwnd_, &bound, FALSE);
    return;
  }
  std::vector<uint8_t> data(sizeof(RGNDATAHEADER) + n * sizeof(RECT));
  auto* rd = reinterpret_cast<RGNDATA*>(data.data());
  rd->rdh.dwSize = sizeof(RGNDATAHEADER);
  rd->rdh.iType = RDH_RECTANGLES;
  rd->rdh.nCount = DWORD(n);
  rd->rdh.nRgnSize = DWORD(n * sizeof(RECT));
  rd->rdh.rcBound = bound;
  std::memcpy(rd->Buffer, rects.data(), n * sizeof(RECT));
  HRGN rgn = ExtCreateRegion(nullptr, DWORD(data.size()), rd);
  if (rgn) {
    InvalidateRgn(hwnd_, rgn, FALSE);
    DeleteObject(rgn);
  } else {
    InvalidateRect(hwnd_, &bound, FALSE);
  }
}

void Stage::set_cursor(const CursorImage* image) {
  HCURSOR c = nullptr;
  if (image) {
    std::lock_guard<std::mutex> lk(cursor_mx_);
    auto it = cursors_.find(image);
    if (it == cursors_.end()) it = cursors_.emplace(image, make_cursor(*image)).first;
    c = it->second;
  }
  cursor_ = c ? c : LoadCursorW(nullptr, IDC_ARROW);
  // The cursor is the main thread's to set: it owns the window's input.
  if (hwnd_) PostMessageW(hwnd_, kApplyCursor, 0, 0);
}

Point Stage::pointer() const {
  POINT p{};
  GetCursorPos(&p);
  return Point{int32_t(p.x - monitor_.left), int32_t(p.y - monitor_.top)};
}

int Stage::popup_menu(const std::vector<MenuItem>& items, int x, int y) {
  HMENU m = CreatePopupMenu();
  if (!m) return 0;
  for (const MenuItem& it : items) AppendMenuW(m, MF_STRING, UINT_PTR(it.id), widen(it.text).c_str());
  // The owner must be in the foreground, or the menu stays up when the user clicks
  // elsewhere.
  SetForegroundWindow(hwnd_);
  int cmd = int(TrackPopupMenu(m, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, monitor_.left + x, monitor_.top + y,
                               0, hwnd_, nullptr));
  PostMessageW(hwnd_, WM_NULL, 0, 0);
  DestroyMenu(m);
  return cmd;
}

void Stage::wait_events(int timeout_ms) {
  DWORD t = timeout_ms < 0 ? INFINITE : DWORD(timeout_ms);
  MsgWaitForMultipleObjectsEx(1, &wake_, t, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      core::post(Message{stage_, Msg::close, 0, 0});
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void Stage::wake() { SetEvent(wake_); }

void Stage::post_mouse(Msg m, LPARAM lp) {
  // Client coordinates are the monitor's: the window covers it from its corner.
  int x = short(LOWORD(lp)), y = short(HIWORD(lp));
  core::post(Message{stage_, m, 0, int64_t(uint32_t(x)) | (int64_t(uint32_t(y)) << 32)});
}

LRESULT CALLBACK Stage::proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (g_stage && g_stage->hwnd_ == hwnd) return g_stage->handle(msg, wp, lp);
  return DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT Stage::handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT:
      paint();
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the paint covers it all
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      int code = key_code(wp);
      if (code >= 0 && !(lp & (1 << 30))) core::post(Message{stage_, Msg::key_down, code, 0});  // not repeats
      if (code >= 0 || msg == WM_KEYDOWN) return 0;
      break;  // Alt+F4 and the like go on to the default handling (WM_CLOSE)
    }
    case WM_MOUSEMOVE:
      post_mouse(Msg::mouse_move, lp);
      return 0;
    case WM_LBUTTONUP:
      post_mouse(Msg::lbutton_up, lp);
      return 0;
    case WM_RBUTTONUP:
      post_mouse(Msg::rbutton_up, lp);
      return 0;
    case WM_SETCURSOR:
      if (LOWORD(lp) == HTCLIENT) {
        SetCursor(cursor_.load());
        return TRUE;
      }
      break;
    case kApplyCursor:
      SetCursor(cursor_.load());
      return 0;
    case WM_CLOSE:
      core::post(Message{stage_, Msg::close, 0, 0});
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (wp) core::post(Message{stage_, Msg::close, 0, 0});
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

}  // namespace plat::win32
