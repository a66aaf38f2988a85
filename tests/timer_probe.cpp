// A probe of the layer's queue and timers, run under the virtual clock: a second
// thread arms, re-arms and kills a timer; the main thread reports each timer message
// it handles, on which thread, and checks that a sent message is handled at once.
#include "platform/clock.h"
#include "platform/system.h"
#include "platform/trace.h"
#include "platform/window.h"

extern const plat::Module g_resources;

namespace {
plat::Window* g_win = nullptr;
int g_sent = 0;

int64_t proc(plat::Window* w, plat::Msg m, int64_t wp, int64_t lp) {
  if (m == plat::Msg::key_down) g_sent = int(wp);
  if (m == plat::Msg::timer) {
    plat::trace::Line("probe_timer").num("id", wp).boolean("main", plat::core::on_main_thread()).emit();
    if (wp == 9) plat::post_quit_message(0);
  }
  return plat::default_window_proc(w, m, wp, lp);
}

void worker(void*) {
  plat::sleep_ms(10);
  plat::set_timer(g_win, 7, 50);   // due at 60, 110, ...
  plat::sleep_ms(120);             // t = 130
  plat::set_timer(g_win, 7, 100);  // replaced: due at 230
  plat::sleep_ms(170);             // t = 300
  plat::kill_timer(g_win, 7);
}

int entry(const plat::Module* module) {
  plat::WindowClass cls;
  cls.name = "probe";
  cls.proc = proc;
  plat::register_class(cls);
  g_win = plat::create_window("probe", "probe", 0, 0, 10, 10, const_cast<plat::Module*>(module));
  plat::send_message(g_win, plat::Msg::key_down, 65, 0);
  plat::trace::Line("probe_send").num("seen", g_sent).emit();
  plat::set_timer(g_win, 9, 600);
  plat::start_thread(worker, nullptr);
  plat::Message m;
  while (plat::get_message(m)) plat::dispatch_message(m);
  return int(m.wparam);
}
}  // namespace

int main() { plat::run_program(&g_resources, entry); }
