// UdfInfo: what the UDF file system of an image says about itself, for the info command: the
// logical volume's identifier, the UDF revision of its domain and the recognition sequence's NSR
// mark, its partitions and what maps them, the block size; or, where the volume structure cannot
// be read, why. Reads through an IStorageDevice that stays the caller's; builds no tree.
//
// The result is a plain value with fixed-size fields: it owns no memory and may be copied.
#ifndef ISO9660_UDFINFO_H_
#define ISO9660_UDFINFO_H_

#include "IStorageDevice.h"
#include "types.h"

const int kUdfInfoMaxPartitions = 8;

struct UdfInfoPartition {
  dword start;      // first block
  dword length;     // blocks
  bool metadata;    // a metadata partition lies in it
  bool virtualMap;  // its blocks are reached through a VAT
  bool sparable;
};

struct UdfInfo {
  bool present;  // a recognition sequence names UDF, or an anchor is there
  bool readable;
  // When not readable: the reason, in words ("no anchor at sector 256", "tag checksum mismatch
  // at sector 300").
  char failure[96];
  char volumeId[512];  // UTF-8, as recorded
  int volumeIdLength;
  word revision;  // the domain's, 0x0102 to 0x0260
  int nsr;        // 2 or 3 from the recognition sequence, 0 when it names none
  dword blockSize;
  UdfInfoPartition partitions[kUdfInfoMaxPartitions];
  int partitionCount;
};

// Fills *info from the image behind device (not owned). Returns info->present.
bool ReadUdfInfo(IStorageDevice* device, UdfInfo* info);

#endif  // ISO9660_UDFINFO_H_
