#include "sounds.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace snd {
namespace {

size_t count(double fs, double seconds) { return static_cast<size_t>(std::lround(fs * seconds)); }
double at(size_t i, double fs) { return static_cast<double>(i) / fs; }
uint32_t child_seed(Rng& rng) { return static_cast<uint32_t>(rng.uni() * 4294967295.0); }

// ---- lsd_scene -------------------------------------------------------------

// A bang: a sharp crack, noise under a falling low-pass, a gliding thump driven
// into overtones, and a rumbling tail that dies away inside the sound. Most of it
// sits between 150 Hz and 2 kHz, where small speakers still play.
std::vector<double> cannon(double fs, double seconds, Rng& rng) {
    std::vector<double> out(count(fs, seconds));
    Biquad lp1, lp2, crack, body1, body2, rumble1, rumble2;
    crack.bandpass(fs, 1400.0, 0.9);
    body1.bandpass(fs, 320.0, 1.2);
    body2.bandpass(fs, 650.0, 1.5);
    rumble1.lowpass(fs, 380.0, 0.7);
    rumble2.lowpass(fs, 380.0, 0.7);
    Osc thump;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = at(i, fs);
        if (i % 16 == 0) {
            const double fc = std::min(geo(8000.0, 300.0, t / 0.3), 0.45 * fs);
            lp1.lowpass(fs, fc, 0.707);
            lp2.lowpass(fs, fc, 0.707);
        }
        const double noise = rng.bip();
        const double snap = crack(noise) * perc(t, 0.0005, 0.012);
        const double bang = lp2(lp1(noise)) * (0.75 * perc(t, 0.001, 0.05) + 0.25 * perc(t, 0.001, 0.2));
        const double boom = (body1(noise) + 0.7 * body2(noise)) * perc(t, 0.002, 0.09);
        // The thump is overdriven so that its overtones (240, 360 Hz...) carry it.
        const double thud = std::tanh(3.0 * thump.sine(glide(130.0, 55.0, t, 0.12) / fs)) * perc(t, 0.003, 0.16);
        const double rumble = rumble2(rumble1(rng.bip())) * 4.0 * perc(t - 0.05, 0.08, 0.18);
        const double x = 2.2 * snap + 1.6 * bang + 2.2 * boom + 0.35 * thud + 0.6 * rumble;
        out[i] = std::tanh(1.4 * x) * gate(t, 0.0, seconds - 0.02, 0.45);
    }
    return out;
}

// A trumpet call: a growling, brassy sawtooth rising an octave, then held with vibrato.
std::vector<double> elephant(double fs, double seconds, Rng& rng) {
    std::vector<double> out(count(fs, seconds));
    Osc tone, sub;
    Biquad f1, f2, hiss, rough_lp;
    f1.bandpass(fs, 700.0, 3.0);
    f2.bandpass(fs, 1800.0, 4.0);
    hiss.bandpass(fs, 1200.0, 1.0);
    rough_lp.lowpass(fs, 35.0, 0.7);
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = at(i, fs);
        double f = t < 0.5 ? geo(250.0, 500.0, smoothstep(t / 0.5)) : 500.0;
        f *= 1.0 - 0.07 * smoothstep((t - 0.95) / 0.25);
        f *= 1.0 + 0.02 * smoothstep((t - 0.25) / 0.3) * std::sin(two_pi * 6.0 * t);
        const double growl = 1.0 - smoothstep((t - 0.15) / 0.3);
        const double rough = 1.0 + 3.0 * growl * rough_lp(rng.bip());
        const double src = (tone.saw(f / fs) + 0.7 * growl * sub.saw(0.5 * f / fs)) * rough +
                           0.6 * growl * hiss(rng.bip());
        const double brass = std::tanh(2.2 * src);
        const double y = f1(brass) + 0.8 * f2(brass) + 0.2 * brass;
        out[i] = y * gate(t, 0.05, seconds, 0.2);
    }
    return out;
}

// One quack: a rasping source (a narrow pulse whose every other period is weaker,
// with noise puffed in on each pulse) bending down in pitch at the end, through a
// nasal tract: a low nasal resonance, a dip near 1.6 kHz, formants near 1 and
// 2.5 kHz, the first of which opens up and closes again ("qua-ck").
void add_quack(std::vector<double>& out, double fs, double start, double dur, double f0, Rng& rng) {
    Osc buzz, sub;
    Biquad nasal, dip, f1, f2, breath, wobble;
    nasal.bandpass(fs, 320.0, 2.0);
    dip.notch(fs, 1600.0, 2.5);
    f2.bandpass(fs, 2500.0, 4.0);
    breath.bandpass(fs, 1800.0, 0.8);
    wobble.lowpass(fs, 60.0, 0.7);
    const size_t begin = count(fs, start);
    for (size_t i = 0; i < count(fs, dur) && begin + i < out.size(); ++i) {
        const double t = at(i, fs), u = t / dur;
        // Up a little as the call opens, then a quick fall over the last third.
        const double bend = (1.0 + 0.06 * smoothstep(u / 0.15)) * geo(1.0, 0.62, smoothstep((u - 0.62) / 0.38));
        const double f = f0 * bend * (1.0 + 0.5 * wobble(rng.bip()));
        if (i % 16 == 0) f1.bandpass(fs, 750.0 + 350.0 * std::sin(std::numbers::pi * std::min(1.0, u / 0.8)), 3.5);
        const double p = buzz.pulse(f / fs, 0.25);
        const double rasp = 0.65 + 0.35 * sub.pulse(0.5 * f / fs, 0.5);  // period doubling: the harshness
        const double puff = breath(rng.bip()) * (p > 0.0 ? 3.0 : 1.0);
        const double src = std::tanh(2.0 * (p * rasp + puff));
        const double y = 1.3 * f1(src) + 0.8 * f2(src) + 0.5 * nasal(src) + 0.25 * src;
        out[begin + i] += dip(y) * gate(t, 0.004, dur, 0.3 * dur) * (1.0 - 0.25 * u);
    }
}

// A plain "quack-quack".
std::vector<double> quack1(double fs, double seconds, Rng& rng) {
    std::vector<double> out(count(fs, seconds));
    add_quack(out, fs, 0.0, 0.17, 400.0, rng);
    add_quack(out, fs, 0.22, 0.17, 380.0, rng);
    return out;
}

// A higher, faster triple.
std::vector<double> quack2(double fs, double seconds, Rng& rng) {
    std::vector<double> out(count(fs, seconds));
    add_quack(out, fs, 0.0, 0.12, 560.0, rng);
    add_quack(out, fs, 0.135, 0.12, 580.0, rng);
    add_quack(out, fs, 0.27, 0.12, 545.0, rng);
    return out;
}

// ---- alcohol_scene ---------------------------------------------------------

// Bubbling: a low "o" chopped by an irregular tremolo, with wet bursts and bubbles.
std::vector<double> gargle(double fs, double seconds, Rng& rng) {
    const size_t n = count(fs, seconds);
    std::vector<double> voice(n), bursts(n), bubbles(n);
    Glottis glottis(fs, child_seed(rng), 0.02, 0.08);
    Vowel o;
    o.set(fs, {{450.0, 80.0}, {800.0, 90.0}, {2830.0, 160.0}});
    Biquad wet, wet2;
    double trem_phase = 0.0, trem_rate = 20.0, trem_amp = 1.0, burst_at = -1.0, burst_amp = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double t = at(i, fs);
        trem_phase += trem_rate / fs;
        if (trem_phase >= 1.0) {
            // A new cycle of the chop: new rate and depth, maybe a burst or a bubble.
            trem_phase -= 1.0;
            trem_rate = rng.range(15.0, 25.0);
            trem_amp = rng.range(0.45, 1.0);
            if (rng.uni() < 0.55) {
                burst_at = t;
                burst_amp = rng.range(0.5, 1.0);
                const double centre = rng.range(700.0, 2200.0);
                wet.bandpass(fs, centre, 2.5);
                wet2.bandpass(fs, centre, 2.5);
            }
            if (rng.uni() < 0.6)
                add_bubble(bubbles, fs, t + rng.range(0.0, 0.03), rng.range(350.0, 900.0), rng.range(8.0, 20.0),
                           rng.range(0.006, 0.015), rng.range(0.5, 1.0));
        }
        const double s = std::sin(std::numbers::pi * trem_phase);
        const double chop = 0.05 + 0.95 * trem_amp * s * s;
        const double f0 = 110.0 * (1.0 + 0.03 * std::sin(two_pi * 1.3 * t));
        voice[i] = o(glottis(f0)) * chop;
        bursts[i] = wet2(wet(rng.bip())) * burst_amp * perc(t - burst_at, 0.002, 0.01);
    }
    scale_to_peak(voice, 1.0);
    scale_to_peak(bursts, 0.5);
    scale_to_peak(bubbles, 0.5);
    std::vector<double> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = (voice[i] + bursts[i] + bubbles[i]) * gate(at(i, fs), 0.06, seconds, 0.12);
    return out;
}

// A queasy moan: "oo" gliding down with a slow waver.
std::vector<double> oooh(double fs, double seconds, Rng& rng) {
    std::vector<double> out(count(fs, seconds));
    Glottis glottis(fs, child_seed(rng), 0.01, 0.05);
    Vowel oo;
    oo.set(fs, {{300.0, 60.0}, {870.0, 90.0}, {2240.0, 150.0}});
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = at(i, fs);
        const double waver = 1.0 + 0.035 * std::sin(two_pi * 2.6 * t) + 0.015 * std::sin(two_pi * 0.9 * t);
        const double f0 = geo(180.0, 120.0, smoothstep(t / seconds)) * waver;
        const double y = oo(glottis(f0, 0.65) + 0.02 * rng.bip());
        out[i] = y * gate(t, 0.12, seconds, 0.3) * (1.0 + 0.18 * std::sin(two_pi * 2.3 * t));
    }
    return out;
}

// A splash: three gushes of band-passed noise, then a bubbly tail.
std::vector<double> liquid(double fs, double seconds, Rng& rng) {
    std::vector<double> out(count(fs, seconds));
    struct Gush {
        double start, dur, amp;
    };
    const std::array<Gush, 3> gushes{{{0.0, 0.16, 1.0}, {0.13, 0.18, 0.85}, {0.29, 0.15, 0.6}}};
    Butter4 hp, lp;
    hp.highpass(fs, 500.0);
    lp.lowpass(fs, 3000.0);
    Biquad colour;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = at(i, fs);
        double env = 0.0;
        const Gush* last = &gushes[0];
        for (const Gush& g : gushes) {
            env += g.amp * perc(t - g.start, 0.005, g.dur / 3.5);
            if (t >= g.start) last = &g;
        }
        if (i % 16 == 0) colour.bandpass(fs, geo(2500.0, 900.0, (t - last->start) / last->dur), 1.5);
        const double band = lp(hp(rng.bip()));
        out[i] = (0.6 * band + 1.4 * colour(band)) * env;
    }
    for (int k = 0; k < 16; ++k) {
        const double start = rng.range(0.2, 0.72);
        const double fade = 1.0 - (start - 0.2) / 0.7;
        add_bubble(out, fs, start, rng.range(450.0, 1400.0), rng.range(6.0, 15.0), rng.range(0.008, 0.02),
                   0.45 * fade * rng.range(0.5, 1.0));
    }
    return out;
}

// A burp: a low, jittery, rattling pulse train through "uh".
std::vector<double> burp(double fs, double seconds, Rng& rng, double f_start, double f_end, double jitter) {
    std::vector<double> out(count(fs, seconds));
    Glottis glottis(fs, child_seed(rng), jitter, 0.25);
    Vowel uh;
    uh.set(fs, {{600.0, 110.0}, {1100.0, 130.0}, {2400.0, 250.0}});
    Biquad rattle;
    rattle.lowpass(fs, 25.0, 0.7);
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = at(i, fs);
        const double f0 = geo(f_start, f_end, t / seconds);
        const double y = uh(glottis(f0, 0.45) + 0.02 * rng.bip());
        const double shake = 1.0 + 6.0 * rattle(rng.bip());
        out[i] = y * shake * gate(t, 0.015, seconds, 0.08);
    }
    // Squashed a little: a burp is a dense, rough noise, and the squash lifts its
    // loudness to the other sounds' without raising its peak.
    scale_to_peak(out, 1.0);
    for (double& v : out) v = std::tanh(2.2 * v);
    return out;
}

std::vector<double> burp1(double fs, double seconds, Rng& rng) { return burp(fs, seconds, rng, 80.0, 68.0, 0.08); }
std::vector<double> burp2(double fs, double seconds, Rng& rng) { return burp(fs, seconds, rng, 92.0, 84.0, 0.05); }

// A hiccup: an intake click straight into a short, high "ic", closed by a faint "k".
std::vector<double> hicup(double fs, double seconds, Rng& rng) {
    const size_t n = count(fs, seconds);
    std::vector<double> click(n), voice(n), k(n);
    Glottis glottis(fs, child_seed(rng), 0.01, 0.04);
    Vowel ic;
    ic.set(fs, {{300.0, 70.0}, {2300.0, 120.0}, {3000.0, 200.0}, {3600.0, 250.0}});
    Biquad click_hp, k_bp;
    click_hp.highpass(fs, 1500.0, 0.7);
    k_bp.bandpass(fs, 2500.0, 1.5);
    constexpr double vowel_at = 0.004, vowel_len = 0.085, k_at = 0.1;
    for (size_t i = 0; i < n; ++i) {
        const double t = at(i, fs);
        const double noise = rng.bip();
        click[i] = click_hp(noise) * perc(t, 0.0003, 0.0015);
        const double tv = t - vowel_at;
        double src = 0.0;
        if (tv >= 0.0 && tv < vowel_len) {
            const double f0 = 250.0 * (1.0 + 0.08 * std::sin(std::numbers::pi * tv / vowel_len));
            src = glottis(f0, 0.55) * perc(tv, 0.003, 0.06) * gate(tv, 0.001, vowel_len, 0.015);
        }
        voice[i] = ic(src);
        k[i] = k_bp(noise) * perc(t - k_at, 0.0005, 0.004);
    }
    scale_to_peak(click, 0.8);
    scale_to_peak(voice, 1.0);
    scale_to_peak(k, 0.25);
    for (size_t i = 0; i < n; ++i) voice[i] += click[i] + k[i];
    return voice;
}

// ---- ecstasy_scene ---------------------------------------------------------

// A buffer that wraps: whatever runs past the end continues at the start.
class LoopBuffer {
public:
    explicit LoopBuffer(size_t n) : v_(n) {}
    void add(size_t pos, double x) { v_[pos % v_.size()] += x; }
    std::vector<double>& data() { return v_; }

private:
    std::vector<double> v_;
};

// Every kick is the same hit, click included, as from a drum machine.
void add_kick(LoopBuffer& out, double fs, size_t pos) {
    Rng rng(4242);
    Osc body;
    for (size_t i = 0; i < count(fs, 0.3); ++i) {
        const double t = at(i, fs);
        const double thump = body.sine(glide(150.0, 50.0, t, 0.03) / fs) * perc(t, 0.0008, 0.11);
        const double click = rng.bip() * 0.5 * perc(t, 0.0002, 0.0012);
        out.add(pos + i, std::tanh(1.3 * (thump + click)));
    }
}

void add_hat(LoopBuffer& out, double fs, size_t pos, Rng& rng) {
    static constexpr std::array<double, 6> metal{205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
    std::array<Osc, 6> osc;
    Biquad band, air;
    band.bandpass(fs, 7000.0, 1.0);
    Butter4 hp;
    hp.highpass(fs, 6500.0);
    air.highpass(fs, 7000.0, 0.7);
    for (size_t i = 0; i < count(fs, 0.35); ++i) {
        const double t = at(i, fs);
        double m = 0.0;
        for (size_t k = 0; k < metal.size(); ++k) m += osc[k].pulse(metal[k] / fs, 0.5);
        const double x = hp(band(m / 6.0)) + 0.6 * air(rng.bip());
        out.add(pos + i, x * perc(t, 0.0005, 0.07));
    }
}

void add_clap(LoopBuffer& out, double fs, size_t pos, Rng& rng) {
    Biquad band, hp;
    band.bandpass(fs, 1200.0, 1.0);
    hp.highpass(fs, 400.0, 0.7);
    for (size_t i = 0; i < count(fs, 0.35); ++i) {
        const double t = at(i, fs);
        double env = 0.0;
        for (double b : {0.0, 0.011, 0.022}) env += perc(t - b, 0.0003, 0.003);
        env += 0.7 * perc(t - 0.03, 0.001, 0.07);
        out.add(pos + i, hp(band(rng.bip())) * 2.5 * env);
    }
}

void add_bass(LoopBuffer& out, double fs, size_t pos, double f, double len, double amp) {
    Osc saw, square;
    Biquad lp;
    for (size_t i = 0; i < count(fs, len); ++i) {
        const double t = at(i, fs);
        if (i % 16 == 0) lp.lowpass(fs, 250.0 + 1800.0 * std::exp(-t / 0.05), 3.0);
        const double x = saw.saw(f / fs) + 0.5 * square.pulse(f / fs, 0.5);
        out.add(pos + i, amp * lp(x) * gate(t, 0.002, len, 0.01) * perc(t, 0.0, 0.15));
    }
}

void add_stab(LoopBuffer& out, double fs, size_t pos, double amp) {
    static constexpr std::array<double, 4> chord{220.0, 440.0, 523.25, 659.26};  // A minor
    std::array<Osc, 8> osc;
    Biquad lp1, lp2;
    for (size_t i = 0; i < count(fs, 0.25); ++i) {
        const double t = at(i, fs);
        if (i % 16 == 0) {
            const double fc = glide(5000.0, 1200.0, t, 0.05);
            lp1.lowpass(fs, fc, 0.9);
            lp2.lowpass(fs, fc, 0.9);
        }
        double x = 0.0;
        for (size_t k = 0; k < chord.size(); ++k)
            x += osc[2 * k].saw(chord[k] * 0.994 / fs) + osc[2 * k + 1].saw(chord[k] * 1.006 / fs);
        out.add(pos + i, amp * lp2(lp1(x / 8.0)) * perc(t, 0.002, 0.06));
    }
}

// Four beats: kick on each, open hat on the off-beats, clap on two and four,
// a sixteenth-note bass on two notes, and a synth stab with an echo.
std::vector<double> ecstasy_music(double fs, double, Rng& rng) {
    const double os = fs / 44100.0;
    const auto n = static_cast<size_t>(std::lround(static_cast<double>(music_samples) * os));
    LoopBuffer out(n);
    const size_t beat = n / music_beats;
    const size_t step = beat / 4;
    const double step_s = static_cast<double>(step) / fs;
    for (int b = 0; b < music_beats; ++b) {
        add_kick(out, fs, b * beat);
        add_hat(out, fs, b * beat + 2 * step, rng);
        if (b % 2 == 1) add_clap(out, fs, b * beat, rng);
    }
    // Bass: A2 and E3; notes on the beat are softer so the kick stays clear.
    static constexpr std::array<int, 16> line{0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 1};
    for (size_t s = 0; s < line.size(); ++s)
        add_bass(out, fs, s * step, line[s] ? 164.81 : 110.0, 0.8 * step_s, s % 4 == 0 ? 0.2 : 0.35);
    add_stab(out, fs, 10 * step, 0.45);
    add_stab(out, fs, 13 * step, 0.2);
    return std::move(out.data());
}

}  // namespace

size_t Recipe::length() const { return static_cast<size_t>(std::lround(seconds * rate)); }

const std::vector<Recipe>& recipes() {
    static const std::vector<Recipe> all{
        {"Cannon", "lsd", 8, 11025, 0.80, false, false, 101, cannon},
        {"Elephant", "lsd", 16, 22050, 1.20, false, false, 102, elephant},
        {"Quack1", "lsd", 8, 11025, 0.40, false, false, 103, quack1},
        {"Quack2", "lsd", 8, 11127, 0.40, false, false, 104, quack2},
        {"Gargle", "alcohol", 16, 22050, 1.28, true, false, 201, gargle},
        {"Oooh", "alcohol", 8, 11025, 1.03, true, false, 202, oooh},
        {"Liquid", "alcohol", 8, 11025, 0.80, true, false, 203, liquid},
        {"Burp1", "alcohol", 16, 22050, 0.37, true, false, 204, burp1},
        {"Burp2", "alcohol", 16, 22050, 0.18, true, false, 205, burp2},
        {"Hicup", "alcohol", 8, 44100, 0.18, true, false, 206, hicup},
        {"EcstasyMusic", "ecstasy", 8, 44100, static_cast<double>(music_samples) / 44100.0, true, true, 301,
         ecstasy_music},
    };
    return all;
}

}  // namespace snd
