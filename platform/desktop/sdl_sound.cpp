// Sound through SDL2 audio. Depends on SDL2. One voice: playing a sound replaces
// whatever plays, a looping sound repeats without a gap until it is replaced or
// stopped, and stopping is heard within one device buffer (20 ms). It cannot
// mix two sounds, and with no audio device (or none that SDL can open) it is silent.
// A device left quiet is closed (SDL's audio thread would go on waking for every
// buffer, paused or not) and opened again by the next sound.
//
// Clips are converted once to the device's rate and kept, in one channel (every clip
// is mono; the audio thread copies each sample to every channel of the device, so a
// kept clip is half the size of a stereo one): 8-bit unsigned samples are widened to
// 16-bit signed here (SDL 2.26 pads 8-bit clips with 0x00, a full-scale click), and
// SDL_AudioStream, which drops the end of a clip put in one piece, gets the last
// frame in a call of its own.
#include "platform/desktop/sdl_sound.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

namespace plat::desktop {
namespace {
constexpr int kFadeMs = 5;  // well under what the scripts time
// Buffers of silence written after the last sound before the device may close: by
// then the sound's end has left the driver's own buffers.
constexpr int kQuietBuffers = 3;
}

bool SdlSound::open() {
  // Audio starts on its own: SDL_Init of video and audio together fails whole when
  // audio cannot start.
  // Audio libraries print their complaints (ALSA with no sound card, say) on
  // standard error; a program without sound stays silent there too.
  int saved_stderr = dup(STDERR_FILENO);
  int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved_stderr >= 0 && null_fd >= 0) dup2(null_fd, STDERR_FILENO);
  bool ok = open_device();
  if (saved_stderr >= 0) {
    dup2(saved_stderr, STDERR_FILENO);
    ::close(saved_stderr);
  }
  if (null_fd >= 0) ::close(null_fd);
  return ok;
}

bool SdlSound::open_device() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  std::lock_guard<std::mutex> lk(device_mx_);
  if (!start_device()) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  return true;
}

// Opens the default device and starts it (device_mx_ held). A device opened again
// after a quiet close that comes back at another rate forgets the clips made for the
// old one.
bool SdlSound::start_device() {
  SDL_AudioSpec want{}, have{};
  want.freq = 44100;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 882;  // 20 ms at 44100 Hz: a stop is heard at once
  want.callback = &SdlSound::fill;
  want.userdata = this;
  // Samples stay 16-bit signed (SDL converts for the device), so that a fade can scale them.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
  if (device_ == 0) return false;
  if (freq_ != 0 && have.freq != freq_) {
    std::lock_guard<std::mutex> ck(cache_mx_);
    cache_.clear();
  }
  freq_ = have.freq;
  channels_ = have.channels;
  silence_ = have.silence;
  frame_bytes_ = int(SDL_AUDIO_BITSIZE(have.format) / 8) * have.channels;
  fade_frames_ = std::max(1, freq_ * kFadeMs / 1000);
  quiet_buffers_ = 0;
  idle_closed_ = false;
  // SDL's disk driver writes the run into one file, which it would start anew.
  const char* driver = SDL_GetCurrentAudioDriver();
  keep_open_ = driver && std::strcmp(driver, "disk") == 0;
  SDL_PauseAudioDevice(device_, 0);  // plays silence until the first sound
  return true;
}

SdlSound::~SdlSound() { join_closer(); }

void SdlSound::join_closer() {
  if (closer_.joinable()) closer_.join();
}

void SdlSound::close() {
  std::lock_guard<std::mutex> lk(device_mx_);
  const bool was_closed = idle_closed_;
  idle_closed_ = false;  // for good: no sound opens it again
  if (!device_) {
    join_closer();
    if (was_closed) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  // The fade is heard before the device goes: wait for it to be played, then for
  // two more buffers to carry it out.
  Voice old;
  SDL_LockAudioDevice(device_);
  // Something plays, or the end of the last sound is still in the driver's buffers.
  const bool sounding = voice_.clip || next_.clip || fade_left_ > 0 || quiet_buffers_ < 2;
  if (voice_.clip) {
    if (fade_left_ == 0) fade_left_ = fade_frames_;
    old = std::move(next_);
    next_ = Voice{};
  }
  SDL_UnlockAudioDevice(device_);
  for (int i = 0; i < 50; ++i) {
    SDL_LockAudioDevice(device_);
    bool fading = fade_left_ > 0;
    SDL_UnlockAudioDevice(device_);
    if (!fading) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (sounding) std::this_thread::sleep_for(std::chrono::milliseconds(40));
  SDL_CloseAudioDevice(device_);
  join_closer();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  device_ = 0;
}

std::shared_ptr<const SdlSound::Clip> SdlSound::convert(const Wave& wave) {
  {
    std::lock_guard<std::mutex> lk(cache_mx_);
    auto it = cache_.find(wave.samples);
    if (it != cache_.end()) return it->second;
  }
  // 16-bit signed mono at the clip's own rate.
  std::vector<int16_t> mono;
  if (wave.bits == 8) {
    mono.resize(wave.bytes);
    for (size_t i = 0; i < wave.bytes; ++i) mono[i] = int16_t((int(wave.samples[i]) - 128) * 256);
  } else {
    mono.resize(wave.bytes / 2);
    for (size_t i = 0; i < mono.size(); ++i)
      mono[i] = int16_t(uint16_t(wave.samples[2 * i] | wave.samples[2 * i + 1] << 8));
  }
  auto clip = std::make_shared<Clip>();
  if (!mono.empty()) {
    SDL_AudioStream* st = SDL_NewAudioStream(AUDIO_S16SYS, 1, wave.rate, AUDIO_S16SYS, 1, freq_);
    if (!st) return nullptr;
    size_t last = mono.size() - 1;
    if (last > 0) SDL_AudioStreamPut(st, mono.data(), int(last * 2));
    SDL_AudioStreamPut(st, mono.data() + last, 2);
    SDL_AudioStreamFlush(st);
    int avail = SDL_AudioStreamAvailable(st);
    clip->resize(size_t(avail) / 2 + 1);
    int got = SDL_AudioStreamGet(st, clip->data(), int(clip->size() * 2));
    clip->resize(got > 0 ? size_t(got) / 2 : 0);
    SDL_FreeAudioStream(st);
  }
  std::lock_guard<std::mutex> lk(cache_mx_);
  cache_[wave.samples] = clip;
  return clip;
}

void SdlSound::play(const Wave& wave, bool loop) {
  {
    std::lock_guard<std::mutex> lk(device_mx_);
    if (!device_ && !(idle_closed_ && start_device())) return;
  }
  std::shared_ptr<const Clip> clip = convert(wave);
  if (!clip) return;
  replace(std::move(clip), loop);
}

void SdlSound::stop() { replace(nullptr, false); }

void SdlSound::replace(std::shared_ptr<const Clip> clip, bool loop) {
  Voice v{std::move(clip), 0, loop}, old;  // old is released outside the audio thread's lock
  std::lock_guard<std::mutex> lk(device_mx_);
  if (!device_) return;  // closed: nothing plays
  SDL_LockAudioDevice(device_);
  if (fade_left_ > 0) {
    old = std::move(next_);  // a fade is under way: this comes after it instead
    next_ = std::move(v);
  } else if (voice_.clip) {
    fade_left_ = fade_frames_;  // the playing sound fades out, then this one starts
    next_ = std::move(v);
  } else {
    old = std::move(voice_);
    voice_ = std::move(v);
  }
  if (voice_.clip || next_.clip) quiet_buffers_ = 0;
  SDL_UnlockAudioDevice(device_);
}

void SdlSound::close_if_idle() {
  std::lock_guard<std::mutex> lk(device_mx_);
  if (!device_) return;
  SDL_LockAudioDevice(device_);
  bool quiet = !voice_.clip && !next_.clip && fade_left_ == 0 && quiet_buffers_ >= kQuietBuffers;
  SDL_UnlockAudioDevice(device_);
  if (!quiet || closing_.load() || keep_open_) return;  // one close at a time
  join_closer();
  // Paused first, so that its thread calls back no more once this returns: a new
  // device may be feeding from the same voice before the close is over.
  SDL_PauseAudioDevice(device_, 1);
  const SDL_AudioDeviceID dev = device_;
  device_ = 0;
  idle_closed_ = true;
  closing_.store(true);
  try {
    closer_ = std::thread([this, dev] {
      SDL_CloseAudioDevice(dev);  // waits for the device's thread
      closing_.store(false);
    });
  } catch (const std::system_error&) {
    SDL_CloseAudioDevice(dev);
    closing_.store(false);
  }
}

// The audio thread: the voice, repeated when it loops, then silence; during a fade
// the voice scaled down to nothing, then what comes next. Each sample of a clip goes
// to every channel. The cache keeps every clip, so dropping a voice here frees
// nothing on this thread.
void SdlSound::fill(void* userdata, uint8_t* out, int len) {
  auto* self = static_cast<SdlSound*>(userdata);
  const size_t fb = size_t(self->frame_bytes_), ch = size_t(self->channels_);
  const size_t want = (size_t(len) - size_t(len) % fb) / fb;  // frames
  size_t done = 0;                                           // frames
  int16_t* o = reinterpret_cast<int16_t*>(out);
  Voice& v = self->voice_;
  while (done < want) {
    if (self->fade_left_ > 0 && !v.clip) {
      self->fade_left_ = 0;  // the voice ended within its fade
      v = std::move(self->next_);
      self->next_ = Voice{};
    }
    if (!v.clip) break;
    const Clip& c = *v.clip;
    if (c.empty()) {
      v.clip.reset();
      continue;
    }
    size_t n = std::min(want - done, c.size() - v.pos);
    const bool fading = self->fade_left_ > 0;
    const int16_t* in = c.data() + v.pos;
    int16_t* to = o + done * ch;
    if (fading) {
      // A line from full level down to nothing, frame by frame.
      n = std::min(n, size_t(self->fade_left_));
      for (size_t f = 0; f < n; ++f) {
        const int32_t gain = int32_t((int64_t(self->fade_left_) - int64_t(f)) * 32768 / self->fade_frames_);
        const int16_t x = int16_t((int32_t(in[f]) * gain) / 32768);
        for (size_t k = 0; k < ch; ++k) to[f * ch + k] = x;
      }
      self->fade_left_ -= int(n);
    } else if (ch == 1) {
      std::memcpy(to, in, n * sizeof(int16_t));
    } else {
      for (size_t f = 0; f < n; ++f)
        for (size_t k = 0; k < ch; ++k) to[f * ch + k] = in[f];
    }
    done += n;
    v.pos += n;
    if (v.pos >= c.size()) {
      v.pos = 0;
      if (!v.loop) v.clip.reset();
    }
    if (fading && self->fade_left_ == 0) {
      v = std::move(self->next_);  // the fade is over: what comes next starts here
      self->next_ = Voice{};
    }
  }
  if (done * fb < size_t(len)) std::memset(out + done * fb, self->silence_, size_t(len) - done * fb);
  // A whole buffer of silence: once there have been enough, the device may close.
  if (done == 0 && self->quiet_buffers_ < kQuietBuffers && ++self->quiet_buffers_ == kQuietBuffers &&
      self->idle_wake_)
    self->idle_wake_();
}

}  // namespace plat::desktop
