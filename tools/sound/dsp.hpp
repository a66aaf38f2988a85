// Small synthesis blocks: seeded noise, oscillators, filters, envelopes.
// Everything runs in double precision at the synthesiser's internal rate
// (several times the output rate), so naive waveforms alias very little.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace snd {

inline constexpr double two_pi = 2.0 * std::numbers::pi;

// mt19937 is fully defined by the standard; the standard distributions are not,
// so the mapping to numbers is done here to keep the output identical everywhere.
class Rng {
public:
    explicit Rng(uint32_t seed) : gen_(seed) {}
    double uni() { return static_cast<double>(gen_() >> 8) * (1.0 / 16777216.0); }  // [0, 1)
    double bip() { return 2.0 * uni() - 1.0; }                                      // [-1, 1)
    double range(double lo, double hi) { return lo + (hi - lo) * uni(); }
    double gauss() {
        const double u1 = 1.0 - uni();
        const double u2 = uni();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(two_pi * u2);
    }

private:
    std::mt19937 gen_;
};

inline double clamp01(double x) { return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x); }
inline double smoothstep(double x) {
    x = clamp01(x);
    return x * x * (3.0 - 2.0 * x);
}
// Exponential glide from a to b with time constant tau.
inline double glide(double a, double b, double t, double tau) { return b + (a - b) * std::exp(-t / tau); }
// Geometric interpolation, for frequencies.
inline double geo(double a, double b, double x) { return a * std::pow(b / a, clamp01(x)); }

// Percussive envelope: raised-cosine attack, then exponential decay.
inline double perc(double t, double attack, double tau) {
    if (t < 0.0) return 0.0;
    if (t < attack) return 0.5 - 0.5 * std::cos(std::numbers::pi * t / attack);
    return std::exp(-(t - attack) / tau);
}
// Sustained envelope: raised-cosine attack and release around a flat top.
inline double gate(double t, double attack, double length, double release) {
    if (t < 0.0 || t >= length) return 0.0;
    double e = 1.0;
    if (t < attack) e = 0.5 - 0.5 * std::cos(std::numbers::pi * t / attack);
    if (t > length - release) e *= 0.5 - 0.5 * std::cos(std::numbers::pi * (length - t) / release);
    return e;
}

// Correction for the step of a naive waveform (polyBLEP), t the phase in [0, 1).
inline double blep(double t, double dt) {
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

class Osc {
public:
    // Frequency in cycles per sample; each call advances one sample.
    double sine(double f) { return std::sin(two_pi * step(f)); }
    double saw(double f) {
        const double p = step(f);
        return 2.0 * p - 1.0 - blep(p, f);
    }
    double pulse(double f, double duty) {
        const double p = step(f);
        double q = p + 1.0 - duty;
        q -= std::floor(q);
        return (p < duty ? 1.0 : -1.0) + blep(p, f) - blep(q, f);
    }
    double phase() const { return phase_; }
    void reset(double phase = 0.0) { phase_ = phase; }

private:
    double step(double f) {
        const double p = phase_;
        phase_ += f;
        phase_ -= std::floor(phase_);
        return p;
    }
    double phase_ = 0.0;
};

// Second-order section (RBJ cookbook forms), transposed direct form II.
class Biquad {
public:
    double operator()(double x) {
        const double y = b0_ * x + z1_;
        z1_ = b1_ * x - a1_ * y + z2_;
        z2_ = b2_ * x - a2_ * y;
        return y;
    }
    void lowpass(double fs, double f, double q) {
        const auto [c, a] = prep(fs, f, q);
        set((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + a, -2 * c, 1 - a);
    }
    void highpass(double fs, double f, double q) {
        const auto [c, a] = prep(fs, f, q);
        set((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + a, -2 * c, 1 - a);
    }
    // Band-pass with 0 dB gain at the centre.
    void bandpass(double fs, double f, double q) {
        const auto [c, a] = prep(fs, f, q);
        set(a, 0, -a, 1 + a, -2 * c, 1 - a);
    }
    // Notch: unity gain away from f, nothing at f.
    void notch(double fs, double f, double q) {
        const auto [c, a] = prep(fs, f, q);
        set(1, -2 * c, 1, 1 + a, -2 * c, 1 - a);
    }
    void clear() { z1_ = z2_ = 0.0; }

private:
    struct CosAlpha {
        double c, a;
    };
    static CosAlpha prep(double fs, double f, double q) {
        const double w = two_pi * f / fs;
        return {std::cos(w), std::sin(w) / (2.0 * q)};
    }
    void set(double b0, double b1, double b2, double a0, double a1, double a2) {
        b0_ = b0 / a0;
        b1_ = b1 / a0;
        b2_ = b2 / a0;
        a1_ = a1 / a0;
        a2_ = a2 / a0;
    }
    double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    double z1_ = 0, z2_ = 0;
};

// Butterworth filter of even order, as a cascade of second-order sections.
template <int Order>
class Butter {
public:
    void lowpass(double fs, double f) {
        for (int k = 0; k < sections; ++k) s_[k].lowpass(fs, f, q(k));
    }
    void highpass(double fs, double f) {
        for (int k = 0; k < sections; ++k) s_[k].highpass(fs, f, q(k));
    }
    double operator()(double x) {
        for (Biquad& s : s_) x = s(x);
        return x;
    }

private:
    static_assert(Order % 2 == 0 && Order >= 2);
    static constexpr int sections = Order / 2;
    // Pole pair k of the normalised prototype lies at angle (2k + 1) pi / (2 Order).
    static double q(int k) { return 1.0 / (2.0 * std::cos((2 * k + 1) * std::numbers::pi / (2.0 * Order))); }
    Biquad s_[sections];
};
using Butter4 = Butter<4>;

// Formant resonator with unity gain at 0 Hz (the cascade form used for vowels).
class Resonator {
public:
    void set(double fs, double f, double bw) {
        const double r = std::exp(-std::numbers::pi * bw / fs);
        a1_ = 2.0 * r * std::cos(two_pi * f / fs);
        a2_ = -r * r;
        g_ = 1.0 - a1_ - a2_;
    }
    double operator()(double x) {
        const double y = g_ * x + a1_ * y1_ + a2_ * y2_;
        y2_ = y1_;
        y1_ = y;
        return y;
    }

private:
    double a1_ = 0, a2_ = 0, g_ = 1, y1_ = 0, y2_ = 0;
};

struct Formant {
    double f, bw;
};

// A vowel: a cascade of formant resonators, then the radiation from the lips,
// a differentiator (+6 dB an octave) scaled to unit gain at 1 kHz.
class Vowel {
public:
    void set(double fs, std::initializer_list<Formant> formants) {
        n_ = 0;
        for (const Formant& fm : formants)
            if (n_ < max_formants) r_[n_++].set(fs, fm.f, fm.bw);
        lips_ = fs / (two_pi * 1000.0);
    }
    double operator()(double x) {
        for (int i = 0; i < n_; ++i) x = r_[i](x);
        const double y = (x - last_) * lips_;
        last_ = x;
        return y;
    }

private:
    static constexpr int max_formants = 5;
    Resonator r_[max_formants];
    int n_ = 0;
    double lips_ = 1.0, last_ = 0.0;
};

class OnePole {
public:
    void lowpass(double fs, double f) { a_ = std::exp(-two_pi * f / fs); }
    double operator()(double x) { return y_ = x + a_ * (y_ - x); }

private:
    double a_ = 0, y_ = 0;
};

// Glottal source: the time derivative of a Rosenberg flow pulse, one pulse a period,
// with random period jitter and amplitude shimmer drawn per period.
class Glottis {
public:
    Glottis(double fs, uint32_t seed, double jitter, double shimmer)
        : fs_(fs), rng_(seed), jitter_(jitter), shimmer_(shimmer) {}
    // f0 in Hz; open the fraction of the period in which the glottis is open.
    double operator()(double f0, double open = 0.6) {
        if (t_ >= period_) {
            t_ -= period_;
            period_ = fs_ / f0 * (1.0 + jitter_ * rng_.gauss());
            amp_ = 1.0 + shimmer_ * rng_.gauss();
            if (amp_ < 0.0) amp_ = 0.0;
        }
        const double rise = open * 0.66 * period_;
        const double fall = open * 0.34 * period_;
        double flow = 0.0;
        if (t_ < rise)
            flow = 0.5 - 0.5 * std::cos(std::numbers::pi * t_ / rise);
        else if (t_ < rise + fall)
            flow = std::cos(0.5 * std::numbers::pi * (t_ - rise) / fall);
        t_ += 1.0;
        const double d = (flow - last_) * amp_;
        last_ = flow;
        // Scaled so that the derivative's size does not depend on the rate or pitch.
        return d * period_ / 4.0;
    }

private:
    double fs_;
    Rng rng_;
    double jitter_, shimmer_;
    double t_ = 0.0, period_ = 0.0, amp_ = 1.0, last_ = 0.0;
};

inline void scale_to_peak(std::vector<double>& v, double peak) {
    double m = 0.0;
    for (double x : v) m = std::max(m, std::abs(x));
    if (m > 0.0)
        for (double& x : v) x *= peak / m;
}

// A bubble: a sine whose pitch rises as it shrinks, decaying fast.
inline void add_bubble(std::vector<double>& out, double fs, double start, double f0, double rise, double tau,
                       double amp) {
    const auto begin = static_cast<size_t>(start * fs);
    const auto n = static_cast<size_t>(6.0 * tau * fs);
    double phase = 0.0;
    for (size_t i = 0; i < n && begin + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / fs;
        phase += f0 * (1.0 + rise * t) / fs;
        out[begin + i] += amp * perc(t, 0.002, tau) * std::sin(two_pi * phase);
    }
}

}  // namespace snd
