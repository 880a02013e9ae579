// The boot pieces of an image and the rule that gives each its size: floppies, hard disks by the
// MBR of their first sector, no-emulation images by a file of the tree or a partition at their
// sector or else their count, partitions by their table, the system area; their names and order,
// and pieces cut at the image's end. Images come from the builder, served by a MemoryDevice.
#include <string>
#include <vector>

#include "BootPieces.h"
#include "VolumeInfo.h"
#include "gtest/gtest.h"
#include "support/BootCatalogEntries.h"
#include "support/ImageBuilder.h"
#include "support/MemoryDevice.h"
#include "support/PartitionEntries.h"

namespace {

// Lays a chosen boot catalog, MBR or GPT into an image held in memory and checks the pieces
// FindBootPieces reports for it: name, order, offset, sizing rule, full size and the bytes
// actually available. A test composes the catalog as a string, Build pokes it into a finished
// image, and the test may poke partition tables over the system area. Pieces then reads the volume
// information and runs the search. It leaves that information in info_, so checks that use info_
// directly, such as those of NoEmulationSectors, need a call of Pieces first.
const dword kCatalog = 40;
const dword kSectors = 4000;  // 8 MB, sparse: room for every floppy
// Sector 100 of 2048 bytes is byte 204800 and 512-byte block 400, which is why partition slots
// meant to start here say kLoad * 4. Even the 2.88 MB floppy ends at byte 3153920, well inside the
// 8192000 of the image.
const dword kLoad = 100;

class BootPiecesTest : public ::testing::Test {
 protected:
  // An image of kSectors sectors with the catalog at kCatalog.
  Image Build(const std::string& catalog) {
    ImageBuilder b;
    b.SetDescriptors({Descriptor::Primary(), boot::Record(kCatalog), Descriptor::Terminator()});
    b.AddFile(b.Root(), "A.TXT;1", "a");
    b.SetMinimumSectors(kSectors);
    Image image = b.Build();
    // The builder only records the catalog's sector number in the boot record; the catalog itself
    // goes in afterwards, at byte 81920.
    image.Poke(uint64_t(kCatalog) * 2048, catalog);
    return image;
  }

  System::Vector<BootPiece> Pieces(const Image& image,
                                   const std::vector<TreeFileStart>& files = {}) {
    MemoryDevice device(image);
    // A fatal assertion cannot be used in a function that returns a value, so a failed read is
    // recorded and the search still runs.
    EXPECT_TRUE(ReadVolumeInfo(&device, &info_));
    System::Vector<TreeFileStart> starts(files.begin(), files.end());
    return FindBootPieces(&device, image.Size(), info_, starts);
  }

  // Holds what the last call of Pieces read.
  VolumeInfo info_;
};

// Every case has a single boot entry at kLoad, and only pieces[0] is examined: cases that poke an
// MBR into sector 0 may get partition and system area pieces after it.
TEST_F(BootPiecesTest, EachBootImageIsSizedByItsRule) {
  // One partition from block 1, 63 blocks long, so the disk ends at block 64, or 32768 bytes. It
  // is poked at kLoad, the first sector of the emulated disk, not of the image.
  const std::string hardDiskMbr = part::Mbr({part::Slot(0x80, 0x01, 1, 63)});
  // Block 400 is the very start of sector 100, so this partition matches the boot entry; the case
  // with kLoad * 4 + 1 misses it by one block.
  const std::string systemMbr = part::Mbr({part::Slot(0, 0xEF, kLoad * 4, 100)});
  struct Case {
    const char* what;
    byte media;
    word count;
    std::vector<TreeFileStart> files;
    std::vector<std::pair<uint64_t, std::string>> pokes;
    SizeRule rule;
    uint64_t size;
  } cases[] = {
      {"1.2 MB floppy, whatever its count", 1, 1, {}, {}, kSizeFloppy, 1228800},
      {"1.44 MB floppy", 2, 1, {}, {}, kSizeFloppy, 1474560},
      {"2.88 MB floppy", 3, 0, {}, {}, kSizeFloppy, 2949120},
      {"hard disk: up to the end of its partition",
       4,
       1,
       {},
       {{kLoad * 2048, hardDiskMbr}},
       kSizeHardDisk,
       (1 + 63) * 512},
      {"hard disk without an MBR: its count", 4, 1, {}, {}, kSizeSectorCount, 512},
      {"no emulation: the file at its sector", 0, 4, {{kLoad, 3000}}, {}, kSizeTreeFile, 3000},
      {"no emulation: the largest of the files there, none empty",
       0,
       4,
       {{kLoad, 0}, {kLoad, 5000}, {kLoad, 4000}, {kLoad + 1, 9000}},
       {},
       kSizeTreeFile,
       5000},
      {"no emulation: the partition that starts there",
       0,
       1,
       {},
       {{0, systemMbr}},
       kSizePartition,
       100 * 512},
      {"no emulation: a file counts before a partition",
       0,
       1,
       {{kLoad, 777}},
       {{0, systemMbr}},
       kSizeTreeFile,
       777},
      {"no emulation: a partition elsewhere does not count",
       0,
       4,
       {{kLoad + 1, 9000}},
       {{0, part::Mbr({part::Slot(0, 0xEF, kLoad * 4 + 1, 100)})}},
       kSizeSectorCount,
       2048},
      {"no emulation: the count of 512-byte sectors", 0, 4, {}, {}, kSizeSectorCount, 2048},
      {"no emulation, count 0", 0, 0, {}, {}, kSizeSectorCount, 0},
      {"an unknown media type: its count", 7, 3, {{kLoad, 3000}}, {}, kSizeSectorCount, 1536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image image = Build(boot::Validation(0) + boot::Entry(0x88, c.media, c.count, kLoad));
    for (const auto& poke : c.pokes) image.Poke(poke.first, poke.second);
    const System::Vector<BootPiece> pieces = Pieces(image, c.files);
    ASSERT_GE(pieces.size(), 1u);
    EXPECT_EQ(kPieceElTorito, pieces[0].kind);
    EXPECT_EQ(c.rule, pieces[0].rule);
    EXPECT_EQ(c.size, pieces[0].size);
    // Nothing here reaches the end of the image, so the available bytes equal the full size.
    EXPECT_EQ(c.size, pieces[0].available);
    EXPECT_EQ(uint64_t(kLoad) * 2048, pieces[0].offset);
  }

  // The sectors whose files the no-emulation rule asks for: no other media, no sector 0.
  Pieces(Build(boot::Validation(0) + boot::Entry(0x88, 0, 4, kLoad) + boot::Header(0x91, 0xEF, 3) +
               boot::Entry(0x88, 2, 1, kLoad + 1) + boot::Entry(0x88, 0, 1, 0) +
               boot::Entry(0x88, 0, 1, kLoad + 2)));
  // Pieces was called only to fill info_. Of the load sectors 100, 101, 0 and 102, the second
  // belongs to a floppy and the third is zero.
  EXPECT_EQ((System::Vector<dword>{kLoad, kLoad + 2}), NoEmulationSectors(info_));
}

TEST_F(BootPiecesTest, PiecesComeInOrderWithTheirNames) {
  Image image =
      Build(boot::Validation(0) + boot::Entry(0x88, 0, 4, kLoad) + boot::Header(0x90, 0xEF, 2) +
            boot::Entry(0x88, 0, 8, kLoad + 1) + boot::Entry(0x00, 0, 1, 0) +
            boot::Header(0x91, 0x42, 1) + boot::Entry(0x88, 2, 1, kLoad + 2));
  // The last block of an entry is inclusive: 0 to 15999 is 16000 blocks, the whole image. The
  // empty second entry gives no piece but keeps its number, so the names go from partition-1 to
  // partition-3.
  const part::GptBytes gpt =
      part::Gpt({part::GptEntry(part::kBasicData, 0, kSectors * 4 - 1), "",
                 part::GptEntry(part::kEsp, (kLoad + 1) * 4, (kLoad + 1) * 4 + 7),
                 part::GptEntry(part::kUnknownType, 8000, 8009)});
  // The 0xEE slot only announces the GPT, whose header is in block 1 and whose entries start in
  // block 2. No expected name comes from that slot.
  image.Poke(0, part::Mbr({part::Slot(0, 0xEE, 1, kSectors * 4 - 1)}));
  image.Poke(512, gpt.header);
  image.Poke(1024, gpt.entries);
  const System::Vector<BootPiece> pieces = Pieces(image);
  std::vector<std::string> names;
  for (const BootPiece& piece : pieces) names.push_back(piece.name);
  // The fourth entry names sector 0, the system area's: it is no piece, and numbers stay.
  const std::vector<std::string> expected = {
      "eltorito-1-bios.img", "eltorito-2-efi.img",   "eltorito-4-0x42.img", "partition-1-data.img",
      "partition-3-efi.img", "partition-4-data.img", "system-area.img"};
  EXPECT_EQ(expected, names);
  ASSERT_EQ(7u, pieces.size());
  // The entry's count and the partition at blocks 404 to 411 both say 8 blocks, so only the rule
  // shows which of them gave the size.
  EXPECT_EQ(kSizePartition, pieces[1].rule);
  EXPECT_EQ(8u * 512, pieces[1].size);
  EXPECT_EQ(kSizeTable, pieces[3].rule);
  EXPECT_EQ(uint64_t(kSectors) * 2048, pieces[3].size);
  EXPECT_EQ(uint64_t(8000) * 512, pieces[5].offset);
  EXPECT_EQ(kSizeSystemArea, pieces[6].rule);
  EXPECT_EQ(kSystemAreaBytes, pieces[6].size);
}

TEST_F(BootPiecesTest, PiecesPastTheEndAreCutToWhatIsThere) {
  const uint64_t end = uint64_t(kSectors) * 2048;
  // The first entry wants 4096 bytes from the last sector, where 2048 remain; the second starts
  // past the end. The third's byte offset, 0xFFFFFFFF * 2048, does not fit in 32 bits.
  Image image = Build(boot::Validation(0) + boot::Entry(0x88, 0, 8, kSectors - 1) +
                      boot::Header(0x91, 0xEF, 2) + boot::Entry(0x88, 0, 4, kSectors + 5) +
                      boot::Entry(0x88, 0, 0xFFFF, 0xFFFFFFFF));
  // The first slot starts two blocks before the end, so 2 of its 10 blocks are there. Start plus
  // count of the second overflows 32 bits, and a wrapped sum would misplace its end. The third
  // covers the whole image and far more.
  image.Poke(0, part::Mbr({part::Slot(0, 0x83, kSectors * 4 - 2, 10),
                           part::Slot(0, 0x83, 0xFFFFFFF0, 0xFFFFFFFF),
                           part::Slot(0, 0x83, 0, 0xFFFFFFFF)}));
  const System::Vector<BootPiece> pieces = Pieces(image);
  struct Expected {
    const char* name;
    uint64_t size;
    uint64_t available;
  } expected[] = {
      {"eltorito-1-bios.img", 8 * 512, 2048},
      {"eltorito-2-efi.img", 4 * 512, 0},
      {"eltorito-3-efi.img", 0xFFFF * 512, 0},
      {"partition-1-linux.img", 10 * 512, 2 * 512},
      {"partition-2-linux.img", uint64_t(0xFFFFFFFF) * 512, 0},
      {"partition-3-linux.img", uint64_t(0xFFFFFFFF) * 512, end},
      {"system-area.img", kSystemAreaBytes, kSystemAreaBytes},
  };
  // Must stop the test on a mismatch, since the loop indexes expected by the number of pieces
  // found.
  ASSERT_EQ(sizeof(expected) / sizeof(expected[0]), pieces.size());
  for (size_t i = 0; i < pieces.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_STREQ(expected[i].name, pieces[i].name);
    EXPECT_EQ(expected[i].size, pieces[i].size);
    EXPECT_EQ(expected[i].available, pieces[i].available);
  }

  // An image whose size cannot be told cuts nothing.
  MemoryDevice device(image);
  const System::Vector<BootPiece> uncut =
      FindBootPieces(&device, kUnknownImageSize, info_, System::Vector<TreeFileStart>());
  ASSERT_EQ(pieces.size(), uncut.size());
  // This is the entry at sector kSectors + 5, which had 0 bytes available when the image size was
  // known.
  EXPECT_EQ(uncut[1].size, uncut[1].available);
}

TEST_F(BootPiecesTest, AnImageWithoutCatalogOrSystemAreaHasNoPieces) {
  ImageBuilder b;
  b.AddFile(b.Root(), "A.TXT;1", "a");
  Image image = b.Build();
  EXPECT_TRUE(Pieces(image).empty());
  EXPECT_TRUE(NoEmulationSectors(info_).empty());

  // Any byte of the system area makes it a piece, table or not.
  image.Poke(16 * 2048 - 1, "\x01");
  const System::Vector<BootPiece> pieces = Pieces(image);
  ASSERT_EQ(1u, pieces.size());
  EXPECT_EQ(kPieceSystemArea, pieces[0].kind);
  EXPECT_EQ(PartitionTable::kGptNone, pieces[0].gpt);
}

}  // namespace
