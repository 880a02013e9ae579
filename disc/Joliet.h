// Joliet: the pieces of the Joliet name source that stand on their own: recognising a Joliet
// supplementary volume descriptor by its escape sequences, and cleaning up a name once it has
// been turned into UTF-8 (see Utf16.h). Pure functions; nothing is allocated and nothing fails.
#ifndef ISO9660_JOLIET_H_
#define ISO9660_JOLIET_H_

#include "types.h"

// Where a supplementary descriptor records its escape sequences, and how many bytes they take.
const dword kJolietEscapeOffset = 88;
const dword kJolietEscapeLength = 32;

// The Joliet level that the escape-sequence field names: 1 for "%/@", 2 for "%/C", 3 for "%/E"
// (each without the ESC byte), at any place in the field; the highest when it holds several. 0
// when it names none. Reads kJolietEscapeLength bytes from `escapes`.
int JolietLevel(const byte* escapes);

// Whether the 2048 bytes at `descriptor` are a Joliet supplementary volume descriptor: type 2,
// "CD001", version 1 and a Joliet escape sequence. Sets *level to that sequence's level.
bool IsJolietDescriptor(const byte* descriptor, int* level);

// The length of the proper name of a Joliet identifier already turned into UTF-8, text[0,
// length): the text before the first ';' (the version suffix that writers add). Unlike a primary
// name it keeps a final '.': a Joliet name is recorded as the file was named ("trailing." stays
// "trailing."), where a primary one gains the '.' from its format ("NAME.;1"). The names of a
// directory itself and its parent are never passed here. May return 0 (nothing before the ';').
// The text itself is not changed.
dword JolietProperNameLength(const char* text, dword length);

#endif  // ISO9660_JOLIET_H_
