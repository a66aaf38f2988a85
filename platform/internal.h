// What the parts of the layer tell each other; not for the programs.
#pragma once
#include <string>

#include "platform/draw.h"
#include "platform/window.h"

namespace plat::detail {

// The screen copy that get_dc(nullptr) reads: the desktop as captured at start.
Bitmap* screen_bitmap();

// Called by blit, stretch_blit and rectangle whenever the destination is a window
// context: the frame `src` (screen-sized) goes to the window.
void present(Window* w, const Bitmap& frame);

// Trace hooks of the drawing code (cheap no-ops when the trace is off). A blit is
// traced when its source is not screen-sized.
void note_blit(int x, int y, int w, int h, int sx, int sy, const Bitmap& src, const Bitmap& dst, Rop rop);
void note_rect(int l, int t, int r, int b, const Bitmap& dst, const Brush* brush, const Pen* pen);

}  // namespace plat::detail
