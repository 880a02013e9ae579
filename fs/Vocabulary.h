// The vocabulary of the file-system layer: the nodes of a volume's directory tree and what the
// name sources add to them, the choice of name source, the error codes. ISO9660.h includes it;
// the layer's internals include it alone, without the volume.
#ifndef ISO9660_VOCABULARY_H_
#define ISO9660_VOCABULARY_H_

#include <cstdint>

#include "CString.h"
#include "NodeLists.h"
#include "NodeName.h"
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
//   ISO9660_ERROR_NO_UDF             Initialize was asked for UDF names and the image has no UDF
//                                    file system (no recognition sequence naming one, no anchor).
//   ISO9660_ERROR_UDF_DAMAGED        Initialize was asked for UDF names and the image's UDF
//                                    volume structure or root directory cannot be read.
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
  ISO9660_ERROR_NO_UDF = 6,
  ISO9660_ERROR_UDF_DAMAGED = 7,
};

// Where the names of files and directories come from, chosen once at Initialize.
//   ISO9660_NAMES_PRIMARY      the primary volume's records (upper-case, version suffix cut);
//                              one node stands for every record of one proper name.
//   ISO9660_NAMES_JOLIET       the Joliet supplementary volume's records, as UTF-8.
//   ISO9660_NAMES_ROCK_RIDGE   the Rock Ridge entries of the primary volume's records (names,
//                              modes, symbolic links, times, relocated directories, zisofs).
//   ISO9660_NAMES_AUTO         Rock Ridge when the image has it, else UDF, else Joliet, else
//                              primary; an image with UDF and no ISO 9660 descriptors opens
//                              under its UDF names.
//   ISO9660_NAMES_UDF          the UDF file system's identifiers (UTF-8), with the modes, owners,
//                              times and symbolic links of its file entries; needs no ISO 9660
//                              descriptor at all.
// In the Joliet, Rock Ridge and UDF modes every record is an entry of its own, associated files
// are never listed, and symbolic links are followed inside the image.
enum ISO9660NameSource {
  ISO9660_NAMES_PRIMARY = 0,
  ISO9660_NAMES_JOLIET,
  ISO9660_NAMES_ROCK_RIDGE,
  ISO9660_NAMES_AUTO,
  ISO9660_NAMES_UDF,
};

class ChildIndex;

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
        offset(0),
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
  // The recording's offset from Greenwich in 15-minute units, as the record's seventh date byte
  // holds it (-48 to +52 in a sound record).
  int8_t offset;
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

// Receives the names of a listing, one call per entry, in the listing's order
// (ISO9660::ListNames).
class NameSink {
 public:
  virtual ~NameSink() {}
  // text[0, length) is the name as the listed node would bear it: the bytes after a zero byte,
  // if one is among them, are zeros. Valid during the call only.
  virtual void Name(const char* text, int length) = 0;
};

// Receives the entries of a listing with their details, one call per entry, in the listing's
// order (ISO9660::ListEntries).
class EntrySink {
 public:
  virtual ~EntrySink() {}
  // entry and attributes as GetFileSystemEntries and GetAttributes give them (attributes may be
  // null). Both are the caller's and valid during the call only.
  virtual void Entry(const DirectoryEntry* entry, const EntryAttributes* attributes) = 0;
};

#endif  // ISO9660_VOCABULARY_H_
