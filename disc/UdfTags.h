// UdfTags: the little-endian fields and the 16-byte descriptor tag that opens every UDF
// descriptor (volume structure, file set, file entries, identifiers), and its checks: the tag
// checksum, the CRC over the bytes the tag says it covers, and the location the tag records.
//
// Plain functions over a caller's buffer; nothing is kept, nothing allocated. Every read stays
// inside [data, data + size): a field that does not fit reads as a failed check, never past it.
#ifndef ISO9660_UDFTAGS_H_
#define ISO9660_UDFTAGS_H_

#include <cstddef>

#include "types.h"

namespace udf {

inline word Le16(const byte* p) { return word(p[0] | (p[1] << 8)); }
inline dword Le32(const byte* p) {
  return dword(p[0]) | (dword(p[1]) << 8) | (dword(p[2]) << 16) | (dword(p[3]) << 24);
}
inline uint64_t Le64(const byte* p) { return uint64_t(Le32(p)) | (uint64_t(Le32(p + 4)) << 32); }

// Tag identifiers.
enum : word {
  kTagSparingTable = 0,
  kTagPrimaryVolume = 1,
  kTagAnchor = 2,
  kTagPointer = 3,
  kTagImplementationUse = 4,
  kTagPartition = 5,
  kTagLogicalVolume = 6,
  kTagUnallocatedSpace = 7,
  kTagTerminating = 8,
  kTagIntegrity = 9,
  kTagFileSet = 256,
  kTagFileIdentifier = 257,
  kTagAllocationExtent = 258,
  kTagIndirectEntry = 259,
  kTagTerminalEntry = 260,
  kTagFileEntry = 261,
  kTagExtendedFileEntry = 266,
};

const size_t kTagSize = 16;

struct Tag {
  word id;
  word version;
  word serial;
  word crc;
  word crcLength;  // bytes covered, from byte 16 on
  dword location;  // where the descriptor says it stands
};

// How a tag fared against its checks, the first failure found.
enum TagStatus {
  kTagGood,
  kTagShort,     // fewer than 16 bytes
  kTagWrongId,   // not the identifier expected
  kTagChecksum,  // the checksum byte does not sum the other fifteen
  kTagCrc,       // the CRC is wrong, or covers bytes past the descriptor
  kTagLocation,  // it records another location than where it was read
};

// CRC-16 with polynomial 0x1021, initial value 0, no reflection, no final XOR.
word Crc16(const byte* data, size_t length);

// Decodes the tag at data[0, 16). False when size < 16.
bool DecodeTag(const byte* data, size_t size, Tag* tag);

// Checks the tag at data against id (any identifier when anyId), its checksum, its CRC over
// data[16, 16 + crcLength) (which must lie within size) and its location. *tag receives the tag
// when it could be decoded.
TagStatus CheckTag(const byte* data, size_t size, word id, bool anyId, dword location, Tag* tag);

// The same for the one expected identifier.
inline TagStatus CheckTag(const byte* data, size_t size, word id, dword location) {
  Tag tag;
  return CheckTag(data, size, id, false, location, &tag);
}

}  // namespace udf

#endif  // ISO9660_UDFTAGS_H_
