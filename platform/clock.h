// The layer's scheduler: the virtual or real clock, known threads, the main thread's
// queue and the window timers. Internal to the layer.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/settings.h"
#include "platform/window.h"

namespace plat::core {

// Called (with the scheduler's lock held) when a scripted input event falls due; it
// posts with post_input_locked.
using InputHandler = void (*)(const InputEvent& ev);

void init_clock(bool virtual_clock, int64_t limit_ms, std::vector<InputEvent> inputs, InputHandler handler);
bool is_virtual();
bool on_main_thread();

void post(const Message& m);              // from any thread
void post_input_locked(const Message& m); // from an InputHandler only
bool take_message(Message& out, bool wait);
void wait_message_or_flag(const std::atomic<int32_t>& flag, int32_t value);

// Async-signal-safe: notes that the window is asked to close (SIGTERM, SIGINT). The
// scheduler turns it into a close message, as for a scripted "close", at its next
// turn (virtual clock) or as soon as the main thread's wait is woken (real clock).
void note_close_request();

void sleep_ms(int ms);
void flag_store(std::atomic<int32_t>& flag, int32_t value);
void flag_wait_while(const std::atomic<int32_t>& flag, int32_t value);
void start_thread(void (*fn)(void*), void* arg);
int64_t now_ms();

void set_timer(Window* w, int id, int ms);
void kill_timer(int id);

}  // namespace plat::core
