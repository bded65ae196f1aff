#include "vnfs/mountKey.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace vnfs
{
bool mount_key_at(int dir_fd, const char *name, MountKey &key)
{
  const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (name[0] == 0 ? AT_EMPTY_PATH : 0);
  struct statx stx;
  if (::statx(dir_fd, name, flags, STATX_MNT_ID, &stx) == 0)
  {
    key.dev = makedev(stx.stx_dev_major, stx.stx_dev_minor);
    key.has_mount_id = (stx.stx_mask & STATX_MNT_ID) != 0;
    key.mount_id = key.has_mount_id ? stx.stx_mnt_id : 0;
    return true;
  }
  // No statx (an old kernel, or a filter that refuses it): the device is what is left to compare.
  struct stat st;
  if (::fstatat(dir_fd, name, &st, flags & ~AT_NO_AUTOMOUNT) != 0) return false;
  key.dev = st.st_dev;
  key.has_mount_id = false;
  key.mount_id = 0;
  return true;
}

bool same_mount(const MountKey &a, const MountKey &b)
{
  // The mount id decides where both have one: an overlay shows each file with the device of the layer
  // it comes from, and a btrfs subvolume has a device of its own, while both lie on the one mount. Only
  // where the kernel tells no mount id is the device all there is to compare.
  if (a.has_mount_id && b.has_mount_id) return a.mount_id == b.mount_id;
  return a.dev == b.dev;
}
} // namespace vnfs
