// JsonListing: ls with --json. Each entry of a listing is one JSON object on a line of its own
// (JSON Lines), with every attribute the volume knows of it; the members are those of the
// manual page's JSON section (schema 1). A failure that ls reports with a line ("ls:read error",
// "ls:PATH: reason") is one object {"error": REASON, "path": PATH} in its place; the results are
// those of ls and ls -R (see Commands.h).
//
// Everything goes to `out` through a JsonWriter; the volume stays the caller's, and the entries
// are read through its public calls only.
#ifndef ISO9660_JSONLISTING_H_
#define ISO9660_JSONLISTING_H_

#include <cstdint>
#include <cstdio>

#include "CString.h"
#include "ISO9660.h"
#include "JsonWriter.h"

// The entries of the directory `path` names, as ls -l lists them ("." and ".." included).
bool lsJson(ISO9660* iso, const char* path, FILE* out, bool* failed);

// The entries of every section ls -lR prints, in its order.
bool lsRecursiveJson(ISO9660* iso, const char* path, FILE* out, bool* failed);

// One entry's object, without the line break: `directory` is the listed directory's path as
// ls -R writes it ("." for the root, whose entries' paths are their names).
void WriteEntryJson(JsonWriter* json, const ISO9660* iso, const TarnAPI::CString& directory,
                    const DirectoryEntry* entry);

// The object of a failure: {"error": reason, "path": path}, without the line break.
void WriteErrorJson(JsonWriter* json, const char* reason, const TarnAPI::CString& path);

// The schema's name of a name source: "iso", "joliet", "rockridge" (and "udf").
const char* NameSourceText(ISO9660NameSource source);

#endif  // ISO9660_JSONLISTING_H_
