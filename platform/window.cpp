// Windows, contexts of windows and the screen, the queue as the programs see it,
// timers, cursors, pop-up menus, the screen and the work area.
#include "platform/window.h"

#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/internal.h"
#include "platform/trace.h"
#include "platform/window_state.h"

namespace plat {

struct Window {
  WindowClass cls;
  std::string title;
  int x = 0, y = 0, w = 0, h = 0;
  bool visible = false;
  bool destroyed = false;
  Dc dc;
};

struct Cursor {
  CursorImage image;
  std::string shape;
  bool arrow = false;
};

struct Menu {
  std::vector<MenuItem> items;
};

namespace {
std::mutex g_mx;
std::map<std::string, WindowClass> g_classes;
Cursor g_arrow{{}, "arrow", true};
const Cursor* g_shown_cursor = &g_arrow;
Dc g_screen_dc;
}  // namespace

namespace detail {
ScriptState g_script;
}

bool register_class(const WindowClass& cls) {
  if (!cls.name || !cls.proc) return false;
  std::lock_guard<std::mutex> lk(g_mx);
  g_classes[cls.name] = cls;
  return true;
}

Window* create_window(const char* class_name, const char* title, int x, int y, int w, int h, Module* module) {
  WindowClass cls;
  {
    std::lock_guard<std::mutex> lk(g_mx);
    auto it = g_classes.find(class_name ? class_name : "");
    if (it == g_classes.end()) return nullptr;
    cls = it->second;
  }
  auto* win = new Window;
  win->cls = cls;
  win->title = title ? title : "";
  win->x = x;
  win->y = y;
  win->w = w;
  win->h = h;
  win->dc.window = win;
  detail::g_script.stage = win;
  backend().window_created(win, module ? module : cls.module, cls.icon_id);
  if (cls.cursor) set_cursor(cls.cursor);
  cls.proc(win, Msg::create, 0, 0);
  return win;
}

void show_window(Window* w) {
  if (!w || w->visible || w->destroyed) return;
  w->visible = true;
  backend().window_shown(w);
}

void update_window(Window*) {}

void destroy_window(Window* w) {
  if (!w || w->destroyed) return;
  w->destroyed = true;
  w->visible = false;
  backend().window_hidden(w);
  w->cls.proc(w, Msg::destroy, 0, 0);
}

int64_t default_window_proc(Window* w, Msg m, int64_t, int64_t) {
  if (m == Msg::close) destroy_window(w);
  return 0;
}

Dc* get_dc(Window* w) {
  if (w) return &w->dc;
  g_screen_dc.screen = true;
  g_screen_dc.bitmap = detail::screen_bitmap();
  return &g_screen_dc;
}

void release_dc(Window*, Dc*) {}

bool get_message(Message& m) {
  core::take_message(m, true);
  return m.msg != Msg::quit;
}

bool peek_message(Message& m) { return core::take_message(m, false); }

void translate_message(const Message&) {}

int64_t dispatch_message(const Message& m) {
  if (!m.window || m.msg == Msg::quit) return 0;
  if (m.msg == Msg::timer) trace::Line("timer").num("id", m.wparam).emit();
  return m.window->cls.proc(m.window, m.msg, m.wparam, m.lparam);
}

int64_t send_message(Window* w, Msg m, int64_t wparam, int64_t lparam) {
  if (!w) return 0;
  return w->cls.proc(w, m, wparam, lparam);
}

void post_quit_message(int code) { core::post(Message{nullptr, Msg::quit, code, 0}); }

void set_timer(Window* w, int id, int ms) {
  trace::Line("timer_set").num("id", id).num("ms", ms).emit();
  core::set_timer(w, id, ms);
}

void kill_timer(Window*, int id) {
  trace::Line("timer_kill").num("id", id).emit();
  core::kill_timer(id);
}

// ---- cursors ----------------------------------------------------------------------

Cursor* load_cursor(Module* module, const char* name) {
  ResourceData r = find_resource(module, "CURSOR", name);
  // Layout: "CUR1", width, height, hot x, hot y, mask plane, data plane.
  if (!r || r.size < 8 || std::memcmp(r.data, "CUR1", 4) != 0) return nullptr;
  auto* c = new Cursor;
  c->image.width = r.data[4];
  c->image.height = r.data[5];
  c->image.hot_x = r.data[6];
  c->image.hot_y = r.data[7];
  size_t plane = size_t((c->image.width + 7) / 8) * size_t(c->image.height);
  if (r.size < 8 + 2 * plane || c->image.width == 0 || c->image.height == 0) {
    delete c;
    return nullptr;
  }
  c->image.mask.assign(r.data + 8, r.data + 8 + plane);
  c->image.data.assign(r.data + 8 + plane, r.data + 8 + 2 * plane);
  c->shape = name;
  for (char& ch : c->shape) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return c;
}

Cursor* arrow_cursor() { return &g_arrow; }

void set_cursor(Cursor* c) {
  if (!c) c = &g_arrow;
  {
    std::lock_guard<std::mutex> lk(g_mx);
    if (g_shown_cursor == c) return;
    bool same_shape = g_shown_cursor && g_shown_cursor->shape == c->shape;
    g_shown_cursor = c;
    if (same_shape) return;
  }
  trace::Line("cursor").str("shape", c->shape).emit();
  backend().set_cursor(c->arrow ? nullptr : &c->image);
}

Point cursor_pos() {
  if (backend().has_live_input()) return backend().cursor_pos();
  std::lock_guard<std::mutex> lk(detail::g_script.mx);
  return detail::g_script.cursor;
}

// ---- menus --------------------------------------------------------------------------

Menu* load_menu(Module* module, int id) {
  ResourceData r = find_resource(module, "MENU", id);
  if (!r) return nullptr;
  auto* menu = new Menu;
  std::string text(reinterpret_cast<const char*>(r.data), r.size);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    menu->items.push_back(MenuItem{std::atoi(line.substr(0, tab).c_str()), line.substr(tab + 1)});
  }
  return menu;
}

Menu* sub_menu(Menu* menu, int index) { return index == 0 ? menu : nullptr; }

int track_popup_menu(Menu* menu, int x, int y, Window*) {
  int cmd = 0;
  if (menu) {
    if (backend().has_live_input()) {
      cmd = backend().popup_menu(menu->items, x, y);
    } else {
      int hold_ms = 0;
      {
        std::lock_guard<std::mutex> lk(detail::g_script.mx);
        if (!detail::g_script.menu_answers.empty()) {
          cmd = detail::g_script.menu_answers.front().cmd;
          hold_ms = detail::g_script.menu_answers.front().hold_ms;
          detail::g_script.menu_answers.pop_front();
        }
      }
      // An open menu holds the main thread, as a real one does while it is shown.
      if (hold_ms > 0) sleep_ms(hold_ms);
    }
  }
  trace::Line("menu").num("cmd", cmd).emit();
  return cmd;
}

// ---- the screen ---------------------------------------------------------------------

Rect work_area() { return backend().work_area(); }

}  // namespace plat
