// PartitionEntries: the bytes of the partition tables a hybrid image carries in its system area,
// for test images: MBR slots and the MBR sector around them, GPT entries and a GPT header with
// both of its CRCs right. Each maker writes the structure as a partitioning tool would; damage is
// the test's own work afterwards (a byte poked after the CRC was computed makes the CRC lie).
//
//   image.Poke(0, part::Mbr({part::Slot(0x80, 0x00, 0, 2048)}));
//   image.Poke(512, part::Gpt({part::GptEntry(part::kEsp, 140, 267)}).header);
#ifndef ISO9660_TESTS_SUPPORT_PARTITIONENTRIES_H_
#define ISO9660_TESTS_SUPPORT_PARTITIONENTRIES_H_

#include <zlib.h>

#include <string>
#include <vector>

#include "support/ByteFields.h"
#include "types.h"

namespace part {

// Type GUIDs as recorded (the first three fields little-endian).
const std::string kEsp("\x28\x73\x2A\xC1\x1F\xF8\xD2\x11\xBA\x4B\x00\xA0\xC9\x3E\xC9\x3B", 16);
const std::string kBasicData("\xA2\xA0\xD0\xEB\xE5\xB9\x33\x44\x87\xC0\x68\xB6\xB7\x26\x99\xC7",
                             16);
// A type no table names: 01234567-89AB-CDEF-0123-456789ABCDEF.
const std::string kUnknownType("\x67\x45\x23\x01\xAB\x89\xEF\xCD\x01\x23\x45\x67\x89\xAB\xCD\xEF",
                               16);

inline void SetLE64(std::string* s, size_t at, uint64_t v) {
  bytefields::SetLE32(s, at, dword(v));
  bytefields::SetLE32(s, at + 4, dword(v >> 32));
}

inline dword Crc32(const std::string& bytes) {
  return dword(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                     uInt(bytes.size())));
}

// One 16-byte MBR slot: status, type, first 512-byte sector and count (the CHS fields zero).
inline std::string Slot(byte status, byte type, dword first, dword count) {
  std::string s(16, '\0');
  s[0] = char(status);
  s[4] = char(type);
  bytefields::SetLE32(&s, 8, first);
  bytefields::SetLE32(&s, 12, count);
  return s;
}

// A 512-byte MBR: `code` from byte 0 (at most 446 bytes), up to four slots at 446, 55 AA.
inline std::string Mbr(const std::vector<std::string>& slots, const std::string& code = "") {
  std::string m(512, '\0');
  m.replace(0, code.size(), code);
  for (size_t i = 0; i < slots.size(); ++i) m.replace(446 + 16 * i, 16, slots[i]);
  m[510] = char(0x55);
  m[511] = char(0xAA);
  return m;
}

// A GPT entry of `size` bytes (128 by default): type, a unique GUID made from `first`, the first
// and last block, and no name.
inline std::string GptEntry(const std::string& type, uint64_t first, uint64_t last,
                            size_t size = 128) {
  std::string e(size, '\0');
  e.replace(0, 16, type);
  e[16] = 'U';
  SetLE64(&e, 17, first);
  SetLE64(&e, 32, first);
  SetLE64(&e, 40, last);
  return e;
}

struct GptBytes {
  std::string header;   // one block: the 92-byte header, zero-filled to blockSize
  std::string entries;  // the entry array
};

// A GPT header for the entries, whose array stands at block `entryBlock`, with `slots` entries of
// `entrySize` bytes (unused ones zero), and both CRCs right; the header claims to stand at block
// 1 and describes a disk of `blocks` blocks.
inline GptBytes Gpt(const std::vector<std::string>& entries, uint64_t entryBlock = 2,
                    dword slots = 128, dword entrySize = 128, dword blockSize = 512,
                    uint64_t blocks = 2048) {
  GptBytes g;
  g.entries.assign(size_t(slots) * entrySize, '\0');
  for (size_t i = 0; i < entries.size() && i < slots; ++i) {
    g.entries.replace(i * entrySize, entries[i].size(), entries[i]);
  }
  std::string h(92, '\0');
  h.replace(0, 8, "EFI PART");
  bytefields::SetLE32(&h, 8, 0x00010000);
  bytefields::SetLE32(&h, 12, 92);
  SetLE64(&h, 24, 1);
  SetLE64(&h, 32, blocks - 1);
  SetLE64(&h, 40, 34);
  SetLE64(&h, 48, blocks - 34);
  h.replace(56, 16, "DISK-GUID-BYTES.");
  SetLE64(&h, 72, entryBlock);
  bytefields::SetLE32(&h, 80, slots);
  bytefields::SetLE32(&h, 84, entrySize);
  bytefields::SetLE32(&h, 88, Crc32(g.entries));
  bytefields::SetLE32(&h, 16, Crc32(h));
  g.header = h + std::string(blockSize - 92, '\0');
  return g;
}

}  // namespace part

#endif  // ISO9660_TESTS_SUPPORT_PARTITIONENTRIES_H_
