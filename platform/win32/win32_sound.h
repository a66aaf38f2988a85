// Sound through winmm's PlaySound, from memory.
#pragma once
#include <mutex>
#include <vector>

#include "platform/backend.h"

namespace plat::win32 {

class Sound {
 public:
  void open();  // silent when the system has no wave output device
  void play(const Wave& wave, bool loop);
  void stop();

 private:
  std::mutex mx_;
  bool have_device_ = false;
  // The WAVE image that plays, and the one before it (kept until PlaySound has let
  // it go: the next call returns only once the old sound has stopped).
  std::vector<uint8_t> playing_, before_;
};

}  // namespace plat::win32
