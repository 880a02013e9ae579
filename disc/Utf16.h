// Utf16: UCS-2 and UTF-16 text in big-endian byte order, as Joliet records its names, turned into
// UTF-8, the only text the rest of the system sees. Pure functions on the caller's buffers; they
// allocate nothing and never fail.
#ifndef ISO9660_UTF16_H_
#define ISO9660_UTF16_H_

#include "types.h"

// The most UTF-8 bytes that `length` bytes of UTF-16 can become: three for every unit of two
// bytes (a surrogate pair, two units, becomes four), and three for an odd final byte.
inline dword Utf8Capacity(dword length) { return (length / 2 + length % 2) * 3; }

// Converts the `length` bytes at `in` into UTF-8 at `out`, which holds `capacity` bytes, and
// returns the number of bytes written; the output is not terminated. A high surrogate followed
// by a low one becomes the one character they encode (four bytes); a surrogate without its
// partner, and an odd final byte, each become U+FFFD (EF BF BD). U+0000 becomes a zero byte;
// what a name may hold is the caller's to judge. A character that does not fit in what is left
// of `capacity` ends the conversion: with capacity >= Utf8Capacity(length) everything fits.
dword Utf16BeToUtf8(const byte* in, dword length, char* out, dword capacity);

#endif  // ISO9660_UTF16_H_
