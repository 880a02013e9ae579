/*
 * Reads little-endian fields at fixed offsets out of raw descriptor bytes into plain structs. A
 * decoder given a size compares it with one fixed minimum, which covers the fixed offsets after
 * it; partition maps and sparing entries, whose number is recorded on disc, are bounded again.
 * Helpers given a bare pointer rely on the caller for room. A false result can leave the output
 * partly filled, so its fields count only after true.
 */
#include "UdfDescriptors.h"

#include <cstring>

#include "UdfTags.h"

namespace udf {

namespace {

ExtentAd DecodeExtentAd(const byte* p) { return ExtentAd{Le32(p), Le32(p + 4)}; }

// Whether the identifier of the regid at p (23 bytes after its flags byte) is text.
bool IdentifierIs(const byte* regid, const char* text) {
  // text may have at most 23 characters. The zero padding is checked too, so a longer identifier
  // that merely begins with text does not match.
  const size_t length = strlen(text);
  if (memcmp(regid + 1, text, length) != 0) return false;
  for (size_t i = length; i < 23; ++i) {
    if (regid[1 + i] != 0) return false;
  }
  return true;
}

bool DecodeMap(const byte* map, size_t length, PartitionMap* out) {
  memset(out, 0, sizeof(*out));
  out->kind = kMapUnknown;
  if (map[0] == 1) {
    if (length != 6) return false;
    out->kind = kMapPhysical;
    out->partitionNumber = Le16(map + 4);
    return true;
  }
  // Type 2 with a length other than 64 fails here, while a type that is neither 1 nor 2 succeeds
  // as kMapUnknown, so the maps after it keep the index that LongAd::partition refers to.
  if (map[0] != 2 || length != 64) return map[0] != 1 && map[0] != 2;
  out->partitionNumber = Le16(map + 38);
  const byte* regid = map + 4;
  if (IdentifierIs(regid, "*UDF Virtual Partition")) {
    out->kind = kMapVirtual;
  } else if (IdentifierIs(regid, "*UDF Sparable Partition")) {
    out->kind = kMapSparable;
    out->packetLength = Le16(map + 40);
    out->tableCount = map[42];
    // Keeps the loop below inside tables[4] and inside the map: four entries from byte 48 end
    // exactly at byte 64.
    if (out->tableCount > 4) out->tableCount = 4;
    out->tableSize = Le32(map + 44);
    for (int i = 0; i < out->tableCount; ++i) out->tables[i] = Le32(map + 48 + 4 * i);
  } else if (IdentifierIs(regid, "*UDF Metadata Partition")) {
    out->kind = kMapMetadata;
    out->metadataFile = Le32(map + 40);
    out->metadataMirror = Le32(map + 44);
    out->metadataFlags = map[58];
  }
  return true;
}

}  // namespace

LongAd DecodeLongAd(const byte* p) {
  // For example, 0x40000800 splits into length 2048 and kind 1.
  const dword length = Le32(p);
  return LongAd{length & 0x3FFFFFFF, byte(length >> 30), Le32(p + 4), Le16(p + 8)};
}

Recognition DecodeRecognition(const byte* data, size_t size) {
  // The other identifiers need a zero first byte; CD001 counts with any, since ISO 9660
  // descriptors put their type there.
  if (size < 7 || data[0] != 0) {
    if (size >= 7 && memcmp(data + 1, "CD001", 5) == 0) return kOtherVolume;
    return kNotRecognition;
  }
  const byte* id = data + 1;
  if (memcmp(id, "BEA01", 5) == 0) return kBeginExtended;
  if (memcmp(id, "NSR02", 5) == 0) return kNsr02;
  if (memcmp(id, "NSR03", 5) == 0) return kNsr03;
  if (memcmp(id, "TEA01", 5) == 0) return kEndExtended;
  if (memcmp(id, "CD001", 5) == 0 || memcmp(id, "BOOT2", 5) == 0 || memcmp(id, "CDW02", 5) == 0) {
    return kOtherVolume;
  }
  return kNotRecognition;
}

bool DecodeAnchor(const byte* data, size_t size, Anchor* anchor) {
  if (size < 32) return false;
  anchor->main = DecodeExtentAd(data + 16);
  anchor->reserve = DecodeExtentAd(data + 24);
  return true;
}

bool DecodeVolumePointer(const byte* data, size_t size, VolumePointer* pointer) {
  if (size < 28) return false;
  pointer->vdsNumber = Le32(data + 16);
  pointer->next = DecodeExtentAd(data + 20);
  return true;
}

bool DecodeVdsNumber(const byte* data, size_t size, dword* number) {
  if (size < 20) return false;
  *number = Le32(data + 16);
  return true;
}

bool DecodePartition(const byte* data, size_t size, PartitionDescriptor* partition) {
  if (size < 196) return false;
  partition->vdsNumber = Le32(data + 16);
  partition->number = Le16(data + 22);
  partition->access = Le32(data + 184);
  partition->start = Le32(data + 188);
  partition->length = Le32(data + 192);
  return true;
}

bool DecodeLogicalVolume(const byte* data, size_t size, LogicalVolume* volume) {
  if (size < 440) return false;
  volume->vdsNumber = Le32(data + 16);
  memcpy(volume->identifier, data + 84, sizeof(volume->identifier));
  volume->blockSize = Le32(data + 212);
  // The domain regid starts at byte 216; its flags byte and 23 identifier bytes come before the
  // suffix.
  volume->revision = Le16(data + 216 + 24);
  volume->fileSet = DecodeLongAd(data + 248);
  volume->integrity = DecodeExtentAd(data + 432);
  const dword tableLength = Le32(data + 264);
  const dword count = Le32(data + 268);
  // size is at least 440 here, so the subtraction cannot wrap; the limit on count keeps maps[] in
  // bounds.
  if (tableLength > size - 440 || count > dword(kMaxPartitionMaps)) return false;
  volume->mapCount = 0;
  dword at = 0;
  for (dword i = 0; i < count; ++i) {
    if (tableLength - at < 2) return false;
    const byte* map = data + 440 + at;
    const dword length = map[1];
    // The length covers the two head bytes, and at never passes tableLength. Maps of 6 and 64
    // bytes in a 70-byte table move at from 0 to 6 to 70.
    if (length < 2 || length > tableLength - at) return false;
    if (!DecodeMap(map, length, &volume->maps[volume->mapCount])) return false;
    ++volume->mapCount;
    at += length;
  }
  return true;
}

bool DecodeFileSet(const byte* data, size_t size, FileSet* fileSet) {
  // The last long_ad starts at byte 464 and takes 16 bytes, of which DecodeLongAd reads ten.
  if (size < 480) return false;
  fileSet->number = Le32(data + 44);
  fileSet->root = DecodeLongAd(data + 400);
  fileSet->next = DecodeLongAd(data + 448);
  fileSet->streams = DecodeLongAd(data + 464);
  return true;
}

bool DecodeSparingTable(const byte* data, size_t size, dword* sequence,
                        System::Vector<SparingEntry>* entries) {
  // Cleared before any check, so a false return leaves no entries from an earlier copy.
  entries->clear();
  if (size < 56 || !IdentifierIs(data + 16, "*UDF Sparing Table")) return false;
  const size_t count = Le16(data + 48);
  *sequence = Le32(data + 52);
  // Dividing the room avoids multiplying the recorded count: 80 bytes hold at most three entries.
  if (count > (size - 56) / 8) return false;
  for (size_t i = 0; i < count; ++i) {
    const byte* entry = data + 56 + 8 * i;
    const dword original = Le32(entry);
    // Drops both the free and the defective markers, so fewer than count entries may come out.
    if (original >= 0xFFFFFFF0u) continue;
    entries->push_back(SparingEntry{original, Le32(entry + 4)});
  }
  return true;
}

}  // namespace udf
