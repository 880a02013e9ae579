// RecordTree: the directory tree of the name sources that read every directory record (Joliet and
// Rock Ridge). Internal to the file-system layer; the volume holds one when such a source was
// chosen at Initialize, and hands its listings and file lookups to it.
//
// Unlike the primary tree, which starts from the path table and gives records of one name one
// node, this tree starts from a root directory record and gives every record a node of its own:
// a file and a directory of one name are two entries, versions of one file are each listed. A
// directory's records are read once, when it is first listed or a path goes through it, and kept
// as its children in record order; nothing else is read, so a path costs the directories on it.
// A directory of many children is searched through the name index the primary tree uses
// (ChildIndex), so a path piece costs a lookup rather than a pass over the directory's children;
// the pieces that symbolic links on the way to one path add are bounded in all.
//
// The tree owns its nodes (RecordNode, kept in its RecordNodeStore and released with it) and the
// RecordNames it was given; it keeps the device, which it does not own and which must outlive it.
// Failures: a directory extent that cannot be read or allocated, or a record whose name source
// could not read what describes it, sets the volume's code through lastError and the operation's
// *failed; a path that names nothing is no failure.
#ifndef ISO9660_RECORDTREE_H_
#define ISO9660_RECORDTREE_H_

#include "File.h"
#include "IStorageDevice.h"
#include "RecordNodeStore.h"
#include "Vocabulary.h"
#include "VolumeRecords.h"

class ExtentRecords;
class RecordNodeStore;

// How a name source reads a directory record.
class RecordNames {
 public:
  RecordNames() : store_(nullptr), namesOnly_(false) {}
  virtual ~RecordNames() {}
  // Where the names Describe gives go: the tree's node storage (not owned). Without one a name
  // holds characters of its own.
  void SetStore(RecordNodeStore* store) { store_ = store; }
  // While set, Describe need give a node only its name and the outcome, and may leave its
  // attributes (and the size a compressed file has inflated) unset or in any state: a list of
  // names needs nothing else.
  // A plain name then refers to characters of the name source's, valid until the next Describe.
  void SetNamesOnly(bool namesOnly) { namesOnly_ = namesOnly; }
  enum Outcome {
    kListed,      // node is an entry of the directory
    kNotListed,   // the record is not to be listed at all (a directory shown elsewhere, or a
                  // relocation directory left empty)
    kUnreadable,  // the device failed to deliver bytes the record's description needs
  };
  // Gives node (new, its details already filled from record) its name and attributes. record
  // lies wholly inside the extent buffer of `directory`'s records.
  virtual Outcome Describe(const ISODirectoryEntry* record, const RecordNode* directory,
                           RecordNode* node) = 0;

 protected:
  bool NamesOnly() const { return namesOnly_; }
  // Names node with the string CString(text, length) would make.
  void SetName(RecordNode* node, const char* text, int length);
  // The same for text[0, length) that holds no zero byte.
  void SetPlainName(RecordNode* node, const char* text, int length);

 private:
  RecordNodeStore* store_;
  bool namesOnly_;
  // The name of the record last described names-only, when shorter than this.
  char passing_[256];
};

class RecordTree {
 public:
  // Keeps device (not owned); takes names (owned); its nodes come from a store of its own.
  // *lastError is the volume's code, which the tree sets on failure; it must outlive the tree.
  RecordTree(IStorageDevice* device, RecordNames* names, int* lastError);
  RecordTree(const RecordTree&) = delete;
  RecordTree& operator=(const RecordTree&) = delete;
  // Releases every node and the name source.
  ~RecordTree();

  // Makes the root from the root directory record and has the name source describe its "."
  // record. False when memory runs out or the root's records cannot be read (code set).
  bool SetRoot(const ISODirectoryEntry* rootRecord);
  RecordNode* Root() const { return root_; }

  // The entries of the directory that path names, in record order; pointers into the tree.
  // Empty when path names no directory, or on failure (*failed set).
  System::Array<DirectoryEntry*> List(const TarnAPI::CString& path, bool* failed);

  // The same for directory, a node of this tree; empty when it is no directory.
  System::Array<DirectoryEntry*> List(RecordNode* directory, bool* failed);

  // The node of the file that path names (symbolic links followed), or null.
  RecordNode* FindFile(const TarnAPI::CString& path, bool* failed);

  // The node of the directory that path names (symbolic links followed), or null.
  RecordNode* FindDirectory(const TarnAPI::CString& path, bool* failed);

  // Releases every node below the directory that path names; it is read again when next needed.
  void Release(const TarnAPI::CString& path);
  // The same for directory, a node of this tree.
  void Release(RecordNode* directory);

  // The names List(path, failed) would give, to `names`, without keeping a node for them when the
  // directory has not been read yet (ISO9660::ListNames). Always true: every name can be told.
  bool ListNames(const TarnAPI::CString& path, NameSink* names, bool* failed);
  // The entries List(path, failed) would give, each with its attributes, to `entries`, described
  // one at a time into a node of the walk's own, when the directory has not been read yet
  // (ISO9660::ScanEntries); false, giving nothing, when it has. *failed as for ListNames: the
  // entries given before a failure are to be disregarded.
  bool ScanEntries(const TarnAPI::CString& path, EntrySink* entries, bool* failed);

 private:
  enum Want { kDirectory, kFile };
  // Follows path from the root; the last piece must be what `want` says.
  RecordNode* Resolve(const TarnAPI::CString& path, Want want, bool* failed);
  // Reads directory's records into its children, once. False on failure.
  bool Load(RecordNode* directory, bool* failed);
  // Where a walk over a directory's records stands in a run of sections.
  struct RecordRun {
    System::Vector<FileSection> sections;  // of the record in hand, when multiple
    bool multiple = false;
    dword brokenEnd = 0;
  };
  // Walks directory's records as Load takes them (not Load itself: nothing is kept), handing each
  // with the run it stands in to visit(record, run), which returns false to stop; *failed set
  // when the extent cannot be read, in part or whole.
  template <typename Visit>
  void WalkRecords(RecordNode* directory, bool* failed, Visit visit);
  // The bytes of directory's extent as whole sectors, and those of them that hold records. False
  // when no read can carry them (code and *failed set).
  bool ExtentSize(const RecordNode* directory, dword* readSize, dword* recorded, bool* failed);
  // The next record that is an entry of the directory (a run of sections as one, associated
  // files passed over), or null at the end or on failure (records->Failed() tells).
  static const ISODirectoryEntry* NextRecord(ExtentRecords* records, dword recorded,
                                             RecordRun* run);
  // Fills node (fresh) from record and has the name source describe it; a record that cannot be
  // described sets the read code.
  RecordNames::Outcome DescribeRecord(const ISODirectoryEntry* record, const RecordRun& run,
                                      RecordNode* directory, RecordNode* node);
  // The first child of directory named name[0, length) that can serve as `want` (a symbolic
  // link serves as either), or null.
  RecordNode* Child(RecordNode* directory, const char* name, int length, Want want);

  IStorageDevice* device_;
  RecordNames* names_;
  int* lastError_;
  RecordNode* root_;
  RecordNodeStore* store_;  // owned: every node of the tree
};

#endif  // ISO9660_RECORDTREE_H_
