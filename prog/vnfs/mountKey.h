// Which mount an entry lies on, so that work over a folder can stay on the mount it started on: a bind
// mount of the same file system has the same device number as the folder around it, so the device
// alone cannot tell it; the mount id can. Nor does a device that differs tell another mount: an overlay
// shows each file with its layer's device and a btrfs subvolume has a device of its own, on one mount.
//
//   vnfs::MountKey top, here;
//   if (vnfs::mount_key_at(topFd, "", top) && vnfs::mount_key_at(dirFd, name, here) &&
//       !vnfs::same_mount(top, here))
//     skip(name);   // another file system or a bind mount is mounted there
#pragma once

#include <cstdint>
#include <sys/types.h>

namespace vnfs
{
// The device and, where the kernel tells it, the mount id of an entry.
struct MountKey
{
  dev_t dev = 0;
  uint64_t mount_id = 0;
  // Whether mount_id was told (statx with STATX_MNT_ID, Linux 5.8 and later).
  bool has_mount_id = false;
};

// The mount key of the entry name in the folder open as dir_fd, the link itself for a symbolic link;
// with an empty name, of dir_fd itself. For a mount point this is the mounted entry's key. False with
// errno set when the entry cannot be examined. Any thread.
bool mount_key_at(int dir_fd, const char *name, MountKey &key);

// Whether both keys name one mount: the same mount id when both have one, whatever their devices;
// the same device where the kernel tells no mount id for one of them.
bool same_mount(const MountKey &a, const MountKey &b);
} // namespace vnfs
