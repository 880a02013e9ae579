// boot on images made by the authoring tools, with small made-up boot images and Debian's
// isolinux: every piece written equals the file it was made from (the BIOS and EFI images, a
// floppy, a hard disk, the EFI partition appended to the image, the isohybrid MBR's code), the
// sizes come from the rule each image's emulation asks for, and the sectors listed agree with
// xorriso's own report of the catalog and the partition table.
#include <sys/stat.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/HostTree.h"
#include "support/RunTool.h"

namespace {

// Runs genisoimage and xorriso over a small source tree, then runs boot on each image twice, once
// for the listing and once to write the pieces to a folder. The fixture's constructor makes the
// input files and keeps their bytes in files_. Author turns the tree into an image and returns its
// path, which List and Pieces take. The tests match the listing against a pattern, compare its
// sectors with xorriso's report and compare the written pieces with the bytes in files_.
const char kIsohybridMbr[] = "/usr/lib/ISOLINUX/isohdpfx.bin";
// Read by the constructor if it is installed. Otherwise files_ gets no entry for it, and the
// isohybrid test is skipped.
const char kIsolinux[] = "/usr/lib/ISOLINUX/isolinux.bin";

// Fills size bytes with a pattern that depends on seed, so a piece taken from the wrong file or
// the wrong place shows up. The odd multiplier runs through all 256 values before repeating, and i
// / 4096 shifts each 4096-byte block by one against the block before. With seed 1 the bytes start
// 1, 4, 7, and byte 4096 is 2.
std::string Made(size_t size, int seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = char(i * (2 * seed + 1) + seed + i / 4096);
  return bytes;
}

// A hard disk of 64 sectors: an MBR whose one partition takes sectors 1 to 63.
std::string HardDisk() {
  std::string disk = Made(64 * 512, 5);
  // A 16-byte MBR slot: the boot flag at 0, the type at 4, then the start and the length as
  // little-endian 32-bit numbers at 8 and 12. Both numbers fit in their lowest byte, and the rest
  // stays zero. 1 + 63 sectors make 64, so the partition ends exactly where the file does.
  std::string slot(16, '\0');
  slot[0] = char(0x80);
  slot[4] = 0x01;
  slot[8] = 1;
  slot[12] = 63;
  disk.replace(446, 16, slot);
  // Clears the other three slots, where the pattern's bytes would otherwise read as further
  // partitions.
  disk.replace(446 + 16, 48, std::string(48, '\0'));
  // The signature that marks the sector as an MBR.
  disk[510] = char(0x55);
  disk[511] = char(0xAA);
  return disk;
}

// GoogleTest constructs the fixture anew for each test, so each has its own source tree and counts
// its images from zero.
class BootRealImageTest : public ::testing::Test {
 protected:
  BootRealImageTest() {
    // 3000 is no multiple of 512 or 2048 either, so a size rounded to sectors would not pass.
    files_["boot/bios.img"] = Made(3000, 1);  // its count of 4 sectors says 2048
    files_["boot/efi.img"] = Made(96 * 1024, 2);
    // Exactly 2880 sectors of 512 bytes: genisoimage picks the floppy type by the file's size.
    files_["boot/floppy.img"] = Made(1474560, 3);
    files_["boot/hd.img"] = HardDisk();
    files_["esp.img"] = Made(200 * 1024, 4);  // appended as a partition, not in the tree
    std::string isolinux;
    if (ReadHostFile(kIsolinux, &isolinux)) files_["isolinux/isolinux.bin"] = isolinux;
    // mkdir makes one level at a time, so the source folder has to come before its subfolders, and
    // all of them before the files.
    mkdir(Source().c_str(), 0755);
    mkdir((Source() + "/boot").c_str(), 0755);
    mkdir((Source() + "/isolinux").c_str(), 0755);
    for (const auto& file : files_) {
      // The partition image stays outside the source folder. In the tree it would be a file that
      // could give the boot entry its size, and the partition rule would go untested.
      if (file.first != "esp.img") WriteHostFile(Source() + "/" + file.first, file.second);
    }
    WriteHostFile(scratch_.File("esp.img"), files_["esp.img"]);
    WriteHostFile(Source() + "/README.TXT", "readme\n");
  }

  std::string Source() const { return scratch_.File("source"); }

  // Runs an authoring tool; "SOURCE", "IMAGE" and "ESP" in args stand for the paths.
  std::string Author(const std::string& program, std::vector<std::string> args) {
    const std::string image = scratch_.File("image" + std::to_string(++images_) + ".iso");
    for (std::string& arg : args) {
      if (arg == "SOURCE") arg = Source();
      if (arg == "IMAGE") arg = image;
      if (arg == "ESP") arg = scratch_.File("esp.img");
    }
    ToolRun made = RunProgram(program, args);
    if (made.status != 0) {
      ADD_FAILURE() << program << " failed: " << made.out << made.err;
      return std::string();
    }
    return image;
  }

  // boot's listing, and the pieces it writes, by name.
  std::string List(const std::string& image) {
    ToolRun run = RunTool({image, "boot"});
    EXPECT_EQ(0, run.status) << run.out;
    EXPECT_EQ("", run.err);
    return run.out;
  }
  std::map<std::string, std::string> Pieces(const std::string& image) {
    // Named after the latest image, so pieces1 goes with image1.iso. Call this after Author and
    // before the next image is made, or the folder's number no longer fits the image.
    const std::string target = scratch_.File("pieces" + std::to_string(images_));
    ToolRun run = RunTool({image, "boot", target});
    EXPECT_EQ("", run.out);
    EXPECT_EQ(0, run.status);
    std::map<std::string, std::string> pieces;
    for (const auto& entry : ReadHostTree(target)) pieces[entry.first] = entry.second.content;
    return pieces;
  }

  // xorriso's report of the catalog's images (their load sectors) and of the partitions (their
  // start and size in blocks of 512 bytes, GPT or MBR).
  std::vector<std::string> XorrisoBootSectors(const std::string& image) {
    ToolRun run = RunProgram("/usr/bin/xorriso", {"-indev", image, "-report_el_torito", "plain"});
    std::vector<std::string> sectors;
    std::smatch m;
    std::string rest = run.out;
    // The dot does not match a line break and the greedy part takes as much as it can, so the
    // group captures the last number of the line.
    while (std::regex_search(rest, m, std::regex("El Torito boot img : +\\d+ .* (\\d+)\n"))) {
      // The match points into rest, so the sector has to be copied out before rest is replaced by
      // what follows the match.
      sectors.push_back(m[1]);
      rest = m.suffix();
    }
    // Without this, a report the pattern does not fit would give an empty list, which would equal
    // an empty list from the listing.
    EXPECT_FALSE(sectors.empty()) << run.out;
    return sectors;
  }
  // Takes the sectors from boot's own listing, in its order and as text, ready to compare with
  // xorriso's. A line "eltorito-1-bios.img: x86, no emulation, sector 33, 3000 bytes" gives "33";
  // partition lines do not match.
  std::vector<std::string> ListedBootSectors(const std::string& listing) {
    std::vector<std::string> sectors;
    std::smatch m;
    std::string rest = listing;
    while (std::regex_search(rest, m, std::regex("eltorito-[^,]*, [^,]*, sector (\\d+)"))) {
      sectors.push_back(m[1]);
      rest = m.suffix();
    }
    return sectors;
  }

  // Expected bytes by path below the source folder, except esp.img, which lies beside it. Looking
  // up a missing name with [] would add an empty entry, so test for an optional file with count.
  std::map<std::string, std::string> files_;
  TempDir scratch_;
  int images_ = 0;
};

// One image for each kind of emulation. The first would come out as 2048 bytes by its count but
// must have the 3000 of its file; the hard disk's 32768 come from the end of its partition.
TEST_F(BootRealImageTest, GenisoimageEmulationsComeOutAsTheirFiles) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::string file;
    std::string line;
  } cases[] = {
      {"no emulation: the file's size, not its count",
       {"-b", "boot/bios.img", "-no-emul-boot", "-boot-load-size", "4"},
       "boot/bios.img",
       "x86, no emulation"},
      {"a 1.44 MB floppy", {"-b", "boot/floppy.img"}, "boot/floppy.img", "x86, 1.44 MB floppy"},
      {"a hard disk", {"-b", "boot/hd.img", "-hard-disk-boot"}, "boot/hd.img", "x86, hard disk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"-quiet", "-o", "IMAGE"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("SOURCE");
    const std::string image = Author("/usr/bin/genisoimage", args);
    ASSERT_FALSE(image.empty());
    const std::string listing = List(image);
    // regex_match has to consume the whole listing, so an additional line, such as one for a
    // partition or the system area, fails the case.
    EXPECT_TRUE(
        std::regex_match(listing, std::regex("eltorito-1-bios.img: " + c.line + ", sector \\d+, " +
                                             std::to_string(files_[c.file].size()) + " bytes\n")))
        << listing;
    EXPECT_EQ(XorrisoBootSectors(image), ListedBootSectors(listing));
    std::map<std::string, std::string> pieces = Pieces(image);
    ASSERT_EQ(1u, pieces.size());
    EXPECT_TRUE(SameBytes(files_[c.file], pieces["eltorito-1-bios.img"]));
  }
}

// Options after -eltorito-alt-boot describe a second catalog entry, so the BIOS and EFI images get
// one each. The sizes must be those of the files: 3000, and 96 * 1024 = 98304.
TEST_F(BootRealImageTest, XorrisoBiosAndEfiImagesComeOutAsTheirFiles) {
  const std::string image =
      Author("/usr/bin/xorriso", {"-as", "mkisofs", "-quiet", "-o", "IMAGE", "-b", "boot/bios.img",
                                  "-no-emul-boot", "-boot-load-size", "4", "-eltorito-alt-boot",
                                  "-e", "boot/efi.img", "-no-emul-boot", "SOURCE"});
  ASSERT_FALSE(image.empty());
  const std::string listing = List(image);
  EXPECT_TRUE(
      std::regex_match(listing, std::regex("eltorito-1-bios.img: x86, no emulation, sector \\d+, "
                                           "3000 bytes\n"
                                           "eltorito-2-efi.img: EFI, no emulation, sector \\d+, "
                                           "98304 bytes\n")))
      << listing;
  EXPECT_EQ(XorrisoBootSectors(image), ListedBootSectors(listing));
  std::map<std::string, std::string> pieces = Pieces(image);
  EXPECT_EQ(2u, pieces.size());
  EXPECT_TRUE(SameBytes(files_["boot/bios.img"], pieces["eltorito-1-bios.img"]));
  EXPECT_TRUE(SameBytes(files_["boot/efi.img"], pieces["eltorito-2-efi.img"]));
}

// The way Debian builds its installer images: isolinux for BIOS with the isohybrid MBR, an EFI
// image in the tree, and a GPT whose partitions point at the whole image and at the EFI image.
TEST_F(BootRealImageTest, IsohybridImageWithGptGivesTheTreesEfiImageTwice) {
  // Has to come before files_ is indexed with this name, which would create the entry.
  if (files_.count("isolinux/isolinux.bin") == 0) GTEST_SKIP() << "no " << kIsolinux;
  const std::string image = Author("/usr/bin/xorriso", {"-as",
                                                        "mkisofs",
                                                        "-quiet",
                                                        "-o",
                                                        "IMAGE",
                                                        "-isohybrid-mbr",
                                                        kIsohybridMbr,
                                                        "-b",
                                                        "isolinux/isolinux.bin",
                                                        "-c",
                                                        "isolinux/boot.cat",
                                                        "-no-emul-boot",
                                                        "-boot-load-size",
                                                        "4",
                                                        "-eltorito-alt-boot",
                                                        "-e",
                                                        "boot/efi.img",
                                                        "-no-emul-boot",
                                                        "-isohybrid-gpt-basdat",
                                                        "SOURCE"});
  ASSERT_FALSE(image.empty());
  const std::string listing = List(image);
  std::smatch m;
  // The groups are the EFI image's load sector in units of 2048 bytes, the byte size of the first
  // partition, and the start of the second in 512-byte blocks. The 38912 is the length of
  // isolinux.bin, 19 sectors of 2048, and has to match the installed file.
  ASSERT_TRUE(std::regex_match(
      listing, m,
      std::regex("eltorito-1-bios.img: x86, no emulation, sector \\d+, 38912 bytes\n"
                 "eltorito-2-efi.img: EFI, no emulation, sector (\\d+), 98304 bytes\n"
                 "partition-1-data.img: GPT, basic data, sector 0, (\\d+) bytes\n"
                 "partition-2-data.img: GPT, basic data, sector (\\d+), 98304 bytes\n"
                 "system-area.img: 32768 bytes\n")))
      << listing;
  EXPECT_EQ(std::stoull(m[1]) * 4, std::stoull(m[3]));  // the same bytes, in 512-byte blocks
  EXPECT_EQ(XorrisoBootSectors(image), ListedBootSectors(listing));
  ToolRun report =
      RunProgram("/usr/bin/xorriso", {"-indev", image, "-report_system_area", "plain"});
  // The EFI image's 98304 bytes are 192 blocks of 512. The spaces belong to the searched text and
  // must be those of xorriso's columns.
  EXPECT_NE(std::string::npos, report.out.find("GPT start and size :   2  " + m[3].str() + "  192"))
      << report.out;

  std::map<std::string, std::string> pieces = Pieces(image);
  EXPECT_EQ(5u, pieces.size());
  // isolinux's boot information table is filled in on the image: the piece is the tree's file.
  ToolRun inTree = RunTool({image, "read", "ISOLINUX/ISOLINUX.BIN"});
  EXPECT_TRUE(SameBytes(inTree.out, pieces["eltorito-1-bios.img"]));
  // The boot information table occupies bytes 8 to 63, so only what follows can be compared with
  // the file on the host.
  EXPECT_EQ(files_["isolinux/isolinux.bin"].substr(64), pieces["eltorito-1-bios.img"].substr(64));
  EXPECT_TRUE(SameBytes(files_["boot/efi.img"], pieces["eltorito-2-efi.img"]));
  // The same bytes reach two pieces by different ways: the catalog entry, sized by the tree's
  // file, and the GPT partition, sized by its table.
  EXPECT_TRUE(SameBytes(files_["boot/efi.img"], pieces["partition-2-data.img"]));
  std::string whole;
  ASSERT_TRUE(ReadHostFile(image, &whole));
  // The partition starts at byte 0 but need not reach the end of the image file, so only as many
  // bytes as the listing gives are compared.
  EXPECT_TRUE(SameBytes(whole.substr(0, std::stoull(m[2])), pieces["partition-1-data.img"]));
  std::string mbr;
  ASSERT_TRUE(ReadHostFile(kIsohybridMbr, &mbr));
  // Only the boot code is compared; the partition table behind it is written by xorriso and is not
  // in the host's file.
  EXPECT_EQ(mbr, pieces["system-area.img"].substr(0, mbr.size()));
}

// The way Ubuntu builds its images: the EFI system partition appended after the image, the EFI
// boot entry pointing into it, and no file of the tree there.
TEST_F(BootRealImageTest, AppendedEfiPartitionComesOutAsItsFile) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    // The first group in each pattern must be the start of the EFI partition, because the test
    // reads it as m[2]. The optional line of the second case comes later and does not shift it. An
    // offset of 16 sectors shows as block 64.
    std::string partitions;  // the listing's partition lines, as a pattern
  } cases[] = {
      {"in the MBR",
       {},
       "partition-1-data.img: MBR, type 0x17, sector 0, \\d+ bytes\n"
       "partition-2-efi.img: MBR, EFI system partition, sector (\\d+), 204800 bytes\n"},
      {"in a GPT, the image 16 sectors into its partition",
       {"-appended_part_as_gpt", "-partition_offset", "16"},
       "partition-1-data.img: GPT, basic data, sector 64, \\d+ bytes\n"
       "partition-2-efi.img: GPT, EFI system partition, sector (\\d+), 204800 bytes\n"
       "(partition-3-data.img: GPT, basic data, sector \\d+, \\d+ bytes\n)?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"-as",
                                     "mkisofs",
                                     "-quiet",
                                     "-o",
                                     "IMAGE",
                                     "-isohybrid-mbr",
                                     kIsohybridMbr,
                                     "-b",
                                     "boot/bios.img",
                                     "-no-emul-boot",
                                     "-boot-load-size",
                                     "4",
                                     "-append_partition",
                                     "2",
                                     "0xef",
                                     "ESP"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // The interval names the appended partition itself as the EFI boot image instead of a path in
    // the tree. It follows -eltorito-alt-boot so that it belongs to the second entry, not to the
    // BIOS one.
    args.insert(args.end(), {"-eltorito-alt-boot", "-e",
                             "--interval:appended_partition_2:all::", "-no-emul-boot", "SOURCE"});
    const std::string image = Author("/usr/bin/xorriso", args);
    ASSERT_FALSE(image.empty());
    const std::string listing = List(image);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        listing, m,
        std::regex("eltorito-1-bios.img: x86, no emulation, sector \\d+, 3000 bytes\n"
                   "eltorito-2-efi.img: EFI, no emulation, sector (\\d+), 204800 bytes\n" +
                   c.partitions + "system-area.img: 32768 bytes\n")))
        << listing;
    // The entry and the partition must start at the same byte: sector 100, say, would be block
    // 400.
    EXPECT_EQ(std::stoull(m[1]) * 4, std::stoull(m[2]));
    EXPECT_EQ(XorrisoBootSectors(image), ListedBootSectors(listing));
    // The number of pieces is not checked, as the GPT case may or may not have a third partition.
    std::map<std::string, std::string> pieces = Pieces(image);
    EXPECT_TRUE(SameBytes(files_["boot/bios.img"], pieces["eltorito-1-bios.img"]));
    EXPECT_TRUE(SameBytes(files_["esp.img"], pieces["eltorito-2-efi.img"]));
    // The catalog entry and the partition both have to give back the appended file, byte for byte.
    EXPECT_TRUE(SameBytes(files_["esp.img"], pieces["partition-2-efi.img"]));
  }
}

}  // namespace
