// UdfTree: the directory tree of the UDF file system, the volume's tree when its names come from
// UDF. Internal to the file-system layer; the volume hands its listings, lookups and file opens
// to it as it does to the record tree.
//
// A directory's file identifier descriptors are read when it is first listed or a path goes
// through it, through a window that moves along its data (memory: its nodes, not its bytes), and
// kept as its children in recorded order after "." and "..". A child's file entry is read when
// a listing needs its details (all of them at once, neighbouring entries in one request) or a
// path goes through it (that one alone). Deleted identifiers, stream entries and the parent's
// are not children; hidden ones are.
//
// Nodes are RecordNodes of the tree's RecordNodeStore, released with the tree; in this tree a
// node's `id` holds its ICB's logical block and `parentID` the ICB's partition reference, and
// `extent` the image block the ICB lies in, which tells directories apart for loop checks.
// hasDetail says its entry has been read; the attributes then hold its mode, time and link
// target. The tree keeps the UdfVolume, which must outlive it, and owns nothing else.
// Failures: an identifier or entry that cannot be read or fails its checks sets the volume's
// code (ISO9660_ERROR_READ) and the operation's *failed; a listing then holds what could be read.
#ifndef ISO9660_UDFTREE_H_
#define ISO9660_UDFTREE_H_

#include "File.h"
#include "RecordNodeStore.h"
#include "UdfVolume.h"
#include "Vocabulary.h"

struct UdfEntry;

class UdfTree {
 public:
  // Keeps volume (not owned, opened); *lastError is the volume's code, which must outlive it.
  UdfTree(const UdfVolume* volume, int* lastError);
  UdfTree(const UdfTree&) = delete;
  UdfTree& operator=(const UdfTree&) = delete;
  ~UdfTree();

  // Makes the root from the file set's root ICB. False when it is no readable directory.
  bool SetRoot();
  RecordNode* Root() const { return root_; }

  // As RecordTree's: the entries of the directory path names ("." and ".." first), or of
  // directory, a node of this tree (none when it is no directory).
  System::Array<DirectoryEntry*> List(const TarnAPI::CString& path, bool* failed);
  System::Array<DirectoryEntry*> List(RecordNode* directory, bool* failed);
  bool ListNames(const TarnAPI::CString& path, NameSink* names, bool* failed);
  // The entries List(path, failed) would return, given to `entries` in its order with their
  // details and attributes, without a node in the tree for any of them: for a directory whose
  // children have no nodes yet, its identifiers are walked once to see that they all read, then
  // again, a batch of them at a time in nodes of the call's own, read and given. Returns false,
  // giving nothing, for a directory whose children have nodes (the caller lists). *failed as for
  // List: when the identifiers cannot all be read nothing is given (as List gives nothing); an
  // entry whose file entry cannot be read is left out and sets it. Memory: the batch, not the
  // directory.
  bool ListEntries(const TarnAPI::CString& path, EntrySink* entries, bool* failed);
  RecordNode* FindFile(const TarnAPI::CString& path, bool* failed);
  RecordNode* FindDirectory(const TarnAPI::CString& path, bool* failed);
  // Releases every node below the directory path names (or below directory, a node of this
  // tree); it is read again when next needed.
  void Release(const TarnAPI::CString& path);
  void Release(RecordNode* directory);

  // A new open file of node (a file this tree made), owned by the caller; null when its entry
  // cannot be read (*failed set) or memory runs out.
  File* Open(const DirectoryEntry* node, bool* failed);

 private:
  enum Want { kDirectory, kFile };
  RecordNode* Resolve(const TarnAPI::CString& path, Want want, bool* failed);
  // Reads directory's identifiers into its children, once.
  bool Load(RecordNode* directory, bool* failed);
  // Walks the identifiers of directory, giving each listed one to `take` (name, fid); false when
  // the data could not be read or an identifier is damaged.
  template <typename Take>
  bool WalkIdentifiers(const RecordNode* directory, Take take);
  // Reads child's entry, once; false when it cannot be read. settle: child is the store's, to be
  // noted there once it holds its details.
  bool Detail(RecordNode* child, bool settle = true);
  // Gives every child of directory its details, reading neighbouring entries together.
  bool DetailAll(RecordNode* directory);
  // The same for the nodes nodeAt(0) to nodeAt(count - 1) that have none yet (settle as for
  // Detail).
  template <typename NodeAt>
  bool DetailNodes(int count, NodeAt nodeAt, bool settle);
  // Fills node's details from its entry (the entry's block at `block` when the caller read it).
  bool Describe(RecordNode* node, const UdfEntry& entry);
  RecordNode* Child(RecordNode* directory, const char* name, int length, Want want, bool* failed);
  // A node for "." or "..", standing for `of`.
  RecordNode* OwnEntry(const RecordNode* of, const char* name, int length);
  // Gives node, named already, what "." or ".." standing for `of` holds.
  static void CopyOwnEntry(RecordNode* node, const RecordNode* of);
  // Gives node, a child of directory, what its file identifier descriptor tells: its parent, kind,
  // hidden flag, ICB and the sector the ICB maps to. The name and the details are the caller's.
  void DescribeIdentifier(RecordNode* node, RecordNode* directory,
                          const udf::FileIdentifier& fid) const;

  const UdfVolume* volume_;
  int* lastError_;
  RecordNode* root_;
  RecordNodeStore* store_;
};

#endif  // ISO9660_UDFTREE_H_
