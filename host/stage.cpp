// Program entry, the stage window's procedure and the frame clock with its renderer.
#include <string>

#include "host/host.h"

using plat::Msg;

const plat::Module* g_instance = nullptr;
plat::Window* g_stage_wnd = nullptr;
int32_t g_cx = 0, g_cy = 0;
plat::Cursor* g_hand_cursor = nullptr;
plat::Cursor* g_arrow_cursor = nullptr;
Dc* g_backdrop_dc = nullptr;
Dc* g_back_dc = nullptr;
std::atomic<int32_t> g_frame_ready{0};
std::atomic<int32_t> g_frame_delay{0};
std::mutex g_scene_lock;

namespace {
constexpr const char* kClassName = "Hello World";
constexpr const char* kTitle = "Howdy Partner";
constexpr int kCmdTellAFriend = 40001;
constexpr int kCmdOpenPage = 40002;
constexpr int kCmdExit = 40003;

plat::Menu* g_popup = nullptr;  // loaded at the first right click, kept

// The scene's further screen-size copies are made on a thread of their own once the
// first frame is shown: only later acts use them, and each one costs a screen of fresh
// pages before the window could come up. 1 once they are all made.
bool g_copies_started = false;  // under the scene lock
std::atomic<int32_t> g_copies_made{0};

void make_screen_copies_thread(void*) {
  Dc* screen_dc = plat::get_dc(nullptr);
  scene_make_screen_copies(screen_dc);
  plat::release_dc(nullptr, screen_dc);
  plat::flag_store(g_copies_made, 1);
}

// Whether the point is over the info sign while the sign is up.
bool over_sign(plat::Point pt) {
  std::lock_guard<std::mutex> lk(g_scene_lock);
  plat::Rect rect;
  set_hot_rect(&rect);
  return plat::point_in_rect(rect, pt) && sign_is_up();
}
}  // namespace

void wait_screen_copies() { plat::flag_wait_while(g_copies_made, 0); }

Dc* make_screen_copy(Dc* screen_dc) {
  Dc* dc = plat::create_compatible_dc(screen_dc);
  plat::select(dc, plat::create_compatible_bitmap(screen_dc, g_cx, g_cy));
  plat::blit(dc, 0, 0, g_cx, g_cy, screen_dc, 0, 0, plat::Rop::srccopy);
  return dc;
}

int64_t stage_wnd_proc(plat::Window* window, Msg msg, int64_t wparam, int64_t lparam) {
  switch (msg) {
    case Msg::create: {
      Dc* screen_dc = plat::get_dc(nullptr);
      g_hand_cursor = plat::load_cursor(const_cast<plat::Module*>(g_instance), "Hand");
      g_arrow_cursor = plat::arrow_cursor();
      g_backdrop_dc = make_screen_copy(screen_dc);
      g_back_dc = make_screen_copy(screen_dc);
      scene_init(screen_dc);
      if (g_stage_settings.black_brush) plat::select(g_back_dc, plat::create_solid_brush(plat::rgb(0, 0, 0)));
      plat::release_dc(nullptr, screen_dc);
      return 0;
    }
    case Msg::destroy:
      stop_all_sound();
      plat::post_quit_message(0);
      return 0;
    case Msg::key_down:
      if (wparam == plat::key_escape) plat::send_message(window, Msg::destroy, 0, 0);
      return 0;
    case Msg::timer:
      if (wparam == g_stage_settings.page_timer_id) {
        open_info_page(page_address());
        plat::send_message(window, Msg::destroy, 0, 0);
      } else {
        std::lock_guard<std::mutex> lk(g_scene_lock);
        scene_timer(int(wparam));
      }
      return 0;
    case Msg::mouse_move:
      plat::set_cursor(over_sign(plat::cursor_pos()) ? g_hand_cursor : g_arrow_cursor);
      return 0;
    case Msg::lbutton_up:
      if (over_sign(plat::cursor_pos())) open_info_page(page_address());
      return 0;
    case Msg::rbutton_up: {
      plat::Point pt = plat::cursor_pos();
      if (!g_popup) g_popup = plat::sub_menu(plat::load_menu(const_cast<plat::Module*>(g_instance), g_stage_settings.menu_id), 0);
      int command = plat::track_popup_menu(g_popup, pt.x, pt.y, window);
      if (command == kCmdTellAFriend) {
        tell_a_friend();
      } else if (command == kCmdOpenPage) {
        open_info_page(page_address());
      } else if (command == kCmdExit) {
        plat::send_message(window, Msg::destroy, 0, 0);
      }
      return 0;
    }
    default:
      return plat::default_window_proc(window, msg, wparam, lparam);
  }
}

int stage_main(const plat::Module* instance) {
  g_instance = instance;
  plat::WindowClass cls;
  cls.name = kClassName;
  cls.proc = stage_wnd_proc;
  cls.module = const_cast<plat::Module*>(instance);
  cls.icon_id = g_stage_settings.icon_id;
  cls.cursor = plat::arrow_cursor();
  cls.background = plat::stock_white_brush();
  plat::register_class(cls);

  g_cx = plat::screen_width();
  g_cy = plat::screen_height();
  g_stage_wnd = plat::create_window(kClassName, kTitle, 0, 0, g_cx, g_cy, const_cast<plat::Module*>(instance));
  plat::show_window(g_stage_wnd);
  plat::update_window(g_stage_wnd);
  plat::start_thread(frame_thread, nullptr);

  plat::Message msg;
  if (g_stage_settings.clock_renders) {
    while (plat::get_message(msg)) {
      plat::translate_message(msg);
      plat::dispatch_message(msg);
    }
  } else {
    // Drain the queue; when it is empty, render. After an idle pass that found
    // nothing to show, wait for a message or the clock's next tick instead of
    // spinning.
    bool keep_running = true;
    while (keep_running) {
      if (plat::peek_message(msg)) {
        if (msg.msg == Msg::quit) keep_running = false;
        plat::translate_message(msg);
        plat::dispatch_message(msg);
      } else if (!render_frame(g_stage_wnd)) {
        plat::wait_message_or_flag(g_frame_ready, 1);
      }
    }
  }
  return int(msg.wparam);
}

void frame_thread(void*) {
  for (;;) {
    plat::flag_wait_while(g_frame_ready, 1);
    if (g_stage_settings.clock_renders) {
      plat::flag_store(g_frame_ready, 1);
      render_frame(g_stage_wnd);
      plat::sleep_ms(g_frame_delay.load());
    } else {
      int delay;
      {
        std::lock_guard<std::mutex> lk(g_scene_lock);
        scene_tick();
        delay = g_frame_delay.load();
      }
      plat::flag_store(g_frame_ready, 1);
      plat::sleep_ms(delay);
    }
  }
}

bool render_frame(plat::Window* window) {
  std::lock_guard<std::mutex> lk(g_scene_lock);
  Dc* dc = plat::get_dc(window);
  // The clock arrangement composes when the clock has ticked; the polling one also
  // when the backdrop phase moved, and only while the scene allows it.
  const bool ticked = g_frame_ready.load(std::memory_order_acquire) == 1;
  const bool due = g_stage_settings.clock_renders ? ticked
                                                  : (ticked || scene_backdrop_moved()) && scene_render_allowed();
  if (!due) {
    plat::release_dc(window, dc);
    return false;
  }
  if (g_stage_settings.clock_renders)
    plat::blit(g_back_dc, 0, 0, g_cx, g_cy, g_backdrop_dc, 0, 0, plat::Rop::srccopy);
  else
    plat::rectangle(g_back_dc, 0, 0, g_cx, g_cy);
  draw_scene();
  plat::blit(dc, 0, 0, g_cx, g_cy, g_back_dc, 0, 0, plat::Rop::srccopy);
  if (!g_stage_settings.clock_renders) scene_frame_drawn();
  if (!g_copies_started) {
    g_copies_started = true;
    plat::start_thread(make_screen_copies_thread, nullptr);
  }
  plat::flag_store(g_frame_ready, 0);
  plat::release_dc(window, dc);
  return true;
}
