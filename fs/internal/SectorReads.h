// Reading whole sectors into working buffers, for the volume and its name sources. Internal to
// the file-system layer.
#ifndef ISO9660_SECTORREADS_H_
#define ISO9660_SECTORREADS_H_

#include "IStorageDevice.h"
#include "Vocabulary.h"
#include "VolumeRecords.h"

namespace iso9660 {

// Rounds a byte count up to whole sectors. Counts that no single device read can carry give
// false.
bool RoundToSectors(uint64_t size, dword* readSize);

// Working buffers above this size are allocated only once the last sector they are to hold has
// been read: a damaged record can claim gigabytes that the image does not have.
const dword kProbedSize = 1 << 20;

// Reads `readSize` bytes from sector lba into a new buffer owned by the caller; null with *error
// set when the buffer cannot be had or the device fails.
byte* ReadSectors(IStorageDevice* device, dword lba, dword readSize, int* error);

// The two steps of ReadSectors, for a caller with a buffer of its own. ProbeSectors reads the
// last sector of a range above kProbedSize, before anything is allocated for it; ReadSectorsInto
// reads the range into `buffer` (readSize bytes, owned by the caller). Both give false with *error
// set to ISO9660_ERROR_READ when the device fails.
bool ProbeSectors(IStorageDevice* device, dword lba, dword readSize, int* error);
bool ReadSectorsInto(IStorageDevice* device, dword lba, dword readSize, byte* buffer, int* error);

}  // namespace iso9660

#endif  // ISO9660_SECTORREADS_H_
