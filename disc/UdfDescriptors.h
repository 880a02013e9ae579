// UdfDescriptors: the volume structure of UDF as recorded: the recognition sequence's standard
// identifiers, the anchor, the descriptors of the volume descriptor sequence (pointer, partition,
// logical volume with its partition maps), the file set descriptor and the sparing table.
//
// Plain decoders over a caller's descriptor bytes, which they check against their limits before
// they read a field: a descriptor shorter than its layout, or a map table that runs past it,
// decodes to false. The tag itself is checked by the caller (UdfTags.h). Nothing is allocated
// but the sparing entries, which go into a vector of the caller's.
#ifndef ISO9660_UDFDESCRIPTORS_H_
#define ISO9660_UDFDESCRIPTORS_H_

#include <cstddef>

#include "Fatal.h"
#include "types.h"

namespace udf {

struct ExtentAd {
  dword length;    // bytes
  dword location;  // absolute sector
};

// A long_ad: an extent of logical blocks in the partition a map reference names.
struct LongAd {
  dword length;  // bytes, the low 30 bits
  byte kind;     // the top 2 bits of the recorded length
  dword lbn;
  word partition;  // index of a partition map
};
LongAd DecodeLongAd(const byte* p);

// The standard identifier of a volume recognition descriptor.
enum Recognition {
  kNotRecognition,  // not one of the identifiers a recognition sequence holds
  kBeginExtended,   // BEA01
  kNsr02,
  kNsr03,
  kEndExtended,  // TEA01
  kOtherVolume,  // CD001, BOOT2, CDW02
};
Recognition DecodeRecognition(const byte* data, size_t size);

struct Anchor {
  ExtentAd main;
  ExtentAd reserve;
};
bool DecodeAnchor(const byte* data, size_t size, Anchor* anchor);

struct VolumePointer {
  dword vdsNumber;
  ExtentAd next;
};
bool DecodeVolumePointer(const byte* data, size_t size, VolumePointer* pointer);

// The VDS number that opens every descriptor of the sequence past its tag.
bool DecodeVdsNumber(const byte* data, size_t size, dword* number);

struct PartitionDescriptor {
  dword vdsNumber;
  word number;
  dword access;  // 0 pseudo-overwritable, 1 read-only, 2 write-once, 3 rewritable, 4 overwritable
  dword start;   // absolute sector
  dword length;  // sectors
};
bool DecodePartition(const byte* data, size_t size, PartitionDescriptor* partition);

enum MapKind { kMapPhysical, kMapVirtual, kMapSparable, kMapMetadata, kMapUnknown };

struct PartitionMap {
  MapKind kind;
  word partitionNumber;  // the partition descriptor's number
  // Sparable maps.
  word packetLength;
  byte tableCount;  // at most 4
  dword tableSize;
  dword tables[4];  // absolute sectors of the copies
  // Metadata maps: blocks of the physical partition.
  dword metadataFile;
  dword metadataMirror;
  byte metadataFlags;  // bit 0: the mirror duplicates the file
};

const int kMaxPartitionMaps = 8;

struct LogicalVolume {
  dword vdsNumber;
  byte identifier[128];  // dstring
  dword blockSize;
  word revision;  // from the domain identifier's suffix
  LongAd fileSet;
  ExtentAd integrity;
  int mapCount;
  PartitionMap maps[kMaxPartitionMaps];
};
// False when the descriptor is short, its map table runs past it, a map's length is not what its
// type needs, or it records more than kMaxPartitionMaps maps.
bool DecodeLogicalVolume(const byte* data, size_t size, LogicalVolume* volume);

struct FileSet {
  dword number;
  LongAd root;
  LongAd next;
  LongAd streams;
};
bool DecodeFileSet(const byte* data, size_t size, FileSet* fileSet);

struct SparingEntry {
  dword original;  // packet-aligned lbn; 0xFFFFFFFF free, 0xFFFFFFF0 defective
  dword mapped;    // absolute sector
};
// The entries of a sparing table copy, the used ones only, into *entries; *sequence its sequence
// number. False when the table is short or does not name itself a sparing table.
bool DecodeSparingTable(const byte* data, size_t size, dword* sequence,
                        System::Vector<SparingEntry>* entries);

}  // namespace udf

#endif  // ISO9660_UDFDESCRIPTORS_H_
