// BootCatalogEntries: the 32-byte entries of an El Torito boot catalog and the boot record that
// names it, for test images. Each maker writes the entry as an authoring tool would (the
// validation entry with its checksum and key bytes); damage is the test's own work afterwards.
//
//   image.Poke(sector * 2048, boot::Validation(0) + boot::Entry(0x88, 0, 4, 30));
#ifndef ISO9660_TESTS_SUPPORT_BOOTCATALOGENTRIES_H_
#define ISO9660_TESTS_SUPPORT_BOOTCATALOGENTRIES_H_

#include <string>

#include "support/ByteFields.h"
#include "support/ImageBuilder.h"
#include "types.h"

namespace boot {

const byte kBootable = 0x88;
const byte kNotBootable = 0x00;
const byte kMoreSections = 0x90;
const byte kLastSection = 0x91;

// The boot record of the descriptor set: type 0, El Torito's boot system identifier (its fixed
// text, "EL TORITO S..." as the format writes it) and the catalog's sector at offset 71.
inline Descriptor Record(dword catalogSector) {
  return Descriptor::Of(0).Poke(7, "EL TORITO \x53PECIFICATION").PokeLE32(71, catalogSector);
}

// The validation entry: header 1, the platform, the maker's identifier, the checksum that makes
// its words sum to zero, and the key bytes 55 AA.
inline std::string Validation(byte platform, const std::string& id = "") {
  std::string e(32, '\0');
  e[0] = 1;
  e[1] = char(platform);
  e.replace(4, id.size(), id);
  e[30] = char(0x55);
  e[31] = char(0xAA);
  word sum = 0;
  for (int i = 0; i < 32; i += 2) sum = word(sum + (byte(e[i]) | byte(e[i + 1]) << 8));
  bytefields::SetLE16(&e, 28, word(0x10000 - sum));
  return e;
}

// An initial or section entry: boot indicator, media type, count of 512-byte sectors and the
// image's first sector.
inline std::string Entry(byte indicator, byte media, word count, dword load) {
  std::string e(32, '\0');
  e[0] = char(indicator);
  e[1] = char(media);
  bytefields::SetLE16(&e, 6, count);
  bytefields::SetLE32(&e, 8, load);
  return e;
}

// A section header: kMoreSections or kLastSection, the platform and how many entries follow.
inline std::string Header(byte kind, byte platform, word count) {
  std::string e(32, '\0');
  e[0] = char(kind);
  e[1] = char(platform);
  bytefields::SetLE16(&e, 2, count);
  return e;
}

// A section entry extension; `more` sets the bit that announces another one after it.
inline std::string Extension(bool more = false) {
  return std::string("\x44") + char(more ? 0x20 : 0) + std::string(30, '\0');
}

}  // namespace boot

#endif  // ISO9660_TESTS_SUPPORT_BOOTCATALOGENTRIES_H_
