// The stage window and the main thread's messages: window classes and procedures,
// the queue (blocking get, peek, dispatch, send, quit), window timers, cursors, the
// pop-up menu, the cursor position, the screen size and the work area.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/draw.h"
#include "platform/system.h"

namespace plat {

enum class Msg : int32_t {
  none = 0,
  create,
  destroy,
  close,        // the window is asked to close (window manager, scripted "close", a signal)
  key_down,     // wparam: key code (Key)
  timer,        // wparam: timer id
  mouse_move,   // lparam: x | y << 32 (screen position)
  lbutton_up,
  rbutton_up,
  quit,         // wparam: exit code
};

// Key codes as the window procedure sees them.
enum Key : int32_t {
  key_backspace = 8, key_tab = 9, key_return = 13, key_escape = 27, key_space = 32,
  key_left = 37, key_up = 38, key_right = 39, key_down = 40,
  // '0'..'9' and 'A'..'Z' are their own ASCII codes.
};

struct Point {
  int32_t x = 0, y = 0;
};
struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

inline bool point_in_rect(const Rect& r, Point p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}
inline void set_rect(Rect& r, int32_t l, int32_t t, int32_t rt, int32_t b) { r = {l, t, rt, b}; }

struct Window;
using WindowProc = int64_t (*)(Window*, Msg, int64_t wparam, int64_t lparam);

struct Message {
  Window* window = nullptr;
  Msg msg = Msg::none;
  int64_t wparam = 0;
  int64_t lparam = 0;
};

struct Cursor;
struct Menu;

struct WindowClass {
  const char* name = nullptr;
  WindowProc proc = nullptr;
  Module* module = nullptr;
  int icon_id = 0;            // ICON resource of the module, used as the window's icon
  Cursor* cursor = nullptr;   // shown until the program sets another
  Brush* background = nullptr;
};

bool register_class(const WindowClass& cls);

// Creates the stage window covering the primary screen at (x, y, w, h). The create
// message is handled inside this call, before the window is shown.
Window* create_window(const char* class_name, const char* title, int x, int y, int w, int h, Module* module);
void show_window(Window* w);     // shows it, filled with the class background
void update_window(Window* w);
void destroy_window(Window* w);  // hides it and sends destroy
int64_t default_window_proc(Window* w, Msg m, int64_t wparam, int64_t lparam);

// Drawing contexts of a window (or, for null, of the screen as captured at start).
Dc* get_dc(Window* w);
void release_dc(Window* w, Dc* dc);

// The main thread's queue.
bool get_message(Message& m);      // blocks; false once quit is taken
bool peek_message(Message& m);     // takes a message if one waits; never blocks
void translate_message(const Message& m);
int64_t dispatch_message(const Message& m);
int64_t send_message(Window* w, Msg m, int64_t wparam, int64_t lparam);
void post_quit_message(int code);
// The polling loop's idle wait: returns when a message waits or `flag` holds `value`.
void wait_message_or_flag(const std::atomic<int32_t>& flag, int32_t value);

// Window timers: armed or killed from any thread, delivered as timer messages on the
// main thread. Arming an armed id replaces it and starts its period anew.
void set_timer(Window* w, int id, int ms);
void kill_timer(Window* w, int id);

// Cursors.
Cursor* load_cursor(Module* module, const char* name);  // a CURSOR resource
Cursor* arrow_cursor();
void set_cursor(Cursor* c);
Point cursor_pos();

// The pop-up menu: a MENU resource's items; returns the chosen command, 0 when
// dismissed. The calling thread is inside it until it returns.
Menu* load_menu(Module* module, int id);
Menu* sub_menu(Menu* menu, int index);
int track_popup_menu(Menu* menu, int x, int y, Window* owner);

// The primary screen.
int screen_width();
int screen_height();
Rect work_area();

}  // namespace plat
