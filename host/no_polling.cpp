// The polling hooks of a program that composes its frames from the clock and so
// never calls them. The linker takes this file from the host library only when the
// program defines none of them; a program that defines some must define all four.
#include "host/host.h"

void scene_tick() {}
bool scene_backdrop_moved() { return false; }
bool scene_render_allowed() { return true; }
void scene_frame_drawn() {}
