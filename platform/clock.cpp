// The clock, the threads, the main thread's queue and the window timers.
//
// Virtual clock: only one known thread runs at a time. A thread gives up its turn
// only in a layer wait (sleep, message wait, flag wait), saying what wakes it. When no
// thread can run, time jumps to the earliest due sleep, timer or scripted input; in a
// tie sleepers wake first (in the order the threads were started), then timers (by
// due time, then id), then scripted input (in file order). Render and tick cost no
// time, so a run's timetable is exactly the sum of its delays and two runs with the
// same inputs do the same things in the same order.
//
// Real clock: threads run freely; waits are timed condition waits, and the main
// thread's message waits also serve the timers, the scripted input and the
// backend's own events.
#include "platform/clock.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/backend.h"
#include "platform/internal.h"
#include "platform/os.h"
#include "platform/trace.h"

namespace plat::core {
namespace {

enum class Wait { none, sleep, message, flag_while, flag_until_or_message };

struct ThreadRec {
  int order = 0;
  std::condition_variable cv;
  Wait wait = Wait::none;
  bool ready = true;            // may run (virtual) / has been woken (real)
  int64_t wake_at = 0;
  const std::atomic<int32_t>* flag = nullptr;
  int32_t flag_value = 0;
};

struct TimerRec {
  Window* window = nullptr;
  int period = 0;
  int64_t due = 0;
  bool pending = false;  // a timer message waits in the queue
};

std::mutex g_mx;
bool g_virtual = true;
int64_t g_limit = 600000;
std::atomic<int64_t> g_vnow{0};
std::chrono::steady_clock::time_point g_real_start;

std::vector<ThreadRec*> g_threads;
std::deque<ThreadRec*> g_runq;
ThreadRec* g_current = nullptr;
ThreadRec* g_main = nullptr;
thread_local ThreadRec* t_self = nullptr;

std::deque<Message> g_queue;
std::map<int, TimerRec> g_timers;
std::vector<InputEvent> g_inputs;
size_t g_next_input = 0;
InputHandler g_input_handler = nullptr;
// Set from signal handlers only, so a lock-free flag and nothing else.
std::atomic<bool> g_close_request{false};
static_assert(std::atomic<bool>::is_always_lock_free);

int64_t clock_now() {
  if (g_virtual) return g_vnow.load(std::memory_order_relaxed);
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_real_start).count();
}

// ---- virtual scheduling (all under g_mx) -----------------------------------------

void make_ready(ThreadRec* t) {
  if (t->ready) return;
  t->ready = true;
  t->wait = Wait::none;
  if (g_virtual) {
    g_runq.push_back(t);
  } else {
    t->cv.notify_all();
    if (t == g_main) backend().wake();
  }
}

bool message_waiting_for(ThreadRec* t) {
  return t->wait == Wait::message || t->wait == Wait::flag_until_or_message;
}

void wake_main_for_message() {
  if (g_main && !g_main->ready && message_waiting_for(g_main)) make_ready(g_main);
  if (!g_virtual && g_main) backend().wake();
}

void post_locked(const Message& m) {
  g_queue.push_back(m);
  wake_main_for_message();
}

// A close request noted by a signal handler goes to the window like a scripted close.
void serve_close_request(int64_t now) {
  if (!g_close_request.load(std::memory_order_acquire) || !g_input_handler) return;
  g_close_request.store(false, std::memory_order_relaxed);
  InputEvent ev;
  ev.kind = InputEvent::close;
  ev.t = now;
  g_input_handler(ev);
}

// Posts timer messages and scripted input due by `now`, and a pending close request.
void fire_timers_and_input(int64_t now) {
  // Timers in due order, then id.
  std::vector<std::pair<int64_t, int>> due;
  for (auto& [id, t] : g_timers)
    if (!t.pending && t.due <= now) due.push_back({t.due, id});
  std::sort(due.begin(), due.end());
  for (auto& [when, id] : due) {
    TimerRec& t = g_timers[id];
    t.pending = true;
    t.due = std::max(t.due + t.period, now + 1);
    post_locked(Message{t.window, Msg::timer, id, 0});
  }
  while (g_next_input < g_inputs.size() && g_inputs[g_next_input].t <= now) {
    const InputEvent ev = g_inputs[g_next_input++];
    if (g_input_handler) g_input_handler(ev);  // posts through post_input_locked
  }
  serve_close_request(now);
}

int64_t earliest_due() {
  int64_t best = INT64_MAX;
  for (ThreadRec* t : g_threads)
    if (!t->ready && t->wait == Wait::sleep) best = std::min(best, t->wake_at);
  for (auto& [id, t] : g_timers)
    if (!t.pending) best = std::min(best, t.due);
  if (g_next_input < g_inputs.size()) best = std::min(best, g_inputs[g_next_input].t);
  return best;
}

void wake_sleepers(int64_t now) {
  for (ThreadRec* t : g_threads)
    if (!t->ready && t->wait == Wait::sleep && t->wake_at <= now) make_ready(t);
}

// Hands the turn to the next runnable thread, moving time on when there is none.
void pass_turn(std::unique_lock<std::mutex>& lk) {
  // A signal is served at the time it is noticed; without one the order of turns
  // is the same run after run.
  serve_close_request(g_vnow.load());
  while (g_runq.empty()) {
    int64_t next = earliest_due();
    if (next == INT64_MAX || next > g_limit) {
      g_vnow.store(std::max(g_vnow.load(), std::min(next, g_limit)));
      lk.unlock();
      exit_process(124);
    }
    if (next > g_vnow.load()) g_vnow.store(next);
    int64_t now = g_vnow.load();
    wake_sleepers(now);
    fire_timers_and_input(now);
  }
  g_current = g_runq.front();
  g_runq.pop_front();
  g_current->cv.notify_all();
}

// Blocks the calling thread until something makes it ready.
void block(std::unique_lock<std::mutex>& lk) {
  ThreadRec* self = t_self;
  if (g_virtual) {
    if (self->ready) return;
    pass_turn(lk);
    self->cv.wait(lk, [&] { return g_current == self; });
    return;
  }
  // Real clock: timed waits; the main thread also serves timers, input and events.
  while (!self->ready) {
    int64_t now = clock_now();
    if (now >= g_limit) {
      lk.unlock();
      exit_process(124);
    }
    if (self->wait == Wait::sleep && now >= self->wake_at) {
      self->ready = true;
      break;
    }
    int64_t deadline = g_limit;
    if (self->wait == Wait::sleep) deadline = std::min(deadline, self->wake_at);
    if (self == g_main) {
      fire_timers_and_input(now);
      if (self->ready) break;
      for (auto& [id, t] : g_timers)
        if (!t.pending) deadline = std::min(deadline, t.due);
      if (g_next_input < g_inputs.size()) deadline = std::min(deadline, g_inputs[g_next_input].t);
      int timeout = int(std::clamp<int64_t>(deadline - now, 0, 1000));
      lk.unlock();
      backend().wait_events(timeout);  // posts the backend's events, which make us ready
      lk.lock();
    } else {
      self->cv.wait_for(lk, std::chrono::milliseconds(std::clamp<int64_t>(deadline - now, 0, 1000)));
    }
  }
  self->wait = Wait::none;
}

void register_self(bool is_main) {
  auto* rec = new ThreadRec;  // lives for the process
  rec->order = int(g_threads.size());
  rec->ready = true;
  g_threads.push_back(rec);
  t_self = rec;
  if (is_main) g_main = rec;
}

bool flag_condition_met(const ThreadRec* t) {
  int32_t v = t->flag->load(std::memory_order_acquire);
  if (t->wait == Wait::flag_while) return v != t->flag_value;
  if (t->wait == Wait::flag_until_or_message) return v == t->flag_value;
  return false;
}

}  // namespace

void init_clock(bool virtual_clock, int64_t limit_ms, std::vector<InputEvent> inputs, InputHandler handler) {
  std::lock_guard<std::mutex> lk(g_mx);
  g_virtual = virtual_clock;
  g_limit = limit_ms;
  g_real_start = std::chrono::steady_clock::now();
  g_inputs = std::move(inputs);
  g_input_handler = handler;
  if (!t_self) register_self(true);
  g_current = t_self;
}

bool is_virtual() { return g_virtual; }
void note_close_request() { g_close_request.store(true, std::memory_order_release); }
bool on_main_thread() { return t_self != nullptr && t_self == g_main; }

void post_input_locked(const Message& m) { post_locked(m); }

void post(const Message& m) {
  std::lock_guard<std::mutex> lk(g_mx);
  post_locked(m);
}

bool take_message(Message& out, bool wait) {
  std::unique_lock<std::mutex> lk(g_mx);
  for (;;) {
    if (!g_virtual) fire_timers_and_input(clock_now());
    if (!g_queue.empty()) {
      out = g_queue.front();
      g_queue.pop_front();
      if (out.msg == Msg::timer) {
        auto it = g_timers.find(int(out.wparam));
        if (it != g_timers.end()) it->second.pending = false;
      }
      return true;
    }
    if (!wait) {
      if (!g_virtual && g_main == t_self) {
        // Let a live backend hand over its events without blocking.
        lk.unlock();
        backend().wait_events(0);
        lk.lock();
        if (!g_queue.empty()) continue;
      }
      return false;
    }
    t_self->wait = Wait::message;
    t_self->ready = false;
    block(lk);
  }
}

void wait_message_or_flag(const std::atomic<int32_t>& flag, int32_t value) {
  std::unique_lock<std::mutex> lk(g_mx);
  if (!g_virtual) fire_timers_and_input(clock_now());
  if (!g_queue.empty() || flag.load(std::memory_order_acquire) == value) return;
  t_self->wait = Wait::flag_until_or_message;
  t_self->flag = &flag;
  t_self->flag_value = value;
  t_self->ready = false;
  block(lk);
}

void sleep_ms(int ms) {
  std::unique_lock<std::mutex> lk(g_mx);
  if (ms < 0) ms = 0;
  t_self->wait = Wait::sleep;
  t_self->wake_at = clock_now() + ms;
  t_self->ready = false;
  if (ms == 0 && !g_virtual) {
    t_self->ready = true;
    t_self->wait = Wait::none;
    return;
  }
  block(lk);
}

void flag_store(std::atomic<int32_t>& flag, int32_t value) {
  std::lock_guard<std::mutex> lk(g_mx);
  flag.store(value, std::memory_order_release);
  for (ThreadRec* t : g_threads)
    if (!t->ready && t->flag == &flag && flag_condition_met(t)) make_ready(t);
}

void flag_wait_while(const std::atomic<int32_t>& flag, int32_t value) {
  std::unique_lock<std::mutex> lk(g_mx);
  if (flag.load(std::memory_order_acquire) != value) return;
  t_self->wait = Wait::flag_while;
  t_self->flag = &flag;
  t_self->flag_value = value;
  t_self->ready = false;
  block(lk);
}

namespace {
struct StartArgs {
  void (*fn)(void*);
  void* arg;
  ThreadRec* rec;
};
}  // namespace

// The program's threads need little stack: a small one of their own leaves room
// under an address-space limit (a sanitizer's frames are larger).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kThreadStack = size_t(4) << 20;
#else
constexpr size_t kThreadStack = size_t(256) << 10;
#endif

void run_started_thread(void* p) {
  auto* sa = static_cast<StartArgs*>(p);
  t_self = sa->rec;
  {
    std::unique_lock<std::mutex> lk(g_mx);
    if (g_virtual) t_self->cv.wait(lk, [] { return g_current == t_self; });
  }
  try {
    sa->fn(sa->arg);
  } catch (const std::bad_alloc&) {
    detail::error_line("out of memory");
    exit_process(1);
  }
  // The thread ends: it waits no more and gives up its turn for good. Out of the
  // list and past its turn, nothing refers to its record any more.
  std::unique_lock<std::mutex> lk(g_mx);
  auto it = std::find(g_threads.begin(), g_threads.end(), t_self);
  if (it != g_threads.end()) g_threads.erase(it);
  if (g_virtual) pass_turn(lk);
  delete t_self;
  t_self = nullptr;
  delete sa;
}

// Throws std::bad_alloc when the system cannot start the thread.
void start_thread(void (*fn)(void*), void* arg) {
  auto* rec = new ThreadRec;
  {
    std::lock_guard<std::mutex> lk(g_mx);
    rec->order = int(g_threads.size());
    rec->ready = true;
    g_threads.push_back(rec);
    if (g_virtual) g_runq.push_back(rec);  // runs when the starter next waits
  }
  auto* sa = new StartArgs{fn, arg, rec};
  if (os::start_thread(run_started_thread, sa, kThreadStack)) return;
  {
    std::lock_guard<std::mutex> lk(g_mx);
    g_threads.erase(std::find(g_threads.begin(), g_threads.end(), rec));
    if (g_virtual) g_runq.erase(std::remove(g_runq.begin(), g_runq.end(), rec), g_runq.end());
  }
  delete sa;
  delete rec;
  throw std::bad_alloc();
}

int64_t now_ms() { return clock_now(); }

void set_timer(Window* w, int id, int ms) {
  std::lock_guard<std::mutex> lk(g_mx);
  // Like a desktop's window timers, a period below 10 ms is taken as 10 ms.
  int period = std::max(ms, 10);
  TimerRec& t = g_timers[id];
  t.window = w;
  t.period = period;
  t.due = clock_now() + period;
  if (t.pending) {
    // The period starts anew: a message already waiting for this id is dropped.
    g_queue.erase(std::remove_if(g_queue.begin(), g_queue.end(),
                                 [&](const Message& m) { return m.msg == Msg::timer && m.wparam == id; }),
                  g_queue.end());
    t.pending = false;
  }
  if (!g_virtual && g_main) backend().wake();
}

void kill_timer(int id) {
  std::lock_guard<std::mutex> lk(g_mx);
  g_timers.erase(id);
  g_queue.erase(std::remove_if(g_queue.begin(), g_queue.end(),
                               [&](const Message& m) { return m.msg == Msg::timer && m.wparam == id; }),
                g_queue.end());
}

}  // namespace plat::core

namespace plat {
void sleep_ms(int ms) { core::sleep_ms(ms); }
void flag_store(std::atomic<int32_t>& flag, int32_t value) { core::flag_store(flag, value); }
void flag_wait_while(const std::atomic<int32_t>& flag, int32_t value) { core::flag_wait_while(flag, value); }
void wait_message_or_flag(const std::atomic<int32_t>& flag, int32_t value) { core::wait_message_or_flag(flag, value); }
void start_thread(void (*fn)(void*), void* arg) { core::start_thread(fn, arg); }
int64_t now_ms() { return core::now_ms(); }
}  // namespace plat
