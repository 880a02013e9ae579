// BootPieces: what makes an image boot, as pieces of the image's bytes that the boot command
// lists and writes out: each El Torito entry's boot image, each partition of the system area's
// table, and the system area itself, in that order.
//
// Sizes follow one rule each (SizeRule): a floppy emulation is its floppy's size; a hard-disk
// emulation runs to the end of the partition the MBR in its first sector describes; a
// no-emulation image, whose sector count is often a placeholder, takes the size of the file of
// the tree or, failing that, of the partition that starts at its sector, and only when neither
// does is it its count of 512-byte sectors. A piece that runs past the image's end keeps its size
// and is cut to `available` bytes (truncated).
//
// FindBootPieces() reads through the device (the caller's) only the system area and the first
// sector of each hard-disk image; the files of the tree are the caller's to find (BootCommand
// walks the tree). Nothing is printed; the pieces are plain values.
#ifndef ISO9660_BOOTPIECES_H_
#define ISO9660_BOOTPIECES_H_

#include <cstdint>

#include "Fatal.h"
#include "IStorageDevice.h"
#include "Commands.h"
#include "PartitionTable.h"
#include "VolumeInfo.h"

// The system area: the sectors before the volume descriptors.
const uint64_t kSystemAreaBytes = 16 * 2048;

enum BootPieceKind { kPieceElTorito, kPiecePartition, kPieceSystemArea };

// Which rule gave a piece its size.
enum SizeRule {
  kSizeFloppy,       // floppy emulation: 1.2, 1.44 or 2.88 MB
  kSizeHardDisk,     // hard-disk emulation: from the image's MBR to the end of its partition
  kSizeTreeFile,     // no emulation: a file of the tree starts at the image's sector
  kSizePartition,    // no emulation: a partition of the system area's table starts there
  kSizeSectorCount,  // the entry's count of 512-byte sectors
  kSizeTable,        // a partition: its blocks, as its table gives them
  kSizeSystemArea,   // the system area: 16 sectors of 2048 bytes
};

// A file of the volume's tree by its first sector, for the no-emulation rule.
struct TreeFileStart {
  dword sector;
  uint64_t size;
};

struct BootPiece {
  char name[40];  // "eltorito-1-bios.img", "partition-2-efi.img", "system-area.img"
  BootPieceKind kind;
  SizeRule rule;
  uint64_t offset;      // the first byte in the image
  uint64_t size;        // in bytes, by its rule
  uint64_t available;   // of those, the bytes inside the image: less than size when truncated
  InfoBootEntry entry;  // kPieceElTorito
  Partition partition;  // kPiecePartition
  PartitionTable::Kind table;  // kPiecePartition: which table, and its block size
  dword blockSize;
  PartitionTable::GptState gpt;  // kPieceSystemArea: why a GPT there was not used
};

// The sectors whose files the no-emulation rule asks for: the load sectors of the catalog's
// no-emulation entries.
System::Vector<dword> NoEmulationSectors(const VolumeInfo& info);

// The pieces of the image behind device, of imageSize bytes (kUnknownImageSize: no piece is
// cut), from what ReadVolumeInfo() found and the files of the tree that start at the sectors
// NoEmulationSectors() names (where several do, the largest counts).
System::Vector<BootPiece> FindBootPieces(IStorageDevice* device, uint64_t imageSize,
                                         const VolumeInfo& info,
                                         const System::Vector<TreeFileStart>& files);

#endif  // ISO9660_BOOTPIECES_H_
