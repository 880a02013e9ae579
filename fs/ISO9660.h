// The ISO 9660 file-system layer: the volume object, its directory tree, the on-disc records and
// open files.
//
// A volume reads through an IStorageDevice that it keeps and does not own: the device must outlive
// the volume. Initialize() scans the volume descriptors and reads the path table, from which the
// tree's directories, rooted at rootDirectory, are made as lookups and listings reach them. The
// volume owns the tree's nodes and their names through its node storage (NodeArena), which releases
// them all in one step when the volume is destroyed. The tree is a cache that only grows:
// directories' sizes and dates are loaded when first needed, and listings add a node for every
// record they meet. Nothing is removed before the volume is destroyed.
//
// GetFileSystemEntries() returns pointers into the tree, valid as long as the volume and never
// deleted by the caller. GetFile() returns a new File owned by the caller, who deletes it before
// the volume.
//
// Everything runs on one thread; nothing is locked.
#ifndef ISO9660_ISO9660_H_
#define ISO9660_ISO9660_H_

#include <cstddef>

#include "Array.h"
#include "CString.h"
#include "File.h"
#include "HList.h"
#include "IStorageDevice.h"
#include "Vocabulary.h"
#include "VolumeRecords.h"
#include "types.h"

class NodeArena;
class PathTable;
class RecordTree;
class UdfTree;
class UdfVolume;

class ISO9660File;

// The volume. Constructed on an open device, initialised once, then used for lookups, listings
// and file reads; destroyed before its device. Never copied.
class ISO9660 {
 public:
  // Keeps `device` (not owned) and a copy of mountPath, which nothing reads. Reads nothing.
  ISO9660(IStorageDevice* device, const TarnAPI::CString& mountPath);
  ISO9660(const ISO9660&) = delete;
  ISO9660& operator=(const ISO9660&) = delete;
  // Releases the directory tree; the device is left alone. Sound whether or not Initialize ran
  // or succeeded.
  virtual ~ISO9660();

  // Scans the volume descriptors and builds the directory tree. False on failure, with the
  // reason in GetLastError(); a volume that failed serves nothing and is only destroyed.
  bool Initialize();
  // The same, with names from `source`. Asking for Joliet or Rock Ridge names on an image that
  // has none fails with ISO9660_ERROR_NO_JOLIET or ISO9660_ERROR_NO_ROCK_RIDGE.
  bool Initialize(ISO9660NameSource source);
  // The source the names come from once Initialize has succeeded (never ISO9660_NAMES_AUTO).
  ISO9660NameSource GetNameSource() const;
  // The Rock Ridge attributes of an entry that a listing of this volume returned; null in the
  // primary mode. Valid as long as the entry.
  const EntryAttributes* GetAttributes(const DirectoryEntry* entry) const;
  int GetLastError() const;
  // The modification time of an entry that a listing or lookup of this volume returned, in
  // seconds since 1970-01-01 00:00:00 UTC: the Rock Ridge stamp where the name source records
  // one, else the directory record's date with its offset from Greenwich taken off. False, with
  // *seconds left alone, for an entry without details or a date out of its fields' ranges.
  bool ModificationTime(const DirectoryEntry* entry, int64_t* seconds) const;
  // The same for the file `opened` from entry: its recording date stands in for the entry's
  // record date (a data file opened by its path has its own record's, where the entry may carry
  // the date of a fork that shares its node).
  bool ModificationTime(const DirectoryEntry* entry, const File* opened, int64_t* seconds) const;
  // Reads `size` bytes from sector lba into buffer (owned by the caller). True only when the
  // device delivered all of them; sets no error code.
  bool Read(dword lba, byte* buffer, dword size);
  // The device's host file, for copies the kernel makes by itself (IStorageDevice's
  // hostDescriptor): not owned; -1 when there is none.
  int HostDescriptor() const;

  // Prints the subtree below entry on standard output: each name followed by "/", a new line
  // after every node without children.
  void PrintDirectory(DirectoryEntry* entry);

  // The entries of the directory that path names ('/'-separated, relative to the root, "." the
  // root itself), one per directory record, in extent order, each with its details. Pointers
  // into the tree: valid as long as the volume, never deleted by the caller. Empty when path
  // names no directory (lastError unchanged) or the directory cannot be read (lastError set).
  System::Array<DirectoryEntry*> GetFileSystemEntries(const TarnAPI::CString& path);
  // The same, and *failed tells whether this listing met a failure (the directory, one of its
  // ancestors or a listed subdirectory could not be read, in the Rock Ridge mode also a
  // continuation area of a record, or memory ran out); lastError receives
  // the code as above. An empty result without failure: path names no directory.
  System::Array<DirectoryEntry*> GetFileSystemEntries(const TarnAPI::CString& path, bool* failed);
  // The same, and when forks is not null it receives, for each entry, whether the record it was
  // listed for is an associated file (a resource fork), which in the primary mode shares the node
  // of the data file of its name. (The other modes never list one.)
  System::Array<DirectoryEntry*> GetFileSystemEntries(const TarnAPI::CString& path, bool* failed,
                                                      System::Vector<bool>* forks);

  // The node of the directory that path names, as GetFileSystemEntries(path, ...) finds it, for a
  // walk that lists a tree by its nodes rather than by paths looked up from the root each time;
  // null when path names nothing (or, *failed set, it could not be looked up). In the primary
  // mode it may be a file's node, whose listing is empty. A pointer into the tree, valid as long
  // as the listings that hold it.
  DirectoryEntry* FindDirectory(const TarnAPI::CString& path, bool* failed);
  // GetFileSystemEntries(path, failed, forks) of the directory whose node is `directory`: one
  // FindDirectory returned, or an entry a listing of this volume returned (of its parent, which
  // has not been released since). *failed is set on failure, never cleared.
  System::Array<DirectoryEntry*> ListDirectory(DirectoryEntry* directory, bool* failed,
                                               System::Vector<bool>* forks);

  // Receives the names of a listing (Vocabulary.h).
  typedef ::NameSink NameSink;
  // The names of the entries that GetFileSystemEntries(path, failed) would return, given to
  // `names` in its order, without adding a node to the tree: where the records alone tell them,
  // that is in the Joliet and Rock Ridge modes always, and in the primary mode for a directory
  // none of whose children has a node yet (so that no record can meet a node named otherwise).
  // Returns false, giving nothing, where they cannot be told so; the caller then lists. A path that
  // names no directory gives no names. *failed as for GetFileSystemEntries; when it is set the
  // listing would have been empty, and the names given before the failure are to be disregarded.
  bool ListNames(const TarnAPI::CString& path, NameSink* names, bool* failed);

  // Receives the entries of a listing with their details (Vocabulary.h).
  typedef ::EntrySink EntrySink;
  // The entries that GetFileSystemEntries(path, failed) would return, with the attributes
  // GetAttributes would give them, handed to `entries` in its order without keeping a node for
  // any, so that a long listing of a large directory needs memory for a few of them: in the UDF
  // mode, for a directory none of whose children has a node yet. Returns false, giving nothing,
  // elsewhere; the caller then lists. A path that names no directory gives nothing. *failed as for
  // GetFileSystemEntries: where the listing would have been empty nothing is given; an entry the
  // listing would leave out for a read error is left out.
  bool ListEntries(const TarnAPI::CString& path, EntrySink* entries, bool* failed);
  // The same entries and attributes, handed on as the records are read, without keeping a node
  // for any: in the Joliet and Rock Ridge modes for a directory the tree has not read yet, in the
  // UDF mode where ListEntries gives them. Returns false, giving nothing, elsewhere (the primary
  // mode always); the caller then lists. *failed as for ListNames: when it is set the listing
  // would have been empty, and the entries given before the failure are to be disregarded.
  bool ScanEntries(const TarnAPI::CString& path, EntrySink* entries, bool* failed);

  // Whether path names a directory, for a listing that came back empty: a directory whose
  // extent holds no records (zeros, or a recorded size of 0) lists nothing and still exists.
  // *failed as for GetFileSystemEntries (a directory on the way could not be read).
  bool NamesDirectory(const TarnAPI::CString& path, bool* failed);

  // Opens the file that path names. Returns a new File positioned at 0, owned by the caller, who
  // deletes it before this volume; null when there is no such file or it could not be looked up.
  File* GetFile(const TarnAPI::CString& path);
  // The same, and *failed tells whether the lookup failed (a directory on the way could not be
  // read, or memory ran out) rather than finding no such file.
  File* GetFile(const TarnAPI::CString& path, bool* failed);

  // Opens the data file that path names, as GetFile does, passing over associated files (resource
  // forks): in the primary mode GetFile opens the first file record of the name, which may be a
  // fork; the other modes never find one. Null when there is no such file (or, *failed set, it
  // could not be looked up).
  File* GetDataFile(const TarnAPI::CString& path, bool* failed);

  // Opens the file that `entry`, an entry a listing of this volume returned, stands for, as
  // GetFile opens the file it finds, without looking up a path (which costs a pass over the
  // directory's records for each file). A symbolic link opens as its own record's data. Returns
  // a new File owned by the caller, who deletes it before this volume; null for a directory or
  // an entry without details, and when memory ran out (*failed set, ISO9660_ERROR_MEMORY).
  File* OpenEntry(const DirectoryEntry* entry, bool* failed);

  // Releases the nodes that listings of the directory `path` names have added below it (its
  // files, and subdirectories the path table does not hold, with everything below them), so that
  // a walk over a whole tree keeps the nodes of the directories it is in rather than of every
  // directory it has seen. Every pointer that a listing of this directory or of one below it
  // returned is invalid afterwards; the directory's own node, and the nodes of the path table,
  // stay. A later listing reads the records again. Does nothing when path names no directory.
  void ReleaseListing(const TarnAPI::CString& path);
  // The same for the directory whose node is `directory`, as ListDirectory takes it.
  void ReleaseDirectoryListing(DirectoryEntry* directory);

 private:
  friend class ISO9660Inspector;  // test access to the tree and the private operations

  bool ReadVolumeDescriptor();
  bool SetDirectoryCache();
  // A node of the node storage for record `index` of the path table, without details or parent;
  // null when none can be had.
  DirectoryEntry* MakeTableNode(dword index);
  // Gives directory, a node from the path table, the nodes of its children in the table, once:
  // every reader of a node's children calls this first. Does nothing for other nodes.
  void ExpandTableChildren(DirectoryEntry* directory);
  void SetDetailInformation(DirectoryEntry* to, const ISODirectoryEntry* from);
  // The same, with the record's proper name already made.
  void SetDetailInformation(DirectoryEntry* to, const ISODirectoryEntry* from,
                            const TarnAPI::CString& properName);
  TarnAPI::CString GetProperName(const TarnAPI::CString& name);

  bool SetDetailInformation(DirectoryEntry* entry);
  // Returns a new node, owned by the caller, for the first file record in directory whose proper
  // name is fileName; null when there is none or the directory cannot be read.
  DirectoryEntry* FindFileEntry(DirectoryEntry* directory, const TarnAPI::CString& fileName);
  // The same, setting *failed when the directory could not be read or memory ran out.
  DirectoryEntry* FindFileEntry(DirectoryEntry* directory, const TarnAPI::CString& fileName,
                                bool* failed);
  // The same, passing over associated files when dataOnly is set.
  DirectoryEntry* FindFileEntry(DirectoryEntry* directory, const TarnAPI::CString& fileName,
                                bool* failed, bool dataOnly);
  // GetFile, passing over associated files when dataOnly is set.
  File* GetFile(const TarnAPI::CString& path, bool* failed, bool dataOnly);
  DirectoryEntry* FindDirectoryEntry(DirectoryEntry* root, const TarnAPI::CString& path);

  // The first child of directory named name, in list order, or null.
  DirectoryEntry* FindChild(DirectoryEntry* directory, const TarnAPI::CString& name);
  // The same for the name made of the length bytes of text, which hold no zero byte.
  DirectoryEntry* FindChild(DirectoryEntry* directory, const char* text, int length);
  // The first of directory's first `count` children whose name is the length bytes of text,
  // searched directly; or null.
  static DirectoryEntry* FindChildBefore(DirectoryEntry* directory, int count, const char* text,
                                         int length);
  // Appends node to directory's children.
  void AddChild(DirectoryEntry* directory, DirectoryEntry* node);
  // The same for a node whose name no child of directory bears.
  void AddUniqueChild(DirectoryEntry* directory, DirectoryEntry* node);
  // Fills the details of child, a node in parent's children, from record.
  void FillChild(DirectoryEntry* parent, DirectoryEntry* child, const ISODirectoryEntry* record);
  // Gives every child of parent that a record names by its raw name that record's details.
  void FillChildren(DirectoryEntry* parent, const byte* buffer, dword readSize);

  // Loads entry's details and sizes its extent for a listing: false when there is nothing to
  // list (entry is no directory: *failed unchanged) or it cannot be had (*failed set).
  bool ListableExtent(DirectoryEntry* entry, dword* readSize, bool* failed);

  // Reads the extent of a directory whole: returns a new buffer of readSize bytes owned by the
  // caller, or null with lastError set.
  byte* ReadExtent(const DirectoryEntry* directory, dword* readSize);

  // Opens a file of the record tree.
  File* GetRecordFile(const TarnAPI::CString& path, bool* failed);
  // Opens the file of node, with attributes (null in the primary mode) saying how it is stored.
  File* OpenNode(const DirectoryEntry* node, const EntryAttributes* attributes, bool* failed);
  // Makes the record tree for source, which the image carries.
  bool SetRecordTree(ISO9660NameSource source);
  // Opens the image's UDF file system and makes its tree; false with lastError set
  // (ISO9660_ERROR_NO_UDF, ISO9660_ERROR_UDF_DAMAGED, ISO9660_ERROR_MEMORY).
  bool SetUdfTree();
  // Opens the file of node, an entry of the UDF tree.
  File* OpenUdfNode(const DirectoryEntry* node, bool* failed);
  // Opens a file of the UDF tree by its path.
  File* GetUdfFile(const TarnAPI::CString& path, bool* failed);

  IStorageDevice* device;
  TarnAPI::CString mountPath;
  // The storage of the tree's nodes and names; owned, made by Initialize.
  NodeArena* nodes;
  // The path table's directories, of which nodes are made as they are reached; owned.
  PathTable* table;
  DirectoryEntry* rootDirectory;  // in nodes
  ISOPrimaryVolumeDescriptor pdescriptor;
  bool primaryVolumeDescriptorFound;
  // The first Joliet supplementary descriptor's root directory record, when one was found.
  byte jolietRoot[ISO_DIRECTORY_RECORD_HEAD + 1];
  bool jolietFound;
  ISO9660NameSource nameSource;
  // The tree of the Joliet or Rock Ridge names; owned, null in the primary mode.
  RecordTree* recordTree;
  // The UDF volume structure and tree in the UDF mode; owned, null in the others.
  UdfVolume* udfVolume;
  UdfTree* udfTree;
  int lastError;
  // How many times filling a node's details has changed its name; a listing that relies on the
  // names it has added staying as they were watches it.
  dword renames;
  // Set by the tests only: listings search for every record's name in full instead of relying on
  // the order of the records, so that the two ways can be compared.
  bool searchEveryRecord;
};

// An open file of an ISO 9660 volume. Owns its node; keeps a pointer to the volume, which must
// outlive it. Never copied.
class ISO9660File : public File {
 public:
  // Takes ownership of fileEntry; the position starts at 0. The date fields are the creator's.
  ISO9660File(ISO9660* iso, DirectoryEntry* fileEntry);
  virtual ~ISO9660File();

  virtual dword Read(void* buffer, dword size);
  virtual bool Seek(int position, int flag);
  virtual uint64_t GetSize() const;
  // The run of the section the position stands in, in the device's host file.
  virtual bool HostRun(int* fd, uint64_t* offset, uint64_t* length) const;
  // The name without version suffix; valid as long as the file.
  virtual const char* GetName();

 private:
  ISO9660* iso;
  // Copies count bytes from offset of a data section into buffer with one request for all the
  // sectors they lie in; false when the sectors cannot be read.
  bool ReadSection(const FileSection& section, uint64_t offset, byte* buffer, dword count);

  DirectoryEntry* fileEntry;
  uint64_t pointer;
};

#endif  // ISO9660_ISO9660_H_
