// What the drawing benchmarks share: surfaces, the real sprite sheets, test pictures,
// and the result table. Each benchmark is registered under a key; after the runs,
// every table row turns the measured times (the fastest repetition of each key, in
// seconds per iteration) into its figure, its reference and their ratio.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"

namespace bench {

using plat::Pixel;

// A memory context holding its own bitmap.
struct Surface {
  Dc* dc = nullptr;
  Bitmap* bm = nullptr;
  Surface() = default;
  explicit Surface(Bitmap* b);
  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
  int width() const { return bm->width; }
  int height() const { return bm->height; }
};

// A desktop-like picture: soft gradients with some fine detail, never all one colour.
void paint_desktop(Bitmap& b, uint32_t seed);
// Runs of random length (1 to max_run pixels), each all `a` or all `b`.
void paint_runs(Bitmap& b, Pixel a, Pixel c, int max_run, uint32_t seed);
void paint_mono_runs(Bitmap& b, int max_run, uint32_t seed);

// A sheet of one of the scenes, decoded from scenes/<scene>/res with the programs'
// decoder, with its sprite mask made by the host (which blackens the key pixels) and
// an untouched copy of the decoded sheet for the other libraries.
struct Sheet {
  std::string file;          // path relative to the source tree
  bool real = false;         // false: the file is not there yet; a stand-in of the same size
  Bitmap* original = nullptr;
  std::unique_ptr<Surface> sheet, mask;
  ColorRef key = 0;
  int frame_w = 0, frame_h = 0;
};
// Loads `file` (relative to the source tree); when it is missing, makes a stand-in
// sheet of `frames` frames of frame_w x frame_h: an opaque ellipse per frame on the key.
Sheet* load_sheet(const std::string& file, ColorRef key, int frame_w, int frame_h, int frames);

// Bytes of all the PNG files under scenes/*/res and scenes/shared/res.
struct PngFile {
  std::string name;
  std::vector<uint8_t> bytes;
};
const std::vector<PngFile>& scene_pngs();
std::vector<uint8_t> read_file(const std::string& path);

// ---- the table ----------------------------------------------------------------------

using Times = std::map<std::string, double>;  // key -> seconds per iteration

struct Row {
  std::string measure;
  std::function<std::vector<std::string>(const Times&)> cells;  // ours, reference, ratio, target, met
};
void add_row(Row row);
const std::vector<Row>& rows();

// Formatting helpers.
std::string fmt(double v, int decimals);
std::string ms(double seconds);  // "1.23 ms"
std::string us(double seconds);  // "4.5 us"
std::string gbps(double bytes, double seconds);
std::string met(bool ok);
// Time of a key, or a negative number when it did not run.
double get(const Times& t, const std::string& key);

// Registers a benchmark under `key`; the body runs one iteration.
void add(const std::string& key, std::function<void()> body);

// How many copies of a W x H bitmap pair make a working set well over the last-level
// cache (96 MB: three times this machine's 32 MB).
int cold_pairs(int w, int h);

// The full-screen memcpy of a W x H frame, the reference of most rows.
std::string memcpy_key(int w, int h);

void register_draw();
void register_sprites();
void register_frames();
void register_decode();

}  // namespace bench
