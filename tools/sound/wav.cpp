#include "wav.hpp"

#include <cstring>
#include <fstream>
#include <iterator>

namespace snd {
namespace {

void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void put_tag(std::vector<uint8_t>& b, const char* tag) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(tag[i]));
}

uint32_t get16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t get32(const uint8_t* p) { return get16(p) | (get16(p + 2) << 16); }

}  // namespace

std::vector<uint8_t> encode_wave(const Wave& w) {
    const uint32_t bytes = w.bits / 8;
    const auto data_size = static_cast<uint32_t>(w.samples.size() * bytes);
    const uint32_t pad = data_size & 1;  // chunks are word aligned
    std::vector<uint8_t> b;
    b.reserve(44 + data_size + pad);
    put_tag(b, "RIFF");
    put32(b, 36 + data_size + pad);
    put_tag(b, "WAVE");
    put_tag(b, "fmt ");
    put32(b, 16);
    put16(b, 1);  // PCM
    put16(b, 1);  // mono
    put32(b, w.rate);
    put32(b, w.rate * bytes);
    put16(b, bytes);
    put16(b, static_cast<uint32_t>(w.bits));
    put_tag(b, "data");
    put32(b, data_size);
    for (int s : w.samples) {
        if (bytes == 1)
            b.push_back(static_cast<uint8_t>(s));
        else
            put16(b, static_cast<uint16_t>(static_cast<int16_t>(s)));
    }
    if (pad) b.push_back(0);
    return b;
}

bool write_wave(const std::string& path, const Wave& w) {
    const std::vector<uint8_t> b = encode_wave(w);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return static_cast<bool>(f);
}

std::string read_wave(const std::string& path, Wave& w) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return "cannot open";
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (b.size() < 44) return "shorter than a header";
    if (std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) return "not RIFF/WAVE";
    if (get32(b.data() + 4) != b.size() - 8) return "RIFF size does not match the file";
    if (std::memcmp(b.data() + 12, "fmt ", 4) != 0 || get32(b.data() + 16) != 16) return "first chunk is not a 16-byte fmt";
    const uint8_t* fmt = b.data() + 20;
    if (get16(fmt) != 1) return "format tag is not PCM (1)";
    if (get16(fmt + 2) != 1) return "not mono";
    w.rate = get32(fmt + 4);
    w.bits = static_cast<int>(get16(fmt + 14));
    if (w.bits != 8 && w.bits != 16) return "neither 8 nor 16 bits";
    const uint32_t bytes = w.bits / 8;
    if (get16(fmt + 12) != bytes || get32(fmt + 8) != w.rate * bytes) return "block align or byte rate inconsistent";
    if (std::memcmp(b.data() + 36, "data", 4) != 0) return "second chunk is not data";
    const uint32_t size = get32(b.data() + 40);
    if (size % bytes != 0 || 44 + size + (size & 1) != b.size()) return "data size does not match the file";
    w.samples.clear();
    w.samples.reserve(size / bytes);
    for (uint32_t i = 0; i < size; i += bytes) {
        const uint8_t* p = b.data() + 44 + i;
        w.samples.push_back(bytes == 1 ? p[0] : static_cast<int16_t>(get16(p)));
    }
    return {};
}

}  // namespace snd
