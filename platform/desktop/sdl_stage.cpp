// The stage window, its input and its cursor through SDL2 (2.26, its X11 or Wayland driver).
// Depends on SDL2, and on Xlib for the window's background picture. Frames are
// composed into SDL's window surface (on Wayland into a picture of ours that
// wayland_present sends) and only the 32 x 32 tiles that changed are sent to the
// display server; it cannot send a whole frame faster than the server takes it
// (about 2.5 ms for 1920x1080 through shared memory), it delivers only the keys the
// layer has codes for, and it covers the primary monitor only: on a monitor that SDL does
// not list as a display (one made with `xrandr --setmonitor`) the window is a
// borderless one over the monitor's rectangle instead of a fullscreen one.
#include "platform/desktop/sdl_stage.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/internal.h"
#include "platform/os.h"
#include "platform/system.h"
#include "platform/tile_compare.h"
#include "platform/desktop/popup_menu.h"

namespace plat::desktop {
namespace {

// The stage window's title (the seam hands the backend the window, not its title).
constexpr const char* kStageTitle = "Howdy Partner";
// More rectangles than this are sent as the whole window.
constexpr size_t kMaxRects = 512;

// Whether a surface holds pixels as the layer does (0x00RRGGBB in 32 bits, no alpha:
// a surface with alpha, as SDL's Wayland driver may give, is converted into instead).
bool same_format(const SDL_Surface* s) {
  return s->format->BytesPerPixel == 4 && s->format->Rmask == 0xff0000 && s->format->Gmask == 0xff00 &&
         s->format->Bmask == 0xff && s->format->Amask == 0 && s->pitch % 4 == 0;
}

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
  x11_ = route == Route::x11;
  if (route == Route::x11) {
    // The window surface goes straight to the X server (shared memory); through
    // SDL's software OpenGL it would be recreated and about four times slower.
    // X11 only: SDL's Wayland driver has no surface of its own and, with this hint,
    // none at all.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  } else {
    // Frames go through shared-memory buffers of our own (wayland_present). Should
    // that fail, SDL's surface is a texture of its OpenGL renderer (Mesa, often its
    // software rasteriser), and Mesa would keep its compiled shaders in the user's
    // cache folder: the programs leave no files behind.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
  }
  // The window goes where the desktop was read from. SDL_VIDEODRIVER in the
  // environment still wins over this hint (and chose the route when it names one).
  SDL_SetHint(SDL_HINT_VIDEODRIVER, route_name(route));
  // The stage stays up while the browser opens over it, and the first click counts.
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // SDL's video connects to the session bus as it starts (for the screen saver and
  // input methods, neither of which the stage uses); with no bus address set, libdbus
  // would first start a bus through dbus-launch. An address that leads nowhere makes
  // SDL carry on without it, and the environment is put back afterwards for GIO.
  const bool no_bus = std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr;
  if (no_bus) setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/stage-no-bus", 1);
  // SDL's X11 video opens an input method in the locale the environment names, and
  // in a UTF-8 locale Xlib's own method first reads and parses that locale's compose
  // table: 10 to 20 ms here. The stage takes keys, never composed text, so the
  // method is opened in the C locale; the environment is put back afterwards.
  const char* lc_all = std::getenv("LC_ALL");
  const std::string old_lc_all = lc_all ? lc_all : "";
  if (route == Route::x11) setenv("LC_ALL", "C", 1);
  // Video (with its events) and the timer only: joystick or sensor subsystems make
  // SDL's event wait poll every millisecond.
  const int started = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER);
  if (no_bus) unsetenv("DBUS_SESSION_BUS_ADDRESS");
  if (route == Route::x11) {
    if (lc_all)
      setenv("LC_ALL", old_lc_all.c_str(), 1);
    else
      unsetenv("LC_ALL");
  }
  if (started != 0) {
    error = std::string("SDL cannot start its video: ") + SDL_GetError();
    return false;
  }
  wake_event_ = SDL_RegisterEvents(1);
  if (route == Route::x11) wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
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
  win_ = SDL_CreateWindow(kStageTitle, m.x, m.y, m.width, m.height, SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
  if (!win_) {
    detail::error_line(std::string("cannot make the stage window: ") + SDL_GetError());
    exit_process(1);
  }
  // On X11 without a window manager the borderless window over the monitor is all
  // that fullscreen would give (there are no panels to cover), and SDL would wait
  // 100 ms for a manager to answer the fullscreen request as the window maps.
  if (fullscreen_ && !x11_window_manager()) fullscreen_ = false;
  wl_.open(win_, wake_event_);  // on Wayland only
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (wake_fd_ >= 0 && SDL_GetWindowWMInfo(win_, &info) && info.subsystem == SDL_SYSWM_X11)
    x_fd_.store(ConnectionNumber(info.info.x11.display));
  if (fullscreen_) SDL_SetWindowFullscreen(win_, SDL_WINDOW_FULLSCREEN_DESKTOP);
  if (!icon_rgba.empty()) {
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(icon_rgba.data()), icon_w, icon_h, 32,
                                                           icon_w * 4, SDL_PIXELFORMAT_RGBA32);
    if (icon) {
      SDL_SetWindowIcon(win_, icon);
      SDL_FreeSurface(icon);
    }
  }
}

void SdlStage::show(const Bitmap* desktop, unsigned long picture, void (*picture_done)(void*), void* arg) {
  if (!win_ || shown_) return;
  {
    std::lock_guard<std::mutex> lk(frame_mx_);
    desktop_ = desktop && !desktop->mono && !desktop->pixels.empty() ? desktop : nullptr;
    // Without the server's picture, the window's own before it maps: the desktop as
    // it was captured (a new surface is given it as it is made).
    if (!picture) {
      SDL_Surface* before = surf_;
      if (SDL_Surface* s = current_surface(); s && s == before && desktop_) fill_surface(*desktop_);
    }
  }
  // The X server paints a window's background where it has no picture of it yet: as
  // it maps, that is the screen as it is, so the map shows the desktop.
  const bool painted = set_background(true, picture) && picture != 0;
  SDL_ShowWindow(win_);
  shown_ = true;
  // The map's own expose asks for what was just sent: the first frame need not wait
  // behind a second copy of the whole window.
  map_expose_ = x11_;
  if (painted) {
    // The map painted the captured picture itself. The server's copy goes, and then
    // the surface is made, holding that same picture: there is nothing to send.
    set_background(false);
    if (picture_done) picture_done(arg);
    // A frame presented meanwhile made the surface already and is sent as usual.
    std::lock_guard<std::mutex> lk(frame_mx_);
    SDL_Surface* before = surf_;
    if (current_surface() != before) {
      send_all_ = false;
      dirty_.clear();
    }
  } else {
    repaint(true);
    set_background(false);  // from now on every uncovered part is repainted from the surface
    if (picture_done) picture_done(arg);
  }
  apply_cursor();
}

void SdlStage::hide() {
  if (!on_main() || !win_ || !shown_) return;
  SDL_HideWindow(win_);
  if (wl_.active()) wl_.hidden();
  shown_ = false;
}

// Whether a window manager runs on the X display (it names its check window on the
// root); true off X11, where the question does not arise.
bool SdlStage::x11_window_manager() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(win_, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  ::Display* d = info.info.x11.display;
  Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                                  &after, &data) == Success &&
               data && count == 1;
  if (data) XFree(data);
  return found;
}

bool SdlStage::set_background(bool desktop_picture, unsigned long picture) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(win_, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  ::Display* d = info.info.x11.display;
  ::Window w = info.info.x11.window;
  if (!desktop_picture) {
    XSetWindowBackgroundPixmap(d, w, None);
    XFlush(d);
    return false;
  }
  if (picture) {
    XSetWindowBackgroundPixmap(d, w, picture);
    XFlush(d);
    return true;
  }
  // The screen under the window, copied by the server itself into a pixmap that the
  // window keeps as its background until it is set to none.
  ::Window root = DefaultRootWindow(d);
  XWindowAttributes ra;
  if (!XGetWindowAttributes(d, root, &ra)) return false;
  Pixmap p = XCreatePixmap(d, root, unsigned(monitor_.width), unsigned(monitor_.height), unsigned(ra.depth));
  XGCValues v;
  v.subwindow_mode = IncludeInferiors;
  GC gc = XCreateGC(d, p, GCSubwindowMode, &v);
  XCopyArea(d, root, p, gc, monitor_.x, monitor_.y, unsigned(monitor_.width), unsigned(monitor_.height), 0, 0);
  XFreeGC(d, gc);
  XSetWindowBackgroundPixmap(d, w, p);
  XFreePixmap(d, p);
  XFlush(d);
  return false;
}

SDL_Surface* SdlStage::current_surface() {
  SDL_Surface* s = !win_ ? nullptr : wl_.active() ? wl_.picture() : SDL_GetWindowSurface(win_);
  if (s != surf_) {
    // A new surface (the first, or one made again after a resize): it shows the
    // desktop until the next frame, and that frame is sent whole.
    surf_ = s;
    if (s && !SDL_MUSTLOCK(s)) detail::prefault(s->pixels, size_t(s->pitch) * size_t(s->h));
    if (s && desktop_) fill_surface(*desktop_);
    send_all_ = true;
  }
  return s;
}

// Puts the frame that lies under the open menu back into the surface (frame lock held).
void SdlStage::restore_under_menu() {
  if (under_menu_.empty()) return;
  Bitmap b;
  b.width = under_w_;
  b.height = under_h_;
  b.pixels.swap(under_menu_);
  fill_surface(b);
  under_menu_.swap(b.pixels);
}

void SdlStage::fill_surface(const Bitmap& picture) {
  SDL_Surface* s = surf_;
  if (!s) return;
  int w = std::min(picture.width, s->w), h = std::min(picture.height, s->h);
  if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
  SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_RGB888, picture.pixels.data(), picture.width * 4, s->format->format,
                    s->pixels, s->pitch);
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
  send_all_ = true;
  compare_all_ = true;
}

void SdlStage::present(const Bitmap& frame) {
  if (frame.mono || frame.pixels.empty()) return;
  {
    std::lock_guard<std::mutex> lk(frame_mx_);
    if (menu_) {
      // The menu is drawn over the surface: the frame waits until it is repainted.
      under_menu_.assign(frame.pixels.begin(), frame.pixels.begin() + size_t(frame.width) * size_t(frame.height));
      under_w_ = frame.width;
      under_h_ = frame.height;
      send_all_ = true;
    } else if (SDL_Surface* s = surf_) {
      int w = std::min(frame.width, s->w), h = std::min(frame.height, s->h);
      if (same_format(s) && !SDL_MUSTLOCK(s)) {
        // What the layer drew since the last frame bounds what can differ, unless the
        // surface was given another picture meanwhile.
        const bool all = frame.damage.present_all || compare_all_;
        copy_changed_tiles(frame.pixels.data(), size_t(frame.width), static_cast<uint32_t*>(s->pixels),
                           size_t(s->pitch / 4), w, h, all ? nullptr : &frame.damage.since_present, dirty_);
        compare_all_ = false;
        if (dirty_.size() / 4 > kMaxRects) send_all_ = true;
      } else {
        fill_surface(frame);
      }
    }
    if (dirty_.empty() && !send_all_) return;  // nothing on screen changes
  }
  if (on_main())
    repaint(false);
  else
    wake();
}

// Main thread: sends what changed in the surface (all of it when `force`), with the
// menu over it while one is open.
void SdlStage::repaint(bool force) {
  if (!shown_) return;
  std::lock_guard<std::mutex> lk(frame_mx_);
  SDL_Surface* s = current_surface();
  if (!s) return;
  if (menu_) {
    if (!force && !send_all_) {
      wl_.retry();
      return;
    }
    restore_under_menu();
    menu_->draw(s);
    force = true;
  }
  if (wl_.active()) {
    wl_.send(force || send_all_ ? nullptr : &dirty_);
  } else if (force || send_all_) {
    SDL_UpdateWindowSurface(win_);
  } else if (!dirty_.empty()) {
    std::vector<SDL_Rect> rects(dirty_.size() / 4);
    for (size_t i = 0; i < rects.size(); ++i)
      rects[i] = SDL_Rect{dirty_[4 * i], dirty_[4 * i + 1], dirty_[4 * i + 2], dirty_[4 * i + 3]};
    SDL_UpdateWindowSurfaceRects(win_, rects.data(), int(rects.size()));
  }
  dirty_.clear();
  send_all_ = false;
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
          if (map_expose_) {
            map_expose_ = false;
            break;
          }
          repaint(true);
          break;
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
  {
    // What the surface shows now is what lies under the menu until a frame comes.
    std::lock_guard<std::mutex> lk(frame_mx_);
    SDL_Surface* s = current_surface();
    if (s && same_format(s) && !SDL_MUSTLOCK(s)) {
      under_w_ = s->w;
      under_h_ = s->h;
      under_menu_.resize(size_t(s->w) * size_t(s->h));
      for (int y = 0; y < s->h; ++y)
        std::memcpy(under_menu_.data() + size_t(y) * size_t(s->w),
                    static_cast<const uint8_t*>(s->pixels) + size_t(y) * size_t(s->pitch), size_t(s->w) * 4);
    }
    menu_ = &menu;
  }
  if (arrow_) SDL_SetCursor(arrow_);
  repaint(true);

  // The main thread stays here until the menu closes; frames handed over meanwhile
  // are shown under it.
  int answer = 0;
  bool done = false, close_after = false;
  while (!done) {
    SDL_Event e;
    if (!next_event(&e, -1)) continue;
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
  {
    std::lock_guard<std::mutex> lk(frame_mx_);
    menu_ = nullptr;
    restore_under_menu();
    std::vector<uint32_t>().swap(under_menu_);
  }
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
  bool got = next_event(&e, timeout_ms);
  while (got) {
    handle(e);
    got = SDL_PollEvent(&e);
  }
  apply_cursor();
  repaint(false);
}

bool SdlStage::next_event(SDL_Event* e, int timeout_ms) {
  if (SDL_PollEvent(e)) return true;
  if (timeout_ms == 0) return false;
  const int xfd = x_fd_.load();
  if (xfd < 0) return timeout_ms < 0 ? SDL_WaitEvent(e) == 1 : SDL_WaitEventTimeout(e, timeout_ms) == 1;
  // SDL has read everything the X server sent (its queue is empty): what comes next
  // arrives on the connection, or as a wake-up.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int wait = -1;
    if (timeout_ms > 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      // Rounded up, so that the wait does not end just before its time.
      wait = int(std::max<int64_t>(0, left.count() + 1));
    }
    pollfd p[2] = {{xfd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    const int r = poll(p, 2, wait);
    if (p[1].revents & POLLIN) {
      uint64_t n;
      if (read(wake_fd_, &n, sizeof n) < 0) {
        // Nothing to read: another wait took it first.
      }
      std::memset(e, 0, sizeof *e);
      e->type = wake_event_;
      return true;
    }
    if (SDL_PollEvent(e)) return true;  // what came on the connection, or was pushed meanwhile
    if (r == 0 || (timeout_ms > 0 && std::chrono::steady_clock::now() >= until)) return false;
  }
}

Point SdlStage::pointer() const {
  int64_t p = pointer_.load();
  return Point{int32_t(uint32_t(p)), int32_t(uint32_t(p >> 32))};
}

void SdlStage::wake() {
  if (on_main() || wake_event_ == 0 || wake_event_ == uint32_t(-1)) return;
  if (wake_pending_.exchange(true)) return;  // one wake-up in the queue is enough
  if (x_fd_.load() >= 0) {
    const uint64_t one = 1;
    if (write(wake_fd_, &one, sizeof one) == sizeof one) return;
  }
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = wake_event_;
  SDL_PushEvent(&e);
}

}  // namespace plat::desktop
