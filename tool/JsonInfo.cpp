/*
 * Writes the findings of VolumeInfo and UdfInfo as one JSON object. infoJson() reads both from the
 * device and picks the object to write: the full one, the one for UDF alone, or a lone error.
 * WriteInfoJson() then lets one helper per part add its members to the object it has opened, and a
 * helper whose part is absent adds nothing, not even a key. Each helper closes what it opens, so
 * their order settles only the order of the members. The line break is left to infoJson(), after
 * the outer object is closed.
 */
#include "JsonInfo.h"

#include <cstdlib>
#include <cstring>

#include "BootCatalog.h"
#include "Commands.h"
#include "JsonWriter.h"
#include "UdfInfo.h"
#include "Utf16.h"

namespace {

// A text field as recorded, absent when it holds only blanks.
void TextMember(JsonWriter* json, const char* key, const InfoText& text) {
  if (text.length == 0) return;
  // The field is passed with its length, so nothing here depends on a zero byte at its end.
  const JsonPiece piece = {reinterpret_cast<const char*>(text.bytes), size_t(text.length)};
  json->Member(key, &piece, 1);
}

// A number recorded in both byte orders: the one the volume uses, and beside it the other when
// they disagree.
void NumberMember(JsonWriter* json, const char* key, const InfoNumber& number) {
  json->Member(key, uint64_t(number.value));
  if (number.Agrees()) return;
  char other[64];
  // The longest key passed in this file, "volume_sequence_number", makes 33 characters with the
  // suffix, which fits. A key of more than 52 characters would be cut short.
  snprintf(other, sizeof(other), "%s_big_endian", key);
  json->Member(other, uint64_t(number.bigEndian));
}

// A descriptor date as the info line prints it; an object with an error when it is invalid,
// nothing when it is not set.
void DateMember(JsonWriter* json, const char* key, const InfoDate& date) {
  if (date.state == InfoDate::kNotSet) return;
  // Written only once a value is certain to follow: a key left without one would break the object.
  json->Key(key);
  if (date.state == InfoDate::kInvalid) {
    json->BeginObject();
    json->Member("error", "invalid date");
    json->EndObject();
    return;
  }
  const char* d = date.digits;
  // The offset counts quarter hours: 4 gives 60 minutes and "+01:00", -14 gives 210 and "-03:30".
  const int minutes = abs(date.offset) * 15;
  char text[40];
  snprintf(text, sizeof(text), "%.4s-%.2s-%.2sT%.2s:%.2s:%.2s.%.2s%c%02d:%02d", d, d + 4, d + 6,
           d + 8, d + 10, d + 12, d + 14, date.offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  json->String(text);
}

// The same rule as the info command's own VolumeBytes(), so that both outputs give one size for a
// volume. The two must be changed together.
uint64_t VolumeBytes(const VolumeInfo& v) {
  const dword block = v.logicalBlockSize.value;
  const dword size = block == 512 || block == 1024 || block == 2048 ? block : 2048;
  return uint64_t(v.volumeSpaceSize.value) * size;
}

// A Joliet descriptor is called "supplementary" whatever its version, because Descriptors() gives
// its level in a member of its own. A type without a name here becomes "unknown", and "type_code"
// beside it keeps the number.
const char* DescriptorType(const InfoDescriptor& d) {
  switch (d.type) {
    case 0:
      return "boot";
    case 1:
      return "primary";
    case 2:
      return d.jolietLevel == 0 && d.version == 2 ? "enhanced" : "supplementary";
    case 3:
      return "partition";
    case 255:
      return "terminator";
  }
  return "unknown";
}

void Descriptors(JsonWriter* json, const VolumeInfo& v) {
  json->Key("descriptors");
  json->BeginArray();
  for (int i = 0; i < v.descriptorCount; ++i) {
    const InfoDescriptor& d = v.descriptors[i];
    json->BeginObject();
    json->Member("sector", uint64_t(d.sector));
    json->Member("type", DescriptorType(d));
    json->Member("type_code", uint64_t(d.type));
    // Members that hold for few descriptors are left out rather than written as 0 or false, so a
    // reader has to take their absence as that.
    if (d.jolietLevel != 0) json->Member("joliet_level", uint64_t(d.jolietLevel));
    if (d.elTorito) json->MemberBool("el_torito", true);
    json->EndObject();
  }
  // Where the scan ended early, the damage is the list's last element.
  if (v.readFailed || !v.terminated) {
    json->BeginObject();
    // A read error wins over the missing terminator, which is then only its consequence. This
    // element has no "type", which sets it apart from the descriptors.
    if (v.readFailed) {
      json->Member("sector", uint64_t(v.failedSector));
      json->Member("error", "read error");
    } else {
      json->Member("error", "no terminator");
    }
    json->EndObject();
  }
  json->EndArray();
}

void Joliet(JsonWriter* json, const VolumeInfo& v) {
  if (!v.joliet) return;
  // The object is written even when the volume id is blank: an empty "joliet" still says that the
  // volume has Joliet names.
  json->Key("joliet");
  json->BeginObject();
  const InfoText& id = v.jolietVolumeId;
  if (id.length > 0) {
    // One 16-bit unit becomes at most 3 bytes of UTF-8, and a surrogate pair, two units, becomes
    // 4. A field of 32 bytes has 16 units and needs at most 48 bytes; the buffer would have 51.
    char text[(sizeof(id.bytes) / 2 + 1) * 3];
    const dword length = Utf16BeToUtf8(id.bytes, dword(id.length), text, dword(sizeof(text)));
    const JsonPiece piece = {text, length};
    json->Member("volume_id", &piece, 1);
    // A surrogate without its partner stood in as U+FFFD: the recorded units keep it.
    if (memmem(text, length, "\xEF\xBF\xBD", 3) != nullptr) {
      // An id that truly records U+FFFD gets the hex member too, since the converted text cannot
      // tell the two cases apart.
      const JsonPiece bytes = {reinterpret_cast<const char*>(id.bytes), size_t(id.length)};
      json->Key("volume_id_hex");
      json->HexString(&bytes, 1);
    }
  }
  json->EndObject();
}

void RockRidge(JsonWriter* json, const VolumeInfo& v) {
  // The object can be empty: where entries were found without an extension identifier, its
  // presence is all there is to tell.
  if (v.rockRidge == VolumeInfo::kNoRockRidge) return;
  json->Key("rock_ridge");
  json->BeginObject();
  if (v.rockRidge == VolumeInfo::kRockRidge) TextMember(json, "id", v.rockRidgeId);
  if (v.rockRidge == VolumeInfo::kRootUnreadable)
    json->Member("error", "root directory unreadable");
  json->EndObject();
}

// The UDF file system's part, as the UDF lines tell it: absent without UDF, an "error" member
// alone when its volume structure cannot be read.
void Udf(JsonWriter* json, const UdfInfo& u) {
  if (!u.present) return;
  json->Key("udf");
  json->BeginObject();
  if (!u.readable) {
    json->Member("error", u.failure);
    json->EndObject();
    return;
  }
  if (u.volumeIdLength > 0) {
    const JsonPiece id = {u.volumeId, size_t(u.volumeIdLength)};
    json->Member("volume_id", &id, 1);
  }
  char revision[16];
  // A revision of 0x0250 gives "2.50" here and 592, the same value as a plain number, in
  // "revision_code", which readers can compare without parsing.
  snprintf(revision, sizeof(revision), "%x.%02x", u.revision >> 8, u.revision & 0xFF);
  json->Member("revision", revision);
  json->Member("revision_code", uint64_t(u.revision));
  if (u.nsr != 0) json->Member("nsr", uint64_t(u.nsr));
  json->Key("partitions");
  json->BeginArray();
  for (int i = 0; i < u.partitionCount; ++i) {
    const UdfInfoPartition& p = u.partitions[i];
    json->BeginObject();
    json->Member("sector", uint64_t(p.start));
    json->Member("sectors", uint64_t(p.length));
    if (p.metadata) json->MemberBool("metadata", true);
    if (p.virtualMap) json->MemberBool("virtual", true);
    if (p.sparable) json->MemberBool("sparable", true);
    json->EndObject();
  }
  json->EndArray();
  json->Member("block_size", uint64_t(u.blockSize));
  json->EndObject();
}

// The names are there for people and are left out when the number has none; the numbers are always
// written, so a reader can rely on them.
void BootEntry(JsonWriter* json, const InfoBootEntry& e) {
  json->BeginObject();
  const char* platform = BootPlatformName(e.platform);
  if (platform != nullptr) json->Member("platform", platform);
  json->Member("platform_id", uint64_t(e.platform));
  if (BootMediaName(e.media) != nullptr) json->Member("media", BootMediaName(e.media));
  json->Member("media_type", uint64_t(e.media));
  // True for 0x88 alone. An indicator that is neither 0x88 nor 0x00 also gives false, and only the
  // "indicator" member shows the difference.
  json->MemberBool("bootable", e.indicator == 0x88);
  json->Member("indicator", uint64_t(e.indicator));
  json->Member("load_sector", uint64_t(e.loadSector));
  json->Member("sector_count", uint64_t(e.sectorCount));
  // A hard-disk image's own partition table would go here, as "partitions" (the system area's is
  // the volume's "partitions"); schema 1 readers ignore members they do not know.
  json->EndObject();
}

void ElTorito(JsonWriter* json, const VolumeInfo& v) {
  if (v.catalog == VolumeInfo::kNoCatalog) return;
  json->Key("el_torito");
  json->BeginObject();
  json->Member("catalog_sector", uint64_t(v.catalogSector));
  // The catalog has one state at a time, so the object gets at most one "error" member from these
  // tests and the checksum test below.
  if (v.catalog == VolumeInfo::kCatalogUnreadable) json->Member("error", "catalog unreadable");
  if (v.catalog == VolumeInfo::kNoValidationEntry) json->Member("error", "no validation entry");
  if (v.catalog == VolumeInfo::kCatalogRead) {
    // The entries are still written after a checksum mismatch; a reader that wants only sound
    // catalogs has to look for the "error" member.
    if (!v.catalogChecksumOk) json->Member("error", "checksum mismatch");
    json->Key("entries");
    json->BeginArray();
    for (int i = 0; i < v.bootEntryCount; ++i) BootEntry(json, v.bootEntries[i]);
    // As in the descriptor list, damage that cuts the list short is its last element.
    if (v.catalogTruncated) {
      json->BeginObject();
      json->Member("error", "rest unreadable");
      json->EndObject();
    }
    json->EndArray();
  }
  json->EndObject();
}

// A GPT type GUID in its usual text: the first three fields are recorded little-endian.
void GuidText(const byte g[16], char text[37]) {
  // Bytes 01 02 03 04 at the start print as 04030201, while the last eight bytes keep their order.
  // The text is 36 characters, and the 37th byte holds the terminating zero.
  snprintf(text, 37, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", g[3],
           g[2], g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13], g[14],
           g[15]);
}

// The system area's partition table, as the "partitions" line tells it, with each partition.
void Partitions(JsonWriter* json, const PartitionTable& t) {
  const char* problem = GptProblemText(t.gpt);
  if (t.kind == PartitionTable::kNoTable && problem == nullptr) return;
  json->Key("partitions");
  json->BeginObject();
  if (t.kind != PartitionTable::kNoTable) {
    json->Member("table", t.kind == PartitionTable::kGpt ? "GPT" : "MBR");
    json->Member("count", uint64_t(t.count));
    if (t.more) json->MemberBool("more", true);
  }
  // A GPT that was found but not used has its header's block told as well, even when the table
  // described is the MBR or there is none.
  if (t.kind == PartitionTable::kGpt || problem != nullptr) {
    json->Member("gpt_header_block", t.gptHeaderBlock);
  }
  if (t.kind != PartitionTable::kNoTable) json->Member("block_size", uint64_t(t.blockSize));
  if (problem != nullptr) json->Member("error", problem);
  if (t.kind != PartitionTable::kNoTable) {
    json->Key("entries");
    json->BeginArray();
    // Bounded by kMaxPartitions as well as by the count, so the loop stops there should the count
    // be larger.
    for (int i = 0; i < t.count && i < kMaxPartitions; ++i) {
      const Partition& p = t.partitions[i];
      json->BeginObject();
      json->Member("index", uint64_t(p.index));
      json->Member("first_block", p.firstBlock);
      json->Member("block_count", p.blockCount);
      // The two kinds of table describe a partition's type differently: an MBR entry has a number
      // and a status byte, a GPT entry a GUID. "active" appears only for the status 0x80.
      if (t.kind == PartitionTable::kMbr) {
        json->Member("mbr_type", uint64_t(p.mbrType));
        if (p.mbrStatus == 0x80) json->MemberBool("active", true);
      } else {
        char guid[37];
        GuidText(p.gptType, guid);
        json->Member("type_guid", guid);
      }
      json->EndObject();
    }
    json->EndArray();
  }
  json->EndObject();
}

}  // namespace

void WriteUdfOnlyInfoJson(JsonWriter* json, const UdfInfo& u, uint64_t imageSize) {
  json->BeginObject();
  json->Member("schema", uint64_t(kJsonSchemaVersion));
  Udf(json, u);
  if (imageSize != kUnknownImageSize) json->Member("image_size", imageSize);
  json->EndObject();
}

void WriteInfoJson(JsonWriter* json, const VolumeInfo& v, const UdfInfo& u, uint64_t imageSize) {
  json->BeginObject();
  json->Member("schema", uint64_t(kJsonSchemaVersion));
  TextMember(json, "system_id", v.systemId);
  TextMember(json, "volume_id", v.volumeId);
  TextMember(json, "volume_set_id", v.volumeSetId);
  TextMember(json, "publisher_id", v.publisherId);
  TextMember(json, "data_preparer_id", v.preparerId);
  TextMember(json, "application_id", v.applicationId);
  TextMember(json, "copyright_file_id", v.copyrightFileId);
  TextMember(json, "abstract_file_id", v.abstractFileId);
  TextMember(json, "bibliographic_file_id", v.bibliographicFileId);
  const uint64_t volumeBytes = VolumeBytes(v);
  // The volume space and the root directory are objects of their own, so that the "_big_endian"
  // member of a number stands beside the number it disagrees with.
  json->Key("volume_space");
  json->BeginObject();
  NumberMember(json, "sectors", v.volumeSpaceSize);
  json->Member("bytes", volumeBytes);
  json->EndObject();
  NumberMember(json, "logical_block_size", v.logicalBlockSize);
  NumberMember(json, "volume_set_size", v.volumeSetSize);
  NumberMember(json, "volume_sequence_number", v.volumeSequenceNumber);
  NumberMember(json, "path_table_size", v.pathTableSize);
  json->Key("root_directory");
  json->BeginObject();
  NumberMember(json, "extent", v.rootExtent);
  NumberMember(json, "size", v.rootSize);
  json->EndObject();
  DateMember(json, "created", v.created);
  DateMember(json, "modified", v.modified);
  DateMember(json, "expires", v.expires);
  DateMember(json, "effective", v.effective);
  Descriptors(json, v);
  Joliet(json, v);
  RockRidge(json, v);
  Udf(json, u);
  ElTorito(json, v);
  Partitions(json, v.partitions);
  if (imageSize != kUnknownImageSize) {
    json->Member("image_size", imageSize);
    // Left out when the image is long enough, which also keeps the unsigned difference from
    // wrapping.
    if (imageSize < volumeBytes) json->Member("image_shorter_by", volumeBytes - imageSize);
  }
  json->EndObject();
}

bool infoJson(IStorageDevice* device, uint64_t imageSize, FILE* out, bool* failed) {
  VolumeInfo v;
  UdfInfo u;
  JsonWriter json(out);
  if (!ReadVolumeInfo(device, &v)) {
    // An image whose only file system is UDF has its part and the image's size, as info does.
    if (ReadUdfInfo(device, &u)) {
      WriteUdfOnlyInfoJson(&json, u, imageSize);
      json.Char('\n');
      // The object is already complete, with the reason as the "error" of its "udf" part; the
      // failure is passed on through *failed and the result.
      if (!u.readable) *failed = true;
      return u.readable;
    }
    json.BeginObject();
    json.Member("error", "read error");
    json.EndObject();
    json.Char('\n');
    *failed = true;
    return false;
  }
  // Udf() looks only at u.present, so the failed read is turned into an absent part here. It does
  // not fail the command, because the volume itself was read.
  if (!ReadUdfInfo(device, &u)) u.present = false;
  WriteInfoJson(&json, v, u, imageSize);
  json.Char('\n');
  return true;
}
