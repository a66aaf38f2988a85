// The CD drive's tray through the Linux CD-ROM ioctls.
#pragma once
#include <string>

namespace plat::desktop {

// Opens the CD device without blocking (no disc needed); returns a device number
// > 0, or 0 when it is absent, cannot be opened, or is not a CD drive.
int open_cd_device(const std::string& path);
// Ejects (true) or closes (false) the tray; false when the drive refuses.
bool move_cd_tray(int device, bool open);

}  // namespace plat::desktop
