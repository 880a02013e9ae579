// The El Torito boot catalog as VolumeInfo reads it: the validation entry's header, key bytes and
// checksum, the initial entry, sections with their headers, entries and extensions, a catalog
// that spans sectors up to its limit, and catalogs that cannot be read.
#include <string>
#include <vector>

#include "VolumeInfo.h"
#include "gtest/gtest.h"
#include "support/BootCatalogEntries.h"
#include "support/ImageBuilder.h"
#include "support/MemoryDevice.h"
#include "support/VolumeInfoFixture.h"

namespace {

using BootCatalogTest = VolumeInfoFixture;

// The table traces the section rules. A row's entries read platform, indicator, media, load
// sector, count, so Entry(0x88, 0x24, 8, 31) below a header for platform 2 becomes {2, 0x88, 4,
// 31, 8}: the media type is the low four bits of its byte, and bit 0x20 announces an extension
// slot, which yields no entry of its own. A header of 0x90 lets another follow, 0x91 is the last.
// An indicator of 0 still makes an entry when the rest of the slot is filled, while a slot that is
// all blank ends the section.
TEST_F(BootCatalogTest, BootCatalogEntriesInOrder) {
  struct Case {
    const char* what;
    std::string catalog;
    VolumeInfo::Catalog state;
    bool checksumOk;
    std::vector<std::vector<int>> entries;  // platform, indicator, media, load, count
  } cases[] = {
      {"initial entry only",
       boot::Validation(0) + boot::Entry(0x88, 0, 4, 30),
       VolumeInfo::kCatalogRead,
       true,
       {{0, 0x88, 0, 30, 4}}},
      {"and an EFI section",
       boot::Validation(0, "MAKER") + boot::Entry(0x88, 0, 4, 30) + boot::Header(0x91, 0xEF, 1) +
           boot::Entry(0x88, 0, 128, 31),
       VolumeInfo::kCatalogRead,
       true,
       {{0, 0x88, 0, 30, 4}, {0xEF, 0x88, 0, 31, 128}}},
      {"sections with extensions and flags",
       boot::Validation(1) + boot::Entry(0, 2, 1, 30) + boot::Header(0x90, 2, 2) +
           boot::Entry(0x88, 0x24, 8, 31) + boot::Extension() + boot::Entry(0, 4, 9, 32) +
           boot::Header(0x91, 0xEF, 1) + boot::Entry(0x88, 0xE0, 16, 33),
       VolumeInfo::kCatalogRead,
       true,
       {{1, 0, 2, 30, 1}, {2, 0x88, 4, 31, 8}, {2, 0, 4, 32, 9}, {0xEF, 0x88, 0, 33, 16}}},
      {"a chain of extensions, each announcing the next",
       boot::Validation(0) + boot::Entry(0x88, 0, 4, 30) + boot::Header(0x91, 0xEF, 2) +
           boot::Entry(0x88, 0x20, 1, 31) + boot::Extension(true) + boot::Extension() +
           boot::Entry(0x88, 0, 2, 32),
       VolumeInfo::kCatalogRead,
       true,
       {{0, 0x88, 0, 30, 4}, {0xEF, 0x88, 0, 31, 1}, {0xEF, 0x88, 0, 32, 2}}},
      {"an extension that nothing announced ends the catalog",
       boot::Validation(0) + boot::Entry(0x88, 0, 4, 30) + boot::Header(0x91, 0xEF, 2) +
           boot::Entry(0x88, 0, 1, 31) + boot::Extension() + boot::Entry(0x88, 0, 2, 32),
       VolumeInfo::kCatalogRead,
       true,
       {{0, 0x88, 0, 30, 4}, {0xEF, 0x88, 0, 31, 1}}},
      {"an announced extension that is missing: the next entry is read",
       boot::Validation(0) + boot::Entry(0x88, 0, 4, 30) + boot::Header(0x91, 0xEF, 2) +
           boot::Entry(0x88, 0x20, 1, 31) + boot::Entry(0x88, 0, 2, 32),
       VolumeInfo::kCatalogRead,
       true,
       {{0, 0x88, 0, 30, 4}, {0xEF, 0x88, 0, 31, 1}, {0xEF, 0x88, 0, 32, 2}}},
      {"a zero count: the header's entries end at once",
       boot::Validation(0) + boot::Entry(0x88, 0, 4, 30) + boot::Header(0x91, 0xEF, 0) +
           boot::Entry(0x88, 0, 1, 31),
       VolumeInfo::kCatalogRead,
       true,
       {{0, 0x88, 0, 30, 4}}},
      {"nothing after the last section is read",
       boot::Validation(0) + boot::Entry(0x88, 0, 4, 30) + boot::Header(0x91, 0xEF, 1) +
           boot::Entry(0x88, 0, 1, 31) + boot::Header(0x91, 0, 1) + boot::Entry(0x88, 0, 1, 32),
       VolumeInfo::kCatalogRead,
       true,
       {{0, 0x88, 0, 30, 4}, {0xEF, 0x88, 0, 31, 1}}},
      {"a count past the entries ends at a blank slot",
       boot::Validation(0) + boot::Entry(0x88, 0, 4, 30) + boot::Header(0x91, 0xEF, 5) +
           boot::Entry(0x88, 0, 1, 31),
       VolumeInfo::kCatalogRead,
       true,
       {{0, 0x88, 0, 30, 4}, {0xEF, 0x88, 0, 31, 1}}},
      {"an entry with another indicator ends the section",
       boot::Validation(0) + boot::Entry(0x88, 0, 4, 30) + boot::Header(0x91, 0xEF, 2) +
           boot::Entry(0x55, 0, 1, 31),
       VolumeInfo::kCatalogRead,
       true,
       {{0, 0x88, 0, 30, 4}}},
      {"checksum wrong",
       boot::Validation(0).replace(4, 1, "X") + boot::Entry(0x88, 0, 4, 30),
       VolumeInfo::kCatalogRead,
       false,
       {{0, 0x88, 0, 30, 4}}},
      {"header byte wrong",
       boot::Validation(0).replace(0, 1, "\x02") + boot::Entry(0x88, 0, 4, 30),
       VolumeInfo::kNoValidationEntry,
       false,
       {}},
      {"key bytes wrong",
       boot::Validation(0).replace(31, 1, "\xAB") + boot::Entry(0x88, 0, 4, 30),
       VolumeInfo::kNoValidationEntry,
       false,
       {}},
  };
  // A wrong checksum and a wrong header or key byte part ways here: the first clears
  // catalogChecksumOk but the entries are still read, the others give kNoValidationEntry and no
  // entries at all.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image image = Build({Descriptor::Primary(), boot::Record(kFree), Descriptor::Terminator()});
    // Sectors are 2048 bytes and the boot record names kFree, so the catalog has to start at byte
    // kFree * 2048 to be found.
    image.Poke(uint64_t(kFree) * 2048, c.catalog);
    ASSERT_TRUE(Read(image));
    EXPECT_EQ(c.state, info_.catalog);
    // Expected in the failing rows too: the sector the boot record names is reported even when
    // what lies there is no catalog.
    EXPECT_EQ(kFree, info_.catalogSector);
    EXPECT_EQ(c.checksumOk, info_.catalogChecksumOk);
    EXPECT_FALSE(info_.catalogTruncated);
    std::vector<std::vector<int>> entries;
    // Each entry is flattened to the five numbers of a row, so that one comparison of the vectors
    // checks the values, their order and how many there are.
    for (int i = 0; i < info_.bootEntryCount; ++i) {
      const InfoBootEntry& e = info_.bootEntries[i];
      entries.push_back({e.platform, e.indicator, e.media, int(e.loadSector), e.sectorCount});
    }
    EXPECT_EQ(c.entries, entries);
  }
}

// A slot is 32 bytes, so a sector holds 64 of them. The three parts of this test read a catalog
// that goes on into a second sector, the same one with that sector failing, and one longer than
// the reader's limit.
TEST_F(BootCatalogTest, BootCatalogSpanningSectorsIsReadUpToItsLimit) {
  // 2 + 1 + 70 slots: the entries run into the catalog's second sector.
  std::string catalog =
      boot::Validation(0) + boot::Entry(0x88, 0, 4, 30) + boot::Header(0x91, 0xEF, 70);
  // The load sectors count up from 100 so that an entry lost or read twice at the sector boundary
  // shows: the initial entry has index 0, so index 70 must hold 100 + 69 = 169.
  for (int i = 0; i < 70; ++i) catalog += boot::Entry(0x88, 0, 1, dword(100 + i));
  Image image = Build({Descriptor::Primary(), boot::Record(kFree), Descriptor::Terminator()});
  image.Poke(uint64_t(kFree) * 2048, catalog);
  ASSERT_TRUE(Read(image));
  EXPECT_EQ(71, info_.bootEntryCount);
  EXPECT_EQ(169u, info_.bootEntries[70].loadSector);
  EXPECT_FALSE(info_.catalogTruncated);

  // Where the second sector cannot be read, the first one's entries stay.
  device_.reset(new MemoryDevice(image));
  // The failure is set on a device made here, and ReadVolumeInfo is called on that device
  // directly, so that the read meets it.
  device_->failReadAt(kFree + 1);
  ASSERT_TRUE(ReadVolumeInfo(device_.get(), &info_));
  EXPECT_EQ(VolumeInfo::kCatalogRead, info_.catalog);
  // The first sector's 64 slots are the validation entry, the initial entry, the header and 61
  // section entries; 1 + 61 = 62 entries are kept, and catalogTruncated tells that more were
  // announced.
  EXPECT_EQ(62, info_.bootEntryCount);
  EXPECT_TRUE(info_.catalogTruncated);

  // Four sectors of entries at most, however many the header announces.
  std::string huge =
      boot::Validation(0) + boot::Entry(0x88, 0, 4, 30) + boot::Header(0x91, 0xEF, 0xFFFF);
  // With 3 slots before them, 300 entries take 303 slots, more than the 256 that four sectors
  // hold. The fifth sector therefore has real entries in it, and what stops the reader is its
  // limit, not a blank slot.
  for (int i = 0; i < 300; ++i) huge += boot::Entry(0x88, 0, 1, dword(100 + i));
  image.Poke(uint64_t(kFree) * 2048, huge);
  ASSERT_TRUE(Read(image));
  // Four sectors hold 4 * 64 = 256 slots; less the validation entry, the initial entry and the
  // header, 253 section entries remain, plus the initial one.
  EXPECT_EQ(1 + 253, info_.bootEntryCount);
  // The count alone would not show a sector that was read and then ignored, so the start of each
  // recorded read is checked as well.
  for (const MemoryDevice::ReadCall& call : device_->reads()) EXPECT_LT(call.lba, kFree + 4);
}

// Two ways to end without entries are told apart: a boot record whose identifier is one letter
// short names no catalog, while a proper one pointing at sector 5000 names a catalog that cannot
// be read.
TEST_F(BootCatalogTest, BootRecordsWithoutTheElToritoIdentifierNameNoCatalog) {
  Image image = Build({Descriptor::Primary(), Descriptor::Of(0).Poke(7, "EL TORITO SPECIFICATIO"),
                       Descriptor::Terminator()});
  ASSERT_TRUE(Read(image));
  EXPECT_EQ(VolumeInfo::kNoCatalog, info_.catalog);
  EXPECT_FALSE(info_.descriptors[1].elTorito);

  // A catalog sector that cannot be read.
  ASSERT_TRUE(Read(Build({Descriptor::Primary(), boot::Record(5000), Descriptor::Terminator()})));
  // The sector number stays in the result although the read failed, so that a caller can say where
  // the catalog should have been.
  EXPECT_EQ(VolumeInfo::kCatalogUnreadable, info_.catalog);
  EXPECT_EQ(5000u, info_.catalogSector);
  EXPECT_EQ(0, info_.bootEntryCount);
}

}  // namespace
