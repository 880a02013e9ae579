#include "VolumeInfo.h"

#include <cstring>

#include "BootCatalog.h"
#include "RockRidgeProbe.h"

namespace {

const dword kSectorSize = 2048;
const dword kFirstDescriptorSector = 16;
const dword kLastDescriptorSector = 99;
const byte kBootRecord = 0;
const byte kPrimary = 1;
const byte kSupplementary = 2;
const byte kTerminator = 255;

// Offsets into a primary or supplementary volume descriptor.
const int kSystemIdAt = 8;
const int kVolumeIdAt = 40;
const int kVolumeSpaceAt = 80;
const int kEscapesAt = 88;
const int kEscapesLength = 32;
const int kVolumeSetSizeAt = 120;
const int kSequenceNumberAt = 124;
const int kBlockSizeAt = 128;
const int kPathTableSizeAt = 132;
const int kRootRecordAt = 156;
const int kVolumeSetIdAt = 190;
const int kPublisherIdAt = 318;
const int kPreparerIdAt = 446;
const int kApplicationIdAt = 574;
const int kCopyrightFileIdAt = 702;
const int kAbstractFileIdAt = 739;
const int kBibliographicFileIdAt = 776;
const int kCreatedAt = 813;
const int kModifiedAt = 830;
const int kExpiresAt = 847;
const int kEffectiveAt = 864;

// Offset 7 of a boot record: the boot system identifier, 32 bytes.
const int kBootSystemIdAt = 7;
const char kElTorito[] = "EL TORITO SPECIFICATION";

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

// The Joliet level that the escape sequences of a supplementary descriptor announce, or 0. The
// sequences may stand anywhere in their 32 bytes.
int JolietLevel(const byte* escapes) {
  for (int i = 0; i + 3 <= kEscapesLength; ++i) {
    if (escapes[i] != '%' || escapes[i + 1] != '/') continue;
    if (escapes[i + 2] == '@') return 1;
    if (escapes[i + 2] == 'C') return 2;
    if (escapes[i + 2] == 'E') return 3;
  }
  return 0;
}

// The decimal value of `count` digits, or -1 when any of them is not a digit.
int Digits(const byte* p, int count) {
  int value = 0;
  for (int i = 0; i < count; ++i) {
    if (p[i] < '0' || p[i] > '9') return -1;
    value = value * 10 + (p[i] - '0');
  }
  return value;
}

void DecodePrimary(const byte* d, VolumeInfo* info) {
  info->systemId = Text(d + kSystemIdAt, 32);
  info->volumeId = Text(d + kVolumeIdAt, 32);
  info->volumeSetId = Text(d + kVolumeSetIdAt, 128);
  info->publisherId = Text(d + kPublisherIdAt, 128);
  info->preparerId = Text(d + kPreparerIdAt, 128);
  info->applicationId = Text(d + kApplicationIdAt, 128);
  info->copyrightFileId = Text(d + kCopyrightFileIdAt, 37);
  info->abstractFileId = Text(d + kAbstractFileIdAt, 37);
  info->bibliographicFileId = Text(d + kBibliographicFileIdAt, 37);
  info->volumeSpaceSize = Both32(d + kVolumeSpaceAt);
  info->volumeSetSize = Both16(d + kVolumeSetSizeAt);
  info->volumeSequenceNumber = Both16(d + kSequenceNumberAt);
  info->logicalBlockSize = Both16(d + kBlockSizeAt);
  info->pathTableSize = Both32(d + kPathTableSizeAt);
  // The root record's extent and data length stand at offsets 2 and 10 of its 34 bytes.
  info->rootExtent = Both32(d + kRootRecordAt + 2);
  info->rootSize = Both32(d + kRootRecordAt + 10);
  info->created = DecodeDescriptorDate(d + kCreatedAt);
  info->modified = DecodeDescriptorDate(d + kModifiedAt);
  info->expires = DecodeDescriptorDate(d + kExpiresAt);
  info->effective = DecodeDescriptorDate(d + kEffectiveAt);
}

// Scans the descriptor set the way the volume does: sector by sector from 16 to the terminator,
// passing over sectors without the standard identifier; a later primary descriptor replaces an
// earlier one. Returns false when no primary descriptor was found.
bool ScanDescriptors(IStorageDevice* device, VolumeInfo* info) {
  byte sector[kSectorSize];
  bool primaryFound = false;
  for (dword block = kFirstDescriptorSector; block <= kLastDescriptorSector; ++block) {
    if (device->read(block, sector, int(kSectorSize)) != 0) {
      info->readFailed = true;
      info->failedSector = block;
      break;
    }
    if (memcmp(sector + 1, "CD001", 5) != 0) continue;
    // Sectors 16 to 99 are 84, and the array holds as many, so every descriptor has a place.
    InfoDescriptor& entry = info->descriptors[info->descriptorCount++];
    entry.sector = block;
    entry.type = sector[0];
    entry.version = sector[6];
    if (sector[0] == kPrimary) {
      DecodePrimary(sector, info);
      primaryFound = true;
    } else if (sector[0] == kSupplementary) {
      entry.jolietLevel = JolietLevel(sector + kEscapesAt);
      if (entry.jolietLevel != 0 && !info->joliet) {
        info->joliet = true;
        info->jolietVolumeId = Ucs2Text(sector + kVolumeIdAt, 32);
      }
    } else if (sector[0] == kBootRecord) {
      entry.elTorito = memcmp(sector + kBootSystemIdAt, kElTorito, sizeof(kElTorito) - 1) == 0;
      // The first El Torito boot record names the catalog; the identifier's remaining bytes are
      // zero in a sound record but are not required to be.
      if (entry.elTorito && info->catalog == VolumeInfo::kNoCatalog) {
        info->catalog = VolumeInfo::kCatalogRead;
        info->catalogSector = LE32(sector + 71);
      }
    } else if (sector[0] == kTerminator) {
      info->terminated = true;
      break;
    }
  }
  return primaryFound;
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
  date.state = InfoDate::kInvalid;
  date.year = Digits(p, 4);
  date.month = Digits(p + 4, 2);
  date.day = Digits(p + 6, 2);
  date.hour = Digits(p + 8, 2);
  date.minute = Digits(p + 10, 2);
  date.second = Digits(p + 12, 2);
  date.hundredths = Digits(p + 14, 2);
  date.offset = static_cast<signed char>(p[16]);
  // Digits() gives -1 for a field that is not digits, which every lower bound below rejects.
  bool inRange = date.year >= 1 && date.month >= 1 && date.month <= 12 && date.day >= 1 &&
                 date.day <= 31 && date.hour >= 0 && date.hour <= 23 && date.minute >= 0 &&
                 date.minute <= 59 && date.second >= 0 && date.second <= 59 &&
                 date.hundredths >= 0 && date.offset >= -48 && date.offset <= 52;
  if (inRange) date.state = InfoDate::kSet;
  return date;
}

bool ReadVolumeInfo(IStorageDevice* device, VolumeInfo* info) {
  memset(info, 0, sizeof(*info));
  if (!ScanDescriptors(device, info)) return false;
  ProbeRockRidge(device, info);
  if (info->catalog != VolumeInfo::kNoCatalog) ReadBootCatalog(device, info);
  return true;
}
