// DescriptorScan: the walk over an image's volume descriptor set, the one rule the volume and its
// description (info) both follow. The set starts at sector 16; a sector is a descriptor when it
// carries the standard identifier "CD001" at byte 1, and others are passed over, but for the set
// terminator: a sector of type 255 ends the set whatever its identifier. The walk ends after the
// terminator, after sector 99, or at a sector that cannot be read.
//
// Reads through the caller's device, which must outlive the scan; owns its one sector of buffer.
// A read that fails is no descriptor: Next() returns false and ReadFailed() tells. Never copied.
#ifndef ISO9660_DESCRIPTORSCAN_H_
#define ISO9660_DESCRIPTORSCAN_H_

#include "IStorageDevice.h"
#include "types.h"

// The descriptor types the walk tells apart.
enum DescriptorType : byte {
  kBootRecordDescriptor = 0,
  kPrimaryDescriptor = 1,
  kSupplementaryDescriptor = 2,
  kPartitionDescriptor = 3,
  kSetTerminatorDescriptor = 255,
};

class DescriptorScan {
 public:
  // The sectors the set may occupy.
  static const dword kFirstSector = 16;
  static const dword kLastSector = 99;

  explicit DescriptorScan(IStorageDevice* device) : device_(device), next_(kFirstSector) {}
  DescriptorScan(const DescriptorScan&) = delete;
  DescriptorScan& operator=(const DescriptorScan&) = delete;

  // Moves to the next descriptor: true when there is one (the terminator included), whose bytes
  // Bytes() then holds; false at the end of the walk.
  bool Next();

  // The current descriptor's kStorageSectorSize bytes, valid until the next call of Next().
  const byte* Bytes() const { return sector_; }
  dword Sector() const { return current_; }
  byte Type() const { return sector_[0]; }

  // Why the walk ended: it passed the terminator; a read failed (at FailedSector()). Neither:
  // there was no terminator up to sector 99.
  bool Terminated() const { return terminated_; }
  bool ReadFailed() const { return readFailed_; }
  dword FailedSector() const { return failedSector_; }

 private:
  IStorageDevice* device_;
  dword next_;
  dword current_ = 0;
  bool terminated_ = false;
  bool readFailed_ = false;
  dword failedSector_ = 0;
  byte sector_[kStorageSectorSize];
};

#endif  // ISO9660_DESCRIPTORSCAN_H_
