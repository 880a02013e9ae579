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
#include "NodeLists.h"
#include "NodeName.h"
#include "VolumeRecords.h"
#include "types.h"

// Error codes kept in the volume's lastError:
//   ISO9660_ERROR_NONE               no failure recorded; set by the constructor only.
//   ISO9660_ERROR_MEMORY             a working buffer could not be allocated (descriptor scan,
//                                    path table, directory extents in detail loading, file lookup
//                                    and listing).
//   ISO9660_ERROR_VOLUME_DESCRIPTOR  no descriptor-set terminator in sectors 16 to 99, or no
//                                    primary volume descriptor before it.
//   ISO9660_ERROR_PATH_TABLE_EMPTY   the path table yielded no record.
//   ISO9660_ERROR_READ               the device's read failed (descriptor scan, path table,
//                                    directory extents).
//   ISO9660_ERROR_NO_JOLIET          Initialize was asked for Joliet names and the image has no
//                                    Joliet descriptor.
//   ISO9660_ERROR_NO_ROCK_RIDGE      Initialize was asked for Rock Ridge names and the image's
//                                    root carries no Rock Ridge entries.
// lastError is set on failure and never cleared; a lookup that finds nothing sets no code, and
// GetLastError() reports the latest failure of any operation.
//
// Running out of memory. An allocation whose size or number the image decides may fail softly:
// the descriptor buffer, the path table, directory extents, the nodes made from directory records,
// a listing's result block and the open file set ISO9660_ERROR_MEMORY and their operation fails;
// a path-table node that cannot be had ends the table there, as a damaged record does; File::Read's
// sector buffer makes the read fail. Every other allocation
// (string characters, list and array blocks, the child index, the work stacks and section lists)
// is bookkeeping that cannot be done without, and ends the process through the fatal check of
// Fatal.h, with its message on standard output and status 1.
enum {
  ISO9660_ERROR_NONE = 0,
  ISO9660_ERROR_MEMORY = 1,
  ISO9660_ERROR_VOLUME_DESCRIPTOR = 2,
  ISO9660_ERROR_PATH_TABLE_EMPTY = 3,
  ISO9660_ERROR_READ = 0x801,
  ISO9660_ERROR_NO_JOLIET = 4,
  ISO9660_ERROR_NO_ROCK_RIDGE = 5,
};

// Where the names of files and directories come from, chosen once at Initialize.
//   ISO9660_NAMES_PRIMARY      the primary volume's records (upper-case, version suffix cut);
//                              one node stands for every record of one proper name.
//   ISO9660_NAMES_JOLIET       the Joliet supplementary volume's records, as UTF-8.
//   ISO9660_NAMES_ROCK_RIDGE   the Rock Ridge entries of the primary volume's records (names,
//                              modes, symbolic links, times, relocated directories, zisofs).
//   ISO9660_NAMES_AUTO         Rock Ridge when the image has it, else Joliet, else primary.
// In the Joliet and Rock Ridge modes every record is an entry of its own, associated files are
// never listed, and symbolic links are followed inside the image.
enum ISO9660NameSource {
  ISO9660_NAMES_PRIMARY = 0,
  ISO9660_NAMES_JOLIET,
  ISO9660_NAMES_ROCK_RIDGE,
  ISO9660_NAMES_AUTO,
};

class ChildIndex;
class NodeArena;
class PathTable;
class RecordTree;

// What a name source knows of an entry beyond its record's details: the Rock Ridge entries (PX,
// SL, TF, ZF), and whatever else a source records of owners, modes and times in the same terms
// (nothing in the Joliet mode). Each has-flag says whether its fields hold what was recorded.
struct EntryAttributes {
  EntryAttributes()
      : hasMode(false),
        isLink(false),
        hasModifyTime(false),
        compressed(false),
        hasOwner(false),
        hasLinkCount(false),
        zisofsHeaderSize(0),
        zisofsBlockLog2(0),
        mode(0),
        uid(0),
        gid(0),
        linkCount(0),
        modifyTime(0),
        storedSize(0) {}

  bool hasMode;        // mode holds the POSIX file type and permission bits
  bool isLink;         // a symbolic link to linkTarget, as recorded
  bool hasModifyTime;  // modifyTime holds the modification time
  bool compressed;     // stored zisofs-compressed: the entry's size is the inflated size
  bool hasOwner;       // uid and gid hold the owner and group
  bool hasLinkCount;   // linkCount holds the number of links (directory entries) to the file
  byte zisofsHeaderSize;
  byte zisofsBlockLog2;
  dword mode;
  dword uid;
  dword gid;
  dword linkCount;
  int64_t modifyTime;   // seconds since 1970-01-01 00:00:00 UTC
  uint64_t storedSize;  // bytes stored for a compressed file
  TarnAPI::CString linkTarget;
};

// One node of the directory tree: a directory from the path table, or a file or directory made
// from a directory record. The detail fields (name as the record's proper name, extent, size, the
// date, isDirectory) are filled together from one record and vouched for by hasDetail; a path-table
// directory other than the root starts without them.
//
// A node of the volume's tree belongs to the volume's node storage, which also holds the
// characters of most names; a node made on its own (an open file's, say) is its owner's to delete.
// A node owns what hangs off it (its child list, index and sections), never the nodes in its
// children. Nodes are plain records and are not copied.
struct DirectoryEntry {
  DirectoryEntry()
      : parent(nullptr),
        childIndex(nullptr),
        size(0),
        id(0),
        parentID(0),
        extent(0),
        year(0),
        month(0),
        day(0),
        hour(0),
        min(0),
        sec(0),
        gmtOffset(0),
        recordFlags(0),
        hasDetail(false),
        isDirectory(false),
        childrenDetailed(false),
        tableChildrenPending(false) {}
  ~DirectoryEntry();
  DirectoryEntry(const DirectoryEntry&) = delete;
  DirectoryEntry& operator=(const DirectoryEntry&) = delete;

  // The fields are laid out widest first, and each holds no more than its values need: a hundred
  // thousand listed nodes add up.
  NodeName name;
  DirectoryEntry* parent;  // not owned; the root is its own parent
  ChildList children;      // in the order they were added; the nodes are not owned
  SectionList sections;    // empty for data in one extent
  // Finds children by name without a search once a directory has many of them; built on first
  // need and kept up to date by the volume wherever a child is added or renamed. Owned.
  ChildIndex* childIndex;
  // Length of the node's data in bytes. 64 bits wide because a file recorded in several
  // sections can exceed what one record holds; then `sections` lists them in order.
  uint64_t size;
  dword id;  // 1-based position of the directory's record in the path table
  dword parentID;
  dword extent;  // first sector of the node's data
  int16_t year;  // the full year, 1900 to 2155
  byte month;    // the record's date bytes as they stand
  byte day;
  byte hour;
  byte min;
  byte sec;
  // The record's offset from Greenwich in 15-minute units (-48 west to +52 east), as recorded:
  // the date fields above are the local time of the recording at that offset.
  int8_t gmtOffset;
  // The record's file flags byte as recorded (kRecordHidden, kRecordAssociated, ...). A name
  // source of another format sets the bits whose meaning it shares.
  byte recordFlags;
  // One bit each, so that the node keeps its size.
  bool hasDetail : 1;
  bool isDirectory : 1;
  // Set once a pass over this directory's records has given every child they name its details;
  // a child still without details then has no record, and another pass would find none.
  bool childrenDetailed : 1;
  // A directory of the path table whose children there have no nodes yet
  // (ISO9660::ExpandTableChildren makes them).
  bool tableChildrenPending : 1;
};

// Bits of DirectoryEntry::recordFlags.
const byte kRecordHidden = 0x01;      // the existence bit: not to be shown to the user
const byte kRecordAssociated = 0x04;  // an associated file (a resource fork)

static_assert(sizeof(DirectoryEntry) <= 88, "a node of a large listing stays small");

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

  // Receives the names of a listing, one call per entry, in the listing's order.
  class NameSink {
   public:
    virtual ~NameSink() {}
    // text[0, length) is the name as the listed node would bear it: the bytes after a zero byte,
    // if one is among them, are zeros. Valid during the call only.
    virtual void Name(const char* text, int length) = 0;
  };
  // The names of the entries that GetFileSystemEntries(path, failed) would return, given to
  // `names` in its order, without adding a node to the tree: where the records alone tell them,
  // that is in the Joliet and Rock Ridge modes always, and in the primary mode for a directory
  // none of whose children has a node yet (so that no record can meet a node named otherwise).
  // Returns false, giving nothing, where they cannot be told so; the caller then lists. A path that
  // names no directory gives no names. *failed as for GetFileSystemEntries; when it is set the
  // listing would have been empty, and the names given before the failure are to be disregarded.
  bool ListNames(const TarnAPI::CString& path, NameSink* names, bool* failed);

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
