// The FUSE low-level operations of the mount, each a translation of a kernel request into a call
// of the MountTree handed to fuse_session_new as user data. Internal to the mount.
#ifndef ISO9660_FUSEOPERATIONS_H_
#define ISO9660_FUSEOPERATIONS_H_

#define FUSE_USE_VERSION 312
#include <fuse_lowlevel.h>

// Every operation the mount answers; the rest are answered by libfuse (ENOSYS).
const struct fuse_lowlevel_ops* MountOperations();

#endif  // ISO9660_FUSEOPERATIONS_H_
