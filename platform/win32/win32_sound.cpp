// Sound through winmm. Depends on PlaySoundW with SND_MEMORY | SND_ASYNC (and
// SND_LOOP), given a RIFF WAVE image of the clip kept in memory while it plays.
// One voice: playing replaces what plays, stopping is PlaySound(NULL). It cannot
// mix two sounds; with no wave output device (waveOutGetNumDevs is 0) it is silent
// and the program plays on.
#include "platform/win32/win32_sound.h"

#include "platform/win32/win32_text.h"

#include <mmsystem.h>

#include <cstring>

namespace plat::win32 {
namespace {

void put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, x & 0xffff);
  put16(v, x >> 16);
}

// A whole RIFF WAVE file of one mono PCM clip.
std::vector<uint8_t> wave_image(const Wave& w) {
  std::vector<uint8_t> v;
  uint32_t block = uint32_t(w.bits / 8);
  v.reserve(44 + w.bytes);
  v.insert(v.end(), {'R', 'I', 'F', 'F'});
  put32(v, uint32_t(36 + w.bytes));
  v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(v, 16);
  put16(v, 1);  // PCM
  put16(v, 1);  // mono
  put32(v, uint32_t(w.rate));
  put32(v, uint32_t(w.rate) * block);
  put16(v, block);
  put16(v, uint32_t(w.bits));
  v.insert(v.end(), {'d', 'a', 't', 'a'});
  put32(v, uint32_t(w.bytes));
  v.insert(v.end(), w.samples, w.samples + w.bytes);
  return v;
}

}  // namespace

void Sound::open() { have_device_ = waveOutGetNumDevs() > 0; }

void Sound::play(const Wave& wave, bool loop) {
  if (!have_device_ || !wave.samples || wave.bytes == 0) return;
  std::lock_guard<std::mutex> lk(mx_);
  before_.swap(playing_);
  playing_ = wave_image(wave);
  PlaySoundW(reinterpret_cast<LPCWSTR>(playing_.data()), nullptr,
             SND_MEMORY | SND_ASYNC | SND_NODEFAULT | (loop ? SND_LOOP : 0));
  before_.clear();
}

void Sound::stop() {
  if (!have_device_) return;
  std::lock_guard<std::mutex> lk(mx_);
  PlaySoundW(nullptr, nullptr, 0);
  playing_.clear();
  before_.clear();
}

}  // namespace plat::win32
