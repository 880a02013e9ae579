// VolumeInfo on byte-exact images: the primary descriptor's fields as recorded, the descriptor
// scan (the same descriptor the volume uses, reads that fail), 17-byte dates against their
// limits, Joliet escape sequences, and the Rock Ridge ER in the root's "." record and its
// continuation areas (the boot catalog's entries have BootCatalogTest). Images come from
// ImageBuilder and are served by MemoryDevice, whose log shows that nothing but the descriptors,
// the root's first sector and the catalog is read.
#include <string>
#include <vector>

#include "VolumeInfo.h"
#include "gtest/gtest.h"
#include "support/BootCatalogEntries.h"
#include "support/ImageBuilder.h"
#include "support/MemoryDevice.h"
#include "support/SuspEntries.h"
#include "support/VolumeInfoFixture.h"

namespace {

// Takes the length from the struct, not from a zero byte, so control bytes and embedded zeros take
// part in a comparison. UCS-2 text such as 00 4A begins with a zero and would otherwise come out
// empty.
std::string Bytes(const InfoText& text) {
  return std::string(reinterpret_cast<const char*>(text.bytes), size_t(text.length));
}

// `text` padded with spaces to a field of `length` bytes.
std::string Field(const std::string& text, size_t length) {
  // `text` must not be longer than `length`: the subtraction is unsigned, so a longer text would
  // wrap to a huge count and the string constructor would throw. "FIRST" in 32 bytes gets 27
  // spaces.
  return text + std::string(length - text.size(), ' ');
}

// UCS-2 big-endian text of `length` bytes, padded with U+0020.
std::string Ucs2Field(const std::string& text, size_t length) {
  // The padding is added as a braced pair because the literal "\0 " would count as an empty C
  // string, append nothing and keep the loop from ending. "JOLIET VOL" is 20 bytes, so a field of
  // 32 takes six pairs.
  std::string s = Ucs2(text);
  while (s.size() < length) s += std::string{'\0', ' '};
  // Text longer than `length` comes back whole, and an odd `length` is exceeded by one byte, since
  // padding goes in two at a time.
  return s;
}

using VolumeInfoTest = VolumeInfoFixture;

// --- The primary descriptor ------------------------------------------------------------------

TEST_F(VolumeInfoTest, IdentifiersAreKeptAsRecordedWithoutTrailingBlanks) {
  const std::string control("A\x1B[2J\x07\x7F\xFF", 7);
  // Offsets count from the descriptor's start: fields of 128 bytes from 190 on, then fields of 37
  // from 702 on (702 + 37 = 739). The blank field at 574 fills all its 128 bytes and has the C's
  // right behind it, so reading one byte too many would give a length other than 0.
  Image image = Build({Descriptor::Primary()
                           .Poke(8, "SYS ID  ")
                           .Poke(40, "VOL" + std::string(29, '\0'))
                           .Poke(190, "SET ID")
                           .Poke(318, "_PUB.TXT;1")
                           .Poke(446, control)
                           .Poke(574, std::string(128, ' '))
                           .Poke(702, std::string(37, 'C'))
                           .Poke(739, std::string(37, '\0'))
                           .Poke(776, " B "),
                       Descriptor::Terminator()});
  ASSERT_TRUE(Read(image));
  EXPECT_EQ("SYS ID", Bytes(info_.systemId));
  // The 29 zero bytes complete the 32-byte field; trailing zeros are dropped just as trailing
  // spaces are.
  EXPECT_EQ("VOL", Bytes(info_.volumeId));
  EXPECT_EQ("SET ID", Bytes(info_.volumeSetId));
  EXPECT_EQ("_PUB.TXT;1", Bytes(info_.publisherId));
  // Control bytes inside an identifier come back unchanged, so code that prints one has to deal
  // with them itself.
  EXPECT_EQ(control, Bytes(info_.preparerId));
  EXPECT_EQ(0, info_.applicationId.length);
  EXPECT_EQ(std::string(37, 'C'), Bytes(info_.copyrightFileId));
  EXPECT_EQ(0, info_.abstractFileId.length);
  // Trimming works from the end alone: the leading space stays.
  EXPECT_EQ(" B", Bytes(info_.bibliographicFileId));
}

TEST_F(VolumeInfoTest, NumbersKeepBothCopies) {
  Image image = Build({Descriptor::Primary(), Descriptor::Terminator()});
  // These pokes go into the finished image, so descriptor offsets are added to the descriptor's
  // own place in it.
  const uint64_t pvd = image.PvdOffset();
  image.PokeBoth16(pvd + 120, 3);                   // volume set size
  image.PokeBoth16(pvd + 124, 2);                   // sequence number
  image.Poke(pvd + 128, {0x00, 0x08, 0x02, 0x00});  // block size 2048, big-endian copy 512
  ASSERT_TRUE(Read(image));
  EXPECT_EQ(image.Sectors(), info_.volumeSpaceSize.value);
  EXPECT_TRUE(info_.volumeSpaceSize.Agrees());
  EXPECT_EQ(3u, info_.volumeSetSize.value);
  EXPECT_EQ(2u, info_.volumeSequenceNumber.value);
  // `value` is the little-endian copy: 00 08 is 0x0800 = 2048, while 02 00 read big-endian is
  // 0x0200 = 512. Copies that differ do not make the read fail; Agrees() tells the caller.
  EXPECT_EQ(2048u, info_.logicalBlockSize.value);
  EXPECT_EQ(512u, info_.logicalBlockSize.bigEndian);
  EXPECT_FALSE(info_.logicalBlockSize.Agrees());
  EXPECT_EQ(image.PathTableSize(), info_.pathTableSize.value);
  // A directory record holds its extent from byte 2 on, little-endian copy first. Comparing with
  // the image keeps the test independent of where the builder puts the root.
  EXPECT_EQ(image.PeekLE32(image.RootRecordOffset() + 2), info_.rootExtent.value);
  EXPECT_EQ(2048u, info_.rootSize.value);
}

// The digits are YYYYMMDDHHMMSS and hundredths; the offset counts quarter hours from -48 to 52,
// and cases lie on both sides of either limit. Sixteen '0' digits mean "not set" whatever the
// offset, but sixteen zero bytes do so with offset 0 and are invalid with offset 1.
TEST(DescriptorDateTest, DecodesAgainstTheLimits) {
  struct Case {
    std::string digits;
    int offset;
    InfoDate::State state;
  } cases[] = {
      {"2026122208172800", 4, InfoDate::kSet},
      {"1999010100000099", -20, InfoDate::kSet},
      {"0001013123595900", 0, InfoDate::kSet},
      {"2000010100000000", 52, InfoDate::kSet},
      {"2000010100000000", -48, InfoDate::kSet},
      {"2024022923595999", 0, InfoDate::kSet},  // a leap day
      {"0000000000000000", 0, InfoDate::kNotSet},
      {"0000000000000000", 4, InfoDate::kNotSet},
      {std::string(16, '\0'), 0, InfoDate::kNotSet},
      {std::string(16, '\0'), 1, InfoDate::kInvalid},
      {std::string(16, ' '), 0, InfoDate::kInvalid},
      {"2026-12-22 08:17", 0, InfoDate::kInvalid},
      {"20261222081728\x01\x02", 0, InfoDate::kInvalid},
      {"2000130100000000", 0, InfoDate::kInvalid},
      {"2000000100000000", 0, InfoDate::kInvalid},
      {"2000013200000000", 0, InfoDate::kInvalid},
      {"2023022900000000", 0, InfoDate::kInvalid},  // no leap day that year
      {"2000010024000000", 0, InfoDate::kInvalid},
      {"2000010100600000", 0, InfoDate::kInvalid},
      {"2000010100006000", 0, InfoDate::kInvalid},
      {"0000010100000000", 0, InfoDate::kInvalid},
      {"2000010100000000", 53, InfoDate::kInvalid},
      {"2000010100000000", -49, InfoDate::kInvalid},
  };
  for (const Case& c : cases) {
    // PrintToString escapes the zero and control bytes that some cases contain.
    SCOPED_TRACE(::testing::PrintToString(c.digits) + " offset " + std::to_string(c.offset));
    // The offset becomes the 17th byte as a signed value: -20 is stored as 0xEC and has to be
    // decoded as -20, not 236.
    std::string bytes = c.digits + char(c.offset);
    InfoDate date = DecodeDescriptorDate(reinterpret_cast<const byte*>(bytes.data()));
    EXPECT_EQ(c.state, date.state);
    // Digits and offset are compared for set dates alone; what the other states leave in them is
    // not pinned here.
    if (c.state != InfoDate::kSet) continue;
    // The array's size gives the length, so the digits need no terminating zero.
    EXPECT_EQ(c.digits, std::string(date.digits, sizeof(date.digits)));
    EXPECT_EQ(c.offset, date.offset);
  }
}

// The fields lie 17 bytes apart (813, 830, 847, 864), and each holds a different value or state,
// so a date taken from a neighbour's offset shows up.
TEST_F(VolumeInfoTest, TheFourDatesComeFromTheirOwnOffsets) {
  Image image = Build({Descriptor::Primary()
                           .Poke(813, std::string("2001020304050607") + char(4))
                           .Poke(830, std::string("2002030405060708") + char(-8))
                           .Poke(847, std::string(16, '0') + char(0))
                           .Poke(864, std::string("20x4050607080910") + char(0)),
                       Descriptor::Terminator()});
  ASSERT_TRUE(Read(image));
  EXPECT_EQ(InfoDate::kSet, info_.created.state);
  EXPECT_EQ("2001020304050607", std::string(info_.created.digits, 16));
  EXPECT_EQ(4, info_.created.offset);
  EXPECT_EQ(InfoDate::kSet, info_.modified.state);
  EXPECT_EQ("2002030405060708", std::string(info_.modified.digits, 16));
  EXPECT_EQ(-8, info_.modified.offset);
  EXPECT_EQ(InfoDate::kNotSet, info_.expires.state);
  // One bad character spoils this date alone: the read succeeded and the other three dates keep
  // their states.
  EXPECT_EQ(InfoDate::kInvalid, info_.effective.state);
}

// --- The descriptor scan ---------------------------------------------------------------------

TEST_F(VolumeInfoTest, DescriptorsAreListedInOrderUpToTheTerminator) {
  // The descriptors take sectors 16 to 25 in this order. The escape sequence with zeros before it
  // needs an explicit length, as the string would otherwise end at once; it shows that the
  // sequence is found away from the start of its field.
  Image image = Build({
      Descriptor::Primary(), boot::Record(kFree), Descriptor::Supplementary().Poke(88, "%/@"),
      Descriptor::Supplementary().Poke(88, std::string("\0\0\0%/C", 6)),
      Descriptor::Supplementary().Poke(6, {2}), Descriptor::Of(3), Descriptor::Of(7),
      Descriptor::Of(0, "CD002"),  // no standard identifier: passed over
      Descriptor::Terminator(),
      Descriptor::Supplementary().Poke(88, "%/E"),  // after the terminator: never read
  });
  ASSERT_TRUE(Read(image));
  // Sector 23, the one with the identifier CD002, leaves a gap in the list, and the terminator in
  // 24 is itself an entry.
  struct Expected {
    dword sector;
    byte type;
    int jolietLevel;
    bool elTorito;
  } expected[] = {{16, 1, 0, false}, {17, 0, 0, true},  {18, 2, 1, false}, {19, 2, 2, false},
                  {20, 2, 0, false}, {21, 3, 0, false}, {22, 7, 0, false}, {24, 255, 0, false}};
  // An assertion, because the loop below indexes the list by this count.
  ASSERT_EQ(8, info_.descriptorCount);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(expected[i].sector, info_.descriptors[i].sector);
    EXPECT_EQ(expected[i].type, info_.descriptors[i].type);
    EXPECT_EQ(expected[i].jolietLevel, info_.descriptors[i].jolietLevel);
    EXPECT_EQ(expected[i].elTorito, info_.descriptors[i].elTorito);
  }
  EXPECT_EQ(2, info_.descriptors[4].version);
  EXPECT_TRUE(info_.terminated);
  EXPECT_FALSE(info_.readFailed);
  for (const MemoryDevice::ReadCall& call : device_->reads()) EXPECT_NE(25u, call.lba);
}

TEST_F(VolumeInfoTest, TheLastPrimaryDescriptorCountsAsInTheVolume) {
  // At(20) leaves a gap after sector 16, which the scan crosses without listing anything. The
  // three entries are the two primaries and the terminator.
  Image image =
      Build({Descriptor::Primary().Poke(40, Field("FIRST", 32)),
             Descriptor::Primary().Poke(40, Field("SECOND", 32)).At(20), Descriptor::Terminator()});
  ASSERT_TRUE(Read(image));
  EXPECT_EQ("SECOND", Bytes(info_.volumeId));
  EXPECT_EQ(3, info_.descriptorCount);
  EXPECT_EQ(20u, info_.descriptors[1].sector);
}

TEST_F(VolumeInfoTest, WhatEndsTheScan) {
  // No terminator in sectors 16 to 99, in an image that holds them all.
  ImageBuilder b;
  b.SetDescriptors({Descriptor::Primary()});
  // Without enough sectors the scan would run into the end of the image, which counts as a failed
  // read.
  b.SetMinimumSectors(100);
  ASSERT_TRUE(Read(b.Build()));
  EXPECT_FALSE(info_.terminated);
  EXPECT_FALSE(info_.readFailed);
  EXPECT_EQ(1, info_.descriptorCount);
  // The log starts at sector 16, so index 83 is sector 16 + 83 = 99.
  EXPECT_EQ(99u, device_->reads()[83].lba);

  // A read that fails after the primary descriptor keeps what was read.
  Image image =
      Build({Descriptor::Primary().Poke(40, Field("KEPT", 32)), Descriptor::Terminator()});
  device_.reset(new MemoryDevice(image));
  // The failure must be set before the scan starts, so the device is made here and ReadVolumeInfo
  // called directly.
  device_->failReadAt(17);
  // Once a primary descriptor has been read the result is true; callers learn of the later failure
  // from `readFailed` and `failedSector`.
  ASSERT_TRUE(ReadVolumeInfo(device_.get(), &info_));
  EXPECT_TRUE(info_.readFailed);
  EXPECT_EQ(17u, info_.failedSector);
  EXPECT_FALSE(info_.terminated);
  EXPECT_EQ("KEPT", Bytes(info_.volumeId));

  // Before it, nothing is known.
  device_.reset(new MemoryDevice(image));
  device_->failReadAt(16);
  EXPECT_FALSE(ReadVolumeInfo(device_.get(), &info_));

  // An image that ends before sector 16, and a set without a primary descriptor.
  EXPECT_FALSE(Read(Image::Zeros(16 * 2048)));
  EXPECT_FALSE(Read(Build({Descriptor::Supplementary(), Descriptor::Terminator()})));
}

TEST_F(VolumeInfoTest, ReadsOnlyTheDescriptorsTheRootTheCatalogAndTheSystemAreasHead) {
  Image image = Build({Descriptor::Primary(), boot::Record(kFree), Descriptor::Terminator()});
  image.SetPathTableSizeL(0);         // Initialize would fail with code 3
  image.SetTypeLPathTable(0xFFFFFF);  // and find no table either
  ASSERT_TRUE(Read(image));
  const dword root = image.PeekLE32(image.RootRecordOffset() + 2);
  const std::vector<MemoryDevice::ReadCall> expected = {
      {16, 2048}, {17, 2048}, {18, 2048}, {root, 2048}, {kFree, 2048}, {0, 4096}};
  EXPECT_EQ(expected, device_->reads());
}

TEST_F(VolumeInfoTest, JolietIsTheFirstSupplementaryDescriptorWithAnEscapeSequence) {
  Image image =
      Build({Descriptor::Primary(), Descriptor::Supplementary().Poke(40, Ucs2Field("NO", 32)),
             Descriptor::Supplementary().Poke(40, Ucs2Field("JOLIET VOL", 32)).Poke(88, "%/E"),
             Descriptor::Supplementary().Poke(40, Ucs2Field("LATER", 32)).Poke(88, "%/@"),
             Descriptor::Terminator()});
  ASSERT_TRUE(Read(image));
  EXPECT_TRUE(info_.joliet);
  // Trailing U+0020 pairs are trimmed from the 32-byte field, leaving ten characters of two bytes.
  // Ucs2Field adds no padding at length 20.
  EXPECT_EQ(Ucs2Field("JOLIET VOL", 20), Bytes(info_.jolietVolumeId));
  EXPECT_EQ(0, info_.descriptors[1].jolietLevel);
  EXPECT_EQ(3, info_.descriptors[2].jolietLevel);

  // The same `info_` is filled again, so the Joliet result of the previous image must not linger.
  ASSERT_TRUE(Read(Build({Descriptor::Primary(), Descriptor::Terminator()})));
  EXPECT_FALSE(info_.joliet);
}

// --- Rock Ridge --------------------------------------------------------------------------------
// The walk over the entries is RockRidge.h's and has tests of its own; these cases are about what
// info makes of the root's "." record.

TEST_F(VolumeInfoTest, RockRidgeIsNamedByAnErEntryOrShownByItsEntries) {
  using namespace susp;
  const std::string er = RockRidgeER();
  // A poke's first member is a byte offset in the whole image and has to match the sector and
  // offset given to CE. At offset 2040 only 8 bytes remain in the sector, fewer than the ten
  // characters of the identifier alone, so that entry crosses the boundary.
  struct Case {
    const char* what;
    std::string systemUse;
    std::vector<std::pair<uint64_t, std::string>> pokes;  // continuation areas
    VolumeInfo::RockRidge expected;
    std::string id;
  } cases[] = {
      {"RRIP 1.10", SP() + er, {}, VolumeInfo::kRockRidge, "RRIP_1991A"},
      {"RRIP 1.12", SP() + ER("IEEE_1282"), {}, VolumeInfo::kRockRidge, "IEEE_1282"},
      {"RRIP 1.12 draft", SP() + ER("IEEE_P1282"), {}, VolumeInfo::kRockRidge, "IEEE_P1282"},
      {"another extension first",
       SP() + ER("AAIP_0200") + er,
       {},
       VolumeInfo::kRockRidge,
       "RRIP_1991A"},
      {"ER in a continuation area",
       SP() + CE(kFree, 300, dword(er.size())),
       {{uint64_t(kFree) * 2048 + 300, er}},
       VolumeInfo::kRockRidge,
       "RRIP_1991A"},
      {"entries without ER",
       SP() + PX(040755, 2) + TF(kTimeModify, {ShortStamp(2026, 1, 2, 3, 4, 5)}),
       {},
       VolumeInfo::kRockRidgeEntries,
       ""},
      {"entries and another extension",
       SP() + ER("AAIP_0200") + PX(040755, 2),
       {},
       VolumeInfo::kRockRidgeEntries,
       ""},
      {"another extension only", SP() + ER("AAIP_0200"), {}, VolumeInfo::kNoRockRidge, ""},
      {"no system use", "", {}, VolumeInfo::kNoRockRidge, ""},
      {"no SP", er + PX(040755, 2), {}, VolumeInfo::kNoRockRidge, ""},
      {"SP check bytes wrong",
       Entry("SP", std::string("\xBE\xEE\x00", 3)) + er,
       {},
       VolumeInfo::kNoRockRidge,
       ""},
      {"ST before ER", SP() + ST() + er, {}, VolumeInfo::kNoRockRidge, ""},
      {"a prefix of an identifier", SP() + ER("RRIP_1991"), {}, VolumeInfo::kNoRockRidge, ""},
      {"a continuation area across a sector boundary",
       SP() + CE(kFree, 2040, dword(er.size())),
       {{uint64_t(kFree) * 2048 + 2040, er}},
       VolumeInfo::kNoRockRidge,
       ""},
      {"a continuation area past the image's end",
       SP() + CE(kFree + 100, 0, dword(er.size())),
       {},
       VolumeInfo::kNoRockRidge,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image image = Build({Descriptor::Primary(), Descriptor::Terminator()}, c.systemUse);
    for (const auto& poke : c.pokes) image.Poke(poke.first, poke.second);
    // Broken system use entries or continuation areas do not fail the read; they only decide what
    // `rockRidge` says.
    ASSERT_TRUE(Read(image));
    EXPECT_EQ(c.expected, info_.rockRidge);
    // The identifier is filled for kRockRidge and empty in the other states, even where another
    // extension's ER was found.
    EXPECT_EQ(c.id, Bytes(info_.rockRidgeId));
  }
}

// The root carries a valid SP and ER, so the outcome is due to the failed read alone. It gets a
// state of its own, apart from kNoRockRidge, and the descriptors' data still counts as read.
TEST_F(VolumeInfoTest, AnUnreadableRootLeavesRockRidgeUnknown) {
  Image image =
      Build({Descriptor::Primary(), Descriptor::Terminator()}, susp::SP() + susp::RockRidgeER());
  const dword root = image.PeekLE32(image.RootRecordOffset() + 2);
  device_.reset(new MemoryDevice(image));
  device_->failReadAt(root);
  ASSERT_TRUE(ReadVolumeInfo(device_.get(), &info_));
  EXPECT_EQ(VolumeInfo::kRootUnreadable, info_.rockRidge);
}

}  // namespace
