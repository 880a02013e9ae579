// JsonInfo: info with --json. The fields of the info command's "key: value" lines as one JSON
// object on one line, versioned by its "schema" member (1): numbers as numbers, dates as the lines
// print them, the descriptor list, the boot entries and the UDF partitions as arrays, and damage
// as an "error" member of the part that is damaged. An image whose only file system is UDF has the
// schema, the "udf" part and the image's size alone. The members are those of the manual page's
// JSON section.
//
// It reads through VolumeInfo and UdfInfo, as info does, and so answers where the volume could not
// be initialised. Everything goes to `out`; the device stays the caller's.
#ifndef ISO9660_JSONINFO_H_
#define ISO9660_JSONINFO_H_

#include <cstdint>
#include <cstdio>

#include "IStorageDevice.h"
#include "UdfInfo.h"
#include "VolumeInfo.h"

// The version of the schema that --json output follows.
const int kJsonSchemaVersion = 1;

// Prints the volume's object and returns true, as info does; when the descriptors cannot be read
// prints {"error": "read error"} instead, sets *failed and returns false. imageSize as for info
// (kUnknownImageSize leaves the image's size out).
bool infoJson(IStorageDevice* device, uint64_t imageSize, FILE* out, bool* failed);

// The object for what ReadVolumeInfo and ReadUdfInfo found (udf.present false: no UDF part), and
// the image's size, without the line break.
class JsonWriter;
void WriteInfoJson(JsonWriter* json, const VolumeInfo& info, const UdfInfo& udf,
                   uint64_t imageSize);
// The object of an image whose only file system is UDF: the schema, the UDF part, the size.
void WriteUdfOnlyInfoJson(JsonWriter* json, const UdfInfo& udf, uint64_t imageSize);

#endif  // ISO9660_JSONINFO_H_
