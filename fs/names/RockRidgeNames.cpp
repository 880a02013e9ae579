#include <cstring>
#include <functional>
#include <new>
#include <unordered_map>

#include "DirectoryRecords.h"
#include "NameSources.h"
#include "RockRidge.h"
#include "SectorReads.h"

using iso9660::PlainProperName;
using iso9660::ProperName;
using iso9660::ReadSectors;
using iso9660::RecordWalk;
using iso9660::RoundToSectors;
using TarnAPI::CString;

namespace {

// The file-type bits of a POSIX mode, and the type of a directory.
const dword kTypeMask = 0170000;
const dword kTypeDirectory = 0040000;

// Continuation areas come from the device, one sector at a time.
class DeviceReader : public SuspReader {
 public:
  explicit DeviceReader(IStorageDevice* device) : device_(device), failed_(false) {}
  bool ReadContinuation(dword sector, dword offset, dword length, byte* out) override {
    byte block[ISO9660_SECTOR_SIZE];
    if (offset > ISO9660_SECTOR_SIZE || length > ISO9660_SECTOR_SIZE - offset) return false;
    if (device_->read(sector, block, int(ISO9660_SECTOR_SIZE)) != 0) {
      failed_ = true;
      return false;
    }
    memcpy(out, block + offset, length);
    return true;
  }
  // Whether the device failed a read since the last Reset(): then what the walk found is not
  // all the record holds.
  bool Failed() const { return failed_; }
  void Reset() { failed_ = false; }

 private:
  IStorageDevice* device_;
  bool failed_;
};

// Decodes what a listing takes of the system use area of record, which lies wholly in its
// buffer; a name may point into the record.
void ReadEntries(const ISODirectoryEntry* record, dword skip, SuspReader* reader,
                 RockRidgeListingEntries* entries) {
  const byte* area = nullptr;
  dword areaLength = 0;
  SystemUseArea(reinterpret_cast<const byte*>(record), record->length, &area, &areaLength);
  ReadListingEntries(area, areaLength, skip, reader, entries);
}

// The first record of the directory extent that starts at sector, when it is the directory's
// own "." record: the size of the directory it records. False when it is no such record.
bool DirectorySizeAt(IStorageDevice* device, dword sector, dword* size) {
  byte block[ISO9660_SECTOR_SIZE];
  if (device->read(sector, block, int(ISO9660_SECTOR_SIZE)) != 0) return false;
  RecordWalk walk(block, ISO9660_SECTOR_SIZE);
  const ISODirectoryEntry* self = walk.Next();
  if (self == nullptr || walk.Position() != self->length) return false;  // not at offset 0
  if (self->name_len != 1 || self->identifier()[0] != 0 || !self->flags.directory) return false;
  *size = self->size_l;
  return true;
}

class RockRidgeNames : public RecordNames {
 public:
  RockRidgeNames(IStorageDevice* device, byte skip)
      : device_(device), reader_(device), skip_(skip) {}

  Outcome Describe(const ISODirectoryEntry* record, const RecordNode* directory,
                   RecordNode* node) override {
    // The root's own record carries the indicator itself and skips nothing.
    const bool rootSelf =
        directory->parent == directory && record->name_len == 1 && record->identifier()[0] == 0;
    reader_.Reset();
    entries_.attributes = !NamesOnly();
    ReadEntries(record, rootSelf ? 0 : skip_, &reader_, &entries_);
    // A continuation area the device could not deliver may hold the name: the primary one must
    // not stand in for it as if there were none.
    if (reader_.Failed()) return kUnreadable;
    // A directory moved away for depth is shown where it came from, through its CL record.
    if (entries_.Has(kRripRE)) return kNotListed;
    Name(record, node);
    if (!NamesOnly()) Attributes(node);
    if (entries_.Has(kRripCL)) Relocated(directory, node);
    if (directory->parent == directory && node->isDirectory && IsRelocationName(node->name) &&
        LeftEmpty(node)) {
      return kNotListed;
    }
    return kListed;
  }

 private:
  void Name(const ISODirectoryEntry* record, RecordNode* node) {
    // A directory's own record and its parent's stay "." and "..": an NM entry there, whatever
    // it says, would make the directory an entry of itself or shadow the way up. CURRENT and
    // PARENT elsewhere name no entry.
    const char* identifier = record->identifier();
    const bool own = record->name_len == 1 && (identifier[0] == 0 || identifier[0] == 1);
    if (!own && entries_.nameKind == RockRidgeNameKind::kText) {
      // A usable name holds no zero byte.
      SetPlainName(node, entries_.name, entries_.nameLength);
      return;
    }
    // No usable Rock Ridge name: the primary name stands in, its characters in the store too.
    const char* plain = nullptr;
    int plainLength = 0;
    if (PlainProperName(record, &plain, &plainLength)) {
      SetPlainName(node, plain, plainLength);
      return;
    }
    const CString primary = ProperName(record);
    const char* text = primary;
    if (text == nullptr) {
      node->name = primary;  // the null string, which holds no characters
    } else {
      SetName(node, text, primary.getLength());
    }
  }

  void Attributes(RecordNode* node) {
    EntryAttributes& a = node->attributes;
    if (entries_.Has(kRripPX)) {
      a.hasMode = true;
      a.mode = entries_.mode;
      a.hasOwner = true;
      a.uid = entries_.uid;
      a.gid = entries_.gid;
      a.hasLinkCount = true;
      a.linkCount = entries_.links;
    }
    if (entries_.Has(kRripSL) && entries_.linkKind == RockRidgeLinkKind::kText &&
        !node->isDirectory) {
      a.isLink = true;
      SetRecordName(&a.linkTarget, entries_.link, int(entries_.linkLength));
    }
    if (entries_.modifyLength != 0 &&
        stamps_.Decode(entries_.modify, entries_.modifyLength, &a.modifyTime)) {
      a.hasModifyTime = true;
    }
    const ZisofsParameters& z = entries_.zisofs;
    if (entries_.Has(kRripZF) && !node->isDirectory && !a.isLink && z.algorithm[0] == 'p' &&
        z.algorithm[1] == 'z' && z.blockLog2 >= kZisofsMinBlockLog2 &&
        z.blockLog2 <= kZisofsMaxBlockLog2 && node->sections.get_Length() == 0) {
      a.compressed = true;
      a.zisofsHeaderSize = z.headerSize;
      a.zisofsBlockLog2 = z.blockLog2;
      a.storedSize = node->size;
      node->size = z.uncompressedSize;
    }
  }

  // A CL record stands for the directory at its child link; it becomes that directory when the
  // link leads to a directory's own records, and stays as recorded otherwise. A link back to the
  // directory holding the record or to one above it would make a directory its own descendant:
  // it stays as recorded too.
  void Relocated(const RecordNode* directory, RecordNode* node) {
    for (const DirectoryEntry* up = directory;; up = up->parent) {
      if (up->extent == entries_.childLink) return;
      if (up->parent == up) break;
    }
    dword size = 0;
    if (!DirectorySizeAt(device_, entries_.childLink, &size)) return;
    node->isDirectory = true;
    node->extent = entries_.childLink;
    node->size = size;
    node->attributes.isLink = false;
    if (!node->attributes.hasMode || (node->attributes.mode & kTypeMask) != kTypeDirectory) {
      node->attributes.mode = (node->attributes.mode & ~kTypeMask) | kTypeDirectory;
    }
  }

  static bool IsRelocationName(const CString& name) {
    return name == "rr_moved" || name == ".rr_moved" || name == "RR_MOVED";
  }

  // Whether every record in directory's extent but its own two is a moved directory (RE): then
  // the directory holds nothing that is not shown elsewhere. Told once for each extent and size,
  // however many records name it (and whatever the answer was: an extent that could not be read
  // is left as it is recorded every time).
  bool LeftEmpty(const RecordNode* directory) {
    dword readSize = 0;
    if (!RoundToSectors(directory->size, &readSize)) return false;
    const uint64_t key = uint64_t(directory->extent) << 32 | readSize;
    const LeftEmptyTable::const_iterator known = leftEmpty_.find(key);
    if (known != leftEmpty_.end()) return known->second;
    const bool empty = ReadLeftEmpty(directory->extent, readSize);
    leftEmpty_.emplace(key, empty);
    return empty;
  }

  // LeftEmpty, from the readSize bytes at sector.
  bool ReadLeftEmpty(dword sector, dword readSize) {
    int error = 0;
    byte* buffer = ReadSectors(device_, sector, readSize, &error);
    if (buffer == nullptr) return false;
    RockRidgeListingEntries entries;
    bool empty = true;
    RecordWalk walk(buffer, readSize);
    for (const ISODirectoryEntry* record = walk.Next(); record != nullptr && empty;
         record = walk.Next()) {
      if (record->name_len == 1 && (record->identifier()[0] == 0 || record->identifier()[0] == 1)) {
        continue;
      }
      ReadEntries(record, skip_, &reader_, &entries);
      empty = entries.Has(kRripRE);
    }
    delete[] buffer;
    return empty;
  }

  IStorageDevice* device_;
  DeviceReader reader_;
  byte skip_;
  RockRidgeListingEntries entries_;  // reused for every record
  StampDecoder stamps_;              // the modification times, record after record
  // What LeftEmpty told, by extent (high half) and whole sectors' size.
  typedef std::unordered_map<uint64_t, bool, std::hash<uint64_t>, std::equal_to<uint64_t>,
                             System::FatalAllocator<std::pair<const uint64_t, bool>>>
      LeftEmptyTable;
  LeftEmptyTable leftEmpty_;
};

}  // namespace

RecordNames* NewRockRidgeNames(IStorageDevice* device, byte skip) {
  return new (std::nothrow) RockRidgeNames(device, skip);
}

bool FindRockRidge(IStorageDevice* device, const ISODirectoryEntry* rootRecord, byte* skip,
                   int* error) {
  byte block[ISO9660_SECTOR_SIZE];
  if (device->read(rootRecord->extent_l, block, int(ISO9660_SECTOR_SIZE)) != 0) {
    *error = ISO9660_ERROR_READ;
    return false;
  }
  RecordWalk walk(block, ISO9660_SECTOR_SIZE);
  const ISODirectoryEntry* self = walk.Next();
  if (self == nullptr || walk.Position() != self->length) return false;
  const byte* area = nullptr;
  dword areaLength = 0;
  SystemUseArea(block, self->length, &area, &areaLength);
  if (!FindSuspIndicator(area, areaLength, skip)) return false;
  DeviceReader reader(device);
  RockRidgeEntries entries;
  ReadSystemUse(area, areaLength, 0, &reader, &entries);
  const dword rockRidge = kRripPX | kRripPN | kRripSL | kRripNM | kRripCL | kRripPL | kRripRE |
                          kRripTF | kRripSF | kRripRR | kRripZF;
  if ((entries.present & rockRidge) != 0) return true;
  for (int i = 0; i < entries.extensionCount; ++i) {
    if (IsRockRidgeExtension(entries.extensions[i])) return true;
  }
  return false;
}
