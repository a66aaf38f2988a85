// Sound through SDL2 audio. Depends on SDL2. One voice: playing a sound replaces
// whatever plays, a looping sound repeats without a gap until it is replaced or
// stopped, and stopping is heard within one device buffer (20 ms). It cannot
// mix two sounds, and with no audio device (or none that SDL can open) it is silent.
//
// Clips are converted once to the device's format and kept: 8-bit unsigned samples
// are widened to 16-bit signed here (SDL 2.26 pads 8-bit clips with 0x00, a
// full-scale click), and SDL_AudioStream, which drops the end of a clip put in one
// piece, gets the last frame in a call of its own.
#include "platform/desktop/sdl_sound.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace plat::desktop {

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
  SDL_AudioSpec want{}, have{};
  want.freq = 44100;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 882;  // 20 ms at 44100 Hz: a stop is heard at once
  want.callback = &SdlSound::fill;
  want.userdata = this;
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE |
                                    SDL_AUDIO_ALLOW_FORMAT_CHANGE);
  if (device_ == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  freq_ = have.freq;
  channels_ = have.channels;
  format_ = have.format;
  silence_ = have.silence;
  frame_bytes_ = int(SDL_AUDIO_BITSIZE(have.format) / 8) * have.channels;
  SDL_PauseAudioDevice(device_, 0);  // plays silence until the first sound
  return true;
}

void SdlSound::close() {
  if (!device_) return;
  SDL_CloseAudioDevice(device_);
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
    SDL_AudioStream* st = SDL_NewAudioStream(AUDIO_S16SYS, 1, wave.rate, format_, uint8_t(channels_), freq_);
    if (!st) return nullptr;
    size_t last = mono.size() - 1;
    if (last > 0) SDL_AudioStreamPut(st, mono.data(), int(last * 2));
    SDL_AudioStreamPut(st, mono.data() + last, 2);
    SDL_AudioStreamFlush(st);
    int avail = SDL_AudioStreamAvailable(st);
    clip->resize(size_t(avail));
    int got = SDL_AudioStreamGet(st, clip->data(), avail);
    clip->resize(got > 0 ? size_t(got) - size_t(got) % size_t(frame_bytes_) : 0);
    SDL_FreeAudioStream(st);
  }
  std::lock_guard<std::mutex> lk(cache_mx_);
  cache_[wave.samples] = clip;
  return clip;
}

void SdlSound::play(const Wave& wave, bool loop) {
  if (!device_) return;
  std::shared_ptr<const Clip> clip = convert(wave);
  if (!clip) return;
  SDL_LockAudioDevice(device_);
  voice_ = clip;
  pos_ = 0;
  loop_ = loop;
  SDL_UnlockAudioDevice(device_);
}

void SdlSound::stop() {
  if (!device_) return;
  std::shared_ptr<const Clip> old;
  SDL_LockAudioDevice(device_);
  old.swap(voice_);  // released outside the audio thread's lock
  SDL_UnlockAudioDevice(device_);
}

// The audio thread: the voice, repeated when it loops, then silence. The cache
// keeps every clip, so dropping the voice here frees nothing on this thread.
void SdlSound::fill(void* userdata, uint8_t* out, int len) {
  auto* self = static_cast<SdlSound*>(userdata);
  size_t want = size_t(len), done = 0;
  while (done < want && self->voice_) {
    const Clip& c = *self->voice_;
    if (c.empty()) {
      self->voice_.reset();
      break;
    }
    size_t n = std::min(want - done, c.size() - self->pos_);
    std::memcpy(out + done, c.data() + self->pos_, n);
    done += n;
    self->pos_ += n;
    if (self->pos_ >= c.size()) {
      self->pos_ = 0;
      if (!self->loop_) self->voice_.reset();
    }
  }
  if (done < want) std::memset(out + done, self->silence_, want - done);
}

}  // namespace plat::desktop
