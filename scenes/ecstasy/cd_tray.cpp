// The CD tray: when the dancer asks for music in the CD tray (the start of act 7),
// a thread of its own shows bubble 1, arms the bubble timer and opens and closes
// the drive's tray. Without a drive it does nothing more and the script goes on.
#include "scenes/ecstasy/ecstasy.h"

void cd_tray_thread(void*) {
  {
    // Bubble 1 shows for 4000 ms counted from here: this replaces the bubble
    // timer that the tick armed just before it started the thread.
    std::lock_guard<std::mutex> lk(g_scene_lock);
    g_bubble = 1;
    plat::set_timer(g_stage_wnd, kBubbleTimer, kBubble1Ms);
  }
  cycle_cd_tray();
}

void cycle_cd_tray() {
  // One attempt a run; a missing drive is silent. The device is never closed.
  int dev = plat::cd_open();
  if (dev == 0) return;
  plat::cd_door(dev, true);
  plat::cd_door(dev, false);  // right after the door-open call returns
}
