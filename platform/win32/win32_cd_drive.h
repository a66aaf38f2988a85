// The CD tray through the media control interface.
#pragma once
#include <string>

namespace plat::win32 {

// Opens the CD audio device (`name` "none": there is none); a device number > 0, or 0.
int open_cd_device(const std::string& name);
bool move_cd_tray(int device, bool open);

}  // namespace plat::win32
