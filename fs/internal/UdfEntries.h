// UdfEntries: reading a UDF file's entry from its ICB: the file entry or extended file entry
// (the newest of a strategy 4096 chain), and where its bytes lie: the extents its allocation
// descriptors record, through any chain of allocation extent descriptors, or the data embedded
// in the entry. Internal to the file-system layer.
//
// Every chain is bounded and loop-checked (kMostIcbHops entries, kMostAllocationExtents
// descriptors, kMostExtents extents); an entry that breaks a bound, fails a tag check or cannot
// be read is unreadable, and nothing of it is used, except that a strategy 4096 chain that loops
// or breaks after a sound entry leaves that entry. The caller owns the UdfEntry it passes.
#ifndef ISO9660_UDFENTRIES_H_
#define ISO9660_UDFENTRIES_H_

#include "Fatal.h"
#include "UdfAllocation.h"
#include "UdfVolume.h"

const int kMostIcbHops = 64;
const int kMostAllocationExtents = 4096;
const size_t kMostExtents = size_t(1) << 18;

struct UdfEntry {
  udf::FileEntry fe;
  word partition;  // the ICB's partition reference and block, after strategy 4096
  dword lbn;
  uint64_t block;  // the image block the ICB lies in
  System::Vector<udf::Extent> extents;
  System::Vector<byte> embedded;  // the data, when the entry embeds it
};

// Reads the entry of the ICB `icb` into *entry, with its extents when `withExtents` (else only
// the decoded entry and its ICB's place). False when it cannot be read or is damaged.
bool ReadUdfEntry(const UdfVolume& volume, const udf::LongAd& icb, bool withExtents,
                  UdfEntry* entry);

// The same for a block whose bytes the caller already holds: block[0, BlockSize()) is the ICB
// at (partition, lbn).
bool DecodeUdfEntry(const UdfVolume& volume, const byte* block, word partition, dword lbn,
                    bool withExtents, UdfEntry* entry);

#endif  // ISO9660_UDFENTRIES_H_
