#include "BootCatalog.h"

namespace {

const dword kSectorSize = 2048;
const dword kEntrySize = 32;
const dword kSlotsPerSector = kSectorSize / kEntrySize;
// A catalog of this many sectors already lists more boot images than any writer offers.
const dword kMaxCatalogSectors = 4;

const byte kValidationHeader = 0x01;
const byte kMoreSections = 0x90;
const byte kLastSection = 0x91;
const byte kExtension = 0x44;
// In a section entry's media byte and an extension's second byte: an extension follows.
const byte kFollows = 0x20;
const byte kBootable = 0x88;
const byte kNotBootable = 0x00;

word LE16(const byte* p) { return word(p[0] | p[1] << 8); }

dword LE32(const byte* p) {
  return dword(p[0]) | dword(p[1]) << 8 | dword(p[2]) << 16 | dword(p[3]) << 24;
}

// The catalog's 32-byte slots, its sectors read one at a time as the walk reaches them.
class Slots {
 public:
  Slots(IStorageDevice* device, dword firstSector)
      : device_(device), first_(firstSector), loaded_(0), failed_(false) {}

  // The slot at `index`, or null past the last sector kept or when its sector cannot be read
  // (then Failed() is true).
  const byte* At(dword index) {
    const dword sector = index / kSlotsPerSector;
    if (sector >= kMaxCatalogSectors || failed_) return nullptr;
    while (loaded_ <= sector) {
      const uint64_t lba = uint64_t(first_) + loaded_;
      if (lba > 0xFFFFFFFFu ||
          device_->read(dword(lba), buffer_ + loaded_ * kSectorSize, int(kSectorSize)) != 0) {
        failed_ = true;
        return nullptr;
      }
      ++loaded_;
    }
    return buffer_ + index * kEntrySize;
  }
  bool Failed() const { return failed_; }

 private:
  IStorageDevice* device_;
  dword first_;
  dword loaded_;
  bool failed_;
  byte buffer_[kMaxCatalogSectors * kSectorSize];
};

bool Blank(const byte* slot) {
  for (dword i = 0; i < kEntrySize; ++i) {
    if (slot[i] != 0) return false;
  }
  return true;
}

void AddEntry(BootCatalog* catalog, byte platform, byte media, const byte* slot) {
  if (catalog->entryCount >= kMaxBootEntries) return;
  BootEntry& entry = catalog->entries[catalog->entryCount++];
  entry.platform = platform;
  entry.indicator = slot[0];
  entry.media = media;
  entry.sectorCount = LE16(slot + 6);
  entry.loadSector = LE32(slot + 8);
}

}  // namespace

void ReadBootCatalog(IStorageDevice* device, dword sector, BootCatalog* catalog) {
  Slots slots(device, sector);
  const byte* validation = slots.At(0);
  if (validation == nullptr) {
    catalog->state = BootCatalog::kUnreadable;
    return;
  }
  if (validation[0] != kValidationHeader || validation[30] != 0x55 || validation[31] != 0xAA) {
    catalog->state = BootCatalog::kNoValidationEntry;
    return;
  }
  catalog->state = BootCatalog::kRead;
  word sum = 0;
  for (int i = 0; i < 32; i += 2) sum = word(sum + LE16(validation + i));
  catalog->checksumOk = sum == 0;

  // The initial entry follows the validation entry and boots on the validation entry's platform;
  // its media type is the whole byte.
  byte platform = validation[1];
  const byte* initial = slots.At(1);  // in the sector already read
  AddEntry(catalog, platform, initial[1], initial);

  // Then sections: a header naming a platform and how many entries follow it, each entry perhaps
  // followed by a chain of extensions (bit 5 of an entry's media byte, and of an extension's
  // second byte, announces the next). The last header is marked; a blank slot, an extension that
  // nothing announced, or a slot that is neither a header nor an expected entry ends the catalog.
  // Every slot is looked at once, in order, so the walk ends within the catalog's sectors
  // whatever the counts and flags say.
  dword left = 0;
  bool lastHeaderSeen = false;
  bool extensionAnnounced = false;
  for (dword index = 2; index < kMaxCatalogSectors * kSlotsPerSector; ++index) {
    const byte* slot = slots.At(index);
    if (slot == nullptr || Blank(slot)) break;
    const bool announced = extensionAnnounced;
    extensionAnnounced = false;
    if (slot[0] == kExtension) {
      if (!announced) break;
      extensionAnnounced = (slot[1] & kFollows) != 0;
      continue;
    }
    // An announced extension that is missing: the slot is read for what it is.
    const bool header = slot[0] == kMoreSections || slot[0] == kLastSection;
    if (header && !(lastHeaderSeen && left == 0)) {
      platform = slot[1];
      left = LE16(slot + 2);
      lastHeaderSeen = slot[0] == kLastSection;
      continue;
    }
    if (left == 0 || (slot[0] != kBootable && slot[0] != kNotBootable)) break;
    // A section entry keeps its media type in the low four bits; the high ones are flags.
    AddEntry(catalog, platform, byte(slot[1] & 0x0F), slot);
    extensionAnnounced = (slot[1] & kFollows) != 0;
    --left;
  }
  catalog->truncated = slots.Failed();
}

const char* BootPlatformName(byte platform) {
  switch (platform) {
    case 0x00:
      return "x86";
    case 0x01:
      return "PowerPC";
    case 0x02:
      return "Mac";
    case 0xEF:
      return "EFI";
  }
  return nullptr;
}

const char* BootMediaName(byte media) {
  static const char* const kNames[5] = {"no emulation", "1.2 MB floppy", "1.44 MB floppy",
                                        "2.88 MB floppy", "hard disk"};
  return media < 5 ? kNames[media] : nullptr;
}
