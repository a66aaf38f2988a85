// The palette PNG decoder: turns the programs' "PNG" resources into screen-format
// bitmaps. Made for palette images (colour type 3) of depth 1, 4 or 8, not
// interlaced, every row stored unfiltered; anything else gives no bitmap.
//
// The state lives in plain globals, so one decode runs at a time, from one thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/draw.h"

// One chunk as stored: length and CRC big-endian, the CRC never checked.
struct png_chunk {
  uint32_t length;   // length of the chunk's data
  uint8_t type[4];   // type bytes as stored
  uint32_t data;     // offset of the data in the resource (chunk start + 8)
  uint32_t crc;
};

enum png_kind { png_ihdr, png_plte, png_idat, png_iend, png_other };

extern int32_t g_png_pos;      // offset of the next chunk; 8 after the signature
extern int32_t g_png_width;
extern int32_t g_png_height;
extern int32_t g_png_depth;
extern int32_t g_png_colours;  // 2, 16 or 256 by depth; another depth leaves it as it was

// Largest image accepted: each side, and width times height.
constexpr int32_t png_max_side = 16384;
constexpr int64_t png_max_pixels = int64_t(1) << 24;

// Looks up the "PNG" resource `id` of the running program and decodes it; null when
// it is missing or not an image of the kind above. The bitmap belongs to the caller.
plat::Bitmap* load_png_resource(int id);

// Decodes `size` bytes of PNG data; null on any failure.
plat::Bitmap* decode_png(const uint8_t* data, size_t size);

// The steps of a decode.
bool check_png_signature(const uint8_t* res, size_t size);
// Reads the chunk at g_png_pos and moves g_png_pos past it; false (g_png_pos kept)
// when the chunk does not lie wholly inside the `size` bytes.
bool read_chunk(const uint8_t* res, size_t size, png_chunk& chunk);
png_kind chunk_kind(const png_chunk& chunk);
// Sets g_png_width, g_png_height, g_png_depth and g_png_colours from the header;
// false when the image is not one this decoder takes.
bool parse_ihdr(const png_chunk& chunk, const uint8_t* res);
// Adds one IDAT chunk's data to the end of the compressed buffer; false when it
// would not fit in `capacity`.
bool append_idat(const png_chunk& chunk, const uint8_t* res, uint8_t* compressed, size_t& compressed_len,
                 size_t capacity);
// Inflates the whole stream at once; Z_OK on success, else zlib's code for the
// failure (Z_BUF_ERROR when the output did not end). `produced` is the inflated length.
int inflate_image(const uint8_t* compressed, size_t compressed_len, uint8_t* inflated, size_t capacity,
                  size_t& produced);
// Lays the inflated rows out bottom-up, each padded to a multiple of 4 bytes;
// false when a row's filter byte is not 0 (None).
bool copy_rows(uint8_t* dst, const uint8_t* src);
