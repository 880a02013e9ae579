/*
 * Recognises a Joliet descriptor by its fixed bytes and escape sequences, and measures names
 * without their version suffix.
 */
#include "Joliet.h"

#include <cstring>

int JolietLevel(const byte* escapes) {
  int level = 0;
  // The last start tried is 29, so the three bytes compared stay inside the 32-byte field.
  for (dword i = 0; i + 3 <= kJolietEscapeLength; ++i) {
    if (escapes[i] != '%' || escapes[i + 1] != '/') continue;
    const byte final = escapes[i + 2];
    const int named = final == '@' ? 1 : final == 'C' ? 2 : final == 'E' ? 3 : 0;
    if (named > level) level = named;
  }
  return level;
}

bool IsJolietDescriptor(const byte* descriptor, int* level) {
  if (descriptor[0] != 2 || memcmp(descriptor + 1, "CD001", 5) != 0 || descriptor[6] != 1) {
    return false;
  }
  const int named = JolietLevel(descriptor + kJolietEscapeOffset);
  // The caller's *level is written only on success.
  if (named == 0) return false;
  *level = named;
  return true;
}

dword JolietProperNameLength(const char* text, dword length) {
  if (length == 0) return 0;  // an empty text may come without a buffer
  const void* semicolon = memchr(text, ';', length);
  return semicolon != nullptr ? dword(static_cast<const char*>(semicolon) - text) : length;
}
