// One voice of SDL2 audio: a new sound replaces the playing one.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/backend.h"

namespace plat::desktop {

class SdlSound {
 public:
  ~SdlSound();
  // Starts SDL's audio and opens the default device; false (and silent from then on)
  // when there is none.
  bool open();
  // Fades out what plays, then closes the device.
  void close();
  // From any thread; never waits for the sound. A sound that plays is faded out over
  // a few milliseconds first (a cut mid-waveform clicks), then the new one starts.
  void play(const Wave& wave, bool loop);
  void stop();
  // Closes the device once nothing has played for a few buffers (SDL's audio thread
  // wakes at every buffer even while paused); the next play() opens it again. SDL's
  // disk driver, which would start its file anew, stays open.
  void close_if_idle();
  // Called on the audio thread, once, when the device has gone quiet enough to close.
  void on_idle(std::function<void()> wake) { idle_wake_ = std::move(wake); }

 private:
  using Clip = std::vector<int16_t>;  // one channel at the device's rate, 16-bit signed
  bool open_device();
  bool start_device();
  std::shared_ptr<const Clip> convert(const Wave& wave);
  static void fill(void* self, uint8_t* out, int len);

  uint32_t device_ = 0;
  int freq_ = 0, channels_ = 0, frame_bytes_ = 0;
  uint8_t silence_ = 0;
  std::mutex cache_mx_;
  std::map<const uint8_t*, std::shared_ptr<const Clip>> cache_;
  void replace(std::shared_ptr<const Clip> clip, bool loop);

  struct Voice {
    std::shared_ptr<const Clip> clip;  // null: silence
    size_t pos = 0;                    // in samples
    bool loop = false;
  };
  // Read by the audio thread under the device's lock: the voice, and while a stop
  // fades the voice out, what comes after it.
  Voice voice_, next_;
  int fade_left_ = 0;   // frames of the fade still to play; 0: none
  int fade_frames_ = 0;  // the whole fade
  // Keeps opening and closing in order and device_ steady while it is used.
  std::mutex device_mx_;
  bool idle_closed_ = false;  // closed for quiet, not for good
  bool keep_open_ = false;    // a driver that must not be closed for quiet
  // Whole buffers of silence written since the last sound (by the audio thread,
  // under the device's lock).
  int quiet_buffers_ = 0;
  std::function<void()> idle_wake_;
  // Closing a device can take long (seconds with PulseAudio): a thread of its own
  // does it while a new one may already be opened.
  std::thread closer_;
  std::atomic<bool> closing_{false};
  void join_closer();
};

}  // namespace plat::desktop
