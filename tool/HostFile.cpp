#include "HostFile.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "HostSignals.h"

namespace {

// The kernel follows at most this many links in one path; more end the resolution as they would
// end an open.
const int kMaxLinks = 40;
// Random characters at the end of a temporary name, and how many names are tried.
const size_t kRandomLength = 6;
const int kAttempts = 100;
// Room for the dispositions of every signal that HostSignals names.
const int kMaxSignals = 128;

// The armed objects, threaded through their next_; and the dispositions the handler replaced.
// Changed only with the signals blocked, so the handler never sees them half-changed.
HostFile* armedList = nullptr;
bool unnamedAllowed = true;
struct sigaction previous[kMaxSignals];
bool installed[kMaxSignals];

// Takes over every signal of HostSignals that would end the process by default and is not taken
// over yet. One that is ignored ends nothing, so it leaves nothing to clean up (nohup relies on
// it), and one that has a handler already is the handler's; both are looked at again with the
// next first file. Once taken over a signal stays so: with nothing to remove the handler gives
// it its former effect, which costs less than trading the dispositions back and forth for every
// file written. REQUIRES: the signals are blocked.
void InstallHandlers(void (*handler)(int)) {
  struct sigaction ours;
  memset(&ours, 0, sizeof(ours));
  ours.sa_handler = handler;
  sigemptyset(&ours.sa_mask);
  AddHostSignals(&ours.sa_mask);
  ours.sa_flags = SA_RESTART;
  const int count = HostSignalCount() < kMaxSignals ? HostSignalCount() : kMaxSignals;
  for (int i = 0; i < count; ++i) {
    if (installed[i]) continue;
    struct sigaction old;
    if (sigaction(HostSignal(i), nullptr, &old) != 0) continue;
    if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
    previous[i] = old;
    installed[i] = sigaction(HostSignal(i), &ours, nullptr) == 0;
  }
}

// Async-signal-safe.
void RestoreHandlers() {
  const int count = HostSignalCount() < kMaxSignals ? HostSignalCount() : kMaxSignals;
  for (int i = 0; i < count; ++i) {
    if (installed[i]) sigaction(HostSignal(i), &previous[i], nullptr);
    installed[i] = false;
  }
}

// Gives the file `from` of dir the name `to`, which nothing may hold; false with errno set
// (EEXIST when something does). A file system that cannot rename on that condition may still
// give the file a second name, which fails the same way, and then lets go of the first.
bool RenameToNew(int dir, const char* from, const char* to) {
  if (renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  if (linkat(dir, from, dir, to, 0) != 0) return false;
  unlinkat(dir, from, 0);
  return true;
}

void FillRandom(char* out, size_t length) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[kRandomLength];
  if (length > kRandomLength) length = kRandomLength;
  if (getrandom(bytes, length, GRND_NONBLOCK) != ssize_t(length)) {
    // Without the kernel's random bytes, a clock and a counter still give each attempt a name of
    // its own.
    static uint64_t counter = 0;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t mix = uint64_t(now.tv_nsec) ^ (uint64_t(now.tv_sec) << 30) ^
                   (uint64_t(getpid()) << 12) ^ (++counter * 0x9E3779B97F4A7C15ull);
    for (size_t i = 0; i < length; ++i) bytes[i] = (unsigned char)(mix >> (8 * i));
  }
  for (size_t i = 0; i < length; ++i) out[i] = kAlphabet[bytes[i] % (sizeof(kAlphabet) - 1)];
}

// Whether the directory that holds the first dirLength bytes of path (relative to dirFd) lies on
// /proc, whose links name open files rather than entries of a directory.
bool OnProc(int dirFd, char* path, size_t dirLength) {
  int dir = -1;
  if (dirLength == 0) {
    dir = openat(dirFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  } else {
    const char kept = path[dirLength];
    path[dirLength] = '\0';
    dir = openat(dirFd, path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    path[dirLength] = kept;
  }
  if (dir < 0) return false;
  struct statfs fs;
  const bool proc = fstatfs(dir, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
  close(dir);
  return proc;
}

// Follows the symbolic links that path (relative to dirFd) starts with, leaving in `out`
// (PATH_MAX bytes) the name of the file they lead to, which need not exist. Sets *throughProc
// and stops when a link lies on /proc. False with errno set when the links cannot be read or
// do not end.
bool FollowLinks(int dirFd, const char* path, char* out, bool* throughProc) {
  const size_t length = strlen(path);
  if (length >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return false;
  }
  memcpy(out, path, length + 1);
  for (int links = 0;; ++links) {
    struct stat st;
    if (fstatat(dirFd, out, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (!S_ISLNK(st.st_mode)) return true;
    if (links == kMaxLinks) {
      errno = ELOOP;
      return false;
    }
    const char* slash = strrchr(out, '/');
    const size_t dirLength = slash != nullptr ? size_t(slash - out) + 1 : 0;
    if (OnProc(dirFd, out, dirLength)) {
      *throughProc = true;
      return true;
    }
    char target[PATH_MAX];
    const ssize_t n = readlinkat(dirFd, out, target, sizeof(target));
    if (n < 0) return false;
    if (size_t(n) == sizeof(target)) {
      errno = ENAMETOOLONG;
      return false;
    }
    target[n] = '\0';
    // A relative target counts from the link's own directory.
    const size_t keep = target[0] == '/' ? 0 : dirLength;
    if (keep + size_t(n) >= PATH_MAX) {
      errno = ENAMETOOLONG;
      return false;
    }
    memcpy(out + keep, target, size_t(n) + 1);
  }
}

}  // namespace

void HostFile::AllowUnnamed(bool allowed) { unnamedAllowed = allowed; }

HostFile::HostFile()
    : fd_(-1),
      dir_(-1),
      ownsDir_(true),
      replaces_(false),
      fresh_(false),
      unnamed_(false),
      armed_(false),
      next_(nullptr),
      name_(),
      temporary_() {}

HostFile::~HostFile() { Abandon(); }

bool HostFile::Open(int dirFd, const char* path) {
  if (fd_ >= 0) {
    errno = EBUSY;
    return false;
  }
  if (path == nullptr || path[0] == '\0') {
    errno = ENOENT;
    return false;
  }
  struct stat st;
  const bool exists = fstatat(dirFd, path, &st, 0) == 0;
  if (!exists && errno != ENOENT) return false;
  if (exists && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (exists && !S_ISREG(st.st_mode)) return OpenDirectly(dirFd, path);
  // Replacing needs only the directory's permission; the file's own still decides, as it does
  // for a write in place.
  if (exists && faccessat(dirFd, path, W_OK, AT_EACCESS) != 0) return false;

  char real[PATH_MAX];
  bool throughProc = false;
  if (!FollowLinks(dirFd, path, real, &throughProc)) return false;
  if (throughProc) return OpenDirectly(dirFd, path);
  char* slash = strrchr(real, '/');
  const char* name = slash != nullptr ? slash + 1 : real;
  if (name[0] == '\0' || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
    errno = EISDIR;
    return false;
  }
  if (strlen(name) > NAME_MAX) {
    errno = ENAMETOOLONG;
    return false;
  }
  strcpy(name_, name);
  if (slash == nullptr) {
    dir_ = openat(dirFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  } else if (slash == real) {
    dir_ = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  } else {
    *slash = '\0';
    dir_ = openat(dirFd, real, O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  if (dir_ < 0) return false;
  return StartReplacing(exists ? &st : nullptr, false);
}

bool HostFile::OpenEntry(int dirFd, const char* name, bool replace) {
  if (fd_ >= 0) {
    errno = EBUSY;
    return false;
  }
  const size_t length = name != nullptr ? strlen(name) : 0;
  if (length == 0 || strchr(name, '/') != nullptr || strcmp(name, ".") == 0 ||
      strcmp(name, "..") == 0) {
    errno = EINVAL;
    return false;
  }
  if (length > NAME_MAX) {
    errno = ENAMETOOLONG;
    return false;
  }
  memcpy(name_, name, length + 1);
  // The caller's directory, which stays open while this file is: no descriptor of its own.
  dir_ = dirFd;
  ownsDir_ = false;
  if (!replace && OpenUnnamed()) return true;
  return StartReplacing(nullptr, !replace);
}

bool HostFile::OpenUnnamed() {
  // Whether a file without a name can be given one here through /proc, found out with the first
  // such file: -1 not yet known, else 0 or 1.
  static int linkable = -1;
  if (linkable == 0 || !unnamedAllowed) return false;
  fd_ = openat(dir_, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
  if (fd_ < 0) return false;
  if (linkable < 0) {
    char path[32];
    snprintf(path, sizeof(path), "/proc/self/fd/%d", fd_);
    linkable = faccessat(AT_FDCWD, path, F_OK, 0) == 0 ? 1 : 0;
    if (linkable == 0) {
      close(fd_);
      fd_ = -1;
      return false;
    }
  }
  replaces_ = true;
  fresh_ = true;
  unnamed_ = true;
  return true;
}

bool HostFile::StartReplacing(const struct stat* existing, bool fresh) {
  if (!CreateTemporary(existing)) {
    const int error = errno;
    ReleaseDir();
    errno = error;
    return false;
  }
  replaces_ = true;
  fresh_ = fresh;
  return true;
}

bool HostFile::OpenDirectly(int dirFd, const char* path) {
  fd_ = openat(dirFd, path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  replaces_ = false;
  return fd_ >= 0;
}

bool HostFile::CreateTemporary(const struct stat* existing) {
  // ".NAME.XXXXXX", the name cut short where the whole would be too long for a directory entry.
  const size_t room = NAME_MAX - 2 - kRandomLength;
  const size_t length = strlen(name_);
  const size_t kept = length < room ? length : room;
  temporary_[0] = '.';
  memcpy(temporary_ + 1, name_, kept);
  temporary_[1 + kept] = '.';
  char* random = temporary_ + 2 + kept;
  random[kRandomLength] = '\0';
  {
    // The file and its place on the armed list come into being together, so that no interrupt
    // can fall between them.
    HostSignalsBlocked blocked;
    for (int attempt = 0; attempt < kAttempts && fd_ < 0; ++attempt) {
      FillRandom(random, kRandomLength);
      // A new file gets 0666 limited by the umask, as a plain create gives it; a replacement
      // starts private and takes the old file's bits below.
      fd_ = openat(dir_, temporary_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   existing != nullptr ? 0600 : 0666);
      if (fd_ < 0 && errno != EEXIST) return false;
    }
    if (fd_ < 0) return false;
    if (armedList == nullptr) InstallHandlers(&HostFile::OnSignal);
    next_ = armedList;
    armedList = this;
    armed_ = true;
  }
  if (existing == nullptr) return true;
  // The owner first: changing it clears the set-user-ID and set-group-ID bits. Only a privileged
  // process can give a file away, so the file may stay the caller's.
  if (fchown(fd_, existing->st_uid, existing->st_gid) != 0) {
  }
  if (fchmod(fd_, existing->st_mode & 07777) == 0) return true;
  const int error = errno;
  Abandon();
  errno = error;
  return false;
}

bool HostFile::Commit() {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  if (unnamed_) return CommitUnnamed();
  const bool closed = close(fd_) == 0;
  fd_ = -1;
  if (!replaces_) return closed;
  int error = errno;
  bool renamed = false;
  if (closed) {
    HostSignalsBlocked blocked;
    // An interrupt whose former disposition let the process go on has removed the file. A new
    // file takes a name that nothing holds: one that something took meanwhile is left to it.
    renamed = armed_ && (fresh_ ? RenameToNew(dir_, temporary_, name_)
                                : renameat(dir_, temporary_, dir_, name_) == 0);
    error = armed_ ? errno : ENOENT;
    if (renamed) Disarm();
  }
  if (!renamed) {
    Abandon();
    errno = error;
    return false;
  }
  ReleaseDir();
  replaces_ = false;
  fresh_ = false;
  return true;
}

bool HostFile::CommitUnnamed() {
  // The name is given through the descriptor, so the file must still be open; nothing that holds
  // the name already is replaced (EEXIST).
  // Straight from the descriptor where the process may (it takes the privilege to read any
  // directory); through /proc elsewhere, which is found out with the first file.
  static bool fromDescriptor = true;
  bool linked = false;
  if (fromDescriptor) {
    linked = linkat(fd_, "", dir_, name_, AT_EMPTY_PATH) == 0;
    if (!linked && (errno == ENOENT || errno == EPERM)) fromDescriptor = false;
  }
  if (!fromDescriptor) {
    char path[32];
    snprintf(path, sizeof(path), "/proc/self/fd/%d", fd_);
    linked = linkat(AT_FDCWD, path, dir_, name_, AT_SYMLINK_FOLLOW) == 0;
  }
  int error = errno;
  const bool closed = close(fd_) == 0;
  fd_ = -1;
  if (linked && !closed) {
    // The last bytes may not have arrived: the name goes again.
    error = errno;
    unlinkat(dir_, name_, 0);
    linked = false;
  }
  Abandon();
  errno = error;
  return linked;
}

void HostFile::Abandon() {
  const int error = errno;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (replaces_ && !unnamed_) {
    HostSignalsBlocked blocked;
    if (armed_) unlinkat(dir_, temporary_, 0);
    Disarm();
  }
  ReleaseDir();
  replaces_ = false;
  fresh_ = false;
  unnamed_ = false;
  errno = error;
}

void HostFile::ReleaseDir() {
  if (dir_ >= 0 && ownsDir_) close(dir_);
  dir_ = -1;
  ownsDir_ = true;
}

void HostFile::Disarm() {
  if (!armed_) return;
  for (HostFile** link = &armedList; *link != nullptr; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      break;
    }
  }
  armed_ = false;
  next_ = nullptr;
}

void HostFile::OnSignal(int signal) {
  const int error = errno;
  for (HostFile* file = armedList; file != nullptr; file = file->next_) {
    if (file->armed_) unlinkat(file->dir_, file->temporary_, 0);
    file->armed_ = false;
  }
  armedList = nullptr;
  // The signal then does what it did before: it is delivered again, now unblocked, with the
  // former disposition, which ends the process unless that disposition says otherwise.
  RestoreHandlers();
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  errno = error;
}
