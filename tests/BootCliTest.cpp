// Command-line tests of boot on byte-exact images: the listing line by line for what the catalog
// and the system area's table hold (hostile ones included: entries past the end, zero and huge
// counts, a GPT whose CRC lies, four overlapping MBR partitions), the pieces written below a
// directory byte for byte, the host-file rules (-k, links and directories in the way, a target
// that cannot be made), and wrong use. RunTool also runs the leak-traced copy.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/BootCatalogEntries.h"
#include "support/HostTree.h"
#include "support/ImageBuilder.h"
#include "support/PartitionEntries.h"
#include "support/RunTool.h"

namespace {

// Expected on standard output, like the tool's other messages in these tests: Boot() requires
// standard error to be empty.
const char kUsage[] = "usage: ISO9660 [--names=...] isoImage boot [-k] [hostDir]\n";
// 64 sectors are 131072 bytes or 256 blocks of 512; the expected sizes of pieces cut at the
// image's end are worked out from this.
const dword kSectors = 64;
const dword kCatalog = 60;
const dword kEfi = 62;  // a partition of the system area's MBR starts here: 4 blocks of 512
// 3000 is neither the 2048 bytes that a count of 4 gives nor a whole number of sectors, so a size
// taken from the wrong source shows. The values repeat only after 256 bytes, since 7 is odd, so
// content shifted by less than that differs.
const std::string kBootBytes = [] {
  std::string bytes(3000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + 1);
  return bytes;
}();

class BootCliTest : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture for each test, so a test may change image_ freely. The image is
  // built without catalog contents or a partition table; each test pokes in what it needs. boot_
  // can be asked for only after Build(), which settles where the file lies.
  BootCliTest() {
    b_.SetDescriptors({Descriptor::Primary(), boot::Record(kCatalog), Descriptor::Terminator()});
    b_.AddFile(b_.Root(), "A.TXT;1", "a");
    b_.AddFile(b_.Root(), "BOOT.IMG;1", kBootBytes);
    b_.SetMinimumSectors(kSectors);
    image_ = b_.Build();
    boot_ = image_.ExtentOf(b_.Root(), "BOOT.IMG;1");
    image_.Poke(uint64_t(kEfi) * 2048, std::string(2048, 'E'));
  }

  // The catalog of a BIOS image (the file BOOT.IMG: 3000 bytes, though its count says 4
  // sectors) and an EFI image in the MBR's partition (count 1).
  std::string Catalog() const {
    // Both counts are smaller than the pieces really are. The BIOS entry's 4 * 512 = 2048 bytes
    // give way to the file's 3000, and the EFI entry's 512 to the partition's 2048, but the latter
    // only when Mbr() or a GPT that names the partition is poked in too; without one the EFI image
    // is listed with 512 bytes.
    return boot::Validation(0) + boot::Entry(0x88, 0, 4, boot_) + boot::Header(0x91, 0xEF, 1) +
           boot::Entry(0x88, 0, 1, kEfi);
  }
  // Partition tables count blocks of 512, four to a sector: sector 62 is block 248, the number the
  // listing shows for the partition, while El Torito lines show 62.
  std::string Mbr() const { return part::Mbr({part::Slot(0, 0xEF, kEfi * 4, 4)}, "\xEB\x63"); }

  // Each call overwrites the same image.iso in the scratch directory. A failed write is recorded
  // with ADD_FAILURE, since the ASSERT macros return without a value and cannot be used in a
  // function that returns one.
  std::string Write(const Image& image) {
    const std::string path = scratch_.File("image.iso");
    if (!image.WriteTo(path)) ADD_FAILURE() << "cannot write " << path;
    return path;
  }

  // The arguments go after the word boot, so an option that has to stand before the image cannot
  // be passed through here.
  ToolRun Boot(const Image& image, const std::vector<std::string>& args = {}) {
    std::vector<std::string> all = {Write(image), "boot"};
    all.insert(all.end(), args.begin(), args.end());
    ToolRun run = RunTool(all);
    EXPECT_EQ("", run.err);
    return run;
  }

  std::string Sector(dword n) const { return std::to_string(n); }

  ImageBuilder b_;
  Image image_;
  dword boot_ = 0;
  TempDir scratch_;
};

TEST_F(BootCliTest, ListsEachPieceInOrderWithTheSizeItsRuleGives) {
  // A GPT entry gives its first and last block, both included: 0 to 255 is the whole image, 131072
  // bytes, and 248 to 251 is the 2048 bytes of the EFI image.
  const part::GptBytes gpt = part::Gpt({part::GptEntry(part::kBasicData, 0, kSectors * 4 - 1),
                                        part::GptEntry(part::kEsp, kEfi * 4, kEfi * 4 + 3)});
  // Pokes are pairs of byte offset and bytes, applied in order, so the row with the lying CRC
  // first writes a good GPT header and then changes its byte 40. The GPT is then not used: the
  // protective MBR slot is listed, 255 * 512 = 130560 bytes, and the EFI image falls back to its
  // count. Cut sizes follow from the image's end: a partition at block 200 has 56 blocks left,
  // 28672 bytes, and a floppy at sector 20 has 44 sectors, 90112 bytes.
  struct Case {
    const char* what;
    std::string catalog;
    std::vector<std::pair<uint64_t, std::string>> pokes;
    std::string out;
  } cases[] = {
      {"a file's size, a partition's size, the table and the system area",
       Catalog(),
       {{0, Mbr()}},
       "eltorito-1-bios.img: x86, no emulation, sector " + Sector(boot_) +
           ", 3000 bytes\n"
           "eltorito-2-efi.img: EFI, no emulation, sector 62, 2048 bytes\n"
           "partition-1-efi.img: MBR, EFI system partition, sector 248, 2048 bytes\n"
           "system-area.img: 32768 bytes\n"},
      {"a GPT with both CRCs right",
       Catalog(),
       {{0, part::Mbr({part::Slot(0, 0xEE, 1, kSectors * 4 - 1)})},
        {512, gpt.header},
        {1024, gpt.entries}},
       "eltorito-1-bios.img: x86, no emulation, sector " + Sector(boot_) +
           ", 3000 bytes\n"
           "eltorito-2-efi.img: EFI, no emulation, sector 62, 2048 bytes\n"
           "partition-1-data.img: GPT, basic data, sector 0, 131072 bytes\n"
           "partition-2-efi.img: GPT, EFI system partition, sector 248, 2048 bytes\n"
           "system-area.img: 32768 bytes\n"},
      {"a GPT whose header CRC lies: the protective MBR instead",
       Catalog(),
       {{0, part::Mbr({part::Slot(0, 0xEE, 1, kSectors * 4 - 1)})},
        {512, gpt.header},
        {512 + 40, "\x01"},
        {1024, gpt.entries}},
       "eltorito-1-bios.img: x86, no emulation, sector " + Sector(boot_) +
           ", 3000 bytes\n"
           "eltorito-2-efi.img: EFI, no emulation, sector 62, 512 bytes\n"
           "partition-1-gpt.img: MBR, GPT protective, sector 1, 130560 bytes\n"
           "system-area.img: 32768 bytes (GPT header CRC mismatch)\n"},
      {"four overlapping MBR partitions, one past the end",
       boot::Validation(0) + boot::Entry(0x88, 0, 4, boot_),
       {{0, part::Mbr({part::Slot(0x80, 0x00, 0, kSectors * 4), part::Slot(0, 0x83, 8, 16),
                       part::Slot(0, 0x83, 8, 16), part::Slot(0, 0xDA, 200, 100)})}},
       "eltorito-1-bios.img: x86, no emulation, sector " + Sector(boot_) +
           ", 3000 bytes\n"
           "partition-1-data.img: MBR, type 0x00, sector 0, 131072 bytes\n"
           "partition-2-linux.img: MBR, Linux, sector 8, 8192 bytes\n"
           "partition-3-linux.img: MBR, Linux, sector 8, 8192 bytes\n"
           "partition-4-data.img: MBR, type 0xDA, sector 200, 28672 bytes (truncated)\n"
           "system-area.img: 32768 bytes\n"},
      {"entries past the end, a huge count, other platforms and media",
       boot::Validation(0x42) + boot::Entry(0x88, 0, 0xFFFF, kSectors - 1) +
           boot::Header(0x90, 0x01, 0xFFFF) + boot::Entry(0x88, 0, 4, kSectors + 1) +
           boot::Header(0x91, 0x02, 2) + boot::Entry(0x00, 2, 1, 20) +
           boot::Entry(0x88, 9, 1, 0xFFFFFFFF),
       {},
       "eltorito-1-0x42.img: platform 0x42, no emulation, sector 63, 2048 bytes (truncated)\n"
       "eltorito-2-ppc.img: PowerPC, no emulation, sector 65, 0 bytes (truncated)\n"
       "eltorito-3-mac.img: Mac, 1.44 MB floppy, sector 20, 90112 bytes (truncated)\n"
       "eltorito-4-mac.img: Mac, media type 9, sector 4294967295, 0 bytes (truncated)\n"},
      {"a zero count: what its sector holds is no file, no partition",
       boot::Validation(0) + boot::Entry(0x88, 0, 0, kEfi),
       {},
       "eltorito-1-bios.img: x86, no emulation, sector 62, 0 bytes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy for each row, so that one row's partition table is not still there when the next
    // expects none.
    Image image = image_;
    image.Poke(uint64_t(kCatalog) * 2048, c.catalog);
    for (const auto& poke : c.pokes) image.Poke(poke.first, poke.second);
    ToolRun run = Boot(image);
    EXPECT_EQ(c.out, run.out);
    // Listing ends with 0 even where a piece is marked truncated or a CRC mismatch is noted;
    // writing a truncated piece ends with 1, as a later test shows.
    EXPECT_EQ(0, run.status);
  }
}

// A run in which each piece is written whole prints nothing and ends with 0.
TEST_F(BootCliTest, WritesEachPieceAsTheImageHoldsIt) {
  image_.Poke(uint64_t(kCatalog) * 2048, Catalog());
  image_.Poke(0, Mbr());
  const std::string target = scratch_.File("out/boot");  // made with its parent
  ToolRun run = Boot(image_, {target});
  EXPECT_EQ("", run.out);
  EXPECT_EQ(0, run.status);
  // Read from the parent of the target, so that the names begin with boot itself and anything left
  // beside it would be listed too.
  HostTree got = ReadHostTree(scratch_.File("out"));
  std::vector<std::string> names;
  for (const auto& entry : got) names.push_back(entry.first);
  EXPECT_EQ((std::vector<std::string>{"boot", "boot/eltorito-1-bios.img", "boot/eltorito-2-efi.img",
                                      "boot/partition-1-efi.img", "boot/system-area.img"}),
            names);
  EXPECT_TRUE(SameBytes(kBootBytes, got["boot/eltorito-1-bios.img"].content));
  // The catalog's count says 512 bytes; the file must hold the partition's 2048, the same size as
  // the listing gives.
  EXPECT_TRUE(SameBytes(std::string(2048, 'E'), got["boot/eltorito-2-efi.img"].content));
  EXPECT_TRUE(SameBytes(std::string(2048, 'E'), got["boot/partition-1-efi.img"].content));
  EXPECT_TRUE(SameBytes(image_.PeekText(0, 32768), got["boot/system-area.img"].content));
  // A new file gets the ordinary 0666 less the umask, 0644 under the umask of 022 that this line
  // counts on.
  EXPECT_EQ(0666u & ~0022u, got["boot/system-area.img"].mode & 0666u);
  EXPECT_EQ(std::vector<std::string>(), HiddenFiles(target));
}

// Of the four pieces, one meets nothing in its way, one an old file, one a symbolic link and one a
// directory. The old file is what -k decides about; the link and the directory are left alone with
// or without it.
TEST_F(BootCliTest, FilesThereAreReplacedWholeOrKeptAndNothingInTheWayIsFollowed) {
  image_.Poke(uint64_t(kCatalog) * 2048, Catalog());
  image_.Poke(0, Mbr());
  const std::string target = scratch_.File("out");
  ASSERT_EQ(0, mkdir(target.c_str(), 0755));
  const std::string outside = scratch_.File("outside");
  ASSERT_TRUE(WriteHostFile(outside, "user's file"));
  // The link leads to a file outside the target, so a tool that wrote through it would change that
  // file's text, which is compared at the end of each round.
  ASSERT_EQ(0, symlink(outside.c_str(), (target + "/eltorito-2-efi.img").c_str()));
  ASSERT_EQ(0, mkdir((target + "/partition-1-efi.img").c_str(), 0755));
  // The round with -k has to come first: eltorito-1-bios.img does not exist then and must be
  // written in spite of -k. In the second round it is there already and is replaced by the same
  // bytes.
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "-k" : "replacing");
    ASSERT_TRUE(WriteHostFile(target + "/system-area.img", "old bytes"));
    std::vector<std::string> args;
    if (keep) args.push_back("-k");
    args.push_back(target);
    ToolRun run = Boot(image_, args);
    EXPECT_EQ(
        "boot:eltorito-2-efi.img: symbolic link in the way, left alone\n"
        "boot:partition-1-efi.img: directory in the way, left alone\n",
        run.out);
    // The status is 1 because of the two pieces that could not be written; the file kept by -k is
    // not mentioned in the output.
    EXPECT_EQ(1, run.status);
    HostTree got = ReadHostTree(target);
    EXPECT_TRUE(SameBytes(kBootBytes, got["eltorito-1-bios.img"].content));
    EXPECT_EQ(keep ? "old bytes" : image_.PeekText(0, 32768), got["system-area.img"].content);
    EXPECT_EQ('l', got["eltorito-2-efi.img"].kind);
    EXPECT_EQ('d', got["partition-1-efi.img"].kind);
    std::string user;
    ASSERT_TRUE(ReadHostFile(outside, &user));
    EXPECT_EQ("user's file", user);
    // No hidden file may be left in the target, whether pieces were written, kept or refused.
    EXPECT_EQ(std::vector<std::string>(), HiddenFiles(target));
  }
}

TEST_F(BootCliTest, PiecesCutAtTheEndAreWrittenAsFarAsTheImageGoesAndSaidSo) {
  // The image ends 1000 bytes into its last sector; the EFI image's 8 sectors run past it.
  image_.Poke(uint64_t(kCatalog) * 2048,
              boot::Validation(0) + boot::Entry(0x88, 0, 4, boot_) + boot::Header(0x91, 0xEF, 2) +
                  boot::Entry(0x88, 0, 8, kSectors - 1) + boot::Entry(0x88, 0, 4, kSectors + 2));
  // Sector 63 now holds 1000 bytes. The entry there asks for 8 * 512 = 4096 and gets 1000; the one
  // at sector 66 starts past the end and gets nothing.
  image_.Resize(uint64_t(kSectors - 1) * 2048 + 1000);
  const std::string target = scratch_.File("out");
  ToolRun list = Boot(image_);
  EXPECT_EQ("eltorito-1-bios.img: x86, no emulation, sector " + Sector(boot_) +
                ", 3000 bytes\n"
                "eltorito-2-efi.img: EFI, no emulation, sector 63, 1000 bytes (truncated)\n"
                "eltorito-3-efi.img: EFI, no emulation, sector 66, 0 bytes (truncated)\n",
            list.out);
  EXPECT_EQ(0, list.status);
  ToolRun run = Boot(image_, {target});
  EXPECT_EQ(
      "boot:eltorito-2-efi.img: truncated at the end of the image, 1000 of 4096 bytes written\n"
      "boot:eltorito-3-efi.img: past the end of the image, not written\n",
      run.out);
  EXPECT_EQ(1, run.status);
  HostTree got = ReadHostTree(target);
  // The BIOS image and the cut EFI image. The piece past the end leaves no file, not even an empty
  // one.
  EXPECT_EQ(2u, got.size());
  EXPECT_TRUE(SameBytes(image_.PeekText(uint64_t(kSectors - 1) * 2048, 1000),
                        got["eltorito-2-efi.img"].content));
}

TEST_F(BootCliTest, WrongUseAndImagesWithoutPiecesEndWithStatus1) {
  const std::string file = scratch_.File("a-file");
  ASSERT_TRUE(WriteHostFile(file, "x"));
  // Only the catalog is poked in, no partition table, so the EFI image has its count's 512 bytes
  // in the last check of this test.
  Image booting = image_;
  booting.Poke(uint64_t(kCatalog) * 2048, Catalog());
  ImageBuilder plain;
  plain.AddFile(plain.Root(), "A.TXT;1", "a");
  // A null image stands for the one without a boot record, which is built after the table. The
  // last row puts the target below a regular file, where no directory can be made.
  struct Case {
    const char* what;
    const Image* image;
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {"-k without a directory", &booting, {"-k"}, kUsage},
      {"two directories", &booting, {"a", "b"}, kUsage},
      {"an option it does not know", &booting, {"-x"}, kUsage},
      {"no pieces", nullptr, {}, "no boot record on this image\n"},
      {"no pieces, nothing written",
       nullptr,
       {scratch_.File("none")},
       "no boot record on this image\n"},
      {"a target that cannot be made",
       &booting,
       {file + "/sub"},
       "boot:" + file + "/sub: cannot create the target directory: Not a directory\n"},
  };
  const Image empty = plain.Build();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ToolRun run = Boot(c.image != nullptr ? *c.image : empty, c.args);
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ(1, run.status);
  }
  struct stat st;
  // With no pieces to write, the target directory must not be made either.
  EXPECT_NE(0, stat(scratch_.File("none").c_str(), &st));
  // The names option changes nothing; options go before the image.
  ToolRun named = RunTool({"--names=joliet", Write(booting), "boot"});
  EXPECT_EQ(0, named.status);
  EXPECT_EQ("eltorito-1-bios.img: x86, no emulation, sector " + Sector(boot_) + ", 3000 bytes\n" +
                "eltorito-2-efi.img: EFI, no emulation, sector 62, 512 bytes\n",
            named.out);
}

}  // namespace
