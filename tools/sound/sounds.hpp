// The sounds of the three programs: their formats and how each is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp.hpp"

namespace snd {

struct Recipe {
    const char* name;   // resource name, also the file name without ".wav"
    const char* scene;  // scenes/<scene>/res/
    int bits;
    uint32_t rate;
    double seconds;     // length; for a loop, the loop's length in samples / rate
    bool exact;         // the program relies on the exact length
    bool loop;          // played as a loop: no fades, the end runs into the start
    uint32_t seed;
    // Renders the raw sound at rate fs (a multiple of the output rate), about
    // `seconds` long; a loop renders exactly one period, which wraps.
    std::vector<double> (*render)(double fs, double seconds, Rng& rng);

    size_t length() const;  // samples at the output rate
};

const std::vector<Recipe>& recipes();

// Parameters of the dance loop, shared with the seam check.
inline constexpr size_t music_samples = 75328;
inline constexpr int music_beats = 4;

}  // namespace snd
