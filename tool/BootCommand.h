// boot: the pieces that make the image boot (BootPieces.h), listed or written out.
//
//   boot                one line per piece, in the pieces' order:
//                         "NAME: PLATFORM, EMULATION, sector N, M bytes" for a boot image,
//                         "NAME: TABLE, TYPE, sector N, M bytes" for a partition (N in the
//                         table's blocks), "system-area.img: M bytes"; a piece that runs past the
//                         image's end gives the bytes that are there and " (truncated)"
//   boot [-k] hostDir   each piece as the file hostDir/NAME (hostDir made with its missing
//                         parents); -k keeps a file that is there already
//
// Files are written as extract writes them (Extractor.h, HostEntries.h, HostFile.h): created in
// hostDir only, through an open descriptor of it and by one name, never through a symbolic link,
// and there under their name only once whole; a file that stands in the way is replaced whole or
// kept, anything else is left alone.
//
// Each problem prints "boot:NAME: REASON" on `out` and the rest go on: a piece that cannot be
// read or written, one cut at the image's end (written as far as the image holds it), one that
// starts past it (not written). An image without pieces prints "no boot record on this image".
// Returns true when every piece was listed or written whole; false, with *failed set, after any
// problem, and for a usage error (after printing the usage line). When standard error is a
// terminal a progress line is drawn there while files are written.
//
// The volume `iso` is not initialised yet: the command initialises it (primary names) only to
// find the files the no-emulation rule asks for. Both it and the device stay the caller's.
#ifndef ISO9660_BOOTCOMMAND_H_
#define ISO9660_BOOTCOMMAND_H_

#include <cstdint>
#include <cstdio>

#include "ISO9660.h"
#include "IStorageDevice.h"

// The usage line boot prints for a wrong command line.
extern const char kBootUsage[];

// Whether the `count` arguments after the command name fit "[-k] [hostDir]": nothing, a host
// directory, or -k and a host directory (a directory whose name begins with '-' is given as
// ./-name).
bool BootArgumentsFit(int count, char* const* args);

// argv holds the count arguments after the command name; imageSize is the image's length in
// bytes, or kUnknownImageSize (Commands.h).
bool boot(ISO9660* iso, IStorageDevice* device, uint64_t imageSize, int count, char** argv,
          FILE* out, bool* failed);

#endif  // ISO9660_BOOTCOMMAND_H_
