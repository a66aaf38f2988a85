// One voice of SDL2 audio: a new sound replaces the playing one.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/backend.h"

namespace plat::desktop {

class SdlSound {
 public:
  // Starts SDL's audio and opens the default device; false (and silent from then on)
  // when there is none.
  bool open();
  // Fades out what plays, then closes the device.
  void close();
  // From any thread; never waits for the sound. A sound that plays is faded out over
  // a few milliseconds first (a cut mid-waveform clicks), then the new one starts.
  void play(const Wave& wave, bool loop);
  void stop();
  // Pauses the device while nothing plays or fades; play() starts it again.
  void pause_if_idle();

 private:
  using Clip = std::vector<int16_t>;  // one channel at the device's rate, 16-bit signed
  bool open_device();
  std::shared_ptr<const Clip> convert(const Wave& wave);
  static void fill(void* self, uint8_t* out, int len);

  uint32_t device_ = 0;
  int freq_ = 0, channels_ = 0, frame_bytes_ = 0;
  uint8_t silence_ = 0;
  std::mutex cache_mx_;
  std::map<const uint8_t*, std::shared_ptr<const Clip>> cache_;
  void replace(std::shared_ptr<const Clip> clip, bool loop);
  void resume();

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
  std::mutex pause_mx_;  // keeps a pause and a resume in order
  bool paused_ = false;
};

}  // namespace plat::desktop
