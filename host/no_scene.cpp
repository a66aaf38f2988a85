// The scene hooks of a test or benchmark that links the host's sprite and sound
// code without a scene; nothing here runs a stage. The linker takes this file from
// the host library only when no scene defines them (with no_polling.cpp for the
// polling hooks).
#include "host/host.h"

void scene_init(Dc*) {}
void scene_make_screen_copies(Dc*) {}
void draw_scene() {}
void scene_timer(int) {}
bool sign_is_up() { return false; }
void set_hot_rect(plat::Rect*) {}
