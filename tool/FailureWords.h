// FailureWords: a failure said in words, for a person at a terminal. Some failures print only a
// number on standard output ("Initialize Error = 2049") or nothing at all (ls of a path that names
// no directory, output that cannot be written), which a script reads from the status but which
// leaves a person guessing. Standard output keeps exactly its lines; when standard error is a
// terminal, one line more goes there:
//
//   ISO9660: photo.jpg: not an ISO 9660 image (no volume descriptor at sector 16)
//   ISO9660: ls: NOPE: no such directory
//
// At most one such line a run (the first failure said), after a progress line has been cleared.
// Nothing is written while the words are off: they are off until the tool's main turns them on,
// and stay off when standard error is no terminal (a pipe, a file), so that a library user, a
// test or a fuzz target that runs the commands writes nothing to standard error. Every path or
// name in the words is shown as messages show names (TerminalText.h: \xNN for a byte that does
// not print). Nothing here fails or allocates beyond the line being written.
#ifndef ISO9660_FAILUREWORDS_H_
#define ISO9660_FAILUREWORDS_H_

#include <cstdint>

#include "IStorageDevice.h"

// Turns the words on when descriptor fd (standard error in the tool) is a terminal; they go there.
void EnableFailureWords(int fd);

// Whether a line would be written now: on, and none said yet.
bool FailureWordsWanted();

// Writes "ISO9660: " and the parts joined as given (each a zero-terminated text; null ends the
// list early) and a line feed, when wanted. Texts are written as they stand: a caller escapes
// what came from an image or the command line (EscapedText).
void SayFailure(const char* a, const char* b = nullptr, const char* c = nullptr,
                const char* d = nullptr, const char* e = nullptr);

// ls of `path` (null when the command line gave none) found no directory there.
void SayNoDirectory(const char* path);

// Initialize failed on `image` with the volume's code `error`. The device is read once more
// (sector 16, the descriptor set) only when a line is wanted, to say why; imageSize is the image's
// length in bytes, or UINT64_MAX when it cannot be told. Codes with a line of words on standard
// output already (no Joliet or Rock Ridge names) say nothing more.
void SayOpenFailure(const char* image, int error, IStorageDevice* device, uint64_t imageSize);

// Standard output could not be written: error is the errno value of the failed write, or 0 when
// it is not known.
void SayOutputFailure(int error);

#endif  // ISO9660_FAILUREWORDS_H_
