// Fixed-width unsigned integers used throughout the system. Numbers on the disc are little-endian.
#ifndef ISO9660_TYPES_H_
#define ISO9660_TYPES_H_

#include <cstdint>

typedef uint8_t byte;
typedef uint16_t word;
typedef uint32_t dword;

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "on-disc records are read in place and need a little-endian host"
#endif

#endif  // ISO9660_TYPES_H_
