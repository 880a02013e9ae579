#include "VolumeInfo.h"

#include <cstddef>
#include <cstring>

#include "BootCatalog.h"
#include "DescriptorScan.h"
#include "DirectoryRecords.h"
#include "ISO9660.h"
#include "Joliet.h"
#include "RecordedDate.h"
#include "RockRidge.h"

namespace {

// A supplementary descriptor records its volume identifier where the primary one does.
const size_t kVolumeIdAt = offsetof(ISOPrimaryVolumeDescriptor, volume_id);

// Offset 7 of a boot record: the boot system identifier, 32 bytes. El Torito's is the fixed
// text below ("EL TORITO S" then the rest of the word for its defining document), zero-padded.
const int kBootSystemIdAt = 7;
const char kElTorito[] = "EL TORITO \x53PECIFICATION";

dword LE32(const byte* p) {
  return dword(p[0]) | dword(p[1]) << 8 | dword(p[2]) << 16 | dword(p[3]) << 24;
}

dword BE32(const byte* p) {
  return dword(p[3]) | dword(p[2]) << 8 | dword(p[1]) << 16 | dword(p[0]) << 24;
}

InfoNumber Both16(const byte* p) {
  return InfoNumber{dword(p[0]) | dword(p[1]) << 8, dword(p[2]) << 8 | dword(p[3])};
}

InfoNumber Both32(const byte* p) { return InfoNumber{LE32(p), BE32(p + 4)}; }

// A field of `length` bytes (at most 255), without its trailing spaces and zero bytes.
InfoText Text(const byte* p, int length) {
  InfoText text;
  while (length > 0 && (p[length - 1] == ' ' || p[length - 1] == 0)) --length;
  memcpy(text.bytes, p, size_t(length));
  text.length = length;
  return text;
}

// The same for UCS-2 big-endian text: whole characters U+0020 and U+0000 come off the end. An odd
// last byte is no character and goes too.
InfoText Ucs2Text(const byte* p, int length) {
  InfoText text;
  length -= length % 2;
  while (length >= 2 && p[length - 2] == 0 && (p[length - 1] == ' ' || p[length - 1] == 0)) {
    length -= 2;
  }
  memcpy(text.bytes, p, size_t(length));
  text.length = length;
  return text;
}

template <size_t N>
InfoText Field(const char (&field)[N]) {
  static_assert(N <= sizeof(InfoText::bytes), "an identifier field fits an InfoText");
  return Text(reinterpret_cast<const byte*>(field), int(N));
}

void DecodePrimary(const byte* sector, VolumeInfo* info) {
  const ISOPrimaryVolumeDescriptor* d = reinterpret_cast<const ISOPrimaryVolumeDescriptor*>(sector);
  info->systemId = Field(d->system_id);
  info->volumeId = Field(d->volume_id);
  info->volumeSetId = Field(d->volume_set_id);
  info->publisherId = Field(d->publisher_id);
  info->preparerId = Field(d->preparer_id);
  info->applicationId = Field(d->application_id);
  info->copyrightFileId = Field(d->copyright_file_id);
  info->abstractFileId = Field(d->abstract_file_id);
  info->bibliographicFileId = Field(d->bibliographic_file_id);
  info->volumeSpaceSize = Both32(d->volume_space_size);
  info->volumeSetSize = Both16(d->volume_set_size);
  info->volumeSequenceNumber = Both16(d->volume_sequence_number);
  info->logicalBlockSize =
      Both16(sector + offsetof(ISOPrimaryVolumeDescriptor, logical_block_size_l));
  info->pathTableSize = Both32(sector + offsetof(ISOPrimaryVolumeDescriptor, path_table_size_l));
  // The root record's extent and data length, each in both byte orders.
  const byte* root = d->root_directory_record;
  info->rootExtent = Both32(root + offsetof(ISODirectoryEntry, extent_l));
  info->rootSize = Both32(root + offsetof(ISODirectoryEntry, size_l));
  info->created = DecodeDescriptorDate(d->creation_date);
  info->modified = DecodeDescriptorDate(d->modification_date);
  info->expires = DecodeDescriptorDate(d->expiration_date);
  info->effective = DecodeDescriptorDate(d->effective_date);
}

// Scans the descriptor set the way the volume does: sector by sector from 16 to the terminator,
// passing over sectors without the standard identifier; a later primary descriptor replaces an
// earlier one. Returns false when no primary descriptor was found.
bool ScanDescriptors(IStorageDevice* device, VolumeInfo* info) {
  DescriptorScan scan(device);
  bool primaryFound = false;
  while (scan.Next()) {
    const byte* sector = scan.Bytes();
    // Sectors 16 to 99 are 84, and the array holds as many, so every descriptor has a place.
    InfoDescriptor& entry = info->descriptors[info->descriptorCount++];
    entry.sector = scan.Sector();
    entry.type = sector[0];
    entry.version = sector[6];
    if (sector[0] == kPrimaryDescriptor) {
      DecodePrimary(sector, info);
      primaryFound = true;
    } else if (sector[0] == kSupplementaryDescriptor) {
      if (!IsJolietDescriptor(sector, &entry.jolietLevel)) entry.jolietLevel = 0;
      if (entry.jolietLevel != 0 && !info->joliet) {
        info->joliet = true;
        info->jolietVolumeId = Ucs2Text(sector + kVolumeIdAt, 32);
      }
    } else if (sector[0] == kBootRecordDescriptor) {
      entry.elTorito = memcmp(sector + kBootSystemIdAt, kElTorito, sizeof(kElTorito) - 1) == 0;
      // The first El Torito boot record names the catalog; the identifier's remaining bytes are
      // zero in a sound record but are not required to be.
      if (entry.elTorito && info->catalog == VolumeInfo::kNoCatalog) {
        info->catalog = VolumeInfo::kCatalogRead;
        info->catalogSector = LE32(sector + 71);
      }
    }
  }
  info->terminated = scan.Terminated();
  info->readFailed = scan.ReadFailed();
  info->failedSector = scan.FailedSector();
  return primaryFound;
}

// Continuation areas of the root's "." record, read one sector at a time from the device.
class DeviceSuspReader : public SuspReader {
 public:
  explicit DeviceSuspReader(IStorageDevice* device) : device_(device) {}
  bool ReadContinuation(dword sector, dword offset, dword length, byte* out) override {
    byte block[ISO9660_SECTOR_SIZE];
    if (offset > ISO9660_SECTOR_SIZE || length > ISO9660_SECTOR_SIZE - offset) return false;
    if (device_->read(sector, block, int(ISO9660_SECTOR_SIZE)) != 0) return false;
    memcpy(out, block + offset, length);
    return true;
  }

 private:
  IStorageDevice* device_;
};

// Sets info->rockRidge and rockRidgeId from the "." record that opens the root directory named
// by the primary descriptor, found the way the volume finds it: the protocol's indicator must
// open its system use area.
void FindRockRidgeId(IStorageDevice* device, VolumeInfo* info) {
  info->rockRidge = VolumeInfo::kNoRockRidge;
  byte block[ISO9660_SECTOR_SIZE];
  if (device->read(info->rootExtent.value, block, int(ISO9660_SECTOR_SIZE)) != 0) {
    info->rockRidge = VolumeInfo::kRootUnreadable;
    return;
  }
  iso9660::RecordWalk walk(block, ISO9660_SECTOR_SIZE);
  const ISODirectoryEntry* self = walk.Next();
  if (self == nullptr || walk.Position() != self->length) return;
  const byte* area = nullptr;
  dword areaLength = 0;
  SystemUseArea(block, self->length, &area, &areaLength);
  byte skip = 0;
  if (!FindSuspIndicator(area, areaLength, &skip)) return;
  DeviceSuspReader reader(device);
  RockRidgeEntries entries;
  ReadSystemUse(area, areaLength, 0, &reader, &entries);
  for (int i = 0; i < entries.extensionCount; ++i) {
    const SuspExtension& extension = entries.extensions[i];
    if (!IsRockRidgeExtension(extension)) continue;
    const int kept =
        extension.idLength < kSuspExtensionIdKept ? extension.idLength : kSuspExtensionIdKept;
    memcpy(info->rockRidgeId.bytes, extension.id, size_t(kept));
    info->rockRidgeId.length = kept;
    info->rockRidge = VolumeInfo::kRockRidge;
    return;
  }
  const dword rockRidge = kRripPX | kRripPN | kRripSL | kRripNM | kRripCL | kRripPL | kRripRE |
                          kRripTF | kRripSF | kRripRR | kRripZF;
  if ((entries.present & rockRidge) != 0) info->rockRidge = VolumeInfo::kRockRidgeEntries;
}

}  // namespace

InfoDate DecodeDescriptorDate(const byte* p) {
  InfoDate date = {};
  date.state = InfoDate::kNotSet;
  bool allZeroDigits = true;
  bool allZeroBytes = p[16] == 0;
  for (int i = 0; i < 16; ++i) {
    allZeroDigits = allZeroDigits && p[i] == '0';
    allZeroBytes = allZeroBytes && p[i] == 0;
  }
  if (allZeroDigits || allZeroBytes) return date;
  int64_t seconds = 0;
  date.state = InfoDate::kInvalid;
  if (!DecodeLongDate(p, &seconds)) return date;
  date.state = InfoDate::kSet;
  memcpy(date.digits, p, sizeof(date.digits));
  date.offset = static_cast<int8_t>(p[16]);
  return date;
}

namespace {

// The boot catalog that a boot record named, kept in info's catalog fields.
void ReadCatalog(IStorageDevice* device, VolumeInfo* info) {
  BootCatalog* catalog = new BootCatalog;
  ReadBootCatalog(device, info->catalogSector, catalog);
  switch (catalog->state) {
    case BootCatalog::kRead:
      info->catalog = VolumeInfo::kCatalogRead;
      break;
    case BootCatalog::kUnreadable:
      info->catalog = VolumeInfo::kCatalogUnreadable;
      break;
    case BootCatalog::kNoValidationEntry:
      info->catalog = VolumeInfo::kNoValidationEntry;
      break;
  }
  info->catalogChecksumOk = catalog->checksumOk;
  info->catalogTruncated = catalog->truncated;
  info->bootEntryCount = catalog->entryCount;
  for (int i = 0; i < catalog->entryCount; ++i) info->bootEntries[i] = catalog->entries[i];
  delete catalog;
}

}  // namespace

bool ReadVolumeInfo(IStorageDevice* device, VolumeInfo* info) {
  memset(info, 0, sizeof(*info));
  if (!ScanDescriptors(device, info)) return false;
  FindRockRidgeId(device, info);
  if (info->catalog != VolumeInfo::kNoCatalog) ReadCatalog(device, info);
  DevicePartitionBytes bytes(device);
  ReadPartitionTable(&bytes, &info->partitions);
  return true;
}
