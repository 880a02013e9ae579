// The tool's three commands, each run once on an initialised volume. Everything a command prints
// goes to `out` (standard output in the tool); only ls of a path that names no directory, which
// prints nothing, says so in words on a terminal as well, once the tool has turned that on
// (FailureWords.h). Each returns true only when it did its job; the
// tool ends with status 1 whenever a command returns false. A command also sets *failed when the
// image could not be read (a directory on the file's path included) or the output could not be
// written; a path that names nothing returns false without it. The volume stays the caller's; a
// command releases everything it created before it returns.
#ifndef ISO9660_COMMANDS_H_
#define ISO9660_COMMANDS_H_

#include <cstdio>

#include "ISO9660.h"

// Prints the entries of the directory `path` names, one name per line, or in long form
// "size month day year name" with a trailing "/" for directories. False for a null path, a path
// that names no directory, and a directory that cannot be read (which prints "ls:read error"
// after whatever could be listed). A directory whose extent holds no records prints nothing and
// returns true.
bool ls(ISO9660* iso, const char* path, bool longForm, FILE* out, bool* failed);

// ls -R: for the directory `path` names and each directory below it, in pre-order and record
// order, a line "PATH:" (the path as typed below the first, "." for the root), the lines ls
// prints for it, and an empty line between sections. Symbolic links are not entered. A
// subdirectory that is not entered prints "ls:PATH: unsafe name, skipped" (a name no path can
// reach: empty, ".", "..", or holding '/' or a zero byte), "ls:PATH: duplicate name, skipped" (a
// name an earlier entry takes) or "ls:PATH: directory loop, skipped" (an extent entered before);
// one that cannot be read prints "ls:PATH: read error" after what could be listed. The walk goes
// on; false at the end when anything was skipped or unreadable, and when path names no directory.
bool lsRecursive(ISO9660* iso, const char* path, bool longForm, FILE* out, bool* failed);

// Prints the bytes of the file `filePath` names, exactly as they stand.
bool read(ISO9660* iso, const char* filePath, FILE* out, bool* failed);

// Copies the file `filePath` names into the host file `outPath` (see HostFile.h): a regular file
// is replaced only once the copy is whole, and a failure leaves it exactly as it was; a device,
// pipe or terminal is written directly. A missing source creates no destination; a destination
// that cannot be opened prints "cp:write error". A null outPath prints nothing (the tool prints
// its usage instead).
bool cp(ISO9660* iso, const char* filePath, const char* outPath, FILE* out, bool* failed);

#endif  // ISO9660_COMMANDS_H_
