// HostEntries: the host side of an extraction, one entry of one open directory at a time.
//
// Every operation below the target directory is made relative to an open descriptor of the
// entry's directory and takes one name, never a path: nothing is reached through a symbolic link
// (O_NOFOLLOW, AT_SYMLINK_NOFOLLOW), and no host path is ever built, so a deep tree does not run
// into PATH_MAX. What already stands under a name is looked at first and never followed; a
// symbolic link, a directory where a file is to go, or any other kind of file is left exactly as
// it is and reported through the outcome.
//
// Results are HostOutcome values, with errno set for kHostFailed; nothing is printed. Descriptors
// handed out belong to the caller; the ones passed in stay the caller's.
#ifndef ISO9660_HOSTENTRIES_H_
#define ISO9660_HOSTENTRIES_H_

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

enum HostOutcome {
  kHostDone,               // done as asked
  kHostKept,               // an existing file kept as asked (-k), or a link already as recorded
  kHostLinkInTheWay,       // a symbolic link stands under the name
  kHostDirectoryInTheWay,  // a directory stands where a file or link is to go
  kHostFileInTheWay,       // a file that is no directory stands where a directory is to go
  kHostOtherInTheWay,      // a device, FIFO or socket stands under the name
  kHostFailed,             // the host refused; errno says why
};

// The target directory: `path` (the user's own path, followed as the user's shell would)
// created with its missing parents, 0777 limited by the umask, and opened. Returns its
// descriptor, or -1 with errno set.
int OpenTargetDirectory(const char* path);

// The subdirectory `name` of parent: made (0700, so that it can be filled whatever mode it gets
// at the end; *created set) or, when a directory stands there already, entered. On kHostDone,
// *fd is open for reading and *st describes it.
HostOutcome EnterDirectory(int parent, const char* name, int* fd, bool* created, struct stat* st);

// Looks at what stands under `name` for a regular file to be written: kHostDone with *replace
// false when nothing does, with *replace true for a regular file that is to be replaced (one the
// process may write); kHostKept for an existing regular file when `keep`.
HostOutcome PrepareFile(int parent, const char* name, bool keep, bool* replace);

// Makes `name` a symbolic link to target, as recorded (never resolved). A regular file under the
// name is replaced by it whole (kept with `keep`); a link with this very target is kHostKept.
HostOutcome MakeLink(int parent, const char* name, const char* target, bool keep);

// Opens the parent of the directory `child` again ("..", never followed), for a walk that closed
// it to keep few descriptors open. Returns the descriptor, or -1 when it cannot be opened or is
// not the directory (device and inode of *expected) that was closed.
int ReopenParent(int child, const struct stat* expected);

// Sets the modification (and access) time of the directory or file open as fd, or of the link
// `name` in parent; false with errno set.
bool SetTime(int fd, time_t seconds);
bool SetLinkTime(int parent, const char* name, time_t seconds);

#endif  // ISO9660_HOSTENTRIES_H_
