// UdfCs0: OSTA Compressed Unicode (CS0) text as UDF records names, labels and link targets, turned
// into UTF-8: the 8-bit form (one byte a character, U+0000 to U+00FF) and the 16-bit form
// (UTF-16 big-endian), with 254 and 255 read as the 8- and 16-bit forms they stand for on a
// deleted identifier. What does not decode (half a unit, a lone surrogate) becomes U+FFFD; a zero
// character stays a zero byte, for whoever takes the name to refuse it.
//
// Also the fixed-length dstring fields (the length in the last byte) and the path components of a
// symbolic link. Plain functions over a caller's buffer; every read stays within the length given.
#ifndef ISO9660_UDFCS0_H_
#define ISO9660_UDFCS0_H_

#include <cstddef>

#include "CString.h"
#include "types.h"

namespace udf {

// Room enough for the UTF-8 of any CS0 string of `length` bytes.
inline size_t Utf8Room(size_t length) { return length * 3 + 4; }

// Decodes the CS0 string data[0, length) (compression id first) into out, which holds `capacity`
// bytes, and sets *written. False, with nothing written, when the compression id is not one of
// 8, 16, 254, 255, or the string is empty; the output stops short rather than pass capacity.
bool Cs0ToUtf8(const byte* data, size_t length, char* out, size_t capacity, size_t* written);

// The same into a string; a string that does not decode gives U+FFFD alone.
TarnAPI::CString Cs0String(const byte* data, size_t length);

// A dstring field of `size` bytes: its last byte holds the number of bytes used (clamped to
// size - 1). Empty when it says 0 or the text does not decode.
TarnAPI::CString DString(const byte* field, size_t size);

// The target of a symbolic link whose data is the path components data[0, length): '/'-joined,
// "/" first for a root component, ".." and "." for the parent and current ones. False for a
// component that runs past the data, an unknown component type, or a named component without a
// name.
bool SymlinkTarget(const byte* data, size_t length, TarnAPI::CString* target);

}  // namespace udf

#endif  // ISO9660_UDFCS0_H_
