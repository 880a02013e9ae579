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

// One directory's listing as the volume returned it, and what the mount shows of it.
struct MountTree::Listing {
  TarnAPI::CString path;
  uint64_t ino = 0;
  dword extent = 0;  // the directory's own extent: the upper half of its entries' numbers
  System::Array<DirectoryEntry*> entries;
  System::Vector<int> shown;   // indexes into entries, in record order
  System::Vector<int> byName;  // the same, sorted by name; made by the first lookup
  int subdirectories = 0;      // shown entries that are directories (no links)
  bool forks = false;          // some entry is an associated file (see TreeWalk)
  bool damaged = false;        // the volume met a failure while listing it
};

struct MountTree::OpenFile {
  File* file = nullptr;  // owned
  uint64_t size = 0;
  bool hostRuns = false;  // File::HostRun answers for its bytes
  bool damaged = false;   // some run lies past the image's end; reads come straight to the mount
};

// The number of entry `index` of a listing whose directory extent is `extent`.
inline uint64_t EntryNumber(dword extent, int index) {
  return (uint64_t(extent) << 32) | uint64_t(uint32_t(index) + 2u);
}
// The index part of a number EntryNumber made.
inline int EntryIndex(uint64_t ino) { return int(uint32_t(ino & 0xffffffffu) - 2u); }

#endif  // ISO9660_MOUNTTREEPARTS_H_
