// ByteFields: the little helpers that the test image builder, its image and the system-use entry
// makers share to write numbers into byte strings, and their way of reporting a misuse. Test
// support only.
#ifndef ISO9660_TESTS_SUPPORT_BYTEFIELDS_H_
#define ISO9660_TESTS_SUPPORT_BYTEFIELDS_H_

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "types.h"

namespace bytefields {

// A misuse of the builder is a fault of the test, not of the code under test: say so and stop.
[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "ImageBuilder: %s\n", what.c_str());
  std::abort();
}

inline uint64_t SectorsFor(uint64_t bytes) { return (bytes + 2047) / 2048; }

inline void SetLE16(std::string* s, size_t at, word v) {
  (*s)[at] = static_cast<char>(v & 0xff);
  (*s)[at + 1] = static_cast<char>(v >> 8);
}

inline void SetBE16(std::string* s, size_t at, word v) {
  (*s)[at] = static_cast<char>(v >> 8);
  (*s)[at + 1] = static_cast<char>(v & 0xff);
}

inline void SetLE32(std::string* s, size_t at, dword v) {
  for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

inline void SetBE32(std::string* s, size_t at, dword v) {
  for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>((v >> (8 * (3 - i))) & 0xff);
}

inline void SetBoth16(std::string* s, size_t at, word v) {
  SetLE16(s, at, v);
  SetBE16(s, at + 2, v);
}

inline void SetBoth32(std::string* s, size_t at, dword v) {
  SetLE32(s, at, v);
  SetBE32(s, at + 4, v);
}

inline std::string LE32Bytes(dword v) {
  std::string s(4, '\0');
  SetLE32(&s, 0, v);
  return s;
}

inline std::string Both32Bytes(dword v) {
  std::string s(8, '\0');
  SetBoth32(&s, 0, v);
  return s;
}

}  // namespace bytefields

#endif  // ISO9660_TESTS_SUPPORT_BYTEFIELDS_H_
