// What the parts of the layer tell each other; not for the programs.
#pragma once
#include <string>

#include "platform/draw.h"
#include "platform/window.h"

namespace plat::detail {

// The screen copy that get_dc(nullptr) reads: the desktop as captured at start.
Bitmap* screen_bitmap();

// Has the system back [p, p + bytes) with memory now, in one call, rather than at a
// fault for each page as it is first written (on Linux here: 2.6 ms for the fresh
// pages of a 1080p bitmap against 4.5 ms of faults); nothing where it cannot.
void prefault(void* p, size_t bytes);

// Called by blit, stretch_blit and rectangle whenever the destination is a window
// context: the frame `src` (screen-sized) goes to the window.
void present(Window* w, const Bitmap& frame);

// Trace hooks of the drawing code (cheap no-ops when the trace is off). A blit is
// traced when its source is not screen-sized.
void note_blit(int x, int y, int w, int h, int sx, int sy, const Bitmap& src, const Bitmap& dst, Rop rop);
void note_rect(int l, int t, int r, int b, const Bitmap& dst, const Brush* brush, const Pen* pen);

// The program's own name ("lsd_scene"), which begins every error line.
const std::string& program_name();
// Writes "<program>: <text>" and a line end to stderr in one write.
void error_line(const std::string& text);
// A write of the trace or of a frame failed (its line is out): the run goes on and
// ends with exit code 1 where it would have ended with 0.
void note_output_failure();

// The private files made by create_private_file and not yet removed: removed on
// every way out of the process.
void remove_private_files();

}  // namespace plat::detail
