// UdfAllocation: what UDF records about a file and where its bytes are: file entries and extended
// file entries (type, permissions, size, times, where the allocation descriptors lie), the short,
// long and extended allocation descriptors and the allocation extent descriptors they continue
// in, the indirect entry of strategy 4096, file identifier descriptors, and the virtual
// allocation table of write-once media.
//
// Plain decoders over a caller's bytes: each checks its layout against the bytes given before it
// reads a field, and says false (or kAdBad, kFidBad) where the record does not fit. Decoded
// extents go into a vector of the caller's, never more than the caller allows.
#ifndef ISO9660_UDFALLOCATION_H_
#define ISO9660_UDFALLOCATION_H_

#include <cstddef>

#include "Fatal.h"
#include "UdfDescriptors.h"
#include "types.h"

namespace udf {

// ICB file types.
enum : byte {
  kFileUnspecified = 0,
  kFileDirectory = 4,
  kFileRegular = 5,
  kFileBlockDevice = 6,
  kFileCharDevice = 7,
  kFileFifo = 9,
  kFileSocket = 10,
  kFileSymlink = 12,
  kFileStreamDirectory = 13,
  kFileVat = 248,
  kFileMetadata = 250,
  kFileMetadataMirror = 251,
};

// Allocation descriptor forms (the low 3 bits of the ICB flags).
enum : byte { kShortAd = 0, kLongAd = 1, kExtAd = 2, kEmbedded = 3 };

// Extent kinds (the top 2 bits of an extent's length).
enum : byte { kRecorded = 0, kAllocated = 1, kNotAllocated = 2, kContinuation = 3 };

struct FileEntry {
  bool extended;
  word strategy;
  byte fileType;
  word icbFlags;
  dword uid;
  dword gid;
  dword permissions;
  uint64_t size;
  bool hasModifyTime;
  int64_t modifyTime;  // seconds since the epoch, UTC
  dword eaLength;
  dword adLength;
  size_t adOffset;  // where the allocation descriptors (or the embedded data) begin
  byte AdForm() const { return byte(icbFlags & 7); }
};

// Decodes the file entry (extended when `extended`) in data[0, size), one logical block: false
// when the block is too short or the extended attributes and descriptors run past it.
bool DecodeFileEntry(const byte* data, size_t size, bool extended, FileEntry* entry);

// The POSIX mode (type and permission bits) the entry's file type, permissions and ICB flags
// give; the type bits are 0 for a type POSIX has no name for.
dword PosixMode(const FileEntry& entry);

struct Extent {
  dword length;  // bytes
  byte kind;
  dword lbn;
  word partition;  // index of a partition map
};

enum AdWalk {
  kAdEnd,       // the list ends here (a zero length, or the descriptors are used up)
  kAdContinue,  // it goes on in the allocation extent descriptor *next names
  kAdBad,       // an unknown form, or more extents than allowed
};
// Appends the extents that the descriptors data[0, length) of form `form` record to *extents
// (short ones in partition `partition`), up to `most` extents in all.
AdWalk DecodeAllocation(const byte* data, size_t length, byte form, word partition, size_t most,
                        System::Vector<Extent>* extents, Extent* next);

// The descriptors an allocation extent descriptor in data[0, size) holds: at data[*offset,
// *offset + *length). False when they run past it.
bool DecodeAllocationExtent(const byte* data, size_t size, size_t* offset, size_t* length);

// The ICB an indirect entry (strategy 4096) names.
bool DecodeIndirectEntry(const byte* data, size_t size, LongAd* next);

// File characteristics.
enum : byte {
  kFidHidden = 1,
  kFidDirectory = 2,
  kFidDeleted = 4,
  kFidParent = 8,
  kFidMetadata = 16,
};

struct FileIdentifier {
  byte characteristics;
  LongAd icb;
  size_t nameOffset;  // from the descriptor's first byte
  size_t nameLength;
  size_t used;    // the bytes it takes, padding included (may pass the end of the data at the end)
  size_t length;  // the bytes it takes without padding
};

enum FidResult { kFidGood, kFidShort, kFidBad };
// Decodes the identifier descriptor at data[0, available). kFidShort when more bytes are needed
// to see all of it (at the end of a directory's data that is damage); kFidBad when its tag is not
// one or fails its checks against location (the logical block its first byte lies in).
FidResult DecodeFileIdentifier(const byte* data, size_t available, dword location,
                               FileIdentifier* fid);

// The virtual allocation table in data[0, length), the data of a VAT entry of file type
// `fileType`: where its entries begin and how many there are.
struct VatLayout {
  size_t offset;
  size_t count;
};
bool DecodeVat(const byte* data, size_t length, byte fileType, VatLayout* vat);

}  // namespace udf

#endif  // ISO9660_UDFALLOCATION_H_
