#include "Utf16.h"

namespace {

const dword kReplacement = 0xFFFD;

bool IsHighSurrogate(dword unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(dword unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Writes the UTF-8 form of a code point below 0x110000 that is no surrogate; returns the bytes
// written, 0 when they do not fit.
dword Encode(dword c, char* out, dword room) {
  if (c < 0x80) {
    if (room < 1) return 0;
    out[0] = char(c);
    return 1;
  }
  if (c < 0x800) {
    if (room < 2) return 0;
    out[0] = char(0xC0 | (c >> 6));
    out[1] = char(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    if (room < 3) return 0;
    out[0] = char(0xE0 | (c >> 12));
    out[1] = char(0x80 | ((c >> 6) & 0x3F));
    out[2] = char(0x80 | (c & 0x3F));
    return 3;
  }
  if (room < 4) return 0;
  out[0] = char(0xF0 | (c >> 18));
  out[1] = char(0x80 | ((c >> 12) & 0x3F));
  out[2] = char(0x80 | ((c >> 6) & 0x3F));
  out[3] = char(0x80 | (c & 0x3F));
  return 4;
}

}  // namespace

dword Utf16BeToUtf8(const byte* in, dword length, char* out, dword capacity) {
  dword written = 0;
  dword position = 0;
  while (position < length) {
    // Most names are ASCII: one byte each, without the general case's tests.
    while (position + 1 < length && written < capacity && in[position] == 0 &&
           in[position + 1] < 0x80) {
      out[written++] = char(in[position + 1]);
      position += 2;
    }
    if (position >= length) break;
    dword c = kReplacement;
    dword used = 2;
    if (length - position < 2) {
      used = 1;  // an odd final byte is half a unit
    } else {
      const dword unit = dword(in[position]) << 8 | in[position + 1];
      if (IsHighSurrogate(unit) && length - position >= 4) {
        const dword next = dword(in[position + 2]) << 8 | in[position + 3];
        if (IsLowSurrogate(next)) {
          c = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
          used = 4;
        }
      } else if (!IsHighSurrogate(unit) && !IsLowSurrogate(unit)) {
        c = unit;
      }
    }
    const dword bytes = Encode(c, out + written, capacity - written);
    if (bytes == 0) break;
    written += bytes;
    position += used;
  }
  return written;
}
