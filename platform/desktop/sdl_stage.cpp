// The stage window, its input and its cursor through SDL2 (2.26, its X11 or Wayland driver).
// Depends on SDL2, and on Xlib for the window's background colour. It cannot show frames faster than the X server takes them (about
// 2.5 ms for 1920x1080 through shared memory), it delivers only the keys the layer
// has codes for, and it covers the primary monitor only: on a monitor that SDL does
// not list as a display (one made with `xrandr --setmonitor`) the window is a
// borderless one over the monitor's rectangle instead of a fullscreen one.
#include "platform/desktop/sdl_stage.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/system.h"
#include "platform/desktop/popup_menu.h"

namespace plat::desktop {
namespace {

// The stage window's title (the seam hands the backend the window, not its title).
constexpr const char* kStageTitle = "Howdy Partner";
constexpr uint32_t kWhite = 0xffffff;

int64_t pack_pos(int x, int y) { return int64_t(uint32_t(x)) | (int64_t(uint32_t(y)) << 32); }

// The layer's key code for an SDL key; -1 for keys it has none for.
int key_code(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return 'A' + int(k - SDLK_a);
  if (k >= SDLK_0 && k <= SDLK_9) return '0' + int(k - SDLK_0);
  if (k >= SDLK_F1 && k <= SDLK_F12) return 112 + int(k - SDLK_F1);
  switch (k) {
    case SDLK_ESCAPE: return key_escape;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return key_return;
    case SDLK_BACKSPACE: return key_backspace;
    case SDLK_TAB: return key_tab;
    case SDLK_SPACE: return key_space;
    case SDLK_LEFT: return key_left;
    case SDLK_UP: return key_up;
    case SDLK_RIGHT: return key_right;
    case SDLK_DOWN: return key_down;
    default: return -1;
  }
}

// A cursor from its planes: data 1 + mask 1 is black, data 0 + mask 1 white, mask 0
// clear. SDL shows data 1 + mask 0 as black too, so data is cut to the mask.
SDL_Cursor* make_cursor(const CursorImage& img) {
  if (img.width <= 0 || img.height <= 0 || img.width % 8 != 0) return nullptr;
  size_t plane = size_t(img.width / 8) * size_t(img.height);
  if (img.mask.size() < plane || img.data.size() < plane) return nullptr;
  std::vector<uint8_t> data(plane);
  for (size_t i = 0; i < plane; ++i) data[i] = img.data[i] & img.mask[i];
  return SDL_CreateCursor(data.data(), img.mask.data(), img.width, img.height, img.hot_x, img.hot_y);
}

}  // namespace

bool SdlStage::start(Route route, std::string& error) {
  main_ = std::this_thread::get_id();
  if (route == Route::x11) {
    // The window surface goes straight to the X server (shared memory); through
    // SDL's software OpenGL it would be recreated and about four times slower.
    // X11 only: SDL's Wayland driver has no surface of its own and, with this hint,
    // none at all.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  // The window goes where the desktop was read from. SDL_VIDEODRIVER in the
  // environment still wins over this hint (and chose the route when it names one).
  SDL_SetHint(SDL_HINT_VIDEODRIVER, route_name(route));
  // The stage stays up while the browser opens over it, and the first click counts.
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // Video (with its events) and the timer only: joystick or sensor subsystems make
  // SDL's event wait poll every millisecond.
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) {
    error = std::string("SDL cannot start its video: ") + SDL_GetError();
    return false;
  }
  wake_event_ = SDL_RegisterEvents(1);
  arrow_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
  return true;
}

void SdlStage::create(Window* window, const std::vector<uint8_t>& icon_rgba, int icon_w, int icon_h) {
  stage_ = window;
  const Monitor& m = monitor_;
  // Fullscreen-desktop where the monitor is one of SDL's displays. Without a window
  // manager the window keeps the size it is made with: always the monitor's own.
  for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
    SDL_Rect b;
    if (SDL_GetDisplayBounds(i, &b) == 0 && b.x == m.x && b.y == m.y && b.w == m.width && b.h == m.height)
      fullscreen_ = true;
  }
  Uint32 flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN | (fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  win_ = SDL_CreateWindow(kStageTitle, m.x, m.y, m.width, m.height, flags);
  if (!win_) {
    std::fprintf(stderr, "stage: cannot make the stage window: %s\n", SDL_GetError());
    exit_process(1);
  }
  // The X server fills the window white whenever it shows a part of it that has
  // not been drawn yet: when it is mapped, and when it is uncovered.
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(win_, &info) && info.subsystem == SDL_SYSWM_X11) {
    ::Display* d = info.info.x11.display;
    XSetWindowBackground(d, info.info.x11.window, WhitePixel(d, DefaultScreen(d)));
    XFlush(d);
  }
  if (!icon_rgba.empty()) {
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(icon_rgba.data()), icon_w, icon_h, 32,
                                                           icon_w * 4, SDL_PIXELFORMAT_RGBA32);
    if (icon) {
      SDL_SetWindowIcon(win_, icon);
      SDL_FreeSurface(icon);
    }
  }
}

void SdlStage::show() {
  if (!win_ || shown_) return;
  SDL_ShowWindow(win_);
  shown_ = true;
  repaint(true);  // white until the first frame
  apply_cursor();
}

void SdlStage::hide() {
  if (!win_ || !shown_) return;
  SDL_HideWindow(win_);
  shown_ = false;
}

SDL_Surface* SdlStage::surface() { return win_ ? SDL_GetWindowSurface(win_) : nullptr; }

void SdlStage::present(const Bitmap& frame) {
  if (frame.mono || frame.pixels.empty()) return;
  {
    std::lock_guard<std::mutex> lk(frame_mx_);
    front_.assign(frame.pixels.begin(), frame.pixels.begin() + size_t(frame.width) * size_t(frame.height));
    front_w_ = frame.width;
    front_h_ = frame.height;
    front_new_ = true;
    have_frame_ = true;
  }
  if (on_main())
    repaint(false);
  else
    wake();
}

// Main thread: puts the newest frame (all of it) on the window, with the menu over
// it while one is open. `force` repaints even when no new frame has come.
void SdlStage::repaint(bool force) {
  if (!shown_) return;
  SDL_Surface* s = surface();
  if (!s) return;
  {
    std::lock_guard<std::mutex> lk(frame_mx_);
    if (!front_new_ && !force) return;
    if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
    if (have_frame_) {
      int w = std::min(front_w_, s->w), h = std::min(front_h_, s->h);
      SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_RGB888, front_.data(), front_w_ * 4, s->format->format, s->pixels,
                        s->pitch);
    } else {
      SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, kWhite >> 16, (kWhite >> 8) & 255, kWhite & 255));
    }
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    front_new_ = false;
  }
  if (menu_) menu_->draw(s);
  SDL_UpdateWindowSurface(win_);
}

void SdlStage::set_cursor(const CursorImage* image) {
  {
    std::lock_guard<std::mutex> lk(cursor_mx_);
    want_cursor_ = image;
    cursor_changed_ = true;
  }
  if (on_main())
    apply_cursor();
  else
    wake();
}

void SdlStage::apply_cursor() {
  if (menu_) return;  // the menu keeps the arrow; the wish is applied when it closes
  const CursorImage* img;
  {
    std::lock_guard<std::mutex> lk(cursor_mx_);
    if (!cursor_changed_) return;
    cursor_changed_ = false;
    img = want_cursor_;
  }
  SDL_Cursor* c = arrow_;
  if (img) {
    auto it = cursors_.find(img);
    if (it == cursors_.end()) it = cursors_.emplace(img, make_cursor(*img)).first;
    if (it->second) c = it->second;
  }
  if (c) SDL_SetCursor(c);
}

void SdlStage::post_mouse(int msg, int wx, int wy) {
  int ox = monitor_.x, oy = monitor_.y;
  if (win_) SDL_GetWindowPosition(win_, &ox, &oy);
  int x = wx + ox - monitor_.x, y = wy + oy - monitor_.y;
  pointer_.store(pack_pos(x, y));
  core::post(Message{stage_, Msg(msg), 0, pack_pos(x, y)});
}

void SdlStage::handle(const SDL_Event& e) {
  if (e.type == wake_event_) {
    wake_pending_.store(false);
    return;
  }
  switch (e.type) {
    case SDL_QUIT:  // SIGTERM, SIGINT, or the last window closed
      core::post(Message{stage_, Msg::close, 0, 0});
      break;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          core::post(Message{stage_, Msg::close, 0, 0});
          break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED:
          repaint(true);
          break;
        default:
          break;
      }
      break;
    case SDL_KEYDOWN: {
      int code = key_code(e.key.keysym.sym);
      if (code >= 0) core::post(Message{stage_, Msg::key_down, code, 0});
      break;
    }
    case SDL_MOUSEMOTION:
      post_mouse(int(Msg::mouse_move), e.motion.x, e.motion.y);
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.button == swallow_release_) {
        swallow_release_ = 0;  // the end of the click that closed the menu
        break;
      }
      if (e.button.button == SDL_BUTTON_LEFT) post_mouse(int(Msg::lbutton_up), e.button.x, e.button.y);
      if (e.button.button == SDL_BUTTON_RIGHT) post_mouse(int(Msg::rbutton_up), e.button.x, e.button.y);
      break;
    default:
      break;
  }
}

int SdlStage::popup_menu(const std::vector<MenuItem>& items, int x, int y) {
  if (!win_ || !shown_ || items.empty()) return 0;
  int wx = monitor_.x, wy = monitor_.y, ww = monitor_.width, wh = monitor_.height;
  SDL_GetWindowPosition(win_, &wx, &wy);
  SDL_GetWindowSize(win_, &ww, &wh);
  PopupMenu menu(items, x + monitor_.x - wx, y + monitor_.y - wy, ww, wh);
  menu_ = &menu;
  if (arrow_) SDL_SetCursor(arrow_);
  repaint(true);

  // The main thread stays here until the menu closes; frames handed over meanwhile
  // are shown under it.
  int answer = 0;
  bool done = false, close_after = false;
  while (!done) {
    SDL_Event e;
    if (!SDL_WaitEvent(&e)) continue;
    bool redraw = false;
    do {
      if (e.type == wake_event_) {
        wake_pending_.store(false);
      } else if (e.type == SDL_QUIT ||
                 (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
        close_after = true;
        done = true;
      } else if (e.type == SDL_WINDOWEVENT) {
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) done = true;  // another program took over
        else redraw = true;
      } else {
        switch (menu.handle(e)) {
          case PopupMenu::Outcome::redraw: redraw = true; break;
          case PopupMenu::Outcome::chosen: answer = menu.chosen(); done = true; break;
          case PopupMenu::Outcome::dismissed:
            if (e.type == SDL_MOUSEBUTTONDOWN) swallow_release_ = e.button.button;
            done = true;
            break;
          case PopupMenu::Outcome::none: break;
        }
      }
    } while (!done && SDL_PollEvent(&e));
    if (!done) repaint(redraw);
  }
  menu_ = nullptr;
  repaint(true);  // the picture without the menu
  {
    std::lock_guard<std::mutex> lk(cursor_mx_);
    cursor_changed_ = true;  // back to what the program last asked for
  }
  apply_cursor();
  if (close_after) core::post(Message{stage_, Msg::close, 0, 0});
  return answer;
}

void SdlStage::wait_events(int timeout_ms) {
  apply_cursor();
  repaint(false);
  SDL_Event e;
  int got = timeout_ms == 0 ? SDL_PollEvent(&e) : timeout_ms < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, timeout_ms);
  while (got) {
    handle(e);
    got = SDL_PollEvent(&e);
  }
  apply_cursor();
  repaint(false);
}

Point SdlStage::pointer() const {
  int64_t p = pointer_.load();
  return Point{int32_t(uint32_t(p)), int32_t(uint32_t(p >> 32))};
}

void SdlStage::wake() {
  if (on_main() || wake_event_ == 0 || wake_event_ == uint32_t(-1)) return;
  if (wake_pending_.exchange(true)) return;  // one wake-up in the queue is enough
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = wake_event_;
  SDL_PushEvent(&e);
}

}  // namespace plat::desktop
