/*
 * Works out which partitions an image declares from its first 4096 bytes and the entry array a GPT
 * header there points to. ReadPartitionTable looks for a GPT at byte 512 and, if no signature
 * stands there, at byte 2048; without a usable GPT it falls back to the MBR and keeps the GPT
 * verdict beside the result. DecodeGpt fetches the entries through PartitionBytes, which
 * DevicePartitionBytes serves from whole device sectors. KindOf and GptProblemText interpret the
 * finished table.
 */
#include "PartitionTable.h"

#include <zlib.h>

#include <cstring>
#include <new>

namespace {

const size_t kMbrSize = 512;
// Four slots of 16 bytes from byte 446 end at byte 510, where the two signature bytes begin.
const size_t kMbrSlots = 446;
const size_t kMbrSlotSize = 16;
const size_t kGptHeaderMin = 92;
const size_t kGptEntryMin = 128;
const size_t kGptEntryMax = 4096;

dword LE32(const byte* p) {
  return dword(p[0]) | dword(p[1]) << 8 | dword(p[2]) << 16 | dword(p[3]) << 24;
}

uint64_t LE64(const byte* p) { return uint64_t(LE32(p)) | uint64_t(LE32(p + 4)) << 32; }

// A length of 0 gives 0, so an empty entry array passes only if the header records 0 for it.
dword Crc32(const byte* p, size_t length) {
  return dword(crc32(crc32(0L, Z_NULL, 0), p, uInt(length)));
}

// The type GUIDs this decoder names, as recorded: the first three fields little-endian, so that
// C12A7328-F81F-... starts 28 73 2A C1.
struct KnownGuid {
  byte bytes[16];
  PartitionKind kind;
};

const KnownGuid kKnownGuids[] = {
    {{0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11, 0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9,
      0x3B},
     kPartitionEfiSystem},
    {{0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44, 0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99,
      0xC7},
     kPartitionBasicData},
    {{0xAF, 0x3D, 0xC6, 0x0F, 0x83, 0x84, 0x72, 0x47, 0x8E, 0x79, 0x3D, 0x69, 0xD8, 0x47, 0x7D,
      0xE4},
     kPartitionLinux},
    {{0x00, 0x53, 0x46, 0x48, 0x00, 0x00, 0xAA, 0x11, 0xAA, 0x11, 0x00, 0x30, 0x65, 0x43, 0xEC,
      0xAC},
     kPartitionHfs},
    {{0x48, 0x61, 0x68, 0x21, 0x49, 0x64, 0x6F, 0x6E, 0x74, 0x4E, 0x65, 0x65, 0x64, 0x45, 0x46,
      0x49},
     kPartitionBiosBoot},
};

bool Blank(const byte* p, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

// Looks for a GPT header at block 1 of blockSize bytes. `header` holds at least blockSize bytes
// from the block's first byte. kGptNone when the block holds no GPT signature.
PartitionTable::GptState DecodeGpt(PartitionBytes* bytes, const byte* header, dword blockSize,
                                   PartitionTable* gpt) {
  // Only a missing signature yields kGptNone, which lets the caller try the other block size; each
  // later failure is a verdict on a header that was found.
  if (memcmp(header, "EFI PART", 8) != 0) return PartitionTable::kGptNone;
  const dword headerSize = LE32(header + 12);
  // The lower bound makes the CRC cover the last field read here (bytes 88 to 91); the upper one
  // keeps the copy within its 2048 bytes.
  if (headerSize < kGptHeaderMin || headerSize > blockSize) return PartitionTable::kGptOutOfLimits;
  byte copy[2048];
  memcpy(copy, header, headerSize);
  // The header's CRC is computed with its own four bytes taken as zero, hence the work on a copy.
  memset(copy + 16, 0, 4);
  if (Crc32(copy, headerSize) != LE32(header + 16)) return PartitionTable::kGptHeaderCrcMismatch;

  const uint64_t entryBlock = LE64(header + 72);
  const dword entryCount = LE32(header + 80);
  const dword entrySize = LE32(header + 84);
  // The product is formed in 64 bits, so two large 32-bit fields cannot wrap past the limit. The
  // bound on entryBlock does the same for the byte offset computed from it below.
  if (entrySize < kGptEntryMin || entrySize > kGptEntryMax || entrySize % 8 != 0 ||
      uint64_t(entryCount) * entrySize > kGptMaxEntryBytes ||
      entryBlock > UINT64_MAX / blockSize - 1) {
    return PartitionTable::kGptOutOfLimits;
  }
  const size_t arrayBytes = size_t(entryCount) * entrySize;
  // An empty array still has a CRC: that of no bytes.
  byte* entries = new (std::nothrow) byte[arrayBytes > 0 ? arrayBytes : 1];
  if (entries == nullptr) return PartitionTable::kGptEntriesUnreadable;
  if (arrayBytes > 0 && !bytes->Read(entryBlock * blockSize, arrayBytes, entries)) {
    delete[] entries;
    return PartitionTable::kGptEntriesUnreadable;
  }
  if (Crc32(entries, arrayBytes) != LE32(header + 88)) {
    delete[] entries;
    return PartitionTable::kGptEntryCrcMismatch;
  }
  for (dword i = 0; i < entryCount; ++i) {
    const byte* entry = entries + size_t(i) * entrySize;
    if (Blank(entry, 16)) continue;  // an unused entry
    const uint64_t first = LE64(entry + 32);
    const uint64_t last = LE64(entry + 40);
    // An entry that ends before it starts describes no blocks.
    if (last < first) continue;
    // Checked after unused and reversed entries are skipped, so `more` is set only when an entry
    // that would have been kept is left out.
    if (gpt->count == kMaxPartitions) {
      gpt->more = true;
      break;
    }
    Partition& p = gpt->partitions[gpt->count++];
    // Numbered by place in the array, so gaps remain: with entries 0 and 2 in use, the indexes are
    // 1 and 3.
    p.index = int(i) + 1;
    memcpy(p.gptType, entry, 16);
    p.firstBlock = first;
    // A count of every block up to the 64-bit limit would not fit; such an entry is cut there.
    p.blockCount = last - first == UINT64_MAX ? UINT64_MAX : last - first + 1;
  }
  delete[] entries;
  return PartitionTable::kGptUsed;
}

void Clear(PartitionTable* table) { memset(table, 0, sizeof(*table)); }

}  // namespace

// Widens the range to whole sectors and copies the wanted part out. For offset 1024 and length
// 16384, sectors 0 to 8 are read (18432 bytes) and the copy starts at byte 1024 of them.
bool DevicePartitionBytes::Read(uint64_t offset, size_t length, byte* out) {
  if (length == 0) return true;
  const uint64_t first = offset / kStorageSectorSize;
  const uint64_t end = offset + length;
  // A sum that wrapped past 64 bits comes out smaller than the offset.
  if (end < offset) return false;
  const uint64_t last = (end - 1) / kStorageSectorSize;
  if (last > 0xFFFFFFFFu) return false;
  const uint64_t span = (last - first + 1) * kStorageSectorSize;
  if (span > uint64_t(INT32_MAX)) return false;
  byte* block = new (std::nothrow) byte[size_t(span)];
  if (block == nullptr) return false;
  const bool read = device_->read(dword(first), block, int(span)) == 0;
  if (read) memcpy(out, block + (offset - first * kStorageSectorSize), length);
  delete[] block;
  return read;
}

// All four status bytes are checked before a slot is stored, so a rejected sector leaves the table
// empty.
void DecodeMbr(const byte* sector, PartitionTable* table) {
  Clear(table);
  table->blockSize = 512;
  if (sector[510] != 0x55 || sector[511] != 0xAA) return;
  for (size_t slot = 0; slot < 4; ++slot) {
    const byte status = sector[kMbrSlots + slot * kMbrSlotSize];
    // Any other status byte says that these bytes are boot code, not a table.
    if (status != 0x00 && status != 0x80) return;
  }
  for (size_t slot = 0; slot < 4; ++slot) {
    const byte* s = sector + kMbrSlots + slot * kMbrSlotSize;
    const dword count = LE32(s + 12);
    if (count == 0) continue;
    Partition& p = table->partitions[table->count++];
    p.index = int(slot) + 1;
    p.mbrStatus = s[0];
    p.mbrType = s[4];
    p.firstBlock = LE32(s + 8);
    p.blockCount = count;
  }
  if (table->count > 0) table->kind = PartitionTable::kMbr;
}

void ReadPartitionTable(PartitionBytes* bytes, PartitionTable* table) {
  Clear(table);
  // The MBR, the header of a GPT of 512-byte blocks and that of one of 2048-byte blocks.
  byte head[4096];
  // The second header candidate fills bytes 2048 to 4095, hence the size. If this read fails, the
  // table stays cleared and the MBR is not tried either.
  if (!bytes->Read(0, sizeof(head), head)) return;
  PartitionTable gpt;
  Clear(&gpt);
  gpt.blockSize = 512;
  PartitionTable::GptState state = DecodeGpt(bytes, head + kMbrSize, 512, &gpt);
  if (state == PartitionTable::kGptNone) {
    // The same table can be reused, because DecodeGpt adds partitions only after its checks have
    // passed.
    gpt.blockSize = 2048;
    state = DecodeGpt(bytes, head + 2048, 2048, &gpt);
  }
  if (state == PartitionTable::kGptUsed) {
    *table = gpt;
    table->kind = PartitionTable::kGpt;
    table->gpt = state;
    table->gptHeaderBlock = 1;
    return;
  }
  DecodeMbr(head, table);
  // Must follow DecodeMbr, which clears the whole table first.
  table->gpt = state;
  if (state != PartitionTable::kGptNone) table->gptHeaderBlock = 1;
}

// The table's kind decides which type field counts: the 16 GUID bytes for a GPT, otherwise the
// one-byte MBR type.
PartitionKind KindOf(const PartitionTable& table, const Partition& partition) {
  if (table.kind == PartitionTable::kGpt) {
    for (const KnownGuid& known : kKnownGuids) {
      if (memcmp(known.bytes, partition.gptType, 16) == 0) return known.kind;
    }
    return kPartitionOther;
  }
  switch (partition.mbrType) {
    case 0xEF:
      return kPartitionEfiSystem;
    case 0xEE:
      return kPartitionProtective;
    case 0x83:
      return kPartitionLinux;
    case 0xAF:
      return kPartitionHfs;
    case 0x01:
    case 0x04:
    case 0x06:
    case 0x0B:
    case 0x0C:
    case 0x0E:
      return kPartitionFat;
  }
  return kPartitionOther;
}

// Null means there is no problem to report, as for kGptUsed and kGptNone.
const char* GptProblemText(PartitionTable::GptState state) {
  switch (state) {
    case PartitionTable::kGptHeaderCrcMismatch:
      return "GPT header CRC mismatch";
    case PartitionTable::kGptEntryCrcMismatch:
      return "GPT entry CRC mismatch";
    case PartitionTable::kGptOutOfLimits:
      return "GPT header out of limits";
    case PartitionTable::kGptEntriesUnreadable:
      return "GPT entries unreadable";
    default:
      return nullptr;
  }
}
