// The CD tray through <linux/cdrom.h>: CDROMEJECT and CDROMCLOSETRAY on the device
// opened with O_NONBLOCK, which needs no disc. Depends on Linux only. It cannot move
// a tray that has no motor (a laptop's push-in drive closes by hand: the close is
// refused), and a drive that is locked or mounted by another program refuses too.
// The device stays open for the rest of the run, as the programs expect.
#include "platform/desktop/cd_drive.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace plat::desktop {

int open_cd_device(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  // Only a CD drive answers this; a file or another device is no drive.
  if (ioctl(fd, CDROM_GET_CAPABILITY, 0) < 0) {
    ::close(fd);
    return 0;
  }
  return fd + 1;  // 0 means "none", and 0 is a valid descriptor
}

bool move_cd_tray(int device, bool open) {
  if (device <= 0) return false;
  return ioctl(device - 1, open ? CDROMEJECT : CDROMCLOSETRAY, 0) == 0;
}

}  // namespace plat::desktop
