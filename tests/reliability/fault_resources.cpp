// The resource table of a test copy of a program: the program's own table (compiled
// here a second time under another name), with the one resource that the variable
// RELIABILITY_FAULT="TYPE KEY MODE" names left out or damaged:
//   missing    the table has no such resource
//   empty      it is there with no bytes
//   truncated  only its first half is there
//   signature  its first bytes are wrong
//   huge       a PNG whose header claims an enormous image
//   garbled    a PNG whose image data is not a zlib stream
// RELIABILITY_FAULT=list prints the table (TYPE KEY SIZE, and WIDTH HEIGHT for a
// PNG) and ends the process. A fault that names nothing in the table ends it with
// exit code 3, so that a test can never pass by damaging nothing.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/system.h"

extern const plat::Module stage_original_resources;

namespace {

uint32_t be32(const unsigned char* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

std::string key_of(const plat::ResourceEntry& e) { return e.name ? e.name : std::to_string(e.id); }

[[noreturn]] void refuse(const std::string& why) {
  std::fprintf(stderr, "fault_resources: %s\n", why.c_str());
  std::exit(3);
}

void list_table() {
  for (size_t i = 0; i < stage_original_resources.count; ++i) {
    const plat::ResourceEntry& e = stage_original_resources.entries[i];
    size_t size = size_t(e.end - e.data);
    std::printf("%s %s %zu", e.type, key_of(e).c_str(), size);
    if (std::strcmp(e.type, "PNG") == 0 && size >= 24) std::printf(" %u %u", be32(e.data + 16), be32(e.data + 20));
    std::printf("\n");
  }
  std::fflush(stdout);
  std::exit(0);
}

struct Table {
  std::vector<plat::ResourceEntry> entries;
  std::vector<std::unique_ptr<std::vector<unsigned char>>> copies;  // kept for the process
};

Table make_table() {
  Table t;
  const plat::ResourceEntry* all = stage_original_resources.entries;
  t.entries.assign(all, all + stage_original_resources.count);
  const char* desc = std::getenv("RELIABILITY_FAULT");
  if (!desc) return t;
  if (std::strcmp(desc, "list") == 0) list_table();
  char type[16], key[64], mode[16];
  if (std::sscanf(desc, "%15s %63s %15s", type, key, mode) != 3) refuse(std::string("bad fault \"") + desc + "\"");
  size_t at = t.entries.size();
  for (size_t i = 0; i < t.entries.size(); ++i)
    if (strcasecmp(t.entries[i].type, type) == 0 && strcasecmp(key_of(t.entries[i]).c_str(), key) == 0) at = i;
  if (at == t.entries.size()) refuse(std::string("no resource ") + type + " " + key);
  plat::ResourceEntry& e = t.entries[at];
  const size_t size = size_t(e.end - e.data);
  auto damaged_copy = [&](auto damage) {
    auto bytes = std::make_unique<std::vector<unsigned char>>(e.data, e.end);
    damage(*bytes);
    e.data = bytes->data();
    e.end = bytes->data() + bytes->size();
    t.copies.push_back(std::move(bytes));
  };
  const std::string m = mode;
  if (m == "missing") {
    t.entries.erase(t.entries.begin() + long(at));
  } else if (m == "empty") {
    e.end = e.data;
  } else if (m == "truncated") {
    e.end = e.data + size / 2;
  } else if (m == "signature") {
    if (size < 4) refuse("too short to damage");
    damaged_copy([](std::vector<unsigned char>& b) { b[1] ^= 0xff, b[2] ^= 0xff; });
  } else if (m == "huge") {
    if (size < 24 || std::memcmp(e.data + 12, "IHDR", 4) != 0) refuse("not a PNG with its header first");
    damaged_copy([](std::vector<unsigned char>& b) {
      for (int i = 16; i < 24; ++i) b[size_t(i)] = i % 4 == 0 ? 0x7f : 0xff;
    });
  } else if (m == "garbled") {
    size_t idat = 0;
    for (size_t pos = 8; pos + 12 <= size; pos += 12 + be32(e.data + pos)) {
      if (std::memcmp(e.data + pos + 4, "IDAT", 4) == 0) {
        idat = pos;
        break;
      }
    }
    if (!idat || be32(e.data + idat) < 2) refuse("no image data to garble");
    damaged_copy([&](std::vector<unsigned char>& b) { b[idat + 8] = 0xff, b[idat + 9] = 0xff; });
  } else {
    refuse("unknown mode \"" + m + "\"");
  }
  return t;
}

// Made before main, after the original table (a constant) is in place.
const Table g_table = make_table();

}  // namespace

extern const plat::Module g_resources = {g_table.entries.data(), g_table.entries.size()};
