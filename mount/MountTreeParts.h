// The records MountTree keeps, shared by its source files. Internal to the mount.
#ifndef ISO9660_MOUNTTREEPARTS_H_
#define ISO9660_MOUNTTREEPARTS_H_

#include <memory>

#include "MountTree.h"

// The attributes a node keeps for the kernel's getattr, as small as they can be told in (the
// owner is the mount's, the same for every node).
struct NodeAttributes {
  uint64_t size = 0;
  int64_t mtime = 0;
  uint32_t mode = 0;
  uint32_t nlink = 1;
};

// A node the kernel holds: one for every entry it has looked up, a hundred thousand in a large
// directory, so it is kept small (with the map's own words, 80 bytes of the allocator's).
struct MountTree::Node {
  uint64_t parent = 0;   // the node of the directory that lists it; the root's is itself
  uint64_t lookups = 0;  // the kernel's count
  NodeAttributes attributes;
  uint32_t children = 0;  // nodes whose parent this is
  // For a directory, its name, to tell its path again (owned); null for the others.
  std::unique_ptr<Text> name;
};

// A record of a scanned listing: its name in the listing's `names`, and its type bits (S_IFDIR,
// S_IFLNK, S_IFREG or a device's, FIFO's or socket's).
struct MountTree::ScannedEntry {
  uint32_t nameAt = 0;
  uint32_t nameLength = 0;
  uint32_t type = 0;
};

// One directory's listing as the volume returned it, and what the mount shows of it. A large
// directory is first listed by the volume's scan, which keeps no node in the volume: then
// `scan` and `names` hold each record's name and type (a scan holds one at least, Scanned()) and
// `entries` is empty, until a call that needs the volume's nodes (a lookup, an open) lists it
// whole. Both give the same records in the same order, so indexes stay what they were.
struct MountTree::Listing {
  TarnAPI::CString path;
  uint64_t ino = 0;
  dword extent = 0;  // the directory's own extent: the upper half of its entries' numbers
  System::Array<DirectoryEntry*> entries;
  System::Vector<ScannedEntry> scan;
  System::Vector<char> names;
  System::Vector<int> shown;   // indexes into entries, in record order
  System::Vector<int> byName;  // the same, sorted by name; made by the first lookup
  int subdirectories = 0;      // shown entries that are directories (no links)
  bool forks = false;          // some entry is an associated file (see TreeWalk)
  bool damaged = false;        // the volume met a failure while listing it

  bool Scanned() const { return !scan.empty(); }
  int Count() const { return Scanned() ? int(scan.size()) : entries.get_Length(); }
  const char* NameText(int index) const {
    return Scanned() ? names.data() + scan[size_t(index)].nameAt
                     : entries.GetValue(index)->name.getText();
  }
  size_t NameLength(int index) const {
    return Scanned() ? scan[size_t(index)].nameLength
                     : size_t(entries.GetValue(index)->name.getLength());
  }
};

struct MountTree::OpenFile {
  File* file = nullptr;  // owned
  uint64_t size = 0;
  bool hostRuns = false;  // File::HostRun answers for its bytes
  bool damaged = false;   // some run lies past the image's end; reads come straight to the mount
};

// The type bits of an entry that is neither directory nor link: what Rock Ridge records of a
// device, FIFO or socket, else a regular file.
inline uint32_t FileType(const EntryAttributes* attributes) {
  if (attributes == nullptr || !attributes->hasMode) return S_IFREG;
  const uint32_t type = attributes->mode & S_IFMT;
  if (type == S_IFIFO || type == S_IFCHR || type == S_IFBLK || type == S_IFSOCK) return type;
  return S_IFREG;
}

// The number of entry `index` of a listing whose directory extent is `extent`.
inline uint64_t EntryNumber(dword extent, int index) {
  return (uint64_t(extent) << 32) | uint64_t(uint32_t(index) + 2u);
}
// The index part of a number EntryNumber made.
inline int EntryIndex(uint64_t ino) { return int(uint32_t(ino & 0xffffffffu) - 2u); }

#endif  // ISO9660_MOUNTTREEPARTS_H_
