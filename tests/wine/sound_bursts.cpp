// sound_bursts FILE: the bursts of sound in a raw recording (signed 16-bit stereo,
// 44100 Hz, as parec writes it): one line each, "start_ms length_ms", a burst being
// a run of 10 ms blocks louder than the floor with gaps shorter than 100 ms.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sound_bursts FILE\n");
    return 2;
  }
  FILE* f = std::fopen(argv[1], "rb");
  if (!f) return 2;
  constexpr int kRate = 44100, kBlock = kRate / 100;  // 10 ms
  std::vector<int16_t> s(size_t(kBlock) * 2);
  std::vector<bool> loud;
  while (std::fread(s.data(), sizeof(int16_t), s.size(), f) == s.size()) {
    double sum = 0;
    for (int16_t v : s) sum += double(v) * v;
    loud.push_back(std::sqrt(sum / double(s.size())) > 300);  // about -40 dB of full scale
  }
  std::fclose(f);
  int start = -1, last = -1;
  for (int i = 0; i <= int(loud.size()); ++i) {
    bool on = i < int(loud.size()) && loud[size_t(i)];
    if (on) {
      if (start < 0) start = i;
      last = i;
    } else if (start >= 0 && (i - last > 10 || i == int(loud.size()))) {
      std::printf("%d %d\n", start * 10, (last - start + 1) * 10);
      start = -1;
    }
  }
  return 0;
}
