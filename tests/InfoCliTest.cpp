// Command-line tests of info on byte-exact images: every line in its order and form, values as
// recorded with control bytes escaped, dates with their offsets, the boot catalog's entries, and
// what a damaged, truncated or unreadable image still gives. Each case compares standard output
// byte for byte and the exit status; RunTool also runs the leak-traced copy.

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/BootCatalogEntries.h"
#include "support/ImageBuilder.h"
#include "support/PartitionEntries.h"
#include "support/RunTool.h"
#include "support/SuspEntries.h"

namespace {

const char kUsage[] =
    "usage: ISO9660.exe isoImage comand [option|file|directory|\n"
    "command: read, ls, cp\n";

// Every image here is this many sectors long; the boot catalog stands in its last sectors, past
// everything the builder lays out for the small trees below.
const dword kSectors = 64;
const dword kCatalog = 60;

// `text` padded with spaces to a field of `length` bytes.
std::string Field(const std::string& text, size_t length) {
  return text + std::string(length - text.size(), ' ');
}

// A 17-byte descriptor date: sixteen characters and the offset in 15-minute units.
std::string Date(const std::string& digits, signed char offset) { return digits + char(offset); }

// A volume with a file in each tree, Joliet and Rock Ridge, and room for a boot catalog.
class InfoCliTest : public ::testing::Test {
 protected:
  InfoCliTest() {
    auto file = b_.AddFile(b_.Root(), "A.TXT;1", "a");
    b_.AddSharedFile(b_.JolietRoot(), Ucs2("a.txt"), file);
    b_.Root().WithSelfSystemUse(susp::SP() + susp::RockRidgeER());
    b_.SetMinimumSectors(kSectors);
  }

  std::string Write(const Image& image) {
    const std::string path = scratch_.File("image.iso");
    if (!image.WriteTo(path)) ADD_FAILURE() << "cannot write " << path;
    return path;
  }

  // Runs info on `image` and checks that nothing reaches standard error.
  ToolRun Info(const Image& image, const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = options;
    args.push_back(Write(image));
    args.push_back("info");
    ToolRun run = RunTool(args);
    EXPECT_EQ("", run.err);
    return run;
  }

  // The lines that the builder's own layout decides, as the image records them.
  static std::string LayoutLines(const Image& image) {
    const uint64_t root = image.RootRecordOffset();
    return "volume space: " + std::to_string(kSectors) + " sectors (" +
           std::to_string(kSectors * 2048) + " bytes)\n" +
           "logical block size: 2048\n"
           "volume set size: 1\n"
           "volume sequence number: 1\n"
           "path table size: " +
           std::to_string(image.PathTableSize()) + "\n" + "root directory: extent " +
           std::to_string(image.PeekLE32(root + 2)) + ", " +
           std::to_string(image.PeekLE32(root + 10)) + " bytes\n";
  }

  ImageBuilder b_;
  TempDir scratch_;
};

TEST_F(InfoCliTest, EveryRecordedFieldInItsOrder) {
  b_.SetDescriptors({Descriptor::Primary()
                         .Poke(8, Field("SYSID", 32))
                         .Poke(40, Field("VOLID", 32))
                         .Poke(190, "SETID")
                         .Poke(318, "PUBLISHER")
                         .Poke(446, "PREPARER")
                         .Poke(574, "APPLICATION")
                         .Poke(702, "_COPY.TXT;1")
                         .Poke(739, "ABSTRACT.TXT")
                         .Poke(776, "BIBLIO.TXT")
                         .Poke(813, Date("2026122208172800", 4))
                         .Poke(830, Date("1999123123595999", -20))
                         .Poke(847, Date("2030010100000000", 0))
                         .Poke(864, Date("2027063012000050", 39)),
                     boot::Record(kCatalog), Descriptor::Joliet(3), Descriptor::Terminator()});
  Image image = b_.Build();
  image.Poke(uint64_t(kCatalog) * 2048, boot::Validation(0, "MAKER") +
                                            boot::Entry(boot::kBootable, 0, 4, 61) +
                                            boot::Header(boot::kLastSection, 0xEF, 1) +
                                            boot::Entry(boot::kBootable, 0, 128, 62));
  ToolRun run = Info(image);
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(
      "system id: SYSID\n"
      "volume id: VOLID\n"
      "volume set id: SETID\n"
      "publisher id: PUBLISHER\n"
      "data preparer id: PREPARER\n"
      "application id: APPLICATION\n"
      "copyright file id: _COPY.TXT;1\n"
      "abstract file id: ABSTRACT.TXT\n"
      "bibliographic file id: BIBLIO.TXT\n" +
          LayoutLines(image) +
          "created: 2026-12-22T08:17:28.00+01:00\n"
          "modified: 1999-12-31T23:59:59.99-05:00\n"
          "expires: 2030-01-01T00:00:00.00+00:00\n"
          "effective: 2027-06-30T12:00:00.50+09:45\n"
          "descriptors: primary, boot, supplementary (Joliet level 3), terminator at sector 19\n"
          "Joliet: ISO9660_TEST\n"
          "Rock Ridge: RRIP_1991A\n"
          "El Torito: catalog at sector 60: x86 no emulation, load sector 61, sector count 4; "
          "EFI no emulation, load sector 62, sector count 128\n"
          "image size: 131072 bytes\n",
      run.out);
}

// A descriptor written to harm a terminal: control bytes, DEL and bytes above 0x7F in the
// identifiers, dates that are not dates or not set, a Joliet name outside ASCII, and boot
// entries of kinds the tool has no name for.
TEST_F(InfoCliTest, HostileDescriptorPrintsEscapedBytesAndNoUnsetDate) {
  const std::string joliet = Ucs2("Caf\xC3\xA9\x1B") + std::string(22, '\0');
  b_.SetDescriptors({Descriptor::Primary()
                         .Poke(8, std::string("\x1B]0;owned\x07", 10))
                         .Poke(40, "A\nB\r\x7F\xFF\\x41 " + std::string(21, '\0'))
                         .Poke(190, std::string("\0\x01 Z", 4))
                         .Poke(813, Date("2026-12-22 08:17", 0))
                         .Poke(830, std::string(17, '\0'))
                         .Poke(864, Date("2023022900000000", 0)),
                     boot::Record(kCatalog), Descriptor::Joliet(1).Poke(40, joliet),
                     Descriptor::Terminator()});
  Image image = b_.Build();
  image.Poke(uint64_t(kCatalog) * 2048,
             boot::Validation(0x42) + boot::Entry(boot::kNotBootable, 7, 1, 61) +
                 boot::Header(boot::kLastSection, 2, 1) + boot::Entry(0x88, 0x24, 9, 62));
  ToolRun run = Info(image);
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(
      "system id: \\x1B]0;owned\\x07\n"
      "volume id: A\\x0AB\\x0D\\x7F\\xFF\\x41\n"
      "volume set id: \\x00\\x01 Z\n" +
          LayoutLines(image) +
          "created: invalid\n"
          "effective: invalid\n"
          "descriptors: primary, boot, supplementary (Joliet level 1), terminator at sector 19\n"
          "Joliet: Caf\\x00\\xE9\\x00\\x1B\n"
          "Rock Ridge: RRIP_1991A\n"
          "El Torito: catalog at sector 60: platform 0x42 media type 7, not bootable, load sector "
          "61, sector count 1; Mac hard disk, load sector 62, sector count 9\n"
          "image size: 131072 bytes\n",
      run.out);
}

TEST_F(InfoCliTest, WhatADamagedOrShortImageStillGives) {
  // Without Joliet, Rock Ridge and boot record, and with the builder's own identifiers.
  ImageBuilder plain;
  plain.AddFile(plain.Root(), "A.TXT;1", "a");
  plain.SetMinimumSectors(kSectors);
  const Image sound = plain.Build();
  const std::string head = "volume id: ISO9660_TEST\n" + LayoutLines(sound) +
                           "created: 2000-01-02T03:04:05.00+00:00\n"
                           "modified: 2000-01-02T03:04:05.00+00:00\n";
  const uint64_t full = uint64_t(kSectors) * 2048;

  // Only the little-endian copy of the size is damaged; the line shows the other one too.
  Image noPathTable = sound;
  noPathTable.SetPathTableSizeL(0);
  noPathTable.SetTypeLPathTable(0xFFFFFF);
  std::string damagedHead = head;
  const std::string size = "path table size: " + std::to_string(sound.PathTableSize());
  damagedHead.replace(damagedHead.find(size), size.size(),
                      "path table size: 0; big-endian " + std::to_string(sound.PathTableSize()));
  Image shortImage = sound;
  shortImage.Resize(full - 5000);
  Image cutInTheSet = sound;
  cutInTheSet.Resize(17 * 2048 + 100);
  Image noPrimary = sound;
  noPrimary.Poke(16 * 2048, {2});
  struct Case {
    const char* what;
    Image image;
    std::string out;
    int status;
  } cases[] = {
      {"no other descriptor", sound,
       head + "descriptors: primary, terminator at sector 17\nimage size: 131072 bytes\n", 0},
      {"a path table that cannot be used", noPathTable,
       damagedHead + "descriptors: primary, terminator at sector 17\nimage size: 131072 bytes\n",
       0},
      {"an image shorter than its volume", shortImage,
       head + "descriptors: primary, terminator at sector 17\nimage size: 126072 bytes\n"
              "image shorter than its volume space by 5000 bytes\n",
       0},
      {"an image that ends inside the descriptor set", cutInTheSet,
       head + "descriptors: primary, read error at sector 17\n"
              "Rock Ridge: unknown (root directory unreadable)\n"
              "image size: 34916 bytes\nimage shorter than its volume space by 96156 bytes\n",
       0},
      {"no primary descriptor", noPrimary, "info:read error\n", 1},
      {"an image that ends before the descriptors", Image::Zeros(16 * 2048 + 10),
       "info:read error\n", 1},
      {"an empty file", Image(), "info:read error\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ToolRun run = Info(c.image);
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ(c.status, run.status);
  }
  // The volume itself cannot use the damaged path table, which info never reads.
  ToolRun ls = RunTool({Write(noPathTable), "ls", "."});
  EXPECT_EQ("Initialize Error = 3\n", ls.out);
  EXPECT_EQ(1, ls.status);
}

TEST_F(InfoCliTest, OptionsAndArgumentsAroundInfo) {
  ImageBuilder plain;
  plain.AddFile(plain.Root(), "A.TXT;1", "a");
  const Image image = plain.Build();
  const std::string path = Write(image);
  const ToolRun alone = RunTool({path, "info"});
  ASSERT_EQ(0, alone.status);
  ASSERT_NE(std::string::npos, alone.out.find("volume id: ISO9660_TEST\n"));
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int status;
  } cases[] = {
      // A name source changes nothing in what info prints, even one the image does not have.
      {{"--names=joliet", path, "info"}, alone.out, 0},
      {{"--names=rockridge", path, "info"}, alone.out, 0},
      {{"--names=auto", "--names=iso", path, "info"}, alone.out, 0},
      {{path, "info", "extra"}, alone.out, 0},
      {{"--names=other", path, "info"}, "unknown option --names=other\n" + std::string(kUsage), 1},
      {{"info"}, kUsage, 1},
      {{scratch_.File("missing.iso"), "info"},
       "file " + scratch_.File("missing.iso") + " can not read\n",
       1},
      {{path, "INFO"}, kUsage, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ToolRun run = RunTool(c.args);
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ(c.status, run.status);
    EXPECT_EQ("", run.err);
  }
}

// The line of info's output whose key is `key`, or "(absent)".
std::string Line(const std::string& out, const std::string& key) {
  for (size_t at = 0; at < out.size();) {
    const size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    if (line.compare(0, key.size() + 1, key + ":") == 0) return line;
    at = end == std::string::npos ? out.size() : end + 1;
  }
  return "(absent)";
}

TEST_F(InfoCliTest, EveryStateOfTheBootCatalogAndTheDescriptorsAsPrinted) {
  std::string wrongSum = boot::Validation(0);
  wrongSum[4] = 'X';
  // More entries than the catalog's first sector holds: the rest stand in the next one.
  std::string twoSectors = boot::Validation(0) + boot::Entry(boot::kBootable, 0, 4, 61) +
                           boot::Header(boot::kLastSection, 0xEF, 100);
  std::string firstSectorEntries =
      "El Torito: catalog at sector 60: x86 no emulation, load sector 61, sector count 4";
  for (int i = 0; i < 100; ++i) {
    twoSectors += boot::Entry(boot::kBootable, 0, 1, dword(1000 + i));
    if (i < 61) {
      firstSectorEntries +=
          "; EFI no emulation, load sector " + std::to_string(1000 + i) + ", sector count 1";
    }
  }
  const std::vector<Descriptor> withCatalog = {Descriptor::Primary(), boot::Record(kCatalog),
                                               Descriptor::Terminator()};
  struct Case {
    const char* what;
    std::vector<Descriptor> descriptors;
    std::string catalog;
    dword sectors;  // the image is cut or grown to this many sectors; 0: left as built
    std::string key;
    std::string line;
  } cases[] = {
      {"a catalog past the image's end",
       {Descriptor::Primary(), boot::Record(5000), Descriptor::Terminator()},
       "",
       0,
       "El Torito",
       "El Torito: catalog at sector 5000 (unreadable)"},
      {"no validation entry", withCatalog, std::string(64, '\x01'), 0, "El Torito",
       "El Torito: catalog at sector 60 (no validation entry)"},
      {"a checksum that does not add up", withCatalog,
       wrongSum + boot::Entry(boot::kBootable, 1, 0, 61), 0, "El Torito",
       "El Torito: catalog at sector 60 (checksum mismatch): x86 1.2 MB floppy, load sector 61, "
       "sector count 0"},
      {"an image that ends inside the catalog", withCatalog, twoSectors, kCatalog + 1, "El Torito",
       firstSectorEntries + "; rest unreadable"},
      {"descriptors of every kind",
       {Descriptor::Primary(), Descriptor::Supplementary(),
        Descriptor::Supplementary().Poke(6, {2}), Descriptor::Of(3), Descriptor::Of(9),
        Descriptor::Terminator()},
       "",
       0,
       "descriptors",
       "descriptors: primary, supplementary, enhanced, partition, type 9, terminator at sector 21"},
      {"no terminator up to sector 99",
       {Descriptor::Primary()},
       "",
       100,
       "descriptors",
       "descriptors: primary, no terminator"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    b_.SetDescriptors(c.descriptors);
    Image image = b_.Build();
    if (!c.catalog.empty()) image.Poke(uint64_t(kCatalog) * 2048, c.catalog);
    if (c.sectors != 0) image.Resize(uint64_t(c.sectors) * 2048);
    ToolRun run = Info(image);
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(c.line, Line(run.out, c.key));
  }
}

TEST_F(InfoCliTest, PartitionsLineNamesTheTableAndWhyAGptWasNotUsed) {
  const part::GptBytes gpt =
      part::Gpt({part::GptEntry(part::kBasicData, 0, 255), part::GptEntry(part::kEsp, 200, 203),
                 part::GptEntry(part::kBasicData, 204, 255)});
  const std::string protective = part::Mbr({part::Slot(0, 0xEE, 1, 255)});
  struct Case {
    const char* what;
    std::vector<std::pair<uint64_t, std::string>> pokes;
    std::string line;  // empty: no partitions line at all
  } cases[] = {
      {"no table", {}, ""},
      {"an MBR",
       {{0, part::Mbr({part::Slot(0x80, 0, 0, 256), part::Slot(0, 0xEF, 200, 4)})}},
       "partitions: MBR: 2 partitions\n"},
      {"a GPT",
       {{0, protective}, {512, gpt.header}, {1024, gpt.entries}},
       "partitions: GPT: 3 partitions, header at sector 1\n"},
      {"a GPT whose entry CRC lies",
       {{0, protective}, {512, gpt.header}, {1024, gpt.entries}, {1024 + 33, "\x01"}},
       "partitions: MBR: 1 partition; GPT entry CRC mismatch at sector 1\n"},
      {"a GPT whose header CRC lies, without an MBR",
       {{512, gpt.header}, {512 + 90, "\x01"}, {1024, gpt.entries}},
       "partitions: GPT header CRC mismatch at sector 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image image = b_.Build();
    for (const auto& poke : c.pokes) image.Poke(poke.first, poke.second);
    ToolRun run = Info(image);
    EXPECT_EQ(0, run.status);
    const size_t at = run.out.find("partitions: ");
    const std::string line =
        at == std::string::npos ? "" : run.out.substr(at, run.out.find('\n', at) + 1 - at);
    EXPECT_EQ(c.line, line);
    // It stands after the catalog's line and before the image's size.
    if (at != std::string::npos) {
      EXPECT_EQ(at + line.size(), run.out.find("image size: "));
    }
  }
}

}  // namespace
