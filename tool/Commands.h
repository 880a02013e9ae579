// The tool's commands, as another program may call them: ls, read and cp (below), extract and
// info (further down). ls, read, cp and extract each run once on an initialised volume. Everything
// a command prints goes to `out` (standard output in the tool); only ls of a path that names no
// directory, which prints nothing, says so in words on a terminal as well, once the tool has
// turned that on (FailureWords.h). Each returns true only when it did its job; the
// tool ends with status 1 whenever a command returns false. A command also sets *failed when the
// image could not be read (a directory on the file's path included) or the output could not be
// written; a path that names nothing returns false without it. The volume stays the caller's; a
// command releases everything it created before it returns.
#ifndef ISO9660_COMMANDS_H_
#define ISO9660_COMMANDS_H_

#include <cstdint>
#include <cstdio>

#include "ISO9660.h"
#include "IStorageDevice.h"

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

// extract: writes a directory tree of the volume, or one file, below a host directory, safely
// whatever the image holds.
//
//   extract [-k] path hostDir
//
// A directory's contents go below hostDir (created with its missing parents), a file goes to
// hostDir/NAME. Names are the chosen name source's; contents are the bytes `read` gives. With -k
// a regular file that exists already is kept as it is.
//
// The rules it keeps, whatever the image says:
//   - Nothing is created, written, changed or removed outside hostDir: below it every host
//     operation is relative to an open descriptor of the entry's directory and takes one name
//     (HostEntries.h), and a name that cannot be one name (empty, ".", "..", holding '/' or a zero
//     byte) is not used.
//   - No symbolic link on the host is followed; one that stands in the way is left alone.
//     Rock Ridge symbolic links are made as links, their targets as recorded.
//   - An existing regular file is replaced whole or not at all (HostFile.h); a file this run
//     creates is created exclusively and removed again when it cannot be written whole. An
//     interrupt leaves no temporary file.
//   - Modes: Rock Ridge permission bits (& 0777), else 0666 for files and 0777 for directories,
//     both limited by the umask; devices, FIFOs and sockets are skipped. Times: the Rock Ridge
//     modification time, else the record's date with its offset from Greenwich; a directory's after
//     its contents. A directory that exists already is entered; it keeps its mode but gets the
//     image's time.
//   - Each directory extent is entered once (TreeWalk.h); the walk holds few host descriptors
//     open however deep the tree.
//
// Every problem prints one line "extract:PATH: REASON" on `out` (PATH inside the image, bytes
// that do not print as \xNN) and the extraction goes on with the rest. When standard error is a
// terminal a progress line is drawn there (ProgressLine.h). Returns true when everything was
// extracted; false, with *failed set, after any problem, and for a usage error (after printing
// the usage line).
//
// argv holds the count arguments after the command name.
bool extract(ISO9660* iso, int count, char** argv, FILE* out, bool* failed);

// The info command: what an image says about itself, one "key: value" line per recorded field,
// read through VolumeInfo without initialising a volume, so that it answers for an image whose
// path table or directories are damaged. Everything goes to `out`; every recorded byte outside
// printable ASCII is printed as \xNN, so that an image cannot send control characters to a
// terminal. The device stays the caller's.
//
// An image whose size cannot be told (ImageFileSize's answer for a stream that cannot seek).
const uint64_t kUnknownImageSize = UINT64_MAX;

// Prints the volume's fields, descriptors, name sources, boot catalog and partition table, then
// the image's size (unless it is kUnknownImageSize) and by how much it falls short of the volume
// space. Returns true when the descriptors could be read. Otherwise prints "info:read error", sets
// *failed and returns false; an image whose only file system is UDF prints its UDF lines and the
// size instead, and returns false with *failed set when that UDF cannot be read.
bool info(IStorageDevice* device, uint64_t imageSize, FILE* out, bool* failed);

// The length in bytes of the open image stream, found by seeking to its end (which works for
// block devices too); kUnknownImageSize when it cannot seek. Leaves the position at the end.
uint64_t ImageFileSize(FILE* image);

#endif  // ISO9660_COMMANDS_H_
