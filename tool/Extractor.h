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
#ifndef ISO9660_EXTRACTOR_H_
#define ISO9660_EXTRACTOR_H_

#include <cstdio>

#include "ISO9660.h"

// argv holds the count arguments after the command name.
bool extract(ISO9660* iso, int count, char** argv, FILE* out, bool* failed);

#endif  // ISO9660_EXTRACTOR_H_
