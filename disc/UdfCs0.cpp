/*
 * Turns UDF's compressed Unicode into UTF-8, where the first byte of the text says whether
 * characters take one byte or two. Cs0ToUtf8 decodes into a caller's buffer; Cs0String and DString
 * wrap it and differ in what they give for text that does not decode. SymlinkTarget joins path
 * components, each name going through Cs0String.
 */
#include "UdfCs0.h"

#include <cstring>

#include "UdfTags.h"

using TarnAPI::CString;

namespace udf {

namespace {

const dword kReplacement = 0xFFFD;

// Appends the UTF-8 of code point c when it fits before end.
void Put(dword c, char* out, size_t capacity, size_t* at) {
  char bytes[4];
  size_t n = 0;
  if (c < 0x80) {
    bytes[n++] = char(c);
  } else if (c < 0x800) {
    bytes[n++] = char(0xC0 | (c >> 6));
    bytes[n++] = char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    bytes[n++] = char(0xE0 | (c >> 12));
    bytes[n++] = char(0x80 | ((c >> 6) & 0x3F));
    bytes[n++] = char(0x80 | (c & 0x3F));
  } else {
    bytes[n++] = char(0xF0 | (c >> 18));
    bytes[n++] = char(0x80 | ((c >> 12) & 0x3F));
    bytes[n++] = char(0x80 | ((c >> 6) & 0x3F));
    bytes[n++] = char(0x80 | (c & 0x3F));
  }
  // A character that does not fit is dropped whole, so no partial sequence is written; *at never
  // passes capacity, which keeps the subtraction from wrapping.
  if (capacity - *at < n) return;
  memcpy(out + *at, bytes, n);
  *at += n;
}

}  // namespace

bool Cs0ToUtf8(const byte* data, size_t length, char* out, size_t capacity, size_t* written) {
  *written = 0;
  if (length == 0) return false;
  const byte id = data[0];
  size_t at = 0;
  if (id == 8 || id == 254) {
    for (size_t i = 1; i < length; ++i) {
      // Most names are ASCII: a byte each.
      if (data[i] < 0x80 && at < capacity) {
        out[at++] = char(data[i]);
      } else {
        Put(data[i], out, capacity, &at);
      }
    }
  } else if (id == 16 || id == 255) {
    const size_t units = (length - 1) / 2;
    const byte* p = data + 1;
    for (size_t i = 0; i < units; ++i) {
      const dword unit = dword(p[2 * i] << 8 | p[2 * i + 1]);
      // A high surrogate joins the low one after it: D83D DE00 gives U+1F600. If the next unit is
      // no low surrogate it is not consumed, and gets its own turn.
      if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units) {
        const dword low = dword(p[2 * i + 2] << 8 | p[2 * i + 3]);
        if (low >= 0xDC00 && low < 0xE000) {
          Put(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), out, capacity, &at);
          ++i;
          continue;
        }
      }
      Put(unit >= 0xD800 && unit < 0xE000 ? kReplacement : unit, out, capacity, &at);
    }
    // Half a unit at the end is no character.
    if ((length - 1) % 2 != 0) Put(kReplacement, out, capacity, &at);
  } else {
    return false;
  }
  *written = at;
  return true;
}

CString Cs0String(const byte* data, size_t length) {
  char text[1024];
  size_t written = 0;
  // At most 254 bytes follow the id, so the UTF-8 takes 508 bytes at the most and fits the buffer.
  // Empty text gives the replacement character as well.
  if (length > 255 || !Cs0ToUtf8(data, length, text, sizeof(text), &written)) {
    return CString("\xEF\xBF\xBD", 3);
  }
  return CString(text, int(written));
}

CString DString(const byte* field, size_t size) {
  if (size < 2) return CString("", 0);
  // The field's last byte counts the used bytes, the id included; the clamp keeps that count byte
  // itself out of the text.
  size_t used = field[size - 1];
  if (used > size - 1) used = size - 1;
  char text[1024];
  size_t written = 0;
  if (used == 0 || !Cs0ToUtf8(field, used, text, sizeof(text), &written)) return CString("", 0);
  return CString(text, int(written));
}

bool SymlinkTarget(const byte* data, size_t length, CString* target) {
  CString path("", 0);
  bool first = true;
  size_t at = 0;
  while (at < length) {
    if (length - at < 4) return false;
    const byte type = data[at];
    const size_t nameLength = data[at + 1];
    if (length - at - 4 < nameLength) return false;
    const byte* name = data + at + 4;
    at += 4 + nameLength;
    if (type == 1 || type == 2) {
      // A root starts the path again from the top.
      path = "/";
      first = true;
      continue;
    }
    // Skipped at the start and right after a root, which brings its own slash: a root, the name
    // usr and a parent give "/usr/..".
    if (!first) path += '/';
    if (type == 3) {
      path += "..";
    } else if (type == 4) {
      path += ".";
    } else if (type == 5 && nameLength > 0) {
      path += Cs0String(name, nameLength);
    } else {
      return false;
    }
    first = false;
  }
  *target = path;
  return true;
}

}  // namespace udf
