// mount(2) and umount2(2); a busy mount is detached rather than left behind.
#include "tmpfs_mount.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace cuedeck::testing {

TmpfsMount::TmpfsMount(std::filesystem::path where, const std::string& size) : where_(std::move(where)) {
  // The default size yields "size=64m,mode=0755".
  const std::string options = "size=" + size + ",mode=0755";
  if (::mount("tmpfs", where_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
    mounted_ = true;
  } else {
    error_ = "mounting a tmpfs on " + where_.string() + " was refused: " + std::strerror(errno) +
             (errno == EPERM ? " (mounting needs root or CAP_SYS_ADMIN)" : "");
  }
}

TmpfsMount::~TmpfsMount() {
  // After a refused mount, unmounting could remove another file system already mounted there.
  if (!mounted_) return;
  // MNT_DETACH unhooks the mount from the folder at once; the kernel releases the tmpfs when its
  // last user lets go.
  if (::umount2(where_.c_str(), 0) != 0) ::umount2(where_.c_str(), MNT_DETACH);
}

}  // namespace cuedeck::testing
