// HostFile: writes one file of the host so that it appears whole or not at all.
//
// A destination that is a regular file, or that does not exist yet, is written to a new temporary
// file in the same directory, named ".NAME.XXXXXX" after it, created exclusively and never
// through a symbolic link, so that its name cannot stand for a file of the user's. Only Commit()
// renames it over the destination; Abandon() (and the destructor) removes it, and the destination
// keeps exactly what it held, or stays absent. A destination that is a symbolic link leads to the
// file that is replaced: the link stays a link. A destination that is no regular file (a
// terminal, a pipe, a device, or a link under /proc to an open file such as /dev/stdout) is opened
// and written directly, and is never removed.
//
// A destination that exists keeps its permission bits (and its owner, where the process may give
// it); a new one gets 0666 limited by the umask. An existing file that the process may not write
// is not replaced either. Replacing gives the destination a new inode: other hard links to the
// old one keep the old bytes.
//
// While a temporary file exists, a signal that would end the process (those of HostSignals: an
// interrupt, a hangup, a closed pipe, a quit, a timer, a CPU limit...) removes it first, and then
// ends the process as it would have. The handlers are put in place with the first temporary file
// and stay for the life of the process; they take over only the signals at their default
// disposition, so one that the process ignores stays ignored, and one that has a handler keeps
// it. The handler knows the temporary files by their open directory and name, so it needs no
// allocation and makes only async-signal-safe calls.
//
// Paths are taken relative to a directory descriptor (AT_FDCWD for the working directory) or are
// absolute. Failures are reported by the result, false with errno set; nothing is printed. Every
// descriptor the object opens belongs to it. Single-threaded; never copied.
#ifndef ISO9660_HOSTFILE_H_
#define ISO9660_HOSTFILE_H_

#include <limits.h>

class HostFile {
 public:
  HostFile();
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;
  // Abandons a file that is still open.
  ~HostFile();

  // Opens `path`, relative to dirFd, for writing from its first byte. False, with errno set, when
  // it cannot be written: a directory, a missing directory on the way, no permission to write the
  // file or to create one in its directory. REQUIRES: the object is not open.
  bool Open(int dirFd, const char* path);

  // Opens the entry `name` of the directory dirFd for a new file, for a caller that has looked at
  // what stands there itself: `name` is one name (no '/', not "." or "..") and nothing along it is
  // followed. Either way the file appears under its name only whole. Without `replace` the name
  // is taken only if nothing holds it when Commit() comes (else Commit() fails with EEXIST and
  // leaves what holds it, a symbolic link included, alone); the bytes go to a file without a name
  // where the file system makes one (nothing is left of it, whatever ends the process), else to
  // a temporary file beside the name, as Open() makes one. With `replace` they go to such a
  // temporary file, and Commit() renames it over whatever then has the name. The file starts with
  // 0666 limited by the umask, and the caller sets what it wants before Commit(). dirFd stays the
  // caller's, and open until the object is closed (Commit() or Abandon()).
  bool OpenEntry(int dirFd, const char* name, bool replace);

  // Whether OpenEntry() may make files without a name (the default), or always makes a temporary
  // file beside the name, as it does where the file system cannot; for tests of that way.
  static void AllowUnnamed(bool allowed);

  // The descriptor the bytes go to, open for writing and positioned at 0; -1 when not open.
  int fd() const { return fd_; }
  // True when the bytes go to a temporary file that Commit() renames over the destination.
  bool Replaces() const { return replaces_; }

  // Ends the writing, with everything written: closes the file and puts it in place of the
  // destination. False, with errno set, when that failed; the temporary file is then removed and
  // the destination is as it was. The object is closed either way.
  bool Commit();
  // Ends the writing without a result: removes the temporary file, or only closes a destination
  // written directly. Does nothing when the object is not open.
  void Abandon();

 private:
  // Opens a file without a name in dir_ (O_TMPFILE), which Commit() names name_ and which
  // vanishes by itself however the process ends; false where the file system cannot make one or
  // it could not be named through /proc, nothing changed then.
  bool OpenUnnamed();
  // Names the file without a name, closes it and lets go of dir_; false with errno set.
  bool CommitUnnamed();
  // Opens the destination itself; false with errno set.
  bool OpenDirectly(int dirFd, const char* path);
  // Creates the temporary file for name_ in dir_, giving it the destination's mode and owner when
  // `existing` is not null; false with errno set.
  bool CreateTemporary(const struct stat* existing);
  // Creates the temporary file and marks the object as writing one, which Commit() puts under a
  // name nothing holds when `fresh`; on failure lets go of dir_, errno kept, and gives false.
  bool StartReplacing(const struct stat* existing, bool fresh);
  // Closes dir_ where it is this object's; leaves it -1.
  void ReleaseDir();
  // Takes this object off the list of those whose temporary file a signal removes.
  // REQUIRES: the signals are blocked.
  void Disarm();
  // Removes every armed temporary file, then lets the signal take its former effect.
  static void OnSignal(int signal);

  int fd_;
  int dir_;       // the destination's directory, for a replacement; else -1
  bool ownsDir_;  // dir_ is this object's to close (else the caller's, OpenEntry)
  bool replaces_;
  bool fresh_;    // the destination's name is to be taken only if nothing holds it (OpenEntry)
  bool unnamed_;  // the file has no name until Commit() (OpenUnnamed)
  // Set while temporary_ exists and the signal handler is to remove it; changed with the
  // signals blocked only.
  volatile bool armed_;
  HostFile* next_;  // the next armed object
  char name_[NAME_MAX + 1];
  char temporary_[NAME_MAX + 1];
};

#endif  // ISO9660_HOSTFILE_H_
