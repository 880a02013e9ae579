/*
 * Turns the boot catalog, the partition table and the system area into one list of named byte
 * ranges of the image. Partitions are built first because SizeElTorito may borrow a partition's
 * size for a boot image at the same offset, yet they are appended after the boot images.
 * NoEmulationSectors tells the caller which sectors to look up in the tree; the files found there
 * come back in as `files`. For each piece the offset and size must be settled before Place works
 * out how much of it the image holds.
 */
#include "BootPieces.h"

#include <cstdio>
#include <cstring>

namespace {

const byte kNoEmulation = 0;
const byte kHardDisk = 4;
// Indexed by the entry's media type, 1 to 3; slot 0 only keeps the index direct.
const uint64_t kFloppyBytes[4] = {0, 1200 * 1024, 1440 * 1024, 2880 * 1024};

// a × b, or UINT64_MAX where that does not fit: a piece that large lies past any image's end.
uint64_t Times(uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

// The result may point into spare, so spare must live until the name is formatted. An unlisted
// platform such as 0x05 gives "0x05", five bytes with the terminator.
const char* PlatformSuffix(byte platform, char* spare, size_t spareSize) {
  switch (platform) {
    case 0x00:
      return "bios";
    case 0x01:
      return "ppc";
    case 0x02:
      return "mac";
    case 0xEF:
      return "efi";
  }
  snprintf(spare, spareSize, "0x%02x", platform);
  return spare;
}

// Unlike KindName this never returns null, since a file name needs some suffix: basic data and
// unrecognised kinds both become "data".
const char* PartitionSuffix(PartitionKind kind) {
  switch (kind) {
    case kPartitionEfiSystem:
      return "efi";
    case kPartitionFat:
      return "fat";
    case kPartitionLinux:
      return "linux";
    case kPartitionHfs:
      return "hfs";
    case kPartitionBiosBoot:
      return "bios";
    case kPartitionProtective:
      return "gpt";
    default:
      return "data";
  }
}

// An image of 10000 bytes leaves 1808 available to a piece of 4096 at offset 8192. The test for an
// offset at or past the end keeps the unsigned subtraction from wrapping. With an unknown image
// size the whole piece is taken as present.
void Place(BootPiece* piece, uint64_t imageSize) {
  if (imageSize == kUnknownImageSize) {
    piece->available = piece->size;
    return;
  }
  const uint64_t inside = piece->offset >= imageSize ? 0 : imageSize - piece->offset;
  piece->available = piece->size < inside ? piece->size : inside;
}

// A hard-disk image's size: its MBR's first partition's end, in 512-byte sectors.
bool HardDiskSize(IStorageDevice* device, dword sector, uint64_t* size) {
  byte first[2048];
  // On failure *size is left alone and the caller stays with the catalog's sector count.
  if (device->read(sector, first, sizeof(first)) != 0) return false;
  PartitionTable mbr;
  DecodeMbr(first, &mbr);
  if (mbr.kind != PartitionTable::kMbr) return false;
  // A first partition at block 63 with 1000 blocks gives 1063 × 512 = 544256 bytes, which includes
  // the MBR and the gap before the partition.
  const Partition& p = mbr.partitions[0];
  *size = (p.firstBlock + p.blockCount) * 512;
  return true;
}

bool TreeFileSize(const System::Vector<TreeFileStart>& files, dword sector, uint64_t* size) {
  bool found = false;
  for (const TreeFileStart& file : files) {
    // Empty files are passed over, as their extent says nothing about a boot image's length.
    if (file.sector != sector || file.size == 0) continue;
    if (!found || file.size > *size) *size = file.size;
    found = true;
  }
  return found;
}

// Needs piece->entry and piece->offset set. The catalog's count is the starting value, 4 sectors
// giving 2048 bytes, and stays when no better rule applies.
void SizeElTorito(IStorageDevice* device, const System::Vector<BootPiece>& partitions,
                  const System::Vector<TreeFileStart>& files, BootPiece* piece) {
  const InfoBootEntry& e = piece->entry;
  piece->rule = kSizeSectorCount;
  piece->size = uint64_t(e.sectorCount) * 512;
  if (e.media >= 1 && e.media <= 3) {
    piece->rule = kSizeFloppy;
    piece->size = kFloppyBytes[e.media];
    return;
  }
  if (e.media == kHardDisk) {
    uint64_t size = 0;
    if (HardDiskSize(device, e.loadSector, &size)) {
      piece->rule = kSizeHardDisk;
      piece->size = size;
    }
    return;
  }
  if (e.media != kNoEmulation) return;
  uint64_t size = 0;
  if (TreeFileSize(files, e.loadSector, &size)) {
    piece->rule = kSizeTreeFile;
    piece->size = size;
    return;
  }
  // Both offsets are in bytes, so the units agree: block 64 of 512 bytes and sector 16 of 2048 are
  // both 32768.
  for (const BootPiece& partition : partitions) {
    if (partition.offset == piece->offset && partition.size > 0) {
      piece->rule = kSizePartition;
      piece->size = partition.size;
      return;
    }
  }
}

bool SystemAreaHoldsAnything(IStorageDevice* device) {
  // Otherwise the division below would drop the last partial sector from the check.
  static_assert(kSystemAreaBytes % 2048 == 0, "whole sectors");
  byte sector[2048];
  for (dword lba = 0; lba < kSystemAreaBytes / 2048; ++lba) {
    // A sector that cannot be read is zero-filled by the device: it holds nothing to take out.
    device->read(lba, sector, sizeof(sector));
    for (byte b : sector) {
      if (b != 0) return true;
    }
  }
  return false;
}

}  // namespace

// Skips sector 0 just as FindBootPieces does, so no tree walk is made for an entry that yields no
// piece.
System::Vector<dword> NoEmulationSectors(const VolumeInfo& info) {
  System::Vector<dword> sectors;
  if (info.catalog != VolumeInfo::kCatalogRead) return sectors;
  for (int i = 0; i < info.bootEntryCount; ++i) {
    const InfoBootEntry& e = info.bootEntries[i];
    if (e.media == kNoEmulation && e.loadSector != 0) sectors.push_back(e.loadSector);
  }
  return sectors;
}

System::Vector<BootPiece> FindBootPieces(IStorageDevice* device, uint64_t imageSize,
                                         const VolumeInfo& info,
                                         const System::Vector<TreeFileStart>& files) {
  // The partitions first, for the no-emulation rule; they are listed after the boot images.
  const PartitionTable& table = info.partitions;
  System::Vector<BootPiece> partitions;
  for (int i = 0; i < table.count; ++i) {
    BootPiece piece;
    // Zeroes the fields this kind of piece does not set; BootPiece must stay plain data for this.
    memset(&piece, 0, sizeof(piece));
    piece.kind = kPiecePartition;
    piece.rule = kSizeTable;
    piece.partition = table.partitions[i];
    piece.table = table.kind;
    piece.blockSize = table.blockSize;
    // Saturates instead of wrapping, so an absurd block number cannot land back inside a known
    // image size.
    piece.offset = Times(piece.partition.firstBlock, table.blockSize);
    piece.size = Times(piece.partition.blockCount, table.blockSize);
    snprintf(piece.name, sizeof(piece.name), "partition-%d-%s.img", piece.partition.index,
             PartitionSuffix(KindOf(table, piece.partition)));
    Place(&piece, imageSize);
    partitions.push_back(piece);
  }

  System::Vector<BootPiece> pieces;
  const int entries = info.catalog == VolumeInfo::kCatalogRead ? info.bootEntryCount : 0;
  for (int i = 0; i < entries; ++i) {
    // Sector 0 is the system area's: an entry that names it names no boot image.
    if (info.bootEntries[i].loadSector == 0) continue;
    BootPiece piece;
    memset(&piece, 0, sizeof(piece));
    piece.kind = kPieceElTorito;
    piece.entry = info.bootEntries[i];
    // Widened before multiplying: sector 2097152 lies at 4294967296, past 32 bits.
    piece.offset = uint64_t(piece.entry.loadSector) * 2048;
    char spare[8];
    // Numbered by place in the catalog, so a skipped entry leaves a gap and names stay distinct.
    snprintf(piece.name, sizeof(piece.name), "eltorito-%d-%s.img", i + 1,
             PlatformSuffix(piece.entry.platform, spare, sizeof(spare)));
    SizeElTorito(device, partitions, files, &piece);
    Place(&piece, imageSize);
    pieces.push_back(piece);
  }
  pieces.insert(pieces.end(), partitions.begin(), partitions.end());

  // An all-zero system area yields no piece, so an image with nothing else gives an empty list.
  if (SystemAreaHoldsAnything(device)) {
    BootPiece piece;
    memset(&piece, 0, sizeof(piece));
    piece.kind = kPieceSystemArea;
    piece.rule = kSizeSystemArea;
    piece.gpt = table.gpt;
    snprintf(piece.name, sizeof(piece.name), "system-area.img");
    piece.offset = 0;
    piece.size = kSystemAreaBytes;
    Place(&piece, imageSize);
    pieces.push_back(piece);
  }
  return pieces;
}
