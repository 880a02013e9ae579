// HostTree: a picture of a host directory tree for comparisons: every entry below a directory,
// by its path relative to it, with its kind, permission bits, modification time and content
// (a file's bytes, a link's target). Links are never followed.
#ifndef ISO9660_TESTS_SUPPORT_HOSTTREE_H_
#define ISO9660_TESTS_SUPPORT_HOSTTREE_H_

#include <sys/types.h>
#include <time.h>

#include <map>
#include <ostream>
#include <string>

struct HostEntry {
  char kind = '?';  // 'f' regular file, 'd' directory, 'l' symbolic link, 'o' anything else
  mode_t mode = 0;  // & 07777
  time_t mtime = 0;
  std::string content;

  bool operator==(const HostEntry& other) const {
    return kind == other.kind && mode == other.mode && mtime == other.mtime &&
           content == other.content;
  }
};

// Short and readable for failure messages: the kind, mode, time and at most 40 content bytes.
std::ostream& operator<<(std::ostream& out, const HostEntry& entry);

using HostTree = std::map<std::string, HostEntry>;

// Every entry below root (root itself not included); an unreadable tree gives what could be read.
HostTree ReadHostTree(const std::string& root);

// The same without file contents, for watching a whole scratch directory: what was made, changed
// or removed shows in the kinds, modes and times.
HostTree ReadHostNames(const std::string& root);

#endif  // ISO9660_TESTS_SUPPORT_HOSTTREE_H_
