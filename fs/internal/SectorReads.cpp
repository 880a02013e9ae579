/*
 * Rounds byte counts up to whole sectors and fetches sector ranges from the device; ReadSectors
 * probes, allocates and reads in that order, so a failed probe costs no allocation.
 */
#include "SectorReads.h"

#include <climits>
#include <new>

namespace iso9660 {

bool RoundToSectors(uint64_t size, dword* readSize) {
  uint64_t rounded = (size + ISO9660_SECTOR_SIZE - 1) / ISO9660_SECTOR_SIZE * ISO9660_SECTOR_SIZE;
  // The device's read takes its count as an int, which sets this limit.
  if (rounded > uint64_t(INT_MAX)) return false;
  *readSize = dword(rounded);
  return true;
}

bool ProbeSectors(IStorageDevice* device, dword lba, dword readSize, int* error) {
  if (readSize <= kProbedSize) return true;
  byte last[ISO9660_SECTOR_SIZE];
  // Summed in 64 bits, so that a range running past the last dword sector number is refused rather
  // than wrapped to a low one. For 600 sectors from lba 100, sector 699 is probed.
  uint64_t lastSector = uint64_t(lba) + readSize / ISO9660_SECTOR_SIZE - 1;
  if (lastSector > UINT32_MAX ||
      device->read(dword(lastSector), last, int(ISO9660_SECTOR_SIZE)) != 0) {
    *error = ISO9660_ERROR_READ;
    return false;
  }
  return true;
}

bool ReadSectorsInto(IStorageDevice* device, dword lba, dword readSize, byte* buffer, int* error) {
  if (readSize > 0 && device->read(lba, buffer, int(readSize)) != 0) {
    *error = ISO9660_ERROR_READ;
    return false;
  }
  return true;
}

byte* ReadSectors(IStorageDevice* device, dword lba, dword readSize, int* error) {
  if (!ProbeSectors(device, lba, readSize, error)) return nullptr;
  byte* buffer = new (std::nothrow) byte[readSize];
  if (buffer == nullptr) {
    *error = ISO9660_ERROR_MEMORY;
    return nullptr;
  }
  if (!ReadSectorsInto(device, lba, readSize, buffer, error)) {
    delete[] buffer;
    return nullptr;
  }
  return buffer;
}

}  // namespace iso9660
