#include "HostEntries.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <cstring>

#include "Fatal.h"
#include "HostSignals.h"

namespace {

const int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Names tried for the link made beside a file it replaces.
const int kAttempts = 100;

// What stands under a name, when not absent, as an outcome for an entry that is to become a
// directory (`forDirectory`) or a file or link.
HostOutcome InTheWay(mode_t mode, bool forDirectory) {
  if (S_ISLNK(mode)) return kHostLinkInTheWay;
  if (S_ISDIR(mode)) return kHostDirectoryInTheWay;
  if (S_ISREG(mode)) return forDirectory ? kHostFileInTheWay : kHostDone;
  return forDirectory ? kHostFileInTheWay : kHostOtherInTheWay;
}

// Makes the link under a name of its own beside `name` and renames it over the file there.
bool ReplaceWithLink(int parent, const char* name, const char* target) {
  static unsigned counter = 0;
  char temporary[NAME_MAX + 1];
  // No signal may end the process while the link stands under a name of its own.
  HostSignalsBlocked blocked;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const int length =
        snprintf(temporary, sizeof(temporary), ".%.200s.%ld.%u", name, long(getpid()), ++counter);
    if (length < 0 || size_t(length) >= sizeof(temporary)) {
      errno = ENAMETOOLONG;
      return false;
    }
    if (symlinkat(target, parent, temporary) != 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    if (renameat(parent, temporary, parent, name) == 0) return true;
    const int error = errno;
    unlinkat(parent, temporary, 0);
    errno = error;
    return false;
  }
  errno = EEXIST;
  return false;
}

bool SameLink(int parent, const char* name, const char* target) {
  const size_t length = strlen(target);
  System::Vector<char> read(length + 2);
  const ssize_t n = readlinkat(parent, name, read.data(), read.size());
  return n >= 0 && size_t(n) == length && memcmp(read.data(), target, length) == 0;
}

}  // namespace

int OpenTargetDirectory(const char* path) {
  int fd = open(path, kDirectoryFlags & ~O_NOFOLLOW);
  if (fd >= 0 || errno != ENOENT) return fd;
  // Each missing directory on the way, from the top; one that appears meanwhile is as good.
  const size_t length = strlen(path);
  System::Vector<char> prefix(path, path + length + 1);
  for (size_t i = 1; i <= length; ++i) {
    if (i < length && path[i] != '/') continue;
    if (path[i - 1] == '/') continue;
    prefix[i] = '\0';
    if (mkdir(prefix.data(), 0777) != 0 && errno != EEXIST) return -1;
    prefix[i] = path[i];
  }
  return open(path, kDirectoryFlags & ~O_NOFOLLOW);
}

HostOutcome EnterDirectory(int parent, const char* name, int* fd, bool* created, struct stat* st) {
  *created = mkdirat(parent, name, 0700) == 0;
  if (!*created && errno != EEXIST) return kHostFailed;
  *fd = openat(parent, name, kDirectoryFlags);
  if (*fd < 0) {
    const int error = errno;
    struct stat there;
    if (fstatat(parent, name, &there, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(there.st_mode)) {
      return InTheWay(there.st_mode, true);
    }
    errno = error;
    return kHostFailed;
  }
  if (fstat(*fd, st) != 0) {
    const int error = errno;
    close(*fd);
    *fd = -1;
    errno = error;
    return kHostFailed;
  }
  return kHostDone;
}

HostOutcome PrepareFile(int parent, const char* name, bool keep, bool* replace) {
  *replace = false;
  struct stat there;
  if (fstatat(parent, name, &there, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? kHostDone : kHostFailed;
  }
  const HostOutcome outcome = InTheWay(there.st_mode, false);
  if (outcome != kHostDone) return outcome;
  if (keep) return kHostKept;
  // Replacing needs only the directory's permission; the file's own still decides, as it does
  // for cp.
  if (faccessat(parent, name, W_OK, AT_EACCESS) != 0) return kHostFailed;
  *replace = true;
  return kHostDone;
}

HostOutcome MakeLink(int parent, const char* name, const char* target, bool keep) {
  if (symlinkat(target, parent, name) == 0) return kHostDone;
  if (errno != EEXIST) return kHostFailed;
  struct stat there;
  if (fstatat(parent, name, &there, AT_SYMLINK_NOFOLLOW) != 0) return kHostFailed;
  if (S_ISLNK(there.st_mode) && SameLink(parent, name, target)) return kHostKept;
  const HostOutcome outcome = InTheWay(there.st_mode, false);
  if (outcome != kHostDone) return outcome;
  if (keep) return kHostKept;
  return ReplaceWithLink(parent, name, target) ? kHostDone : kHostFailed;
}

int ReopenParent(int child, const struct stat* expected) {
  const int fd = openat(child, "..", kDirectoryFlags);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_dev != expected->st_dev || st.st_ino != expected->st_ino) {
    close(fd);
    errno = ESTALE;
    return -1;
  }
  return fd;
}

bool SetTime(int fd, time_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  return futimens(fd, times) == 0;
}

bool SetLinkTime(int parent, const char* name, time_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  return utimensat(parent, name, times, AT_SYMLINK_NOFOLLOW) == 0;
}
