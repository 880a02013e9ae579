/*
 * Walks a host directory tree and records each entry it can stat in a map keyed by the path below
 * the root. ReadHostTree and ReadHostNames both run ReadInto and differ only in whether regular
 * files' bytes are loaded. What cannot be opened or examined is left out without an error, so a
 * comparison sees it as absent.
 */
#include "support/HostTree.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "support/RunTool.h"

namespace {

// Uses a stack of relative paths instead of recursion, so no more than one directory is open at a
// time. The visiting order doesn't matter, since the map sorts by path.
void ReadInto(const std::string& root, const std::string& below, bool contents, HostTree* tree) {
  std::vector<std::string> pending(1, below);
  while (!pending.empty()) {
    const std::string relative = pending.back();
    pending.pop_back();
    const std::string directory = relative.empty() ? root : root + "/" + relative;
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) continue;
    while (dirent* item = readdir(dir)) {
      const std::string name = item->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = relative.empty() ? name : relative + "/" + name;
      const std::string full = root + "/" + path;
      struct stat st;
      // lstat describes a link itself, so a link to a directory becomes 'l' and is not descended
      // into, which also keeps link cycles from looping.
      if (::lstat(full.c_str(), &st) != 0) continue;
      HostEntry entry;
      entry.mode = st.st_mode & 07777;
      entry.mtime = st.st_mtime;
      if (S_ISDIR(st.st_mode)) {
        entry.kind = 'd';
        pending.push_back(path);
      } else if (S_ISREG(st.st_mode)) {
        entry.kind = 'f';
        if (contents) ReadHostFile(full, &entry.content);
      } else if (S_ISLNK(st.st_mode)) {
        entry.kind = 'l';
        char target[4096];
        const ssize_t n = ::readlink(full.c_str(), target, sizeof(target));
        // readlink adds no terminating zero, so the length it returns bounds the copy.
        if (n > 0) entry.content.assign(target, size_t(n));
      } else {
        entry.kind = 'o';
      }
      (*tree)[path] = entry;
    }
    closedir(dir);
  }
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const HostEntry& entry) {
  out << entry.kind << " " << std::oct << entry.mode << std::dec << " t=" << entry.mtime << " "
      << entry.content.size() << " bytes";
  // A link's target is printed at any length; a 41-byte file shows only its size.
  if (entry.kind == 'l' || entry.content.size() <= 40) out << " [" << entry.content << "]";
  return out;
}

HostTree ReadHostTree(const std::string& root) {
  HostTree tree;
  ReadInto(root, "", true, &tree);
  return tree;
}

HostTree ReadHostNames(const std::string& root) {
  HostTree tree;
  ReadInto(root, "", false, &tree);
  return tree;
}
