// FileCopy: moves the bytes of an open file of the volume to the host, whole, and tells a failure
// to read them from a failure to write them. Files move in pieces of 1 MiB, so memory stays small
// whatever the file's size. Nothing is printed; the file stays the caller's, and its position is
// left anywhere.
#ifndef ISO9660_FILECOPY_H_
#define ISO9660_FILECOPY_H_

#include <cstdio>

#include "File.h"

enum CopyResult { kCopied, kReadFailed, kWriteFailed };

// Writes the file to the stream: after what the stream holds, each piece with one write to the
// stream's descriptor (through the stream itself when it has none). A piece that cannot be read
// whole ends the copy with kReadFailed, after the pieces before it.
CopyResult CopyToStream(File* file, FILE* to);

// Writes the file to the host descriptor `to`, from its current offset, where it leaves the offset
// after a whole copy. Where the file's bytes lie in a host file (File::HostRun) they are read from
// there through a buffer of 256 KiB, a long stretch in two halves at once where `to` can be
// written at an offset (a second thread, joined before this returns, that touches neither the
// file nor anything but its own half); where that stops short, the pieces go on from where it
// stopped, so the result is the same either way. After a failure `to` may hold bytes beyond the
// point where the copy stopped: the caller removes it.
CopyResult CopyToDescriptor(File* file, int to);

#endif  // ISO9660_FILECOPY_H_
