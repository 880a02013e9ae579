// The info command: what an image says about itself, one "key: value" line per recorded field,
// read through VolumeInfo without initialising a volume, so that it answers for an image whose
// path table or directories are damaged. Everything goes to `out`; every recorded byte outside
// printable ASCII is printed as \xNN, so that an image cannot send control characters to a
// terminal. The device stays the caller's.
#ifndef ISO9660_INFOCOMMAND_H_
#define ISO9660_INFOCOMMAND_H_

#include <cstdint>
#include <cstdio>

#include "IStorageDevice.h"

// An image whose size cannot be told (ImageFileSize's answer for a stream that cannot seek).
const uint64_t kUnknownImageSize = UINT64_MAX;

// Prints the volume's fields, descriptors, name sources, boot catalog and partition table, then
// the image's size (unless it is kUnknownImageSize) and by how much it falls short of the volume
// space. Returns true when the descriptors could be read. Otherwise prints "info:read error",
// sets *failed and returns false.
bool info(IStorageDevice* device, uint64_t imageSize, FILE* out, bool* failed);

// The length in bytes of the open image stream, found by seeking to its end (which works for
// block devices too); kUnknownImageSize when it cannot seek. Leaves the position at the end.
uint64_t ImageFileSize(FILE* image);

#endif  // ISO9660_INFOCOMMAND_H_
