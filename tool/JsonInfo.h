// JsonInfo: info with --json. The fields of the info command's "key: value" lines as one JSON
// object on one line, versioned by its "schema" member (1): numbers as numbers, dates as the lines
// print them, the descriptor list and the boot entries as arrays, and damage as an "error" member
// of the part that is damaged. The members are those of the manual page's JSON section.
//
// It reads through VolumeInfo, as info does, and so answers where the volume could not be
// initialised. Everything goes to `out`; the device stays the caller's.
#ifndef ISO9660_JSONINFO_H_
#define ISO9660_JSONINFO_H_

#include <cstdint>
#include <cstdio>

#include "IStorageDevice.h"
#include "VolumeInfo.h"

// The version of the schema that --json output follows.
const int kJsonSchemaVersion = 1;

// Prints the volume's object and returns true, as info does; when the descriptors cannot be read
// prints {"error": "read error"} instead, sets *failed and returns false. imageSize as for info
// (kUnknownImageSize leaves the image's size out).
bool infoJson(IStorageDevice* device, uint64_t imageSize, FILE* out, bool* failed);

// The object for what ReadVolumeInfo found, and the image's size, without the line break.
class JsonWriter;
void WriteInfoJson(JsonWriter* json, const VolumeInfo& info, uint64_t imageSize);

#endif  // ISO9660_JSONINFO_H_
