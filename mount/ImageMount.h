// The mount command: the volume as a read-only file system under a host directory, through FUSE
// (libfuse 3's low-level interface; the loop over the requests is MountLoop's).
//
//   ISO9660 [--names=...] isoImage mount [-f] [-o OPTIONS] mountPoint
//
// Without -f the mount is made, the process leaves the terminal as a daemon and the command's own
// process ends with status 0 once the file system is mounted; the daemon answers the kernel until
// the file system is unmounted (fusermount3 -u, umount), it is sent SIGTERM, SIGINT or SIGHUP, or
// the kernel's connection is lost, then unmounts what is still mounted and ends with status 0.
// With -f the same runs in the foreground. OPTIONS, comma-separated, are FUSE's mount options and
// the mount's own: uid=N and gid=N (the owner of what the image records no owner for; the
// mounting user otherwise) and umask=OCTAL (taken off every mode's permission bits). The mount is
// always read-only ("ro").
//
// The volume (initialised, not owned) and its device and image descriptor (not owned, read by the
// loop's threads through the mount's locking, described in MountTree.h) must outlive the call.
// A mount that cannot be made prints one line on `out`, "mount:REASON" (the mount point or
// /dev/fuse and what is wrong with it, an option the mount does not know, or "mount:.: read
// error" when the root cannot be listed), leaves nothing mounted and returns false with *failed
// set. A usage error (no mount point) returns false without *failed.
#ifndef ISO9660_IMAGEMOUNT_H_
#define ISO9660_IMAGEMOUNT_H_

#include <cstdio>

#include "ISO9660.h"
#include "IStorageDevice.h"

// argv[0, argc) are the command's arguments after "mount"; imagePath names the image in the
// mount table.
bool mountImage(ISO9660* iso, IStorageDevice* device, int imageFd, const char* imagePath, int argc,
                char** argv, FILE* out, bool* failed);

#endif  // ISO9660_IMAGEMOUNT_H_
