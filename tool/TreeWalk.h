// TreeWalk: the directories at and below one directory of the volume, in pre-order and in record
// order, one listing at a time and without recursion, for the commands that take a whole tree
// (ls -R, extract).
//
// The walk is a stack of frames, one for each directory it is in, the first for the directory it
// started from. A frame holds the directory's path as the user would type it ("." for the root),
// its node, its listing, and what each entry is to the walk (EntryKind): the caller goes through
// the entries, enters a subdirectory with Descend() and comes back with Leave(). Only the first
// directory is looked up by its path; the others are listed and released through their nodes, so
// a directory costs what its own listing costs, however deep it lies.
//
// Each directory extent is entered once: a subdirectory whose extent the walk has entered already
// (an ancestor, or a directory shown twice) is refused as a loop, and so is a Rock Ridge
// relocation that leads back. Memory: the listings of the directories on the stack, and one
// number for every directory entered; leaving a directory releases the nodes its listing added
// to the volume's tree (ISO9660::ReleaseListing), so pointers from a left frame are invalid, and
// so are those of any other listing of that directory: one walk at a time over a volume. The
// frames hold one path between them, that of the innermost directory (see WalkFrame::path).
//
// The walk keeps the volume, which it does not own and which must outlive it; listings point into
// the volume's tree. Failures are in the results; nothing is printed. Never copied.
#ifndef ISO9660_TREEWALK_H_
#define ISO9660_TREEWALK_H_

#include <unordered_set>

#include "Array.h"
#include "CString.h"
#include "Fatal.h"
#include "ISO9660.h"

// What an entry of a listing is to the walk.
enum EntryKind : unsigned char {
  kEntryTaken,      // to be listed, entered or extracted
  kEntryOwnRecord,  // the directory's own "." or ".." record, the first two of its extent
  kEntryUnsafe,     // a name that no host directory can hold as one name: empty, ".", "..",
                    // or holding '/' or a zero byte
  kEntryDuplicate,  // a name an earlier entry of the directory takes (see below)
  kEntryFork,       // an associated file (a resource fork), told apart only by a walk that
                    // passes over forks
};

struct WalkFrame {
  // The directory's path, held by the innermost frame and the first only: the path of any other
  // frame is the first pathLength bytes of the innermost one's (TreeWalk::Path), so that a deep
  // walk holds one path rather than one for each level.
  TarnAPI::CString path;
  int pathLength;
  System::Array<DirectoryEntry*> entries;
  System::Vector<EntryKind> kinds;  // one for each entry
  // The entry this directory was entered through, in its parent's listing; null for the first
  // frame.
  const DirectoryEntry* entry;
  // The directory's node in the volume's tree, which the frame lists and releases by.
  DirectoryEntry* directory;
  bool failed;  // the listing met a read failure (it holds what could be read)
  // Some entry is a fork (kEntryFork). In the primary names a fork shares the node of the data
  // file of its name, whose details may then be the fork's: that file is opened by its path.
  bool forks;
};

class TreeWalk {
 public:
  enum Result { kEntered, kLoop };

  // A walk that passes over forks tells them apart (kEntryFork) and leaves them out of the
  // entries of one name; otherwise they are entries like any other, as `ls` lists them.
  TreeWalk(ISO9660* iso, bool passForks);
  TreeWalk(const TreeWalk&) = delete;
  TreeWalk& operator=(const TreeWalk&) = delete;

  // Lists the directory `path` names as the first frame, which holds no entry for a directory
  // whose extent holds no records. False when it names no directory (a read failure on the way
  // included; *failed says which).
  bool Start(const TarnAPI::CString& path, bool* failed);

  bool Done() const { return frames_.empty(); }
  int Depth() const { return int(frames_.size()); }
  // The innermost frame. REQUIRES: !Done().
  WalkFrame& Top() { return frames_.back(); }
  const WalkFrame& Frame(int depth) const { return frames_[size_t(depth)]; }
  // The path of the frame at depth, whichever frame holds it. REQUIRES: 0 <= depth < Depth().
  TarnAPI::CString Path(int depth) const;

  // Enters the subdirectory entry `index` of the innermost frame: a taken directory that is no
  // symbolic link. kLoop, with nothing entered, when its extent was entered before.
  Result Descend(int index);
  // Leaves the innermost frame, releasing its listing's nodes. REQUIRES: !Done().
  void Leave();

  // Whether the entry is a directory the walk can enter (no symbolic link).
  bool IsDirectory(const DirectoryEntry* entry) const;
  bool IsLink(const DirectoryEntry* entry) const;

  // The path of a child named name below the directory at `path`.
  static TarnAPI::CString ChildPath(const TarnAPI::CString& path, const TarnAPI::CString& name);
  // Whether a name can stand as one name in a host directory.
  static bool SafeName(const TarnAPI::CString& name);

 private:
  // Lists directory, at path, into a new innermost frame.
  void Push(const TarnAPI::CString& path, const DirectoryEntry* entry, DirectoryEntry* directory);
  // Sorts out the kinds of the innermost frame's entries, forks holding for each whether it is
  // a fork (or nothing, when the walk does not pass over them). Among entries of one name, the
  // one a lookup finds is taken: the first that is no symbolic link, else the first.
  void Classify(WalkFrame* frame, const System::Vector<bool>& forks) const;

  ISO9660* iso_;
  bool passForks_;
  System::Vector<WalkFrame> frames_;
  std::unordered_set<dword, std::hash<dword>, std::equal_to<dword>, System::FatalAllocator<dword>>
      entered_;
};

#endif  // ISO9660_TREEWALK_H_
