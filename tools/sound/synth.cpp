// sound_tool: synthesises every sound of the three programs into their res/ folders,
// prints a table of what it wrote, can draw spectrograms for review, and can check
// the committed files.
//
//   sound_tool --out ROOT [--review DIR]   write ROOT/scenes/<scene>/res/<Name>.wav
//   sound_tool --check ROOT                read them back and verify them
//   sound_tool --figures ROOT              a table of each sound's levels and bands
//
// Output is deterministic: fixed seeds, no clock; two runs give identical bytes.

#include <fftw3.h>
#include <samplerate.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "sounds.hpp"
#include "wav.hpp"

namespace fs = std::filesystem;
using namespace snd;

namespace {

constexpr int oversample = 4;          // sounds are rendered at 4x the output rate
constexpr double low_cut = 40.0;       // Hz; small speakers play nothing below
constexpr double high_cut = 10000.0;   // Hz, or less where the rate's Nyquist is lower
constexpr double peak_target = 0.8913; // -1 dBFS
constexpr double fade_in_s = 0.003, fade_out_s = 0.008;

double db(double x) { return 20.0 * std::log10(std::max(x, 1e-12)); }

double band_top(uint32_t rate) { return std::min(high_cut, 0.45 * rate); }

std::string wav_path(const fs::path& root, const Recipe& r) {
    return (root / "scenes" / r.scene / "res" / (std::string(r.name) + ".wav")).string();
}

// 40 Hz high-pass (fourth order) and a steep low-pass at band_top (eighth order). A loop is filtered
// twice round so that the filters are in their steady state when the kept pass
// starts, which makes the result wrap as seamlessly as the input.
void band_limit(std::vector<double>& x, double fs, uint32_t rate, bool loop) {
    Butter<4> hp;
    Butter<8> lp;
    hp.highpass(fs, low_cut);
    lp.lowpass(fs, band_top(rate));
    if (loop)
        for (double v : x) lp(hp(v));
    for (double& v : x) v = lp(hp(v));
}

// Down to the output rate with libsamplerate's best sinc converter. A loop is
// converted as three periods in a row and the middle one kept.
std::vector<double> to_output_rate(const std::vector<double>& x, bool loop) {
    const size_t copies = loop ? 3 : 1;
    const size_t tail = loop ? 0 : x.size() / 8 + 1024;  // room for the filter's ringing
    std::vector<float> in;
    in.reserve(x.size() * copies + tail);
    for (size_t c = 0; c < copies; ++c)
        for (double v : x) in.push_back(static_cast<float>(v));
    in.resize(in.size() + tail, 0.0f);
    std::vector<float> out(in.size() / oversample + 16);
    SRC_DATA d{};
    d.data_in = in.data();
    d.input_frames = static_cast<long>(in.size());
    d.data_out = out.data();
    d.output_frames = static_cast<long>(out.size());
    d.src_ratio = 1.0 / oversample;
    if (const int err = src_simple(&d, SRC_SINC_BEST_QUALITY, 1)) {
        std::fprintf(stderr, "sound_tool: resampling failed: %s\n", src_strerror(err));
        std::exit(1);
    }
    out.resize(static_cast<size_t>(d.output_frames_gen));
    if (!loop) return {out.begin(), out.end()};
    const size_t n = x.size() / oversample;
    if (out.size() < 2 * n) {
        std::fprintf(stderr, "sound_tool: resampler returned too little of the loop\n");
        std::exit(1);
    }
    return {out.begin() + static_cast<long>(n), out.begin() + static_cast<long>(2 * n)};
}

void fade(std::vector<double>& y, uint32_t rate) {
    const auto in = static_cast<size_t>(fade_in_s * rate);
    const auto out = static_cast<size_t>(fade_out_s * rate);
    const double pi = std::numbers::pi;
    for (size_t i = 0; i < in && i < y.size(); ++i) y[i] *= 0.5 - 0.5 * std::cos(pi * i / in);
    for (size_t i = 0; i < out && i < y.size(); ++i) y[y.size() - 1 - i] *= 0.5 - 0.5 * std::cos(pi * i / out);
}

// Loudness weighting (the K curve: a +4 dB shelf above about 1.7 kHz, then a
// high-pass near 38 Hz), designed at the sound's own rate.
std::vector<double> k_weighted(const std::vector<double>& x, uint32_t rate) {
    const double fs = rate;
    // High shelf, RBJ form with the curve's gain, corner and slope.
    const double gain_db = 3.99984, f0 = 1681.974450955533, q = 0.7071752369554196;
    const double a = std::pow(10.0, gain_db / 40.0), w = two_pi * f0 / fs;
    const double c = std::cos(w), alpha = std::sin(w) / (2.0 * q), sa = 2.0 * std::sqrt(a) * alpha;
    const double b0 = a * ((a + 1) + (a - 1) * c + sa), b1 = -2 * a * ((a - 1) + (a + 1) * c),
                 b2 = a * ((a + 1) + (a - 1) * c - sa), a0 = (a + 1) - (a - 1) * c + sa,
                 a1 = 2 * ((a - 1) - (a + 1) * c), a2 = (a + 1) - (a - 1) * c - sa;
    Biquad hp;
    hp.highpass(fs, 38.13547087602444, 0.5003270373238773);
    std::vector<double> y(x.size());
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double v = (b0 * x[i] + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2) / a0;
        x2 = x1;
        x1 = x[i];
        y2 = y1;
        y1 = v;
        y[i] = hp(v);
    }
    return y;
}

// The loudest 400 ms of the sound (the whole sound when it is shorter), in LUFS:
// -0.691 + 10 log10 of the mean square of the weighted signal.
double max_momentary_lufs(const std::vector<double>& x, uint32_t rate) {
    const std::vector<double> k = k_weighted(x, rate);
    const size_t win = std::min(k.size(), static_cast<size_t>(0.4 * rate));
    double sum = 0.0, best = 0.0;
    for (size_t i = 0; i < k.size(); ++i) {
        sum += k[i] * k[i];
        if (i >= win) sum -= k[i - win] * k[i - win];
        if (i + 1 >= win) best = std::max(best, sum);
    }
    return -0.691 + 10.0 * std::log10(std::max(best / win, 1e-30));
}

// Every effect is brought to the same loudness, the music a little under it, so that
// no sound jumps out of the others; a sound that would need more than the peak
// allows stays at the peak target and is made denser in its recipe instead.
constexpr double effect_lufs = -15.0, music_lufs = -17.0;

double target_lufs(const Recipe& r) { return r.loop ? music_lufs : effect_lufs; }

// Scales to the loudness target (never above the peak target), adds seeded TPDF
// dither of one step each way where there is signal, and rounds. Where the signal
// stays below one step for 10 ms or more the output is exact silence (128 for
// 8 bits, 0 for 16), so quiet gaps do not hiss with dither.
Wave quantise(const std::vector<double>& y, const Recipe& r) {
    double peak = 0.0;
    for (double v : y) peak = std::max(peak, std::abs(v));
    double gain = peak > 0.0 ? peak_target / peak : 0.0;
    if (gain > 0.0) {
        std::vector<double> scaled(y);
        for (double& v : scaled) v *= gain;
        const double over = max_momentary_lufs(scaled, r.rate) - target_lufs(r);
        if (over > 0.0) gain *= std::pow(10.0, -over / 20.0);
    }
    Wave w;
    w.bits = r.bits;
    w.rate = r.rate;
    Rng dither(r.seed * 7919u + 17u);
    const double scale = full_scale(r.bits);
    const int lo = r.bits == 8 ? 0 : -32768, hi = r.bits == 8 ? 255 : 32767;
    const int offset = r.bits == 8 ? 128 : 0;
    // Signal present: anything of at least half a step within 5 ms either side.
    const size_t n = y.size(), reach = r.rate / 200;
    std::vector<int> loud_until(n + 1, 0);  // prefix count of loud samples
    for (size_t i = 0; i < n; ++i) loud_until[i + 1] = loud_until[i] + (std::abs(y[i] * gain * scale) >= 0.5);
    for (size_t i = 0; i < n; ++i) {
        const size_t a = i > reach ? i - reach : 0, b = std::min(n, i + reach + 1);
        const bool signal = loud_until[b] > loud_until[a];
        const double d1 = dither.uni(), d2 = dither.uni();  // drawn always, so the sequence stays put
        const double d = signal ? d1 - d2 : 0.0;
        const long s = std::lround(y[i] * gain * scale + d);
        w.samples.push_back(static_cast<int>(std::clamp<long>(s + offset, lo, hi)));
    }
    // Stretches of 10 ms or more that never go beyond one step are silence.
    const size_t min_run = r.rate / 100;
    size_t start = 0;
    for (size_t i = 0; i <= n; ++i) {
        if (i < n && std::abs(w.samples[i] - offset) <= 1) continue;
        if (i - start >= min_run)
            for (size_t k = start; k < i; ++k) w.samples[k] = offset;
        start = i + 1;
    }
    return w;
}

Wave make(const Recipe& r) {
    const double fs = static_cast<double>(r.rate) * oversample;
    Rng rng(r.seed);
    std::vector<double> x = r.render(fs, r.seconds, rng);
    if (!r.loop) x.resize(x.size() + static_cast<size_t>(0.05 * fs), 0.0);  // let filters ring out
    band_limit(x, fs, r.rate, r.loop);
    std::vector<double> y = to_output_rate(x, r.loop);
    if (!r.loop) {
        y.resize(r.length(), 0.0);
        fade(y, r.rate);
    }
    return quantise(y, r);
}

struct Levels {
    double peak_db, rms_db;
};

Levels levels(const Wave& w) {
    double peak = 0.0, sum = 0.0;
    for (int s : w.samples) {
        const double v = to_unit(w, s);
        peak = std::max(peak, std::abs(v));
        sum += v * v;
    }
    return {db(peak), db(std::sqrt(sum / std::max<size_t>(w.samples.size(), 1)))};
}

void print_header() {
    std::printf("%-13s %-34s %-6s %-8s %8s %7s %9s %8s\n", "sound", "file", "bits", "rate", "samples", "sec",
                "peak dBFS", "RMS dBFS");
}

void print_row(const Recipe& r, const std::string& file, const Wave& w) {
    const Levels l = levels(w);
    std::printf("%-13s %-34s %-6d %-8u %8zu %7.3f %9.2f %8.2f\n", r.name, file.c_str(), w.bits, w.rate,
                w.samples.size(), static_cast<double>(w.samples.size()) / w.rate, l.peak_db, l.rms_db);
}

// Runs a program without a shell; true when it exits with 0.
bool run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool spectrogram(const std::string& wav, const fs::path& dir, const Recipe& r) {
    const std::string png = (dir / (std::string(r.name) + ".png")).string();
    const std::string title = std::string(r.name) + " (" + std::to_string(r.bits) + "-bit, " +
                              std::to_string(r.rate) + " Hz)";
    const std::string pixels_per_second = std::to_string(std::lround(800.0 / r.seconds));
    // The padding lets sox draw the last few milliseconds too.
    return run({"sox", wav, "-n", "pad", "0", "0.05", "spectrogram", "-X", pixels_per_second, "-y", "257", "-z", "90", "-t", title, "-c",
                "sound_tool", "-o", png});
}

int write_all(const fs::path& root, const fs::path* review) {
    print_header();
    bool ok = true;
    for (const Recipe& r : recipes()) {
        const Wave w = make(r);
        const std::string path = wav_path(root, r);
        fs::create_directories(fs::path(path).parent_path());
        if (!write_wave(path, w)) {
            std::fprintf(stderr, "sound_tool: cannot write %s\n", path.c_str());
            ok = false;
            continue;
        }
        print_row(r, fs::relative(path, root).string(), w);
        if (review) {
            fs::create_directories(*review);
            if (!spectrogram(path, *review, r)) {
                std::fprintf(stderr, "sound_tool: sox could not draw %s (apt-get install sox)\n", r.name);
                ok = false;
            }
        }
    }
    return ok ? 0 : 1;
}

// ---- checks ----------------------------------------------------------------

std::vector<double> units(const Wave& w) {
    std::vector<double> v;
    v.reserve(w.samples.size());
    for (int s : w.samples) v.push_back(to_unit(w, s));
    return v;
}

// Power spectrum of x (real FFT, any length).
std::vector<double> power_spectrum(const std::vector<double>& x) {
    const int n = static_cast<int>(x.size());
    std::vector<double> in(x);
    std::vector<std::complex<double>> out(static_cast<size_t>(n / 2 + 1));
    fftw_plan p = fftw_plan_dft_r2c_1d(n, in.data(), reinterpret_cast<fftw_complex*>(out.data()), FFTW_ESTIMATE);
    fftw_execute(p);
    fftw_destroy_plan(p);
    std::vector<double> pw(out.size());
    for (size_t k = 0; k < out.size(); ++k) pw[k] = std::norm(out[k]);
    return pw;
}

// Share of the signal's energy below lo Hz and above hi Hz.
double energy_outside(const std::vector<double>& x, uint32_t rate, double lo, double hi) {
    const std::vector<double> pw = power_spectrum(x);
    double inside = 0.0, outside = 0.0;
    for (size_t k = 1; k < pw.size(); ++k) {
        const double f = static_cast<double>(k) * rate / static_cast<double>(x.size());
        (f < lo || f > hi ? outside : inside) += pw[k];
    }
    return outside / std::max(inside + outside, 1e-30);
}

// Energy above the band limit in a short Hann window centred on each position of a
// hop grid, taken round the loop. A click shows as broadband energy where the music
// has none, so the window centred on the seam must look like the others.
std::vector<double> hf_energy_round(const std::vector<double>& x, uint32_t rate, size_t win, size_t hop) {
    const size_t n = x.size();
    const auto first_bin = static_cast<size_t>(std::ceil((high_cut + 1000.0) * win / rate));
    std::vector<double> e;
    std::vector<double> frame(win);
    for (size_t c = 0; c < n; c += hop) {
        for (size_t i = 0; i < win; ++i) {
            const double w = 0.5 - 0.5 * std::cos(two_pi * (i + 0.5) / win);
            frame[i] = w * x[(c + n - win / 2 + i) % n];
        }
        const std::vector<double> pw = power_spectrum(frame);
        double sum = 0.0;
        for (size_t k = first_bin; k < pw.size(); ++k) sum += pw[k];
        e.push_back(sum);
    }
    return e;
}

// ---- figures ---------------------------------------------------------------

struct Figures {
    double peak_db, rms_db, lufs;
    std::array<double, 5> bands;  // share of energy per band, see band_edges
    size_t hiss;                  // 8 bits: samples off the mid value inside quiet stretches
};
constexpr std::array<double, 4> band_edges{150.0, 500.0, 2000.0, 5000.0};

// Samples of an 8-bit sound that sit one step off silence inside a stretch of at
// least 10 ms where nothing goes further than one step: dither left on in silence.
size_t hiss_samples(const Wave& w) {
    if (w.bits != 8) return 0;
    const size_t min_run = w.rate / 100;
    size_t hiss = 0, run = 0, off = 0;
    auto close = [&] {
        if (run >= min_run) hiss += off;
        run = off = 0;
    };
    for (int s : w.samples) {
        if (std::abs(s - 128) <= 1) {
            ++run;
            off += s != 128;
        } else {
            close();
        }
    }
    close();
    return hiss;
}

Figures figures(const Wave& w, const std::vector<double>& x) {
    Figures f{};
    const Levels l = levels(w);
    f.peak_db = l.peak_db;
    f.rms_db = l.rms_db;
    f.lufs = max_momentary_lufs(x, w.rate);
    const std::vector<double> pw = power_spectrum(x);
    double total = 0.0;
    for (size_t k = 1; k < pw.size(); ++k) {
        const double hz = static_cast<double>(k) * w.rate / static_cast<double>(x.size());
        size_t b = 0;
        while (b < band_edges.size() && hz >= band_edges[b]) ++b;
        f.bands[b] += pw[k];
        total += pw[k];
    }
    for (double& b : f.bands) b /= std::max(total, 1e-30);
    f.hiss = hiss_samples(w);
    return f;
}

struct Checker {
    int failures = 0;
    void expect(bool ok, const char* what, const std::string& detail) {
        if (!ok) ++failures;
        std::printf("  %-4s %-30s %s\n", ok ? "ok" : "FAIL", what, detail.c_str());
    }
};

std::string fmt(const char* f, double a, double b = 0.0) {
    char buf[128];
    std::snprintf(buf, sizeof buf, f, a, b);
    return buf;
}

int check_one(const fs::path& root, const Recipe& r) {
    Checker c;
    const std::string path = wav_path(root, r);
    std::printf("%s (%s)\n", r.name, fs::relative(path, root).string().c_str());
    Wave w;
    const std::string err = read_wave(path, w);
    c.expect(err.empty(), "mono PCM RIFF/WAVE, fmt, data", err.empty() ? "readable" : err);
    if (!err.empty()) return 1;
    c.expect(w.bits == r.bits && w.rate == r.rate, "format",
             std::to_string(w.bits) + "-bit " + std::to_string(w.rate) + " Hz, want " + std::to_string(r.bits) +
                 "-bit " + std::to_string(r.rate) + " Hz");
    const size_t n = w.samples.size();
    if (r.exact)
        c.expect(n == r.length(), "exact length", std::to_string(n) + " samples, want " + std::to_string(r.length()));
    else
        c.expect(n >= r.length() * 3 / 4 && n <= r.length() * 5 / 4, "length about as made",
                 std::to_string(n) + " samples, made " + std::to_string(r.length()));
    if (n < 64) return 1;

    const std::vector<double> x = units(w);
    const Levels l = levels(w);
    const int lo = w.bits == 8 ? 0 : -32768, hi = w.bits == 8 ? 255 : 32767;
    const bool clipped = std::any_of(w.samples.begin(), w.samples.end(), [&](int s) { return s <= lo || s >= hi; });
    c.expect(!clipped && l.peak_db <= -0.5, "peak at most -1 dBFS, no clipping", fmt("%.2f dBFS", l.peak_db));
    const double lufs = max_momentary_lufs(x, w.rate);
    c.expect(std::abs(lufs - target_lufs(r)) <= 1.5, "loudness at its level",
             fmt("loudest 400 ms %.2f LUFS, level %.1f", lufs, target_lufs(r)));

    const double lsb = 1.0 / full_scale(w.bits);
    const double quiet = (w.bits == 8 ? 2.0 : 16.0) * lsb;
    if (!r.loop) {
        c.expect(std::abs(x.front()) <= quiet && std::abs(x.back()) <= quiet, "starts and ends in silence",
                 fmt("first %.0f, last %.0f steps from silence", x.front() / lsb, x.back() / lsb));
    } else {
        const double jump = std::abs(x.back() - x.front());
        std::vector<double> steps;  // for comparison: the median step between neighbours
        for (size_t i = 1; i < n; ++i) steps.push_back(std::abs(x[i] - x[i - 1]));
        std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
        const double typical = steps[steps.size() / 2];
        c.expect(jump <= 4.0 * lsb && std::abs(x.front()) <= 6.0 * lsb, "seam: last meets first",
                 fmt("|last - first| = %.0f steps (median neighbour step %.0f)", jump / lsb, typical / lsb));
        // Every beat starts with the same kick, so the seam (the start of beat one) is
        // compared with the starts of the other beats, and with the loop as a whole.
        constexpr size_t hop = 16;
        std::vector<double> e = hf_energy_round(x, w.rate, 64, hop);
        const double seam = e.front();
        double other_beats = 0.0;
        for (int b = 1; b < music_beats; ++b) other_beats = std::max(other_beats, e[b * n / music_beats / hop]);
        std::nth_element(e.begin(), e.begin() + e.size() / 2, e.end());
        const double median = e[e.size() / 2];
        c.expect(seam <= 1.5 * other_beats, "seam: no click in the spectrum",
                 fmt("energy above %.0f Hz at the seam is %.2f x that at the other beats' starts",
                     high_cut + 1000.0, seam / other_beats) +
                     fmt(", %.2f x the loop's median", seam / median));
    }
    if (w.bits == 8) {
        const size_t hiss = hiss_samples(w);
        c.expect(hiss == 0, "silence exactly at 128", std::to_string(hiss) + " samples one step off in quiet stretches");
    }
    c.expect(encode_wave(w) == encode_wave(make(r)), "as the tool makes it now", "sample for sample");
    const double hi_edge = std::min(w.rate / 2.0, band_top(w.rate) * 1.1);
    const double outside = energy_outside(x, w.rate, 30.0, hi_edge);
    c.expect(outside < 0.01, "band-limited", fmt("%.3f%% of the energy below 30 Hz or above %.0f Hz", 100 * outside,
                                                 hi_edge));
    return c.failures;
}

// One markdown table row per sound, for tools/sound/README.md.
int print_figures(const fs::path& root) {
    std::printf("| sound | format | samples | s | peak dBFS | RMS dBFS | loudest 400 ms LUFS |"
                " <150 Hz | 150-500 | 500-2k | 2k-5k | >5k Hz | hiss |\n");
    std::printf("|---|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|\n");
    int bad = 0;
    for (const Recipe& r : recipes()) {
        Wave w;
        if (!read_wave(wav_path(root, r), w).empty()) {
            ++bad;
            continue;
        }
        const Figures f = figures(w, units(w));
        std::printf("| %s | %d-bit %u Hz | %zu | %.3f | %.2f | %.2f | %.2f |", r.name, w.bits, w.rate,
                    w.samples.size(), static_cast<double>(w.samples.size()) / w.rate, f.peak_db, f.rms_db, f.lufs);
        for (double b : f.bands) std::printf(" %.1f%% |", 100.0 * b);
        std::printf(" %zu |\n", f.hiss);
    }
    return bad ? 1 : 0;
}

int check_all(const fs::path& root) {
    int passed = 0, failed = 0;
    for (const Recipe& r : recipes()) (check_one(root, r) == 0 ? passed : failed) += 1;
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

int usage() {
    std::fprintf(stderr,
                 "usage: sound_tool --out ROOT [--review DIR]   write the sounds under ROOT/scenes/*/res/\n"
                 "       sound_tool --check ROOT                verify the sounds under ROOT\n"
                 "       sound_tool --figures ROOT              levels and bands of the sounds under ROOT\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out, review, check;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return usage();
        if (a == "--out")
            out = argv[++i];
        else if (a == "--review")
            review = argv[++i];
        else if (a == "--check")
            check = argv[++i];
        else if (a == "--figures")
            return print_figures(argv[++i]);
        else
            return usage();
    }
    if (!check.empty()) return check_all(check);
    if (out.empty()) return usage();
    const fs::path review_dir(review);
    return write_all(out, review.empty() ? nullptr : &review_dir);
}
