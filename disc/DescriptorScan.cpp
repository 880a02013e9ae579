/*
 * Each call reads sectors in order into the scan's one buffer and stops at a descriptor, a failed
 * read or the end of the range.
 */
#include "DescriptorScan.h"

#include <cstring>

bool DescriptorScan::Next() {
  while (!terminated_ && !readFailed_ && next_ <= kLastSector) {
    const dword block = next_++;
    if (device_->read(block, sector_, int(kStorageSectorSize)) != 0) {
      readFailed_ = true;
      failedSector_ = block;
      return false;
    }
    // The terminator ends the set whatever its identifier says.
    terminated_ = sector_[0] == kSetTerminatorDescriptor;
    if (!terminated_ && memcmp(sector_ + 1, "CD001", 5) != 0) continue;
    current_ = block;
    return true;
  }
  return false;
}
