#include "RockRidgeProbe.h"

#include <cstring>

namespace {

const dword kSectorSize = 2048;
// A continuation area may cross sector boundaries, but none that a writer makes comes near this
// many sectors; a larger one is taken for damage.
const dword kMaxAreaSectors = 4;
// Continuation areas can point at each other; after this many the walk gives up.
const int kMaxContinuations = 16;

// The identifiers an ER entry gives Rock Ridge under its successive versions.
const char* const kRockRidgeIds[] = {"RRIP_1991A", "IEEE_P1282", "IEEE_1282"};

dword LE32(const byte* p) {
  return dword(p[0]) | dword(p[1]) << 8 | dword(p[2]) << 16 | dword(p[3]) << 24;
}

bool IsRockRidgeId(const byte* id, int length) {
  for (const char* known : kRockRidgeIds) {
    if (size_t(length) == strlen(known) && memcmp(id, known, size_t(length)) == 0) return true;
  }
  return false;
}

// Where the next continuation area lies, when an area named one.
struct Continuation {
  bool pending;
  dword block;
  dword offset;
  dword length;
};

// Walks the entries of one area of `length` bytes. Stops at an entry whose length is below the
// head's four bytes or runs past the area, and at ST. Returns true once a Rock Ridge ER is found.
bool WalkArea(const byte* area, dword length, VolumeInfo* info, Continuation* next) {
  dword at = 0;
  while (length - at >= 4) {
    const byte* entry = area + at;
    const dword entryLength = entry[2];
    if (entryLength < 4 || entryLength > length - at) return false;
    if (entry[0] == 'S' && entry[1] == 'T') return false;
    if (entry[0] == 'C' && entry[1] == 'E' && entryLength >= 28) {
      // Both-endian numbers: block at 4, offset at 12, length at 20; the little-endian copies.
      *next = Continuation{true, LE32(entry + 4), LE32(entry + 12), LE32(entry + 20)};
    } else if (entry[0] == 'E' && entry[1] == 'R' && entryLength >= 8) {
      const dword idLength = entry[4];
      // Identifier, descriptor and source text follow the 8-byte head and must fit the entry.
      const dword texts = idLength + entry[5] + entry[6];
      if (8 + texts <= entryLength && IsRockRidgeId(entry + 8, int(idLength))) {
        memcpy(info->rockRidgeId.bytes, entry + 8, idLength);
        info->rockRidgeId.length = int(idLength);
        info->rockRidge = VolumeInfo::kRockRidge;
        return true;
      }
    }
    at += entryLength;
  }
  return false;
}

enum AreaRead { kAreaRead, kAreaUnsound, kAreaReadFailed };

// Reads the continuation area `next` into buffer (kMaxAreaSectors sectors); *area is where it
// starts there. An empty area, or one too large for a sound image, is not read.
AreaRead ReadContinuation(IStorageDevice* device, const Continuation& next, byte* buffer,
                          const byte** area) {
  const uint64_t first = uint64_t(next.block) + next.offset / kSectorSize;
  const dword within = next.offset % kSectorSize;
  const uint64_t sectors = (uint64_t(within) + next.length + kSectorSize - 1) / kSectorSize;
  if (next.length == 0 || sectors > kMaxAreaSectors || first > 0xFFFFFFFFu) return kAreaUnsound;
  if (device->read(dword(first), buffer, int(sectors * kSectorSize)) != 0) return kAreaReadFailed;
  *area = buffer + within;
  return kAreaRead;
}

}  // namespace

void ProbeRockRidge(IStorageDevice* device, VolumeInfo* info) {
  info->rockRidge = VolumeInfo::kNoRockRidge;
  byte buffer[kMaxAreaSectors * kSectorSize];
  if (device->read(info->rootExtent.value, buffer, int(kSectorSize)) != 0) {
    info->rockRidge = VolumeInfo::kRootUnreadable;
    return;
  }
  // The "." record opens the root directory: a 33-byte head, the identifier, a fill byte after an
  // identifier of even length, then the system use area up to the record's length.
  const dword recordLength = buffer[0];
  const dword nameLength = buffer[32];
  const dword areaStart = 33 + nameLength + (nameLength % 2 == 0 ? 1 : 0);
  if (recordLength < 34 || areaStart > recordLength) return;
  const byte* area = buffer + areaStart;
  dword areaLength = recordLength - areaStart;
  // SUSP is in use only when SP, with its check bytes, opens this very area.
  if (areaLength < 7 || area[0] != 'S' || area[1] != 'P' || area[2] < 7 || area[4] != 0xBE ||
      area[5] != 0xEF) {
    return;
  }
  Continuation next = {false, 0, 0, 0};
  for (int hop = 0; hop <= kMaxContinuations; ++hop) {
    next.pending = false;
    if (WalkArea(area, areaLength, info, &next) || !next.pending) return;
    const AreaRead read = ReadContinuation(device, next, buffer, &area);
    // An unsound area ends the walk like any other damage; only a failed read leaves the answer
    // unknown.
    if (read == kAreaReadFailed) info->rockRidge = VolumeInfo::kRootUnreadable;
    if (read != kAreaRead) return;
    areaLength = next.length;
  }
}
