// VolumeInfo: what a volume says about itself, read straight from the image without building the
// directory tree: the fields of the primary volume descriptor, the list of volume descriptors,
// whether a Joliet tree and Rock Ridge entries are there, the El Torito boot catalog and the
// partition table of the system area. It belongs to the file-system layer and leaves the
// decoding of Joliet descriptors, system use entries, dates and partition tables to their own
// rooms (Joliet.h, RockRidge.h, RecordedDate.h, PartitionTable.h).
//
// ReadVolumeInfo() reads the volume descriptors (sectors 16 to 99, up to the terminator), the
// first sector of the root directory, the boot catalog and the partition table (the system
// area's first two sectors and a GPT's entry array) through an IStorageDevice that stays the
// caller's, and nothing else, so it works on an image whose path table or directories are
// damaged. Every on-disc byte is decoded against its limits; text fields are kept as the raw
// bytes recorded (printing them safely is the caller's business). The result is a plain value
// with fixed-size arrays: it owns no memory and may be copied.
//
// Failure: ReadVolumeInfo() returns false only when no primary volume descriptor could be read
// (a read failed before one was found, or the descriptor set holds none); everything past that
// is reported field by field in the struct (a date that is not set or invalid, a root directory
// or catalog that could not be read).
#ifndef ISO9660_VOLUMEINFO_H_
#define ISO9660_VOLUMEINFO_H_

#include "BootCatalog.h"
#include "IStorageDevice.h"
#include "PartitionTable.h"
#include "types.h"

// The bytes of an identifier field as recorded, with trailing blanks (spaces, and the zero bytes
// some writers pad with) removed. length 0: the field holds blanks only.
struct InfoText {
  byte bytes[255];
  int length;
};

// A number recorded in both byte orders. `value` is the little-endian copy, the one the volume
// uses; `bigEndian` the other, which differs only in a damaged descriptor.
struct InfoNumber {
  dword value;
  dword bigEndian;
  bool Agrees() const { return value == bigEndian; }
};

// A 17-byte descriptor date, kept as recorded: the local time of the recording in sixteen digits
// and its offset from Greenwich.
struct InfoDate {
  enum State {
    kNotSet,   // sixteen '0' digits, or every byte zero
    kInvalid,  // something other than digits, or a value outside its range
    kSet,
  };
  State state;
  char digits[16];  // when set: YYYYMMDDHHMMSShh
  int offset;       // when set: in 15-minute units, -48 (west) to +52 (east)
};

// One sector of the volume-descriptor set that carries the standard identifier "CD001".
struct InfoDescriptor {
  dword sector;
  byte type;        // 0 boot record, 1 primary, 2 supplementary, 3 partition, 255 terminator
  byte version;     // 2 for a supplementary descriptor marks an enhanced one
  int jolietLevel;  // 1 to 3 for a supplementary descriptor with a Joliet escape sequence, else 0
  bool elTorito;    // a boot record whose system identifier names El Torito
};

// One entry of the boot catalog that describes a boot image (BootCatalog.h).
typedef BootEntry InfoBootEntry;

// At most this many descriptors (sectors 16 to 99) and boot entries are kept.
const int kInfoMaxDescriptors = 84;
const int kInfoMaxBootEntries = kMaxBootEntries;

struct VolumeInfo {
  // The last primary volume descriptor before the terminator, which is the one the volume uses.
  InfoText systemId;
  InfoText volumeId;
  InfoText volumeSetId;
  InfoText publisherId;
  InfoText preparerId;
  InfoText applicationId;
  InfoText copyrightFileId;
  InfoText abstractFileId;
  InfoText bibliographicFileId;
  InfoNumber volumeSpaceSize;  // in logical blocks
  InfoNumber volumeSetSize;
  InfoNumber volumeSequenceNumber;
  InfoNumber logicalBlockSize;
  InfoNumber pathTableSize;  // bytes
  InfoNumber rootExtent;     // from the root record in the descriptor
  InfoNumber rootSize;
  InfoDate created;
  InfoDate modified;
  InfoDate expires;
  InfoDate effective;

  // The descriptors in the order of their sectors. The scan ends at the terminator, at a read
  // that failed (readFailed, at failedSector) or after sector 99 (neither: no terminator).
  InfoDescriptor descriptors[kInfoMaxDescriptors];
  int descriptorCount;
  bool terminated;
  bool readFailed;
  dword failedSector;

  // The first supplementary descriptor with a Joliet escape sequence: its volume identifier as
  // recorded (UCS-2 big-endian, trailing blank characters removed).
  bool joliet;
  InfoText jolietVolumeId;

  // Rock Ridge, from the system use area of the root directory's "." record and its
  // continuation areas: the identifier of the first extension reference (ER) that names Rock
  // Ridge, or Rock Ridge entries without one, as some writers leave.
  enum RockRidge {
    kNoRockRidge,
    kRockRidge,         // rockRidgeId holds the ER identifier (its first 32 bytes)
    kRockRidgeEntries,  // entries without a Rock Ridge ER
    kRootUnreadable,    // the root directory's first sector could not be read
  };
  RockRidge rockRidge;
  InfoText rockRidgeId;

  // El Torito: a boot record names the catalog's sector.
  enum Catalog {
    kNoCatalog,
    kCatalogRead,
    kCatalogUnreadable,  // its first sector could not be read
    kNoValidationEntry,  // header byte or key bytes wrong: nothing after them is trusted
  };
  Catalog catalog;
  dword catalogSector;
  bool catalogChecksumOk;  // the validation entry's words sum to zero
  bool catalogTruncated;   // a later catalog sector could not be read
  InfoBootEntry bootEntries[kInfoMaxBootEntries];
  int bootEntryCount;

  // The MBR or GPT of the system area, for an image that also boots from a disk.
  PartitionTable partitions;
};

// Fills *info from the image behind device (not owned; only read() is called). Returns false
// when no primary volume descriptor could be read; *info then holds nothing to use.
bool ReadVolumeInfo(IStorageDevice* device, VolumeInfo* info);

// Decodes the 17-byte descriptor date at `bytes`. Exposed for the tests' tables.
InfoDate DecodeDescriptorDate(const byte* bytes);

#endif  // ISO9660_VOLUMEINFO_H_
