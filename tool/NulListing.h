// NulListing: ls -0 and ls -R0, the names of a listing each ended by a NUL byte instead of a line
// feed, for xargs -0 and the like: a name may hold a line feed, never a NUL.
//
//   ls -0 PATH    the names ls PATH prints, in its order ("." and ".." included), each followed
//                 by a NUL byte.
//   ls -R0 PATH   the path of every entry at and below PATH as ls -R walks it (the name alone
//                 below the root), a directory's own "." and ".." records left out, each
//                 followed by a NUL byte.
// A failure prints the line ls prints ("ls:read error", "ls:PATH: reason"), ended by a NUL byte
// too, and the results are those of ls and ls -R (Commands.h). Names go out as recorded, except
// to a terminal, where each byte that does not print is shown as '?', as ls shows it.
//
// Everything goes to `out`; the volume stays the caller's.
#ifndef ISO9660_NULLISTING_H_
#define ISO9660_NULLISTING_H_

#include <cstdio>

#include "ISO9660.h"

bool lsNul(ISO9660* iso, const char* path, FILE* out, bool* failed);
bool lsRecursiveNul(ISO9660* iso, const char* path, FILE* out, bool* failed);

#endif  // ISO9660_NULLISTING_H_
