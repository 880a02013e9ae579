// MountTable: the daemon's own mount as the system's mount table lists it, so that a mount left
// behind can be taken down. libfuse leaves the mount in place when the kernel's connection was
// lost (aborted under /sys/fs/fuse/connections): every access to it then fails with ENOTCONN
// until someone unmounts it. Internal to the mount.
#ifndef ISO9660_MOUNTTABLE_H_
#define ISO9660_MOUNTTABLE_H_

#include <string>

// The device ("major:minor") of the topmost FUSE mount of this file system's type at
// mountPoint, an absolute path without symbolic links, as /proc/self/mountinfo lists it; empty
// when there is none (or the table cannot be read).
std::string MountedDevice(const std::string& mountPoint);

// Takes down the mount of `device` at mountPoint when the table still lists it: detached at once
// (umount2 with MNT_DETACH) where the process may, else through fusermount3 -u -z. Returns true
// when nothing of it is left listed. Never prints.
bool DetachLeftMount(const std::string& mountPoint, const std::string& device);

#endif  // ISO9660_MOUNTTABLE_H_
