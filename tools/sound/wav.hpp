// Mono PCM WAVE files: RIFF header, a 16-byte fmt chunk (tag 1), then the data chunk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace snd {

struct Wave {
    int bits = 16;       // 8 (unsigned, silence 128) or 16 (signed)
    uint32_t rate = 0;   // samples a second
    std::vector<int> samples;  // as stored: 0..255 for 8 bits, -32768..32767 for 16
};

// Full scale of one sample, and a sample as a fraction of full scale.
inline double full_scale(int bits) { return bits == 8 ? 128.0 : 32768.0; }
inline double to_unit(const Wave& w, int s) { return (w.bits == 8 ? s - 128 : s) / full_scale(w.bits); }

std::vector<uint8_t> encode_wave(const Wave& w);
bool write_wave(const std::string& path, const Wave& w);

// Reads a file written in the layout above. Returns an empty string on success,
// otherwise what is wrong with the file.
std::string read_wave(const std::string& path, Wave& w);

}  // namespace snd
