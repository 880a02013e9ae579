// BootCatalog: decodes the El Torito boot catalog: the validation entry, the initial entry and
// the section entries that follow, up to four catalog sectors. Knows the catalog's bytes only; the
// volume's description (VolumeInfo) keeps what it finds.
#ifndef ISO9660_BOOTCATALOG_H_
#define ISO9660_BOOTCATALOG_H_

#include "IStorageDevice.h"
#include "types.h"

// One entry of the boot catalog that describes a boot image.
struct BootEntry {
  byte platform;     // 0 x86, 1 PowerPC, 2 Mac, 0xEF EFI
  byte indicator;    // 0x88 bootable, 0 not bootable
  byte media;        // 0 no emulation, 1 to 3 floppy sizes, 4 hard disk
  dword loadSector;  // the image's first 2048-byte sector
  word sectorCount;  // in 512-byte virtual sectors
};

// The name of a boot entry's platform ("x86", "PowerPC", "Mac", "EFI"), or null for a platform
// the format names no other way than by its number.
const char* BootPlatformName(byte platform);
// The name of a boot entry's emulation ("no emulation", "1.2 MB floppy", "1.44 MB floppy",
// "2.88 MB floppy", "hard disk"), or null for another media type.
const char* BootMediaName(byte media);

// At most this many boot entries (four catalog sectors of 64 slots, less the validation entry)
// are kept.
const int kMaxBootEntries = 255;

// What a catalog holds, as far as it could be read.
struct BootCatalog {
  enum State {
    kRead,
    kUnreadable,         // its first sector could not be read
    kNoValidationEntry,  // header byte or key bytes wrong: nothing after them is trusted
  };
  State state = kUnreadable;
  bool checksumOk = false;  // the validation entry's words sum to zero
  bool truncated = false;   // a later catalog sector could not be read
  BootEntry entries[kMaxBootEntries];
  int entryCount = 0;
};

// Reads the catalog at `sector` through device (the caller's; only read() is called) into
// *catalog, which starts as a fresh BootCatalog.
void ReadBootCatalog(IStorageDevice* device, dword sector, BootCatalog* catalog);

#endif  // ISO9660_BOOTCATALOG_H_
