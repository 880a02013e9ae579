// The FUSE low-level operations of the mount, each a translation of a kernel request into a call
// of the MountTree handed to fuse_session_new as user data. Internal to the mount.
#ifndef ISO9660_FUSEOPERATIONS_H_
#define ISO9660_FUSEOPERATIONS_H_

#define FUSE_USE_VERSION 312
#include <fuse_lowlevel.h>

// The largest read the kernel is asked to send, in bytes: 252 pages. A reply of stretches of the
// image goes through a pipe that holds 1 MiB without privilege (/proc/sys/fs/pipe-max-size), with
// room for the reply's header and a few pages besides; a larger read would be copied through a
// buffer instead of spliced, which halves the throughput of a sequential read.
const unsigned kMountReadSize = 252u * 4096u;

// Every operation the mount answers; the rest are answered by libfuse (ENOSYS).
const struct fuse_lowlevel_ops* MountOperations();

#endif  // ISO9660_FUSEOPERATIONS_H_
