// The desktop backend's voice, heard through SDL's disk audio driver: what it writes
// (signed 16-bit stereo at the device rate, in real time from the moment the device
// opens) is read back and measured.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/sdl_sound.h"
#include "tests/support/run_scene.h"

namespace {

using plat::desktop::SdlSound;
constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 44100;  // what the device is asked for, and what the disk driver gives

// A mono tone as a WAVE resource holds it: 8-bit unsigned or 16-bit signed LE.
struct Clip {
  std::vector<uint8_t> bytes;
  plat::Wave wave() const {
    plat::Wave w;
    w.rate = rate;
    w.bits = bits;
    w.samples = bytes.data();
    w.bytes = bytes.size();
    return w;
  }
  int rate = 0, bits = 0;
};

Clip tone(int rate, int bits, double hz, size_t samples, double amplitude) {
  Clip c;
  c.rate = rate;
  c.bits = bits;
  for (size_t i = 0; i < samples; ++i) {
    double v = amplitude * std::sin(2 * kPi * hz * double(i) / rate);
    if (bits == 8) {
      c.bytes.push_back(uint8_t(std::lround(128 + 127 * v)));
    } else {
      int16_t s = int16_t(std::lround(32767 * v));
      c.bytes.push_back(uint8_t(s & 0xff));
      c.bytes.push_back(uint8_t((s >> 8) & 0xff));
    }
  }
  return c;
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Opens a voice on the disk driver, runs `body`, closes it and returns the left
// channel of what was written (the right must be the same).
std::vector<int16_t> record(const std::function<void(SdlSound&)>& body) {
  const std::string dir = stage_test::temp_dir(), file = dir + "/audio.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  std::vector<int16_t> left;
  {
    SdlSound sound;
    if (!sound.open()) {
      ADD_FAILURE() << "the disk audio driver did not open";
      return left;
    }
    body(sound);
    sound.close();
  }
  std::ifstream in(file, std::ios::binary);
  std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(dir);
  for (size_t i = 0; i + 3 < raw.size(); i += 4) {
    int16_t l = int16_t(uint8_t(raw[i]) | uint8_t(raw[i + 1]) << 8);
    int16_t r = int16_t(uint8_t(raw[i + 2]) | uint8_t(raw[i + 3]) << 8);
    EXPECT_EQ(l, r) << "at frame " << i / 4;
    if (l != r) break;
    left.push_back(l);
  }
  return left;
}

// First and last sample louder than `level`; -1 when none is.
long first_loud(const std::vector<int16_t>& s, int level, size_t from = 0) {
  for (size_t i = from; i < s.size(); ++i)
    if (std::abs(int(s[i])) > level) return long(i);
  return -1;
}
long last_loud(const std::vector<int16_t>& s, int level) {
  for (size_t i = s.size(); i-- > 0;)
    if (std::abs(int(s[i])) > level) return long(i);
  return -1;
}

// Frequency from the sign changes in [a, b).
double frequency(const std::vector<int16_t>& s, long a, long b) {
  int changes = 0;
  for (long i = a + 1; i < b; ++i)
    if ((s[i - 1] < 0) != (s[i] < 0)) ++changes;
  return changes / 2.0 / (double(b - a) / kRate);
}

struct Format {
  int rate, bits;
};
void PrintTo(const Format& f, std::ostream* os) { *os << f.rate << " Hz " << f.bits << "-bit"; }

class SoundFormat : public ::testing::TestWithParam<Format> {};

// A quarter second of 440 Hz at half scale keeps its length, pitch, level and zero
// line after conversion to the device, and ends in silence, not in a click.
TEST_P(SoundFormat, PlaysAtItsOwnPitchAndLength) {
  const Format f = GetParam();
  const double seconds = 0.25;
  Clip clip = tone(f.rate, f.bits, 440, size_t(seconds * f.rate), 0.5);
  std::vector<int16_t> s = record([&](SdlSound& sound) {
    pause_ms(50);
    sound.play(clip.wave(), false);
    pause_ms(450);
  });
  long a = first_loud(s, 1000), b = last_loud(s, 1000);
  ASSERT_GE(a, 0) << "nothing was heard";
  EXPECT_NEAR(double(b - a) / kRate, seconds, 0.004);
  EXPECT_NEAR(frequency(s, a, b), 440, 440 * 0.01);
  int peak = 0;
  double sum = 0;
  for (long i = a; i <= b; ++i) {
    peak = std::max(peak, std::abs(int(s[i])));
    sum += s[i];
  }
  EXPECT_NEAR(peak, 16384, 16384 * 0.06);
  EXPECT_LT(std::abs(sum / double(b - a + 1)), 200) << "the zero line moved";
  for (long i = 0; i < a - 50; ++i) ASSERT_EQ(s[i], 0) << "before the sound, at " << i;
  // Past the resampler's last few samples: silence.
  for (size_t i = size_t(b) + 20; i < s.size(); ++i) ASSERT_LE(std::abs(int(s[i])), 300) << "after the sound, at " << i;
}

INSTANTIATE_TEST_SUITE_P(Rates, SoundFormat,
                         ::testing::Values(Format{11025, 8}, Format{11127, 8}, Format{22050, 8}, Format{44100, 8},
                                           Format{11025, 16}, Format{11127, 16}, Format{22050, 16},
                                           Format{44100, 16}),
                         [](const auto& info) {
                           return std::to_string(info.param.rate) + "Hz" + std::to_string(info.param.bits) + "bit";
                         });

// A loop of ten whole periods repeats without a gap or a jump: every half period
// between the first and the last crossing is the same length.
TEST(Sound, LoopRepeatsWithoutAGap) {
  for (Format f : {Format{44100, 16}, Format{11025, 8}}) {
    SCOPED_TRACE(std::to_string(f.rate) + " Hz");
    const double hz = 441;
    Clip clip = tone(f.rate, f.bits, hz, size_t(std::lround(10 * f.rate / hz)), 0.5);
    std::vector<int16_t> s = record([&](SdlSound& sound) {
      pause_ms(30);
      sound.play(clip.wave(), true);
      pause_ms(300);
      sound.stop();
      pause_ms(60);
    });
    long a = first_loud(s, 1000), b = last_loud(s, 1000);
    ASSERT_GE(a, 0);
    EXPECT_GT(double(b - a) / kRate, 0.2) << "the loop stopped early";
    std::vector<long> crossings;
    for (long i = a + 1; i < b; ++i)
      if ((s[i - 1] < 0) != (s[i] < 0)) crossings.push_back(i);
    ASSERT_GT(crossings.size(), 100u);
    const double half = kRate / hz / 2;  // 50 samples
    for (size_t i = 1; i < crossings.size(); ++i)
      ASSERT_NEAR(double(crossings[i] - crossings[i - 1]), half, 2.0) << "at sample " << crossings[i];
  }
}

// One voice: a second sound cuts the first off (no mixing, no return to it).
TEST(Sound, NewSoundReplacesThePlayingOne) {
  Clip low = tone(22050, 16, 440, 22050, 0.5);         // one second
  Clip high = tone(11025, 8, 1320, 11025 / 5, 0.5);    // a fifth of a second
  std::vector<int16_t> s = record([&](SdlSound& sound) {
    pause_ms(30);
    sound.play(low.wave(), false);
    pause_ms(200);
    sound.play(high.wave(), false);
    pause_ms(500);
  });
  long a = first_loud(s, 1000), b = last_loud(s, 1000);
  ASSERT_GE(a, 0);
  int peak = 0;
  for (long i = a; i <= b; ++i) peak = std::max(peak, std::abs(int(s[i])));
  EXPECT_LT(peak, 16384 * 1.1) << "two sounds were mixed";
  // The low tone for about 200 ms, then the high one for its 200 ms, then nothing.
  EXPECT_NEAR(double(b - a) / kRate, 0.4, 0.05);
  EXPECT_NEAR(frequency(s, a + kRate / 100, a + kRate * 15 / 100), 440, 10);
  EXPECT_NEAR(frequency(s, b - kRate * 15 / 100, b - kRate / 100), 1320, 20);
}

// Stopping silences the voice within a buffer or two.
TEST(Sound, StopSilencesAtOnce) {
  Clip clip = tone(44100, 16, 440, 44100, 0.5);  // one second
  std::vector<int16_t> s = record([&](SdlSound& sound) {
    pause_ms(30);
    sound.play(clip.wave(), false);
    pause_ms(200);
    sound.stop();
    pause_ms(300);
  });
  long a = first_loud(s, 1000), b = last_loud(s, 1000);
  ASSERT_GE(a, 0);
  EXPECT_NEAR(double(b - a) / kRate, 0.2, 0.04);
}

// A stop or a replacement never cuts a waveform: the sound fades out within a few
// milliseconds, so no step between two samples is larger than the tones' own
// (a 440 Hz tone at half scale moves at most about 1030 a sample; a cut at any
// point but a zero crossing jumps by up to 16384). Three cuts each, at unrelated
// phases, so that a cut that happens to fall near a crossing cannot hide the fault.
TEST(Sound, StopsAndReplacementsFadeWithoutAClick) {
  Clip a = tone(44100, 16, 440, 44100, 0.5);
  Clip b = tone(22050, 16, 330, 22050, 0.5);
  struct Case {
    const char* name;
    std::function<void(SdlSound&)> cut;
  };
  const Case cases[] = {
      {"stop", [](SdlSound& s) { s.stop(); }},
      {"replacement", [&](SdlSound& s) { s.play(b.wave(), true); }},
      {"end of the run", [](SdlSound&) {}},  // close() fades what still plays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int16_t> s = record([&](SdlSound& sound) {
      pause_ms(30);
      for (int ms : {123, 157, 201}) {
        sound.play(a.wave(), true);
        pause_ms(ms);
        c.cut(sound);
        pause_ms(60);
      }
      sound.play(a.wave(), true);
      pause_ms(97);
    });
    ASSERT_GE(first_loud(s, 1000), 0) << "nothing was heard";
    int step = 0;
    size_t at = 0;
    for (size_t i = 1; i < s.size(); ++i)
      if (std::abs(int(s[i]) - int(s[i - 1])) > step) step = std::abs(int(s[i]) - int(s[i - 1])), at = i;
    EXPECT_LT(step, 1400) << "a click at sample " << at;
  }
}

// SDL's audio threads of this process (SDL names them SDLAudioP1, SDLAudioP2, ...).
int audio_threads() {
  int n = 0;
  for (const auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(t.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name.rfind("SDLAudio", 0) == 0) ++n;
  }
  return n;
}

// Waits up to a second for `n` audio threads: a thread names itself once it runs,
// and the close runs on a thread of its own.
bool audio_threads_become(int n) {
  for (int i = 0; i < 100; ++i) {
    if (audio_threads() == n) return true;
    pause_ms(10);
  }
  return false;
}

// A device left quiet closes, so that no audio thread wakes for it, but never while a
// sound plays or fades, nor before its end has been written; the next sound opens it
// again. SDL's disk driver, which starts its file anew when opened, stays open.
TEST(Sound, QuietDeviceClosesAndTheNextSoundReopensIt) {
  Clip clip = tone(44100, 16, 440, 8820, 0.5);  // 200 ms
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  {
    SdlSound sound;
    ASSERT_TRUE(sound.open());
    EXPECT_TRUE(audio_threads_become(1));
    sound.play(clip.wave(), true);
    pause_ms(100);
    sound.close_if_idle();  // it plays
    EXPECT_FALSE(audio_threads_become(0)) << "closed while a sound played";
    sound.stop();
    sound.close_if_idle();  // it fades
    pause_ms(30);
    sound.close_if_idle();  // a buffer or so after the fade
    EXPECT_FALSE(audio_threads_become(0)) << "closed before the end of the sound was written";
    sound.close_if_idle();
    EXPECT_TRUE(audio_threads_become(0)) << "the quiet device stayed open";
    sound.play(clip.wave(), false);
    EXPECT_TRUE(audio_threads_become(1)) << "the next sound did not open the device";
    pause_ms(100);
    sound.close_if_idle();
    EXPECT_FALSE(audio_threads_become(0)) << "closed while a sound played";
    sound.close();
    EXPECT_EQ(audio_threads(), 0);
  }

  // On the disk driver a sound after a quiet stretch is heard at its place in the
  // one file of the run.
  std::vector<int16_t> s = record([&](SdlSound& sound) {
    pause_ms(100);
    sound.close_if_idle();
    pause_ms(100);
    sound.play(clip.wave(), false);
    pause_ms(300);
  });
  long a = first_loud(s, 1000), b = last_loud(s, 1000);
  ASSERT_GE(a, 0);
  EXPECT_NEAR(double(a) / kRate, 0.2, 0.05) << "the file started anew";
  EXPECT_NEAR(double(b - a) / kRate, 0.2, 0.01);
}

// Without an audio device nothing opens, and playing and stopping are harmless.
TEST(Sound, NoDeviceIsSilent) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  SdlSound sound;
  EXPECT_FALSE(sound.open());
  Clip clip = tone(11025, 8, 440, 1000, 0.5);
  sound.play(clip.wave(), true);
  sound.stop();
  sound.close();
}

}  // namespace
