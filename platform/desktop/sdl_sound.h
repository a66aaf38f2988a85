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
  void close();
  // From any thread; never waits for the sound.
  void play(const Wave& wave, bool loop);
  void stop();

 private:
  using Clip = std::vector<uint8_t>;  // in the device's format
  bool open_device();
  std::shared_ptr<const Clip> convert(const Wave& wave);
  static void fill(void* self, uint8_t* out, int len);

  uint32_t device_ = 0;
  int freq_ = 0, channels_ = 0, frame_bytes_ = 0;
  uint16_t format_ = 0;
  uint8_t silence_ = 0;
  std::mutex cache_mx_;
  std::map<const uint8_t*, std::shared_ptr<const Clip>> cache_;
  // The voice, read by the audio thread under the device's lock.
  std::shared_ptr<const Clip> voice_;
  size_t pos_ = 0;
  bool loop_ = false;
};

}  // namespace plat::desktop
