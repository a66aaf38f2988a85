// The CD tray through winmm's media control interface. Depends on mciSendStringW
// with the device type "cdaudio": "open", then "set ... door open" and "door
// closed". It drives the system's first CD drive only; with no drive (or STAGE_CDROM
// set to "none") the open fails and the program plays on without the tray.
#include "platform/win32/win32_cd_drive.h"

#include "platform/win32/win32_text.h"

#include <mmsystem.h>

namespace plat::win32 {

int open_cd_device(const std::string& name) {
  if (name == "none") return 0;
  if (mciSendStringW(L"open cdaudio alias stage_cd shareable wait", nullptr, 0, nullptr) != 0) return 0;
  return 1;
}

bool move_cd_tray(int device, bool open) {
  if (device <= 0) return false;
  return mciSendStringW(open ? L"set stage_cd door open wait" : L"set stage_cd door closed wait", nullptr, 0,
                        nullptr) == 0;
}

}  // namespace plat::win32
