// The UDF decoders on their own, over bytes laid out here: the descriptor tag's checks, CS0 text,
// dstrings, link components, timestamps, allocation descriptors, identifier descriptors, file
// entries and the logical volume's partition maps, each at and past its limits.
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "CString.h"
#include "UdfAllocation.h"
#include "UdfCs0.h"
#include "UdfDescriptors.h"
#include "UdfTags.h"
#include "UdfTime.h"
#include "gtest/gtest.h"
#include "support/UdfBuilder.h"
#include "support/UtcTime.h"

namespace {

using namespace udf;

// The text runs to its own length, but a literal passed here is turned into a string at its first
// NUL, so bytes with a zero among them need a string built with an explicit length.
std::vector<byte> Bytes(const std::string& s) { return std::vector<byte>(s.begin(), s.end()); }

// Writes the lowest byte first: 4096 (0x1000) becomes 00 10 00 00. The vector must already reach
// at + 3, since the index is not checked.
void Put32(std::vector<byte>* b, size_t at, dword v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = byte(v >> (8 * i));
}

// A sealed descriptor of `size` bytes with tag id and location, its CRC over crcLength bytes.
std::vector<byte> Descriptor(word id, dword location, size_t size, size_t crcLength) {
  std::vector<byte> d(size, 0);
  // The body is varied on purpose. A CRC that starts at 0 stays 0 over zero bytes whatever their
  // number, so an empty body would hide a wrong CRC length.
  for (size_t i = 16; i < size; ++i) d[i] = byte(i * 13);
  d[0] = byte(id);
  d[1] = byte(id >> 8);
  d[2] = 3;
  // The length counts from byte 16, behind the tag: 496 is stored as F0 01 and covers a 512-byte
  // descriptor to its end.
  d[10] = byte(crcLength);
  d[11] = byte(crcLength >> 8);
  Put32(&d, 12, location);
  // Sealing comes last, because the CRC and the tag checksum are taken over the fields and body
  // set above.
  UdfBuilder::Seal(&d, 0);
  return d;
}

TEST(UdfDecodeTest, TheCrcIsCcittWithoutReflection) {
  // The check value of CRC-16/XMODEM (initial 0, polynomial 0x1021, no reflection).
  EXPECT_EQ(0x31C3, Crc16(reinterpret_cast<const byte*>("123456789"), 9));
  // No bytes leave the initial value 0 as it is, and the null pointer is not read.
  EXPECT_EQ(0, Crc16(nullptr, 0));
  // Any length and alignment: as a bit at a time computes it.
  std::vector<byte> data(300);
  // The shifted term keeps the pattern from repeating after 256 bytes: byte 0 is 0, byte 256 is
  // 32.
  for (size_t i = 0; i < data.size(); ++i) data[i] = byte(i * 131 + (i >> 3));
  for (size_t start : {0, 1, 5}) {
    // Steps of 7 run through every remainder modulo 8, so an implementation that takes several
    // bytes at a time meets tails of each size, from three different starts.
    for (size_t length = 0; start + length <= data.size(); length += 7) {
      word expected = 0;
      for (size_t i = 0; i < length; ++i) {
        // The reference takes each byte in at the top and divides bit by bit. For a single byte
        // 0x01 the value is 0x0100, seven shifts make it 0x8000, and the eighth pushes the set bit
        // out and leaves 0x1021.
        expected ^= word(data[start + i] << 8);
        for (int bit = 0; bit < 8; ++bit) {
          expected =
              (expected & 0x8000) != 0 ? word((expected << 1) ^ 0x1021) : word(expected << 1);
        }
      }
      ASSERT_EQ(expected, Crc16(data.data() + start, length)) << start << " " << length;
    }
  }
}

TEST(UdfDecodeTest, TagChecks) {
  const std::vector<byte> good = Descriptor(kTagFileEntry, 77, 512, 496);
  struct Case {
    const char* what;
    std::vector<byte> bytes;
    // The size handed to the check is kept apart from the vector's own, so that a sound descriptor
    // can also be offered cut short.
    size_t size;
    dword location;
    TagStatus status;
  };
  std::vector<Case> cases;
  cases.push_back({"sound", good, 512, 77, kTagGood});
  cases.push_back({"another location", good, 512, 78, kTagLocation});
  // One byte less than the 16 of the tag itself, so there is no whole tag to check.
  cases.push_back({"short", good, 15, 77, kTagShort});
  std::vector<byte> sum = good;
  sum[4] ^= 1;
  cases.push_back({"checksum byte", sum, 512, 77, kTagChecksum});
  std::vector<byte> head = good;
  // This byte lies in front of the CRC's range, which starts at 16, so the checksum over the tag
  // is what notices the change.
  head[6] ^= 1;
  cases.push_back({"a tag byte changed", head, 512, 77, kTagChecksum});
  std::vector<byte> body = good;
  // The tag is untouched and its checksum still holds; byte 300 is in the range from 16 to 511
  // that the CRC covers.
  body[300] ^= 1;
  cases.push_back({"a covered byte changed", body, 512, 77, kTagCrc});
  cases.push_back({"the CRC runs past the bytes given", good, 400, 77, kTagCrc});
  // 16 + 497 is 513, one byte more than the descriptor has. The length must be held against the
  // size before the CRC is computed, or the read would run past the end.
  std::vector<byte> past = Descriptor(kTagFileEntry, 77, 512, 497);
  cases.push_back({"a CRC length past the descriptor", past, 512, 77, kTagCrc});
  std::vector<byte> tail = good;
  tail.resize(600, 0xEE);
  cases.push_back({"bytes past the CRC length are not covered", tail, 600, 77, kTagGood});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.status, CheckTag(c.bytes.data(), c.size, kTagFileEntry, c.location));
  }
  EXPECT_EQ(kTagWrongId, CheckTag(good.data(), 512, kTagFileSet, 77));
  Tag tag;
  // With id 0 this form accepts a descriptor of another id and hands the parsed tag back, so a
  // caller can find out what it has met.
  EXPECT_EQ(kTagGood, CheckTag(good.data(), 512, 0, true, 77, &tag));
  EXPECT_EQ(kTagFileEntry, tag.id);
  EXPECT_EQ(3, tag.version);
}

TEST(UdfDecodeTest, CompressedUnicodeToUtf8) {
  // U+FFFD in UTF-8, which stands in for a code unit that cannot be decoded: one for each half of
  // a reversed surrogate pair, and one for an odd byte left at the end.
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    // The first byte tells the width: 8 and 0xFE take one byte a character, 16 and 0xFF two, high
    // byte first. D83D DE00 joins to U+1F600. An id with no text behind it is a valid empty
    // string, while no bytes at all, or another id, is a failure. Some literals are split because
    // a hex escape would swallow the letters a to f that follow it.
    std::string recorded;
    bool decodes;
    std::string text;
  } cases[] = {
      {std::string("\x08"
                   "abc"),
       true, "abc"},
      {std::string("\x08\xFF\x80", 3), true, "\xC3\xBF\xC2\x80"},
      {std::string("\x08"
                   "a\0b",
                   4),
       true, std::string("a\0b", 3)},
      {std::string("\x10\x00\x41\x20\xAC", 5), true, "A\xE2\x82\xAC"},
      {std::string("\x10\xD8\x3D\xDE\x00", 5), true, "\xF0\x9F\x98\x80"},
      {std::string("\x10\xDE\x00\xD8\x3D", 5), true, r + r},
      {std::string("\x10\x00\x41\x00", 4), true, "A" + r},
      {std::string("\x10\x00", 2), true, r},
      {std::string("\xFE"
                   "old",
                   4),
       true, "old"},
      {std::string("\xFF\x00z", 3), true, "z"},
      {std::string("\x08", 1), true, ""},
      {std::string("\x00"
                   "abc",
                   4),
       false, ""},
      {std::string("\x09"
                   "abc"),
       false, ""},
      {std::string(), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.recorded));
    char out[64];
    // A value no case expects, so that a decoder which left the count alone on failure, instead of
    // setting it to 0, would show.
    size_t written = 99;
    EXPECT_EQ(c.decodes, Cs0ToUtf8(reinterpret_cast<const byte*>(c.recorded.data()),
                                   c.recorded.size(), out, sizeof(out), &written));
    EXPECT_EQ(c.text, std::string(out, written));
  }
  // The output stops short of its room rather than pass it.
  const std::vector<byte> wide = Bytes("\x08\xE9\xE9\xE9\xE9");
  // Each character here takes two bytes in UTF-8. With room for 3 the first fits and the second
  // would need 4, so 2 are written: a sequence is dropped whole rather than split, and the call
  // still succeeds.
  char small[5] = {'x', 'x', 'x', 'x', 'x'};
  size_t written = 0;
  EXPECT_TRUE(Cs0ToUtf8(wide.data(), wide.size(), small, 3, &written));
  EXPECT_EQ(2u, written);
  EXPECT_EQ('x', small[3]);
}

TEST(UdfDecodeTest, DStringsClampTheirLength) {
  std::vector<byte> field(32, 0);
  memcpy(field.data(), "\x08LABEL", 6);
  // The last byte of the field is the used length, and it counts the compression id: 6 is the id
  // and the five letters.
  field[31] = 6;
  EXPECT_EQ("LABEL", std::string(DString(field.data(), 32).getText()));
  field[31] = 200;  // more than the field: clamped to 31 bytes
  // 31 bytes less the compression id leave 30 characters; the zeros behind LABEL count as text
  // here.
  EXPECT_EQ(30, DString(field.data(), 32).getLength());
  field[31] = 0;
  EXPECT_EQ(0, DString(field.data(), 32).getLength());
  // An unknown compression id gives an empty string, since this call has no way to report a
  // failure.
  field[0] = 3;
  field[31] = 6;
  EXPECT_EQ(0, DString(field.data(), 32).getLength());
}

TEST(UdfDecodeTest, LinkComponents) {
  struct Case {
    // A component is a type, a length, two more bytes and then its name. Types 1 and 2 start again
    // at the root, which drops what came before: x, root, y gives /y. 3 is the parent, 4 the
    // directory itself and 5 a name, which must not be empty. The last two cases claim five name
    // bytes where three follow, and end inside the four-byte header.
    std::string components;
    bool decodes;
    const char* target;
  } cases[] = {
      {UdfBuilder::Components({{2, ""}, {5, "usr"}, {5, "share"}}), true, "/usr/share"},
      {UdfBuilder::Components({{1, ""}, {5, "etc"}}), true, "/etc"},
      {UdfBuilder::Components({{3, ""}, {5, "a.txt"}}), true, "../a.txt"},
      {UdfBuilder::Components({{4, ""}, {5, "b"}}), true, "./b"},
      {UdfBuilder::Components({{5, "x"}, {2, ""}, {5, "y"}}), true, "/y"},
      {UdfBuilder::Components({{5, "w/v"}}), true, "w/v"},
      {"", true, ""},
      {UdfBuilder::Components({{6, ""}}), false, ""},
      {UdfBuilder::Components({{5, ""}}), false, ""},
      {std::string("\x05\x05\x00\x00\x08"
                   "ab",
                   7),
       false, ""},
      {std::string("\x05\x00\x00", 3), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // Filled beforehand, so that the empty component list has to clear it to pass. What a failed
    // call leaves in it is not checked.
    TarnAPI::CString target("unchanged");
    EXPECT_EQ(c.decodes, SymlinkTarget(reinterpret_cast<const byte*>(c.components.data()),
                                       c.components.size(), &target));
    if (c.decodes) {
      EXPECT_EQ(std::string(c.target), std::string(target.getText()));
    }
  }
}

TEST(UdfDecodeTest, TimestampsWithTheirOffsets) {
  auto stamp = [](int offset, int year, int month, int day, int hour, int minute, int second) {
    std::vector<byte> t(12, 0);
    // The offset is in minutes, as a 12-bit two's complement number under the type 1 in the top
    // four bits: -300 becomes 0xED4, the zone 0x1ED4.
    const dword zone = 0x1000 | (dword(offset) & 0xFFF);
    t[0] = byte(zone);
    t[1] = byte(zone >> 8);
    t[2] = byte(year);
    t[3] = byte(year >> 8);
    t[4] = byte(month);
    t[5] = byte(day);
    t[6] = byte(hour);
    t[7] = byte(minute);
    t[8] = byte(second);
    return t;
  };
  struct Case {
    // UTC is the recorded time less its offset: 14:06:07 at +540 minutes is 05:06:07, and 23:00 at
    // -300 is 04:00 the next day. An offset of -2047 means none was given, and the time is taken
    // as UTC.
    const char* what;
    std::vector<byte> bytes;
    bool valid;
    int64_t seconds;
  } cases[] = {
      {"UTC", stamp(0, 2021, 3, 4, 5, 6, 7), true, Utc(2021, 3, 4, 5, 6, 7)},
      {"+9 hours", stamp(540, 2021, 3, 4, 14, 6, 7), true, Utc(2021, 3, 4, 5, 6, 7)},
      {"+5:30", stamp(330, 2027, 1, 2, 10, 22, 40), true, Utc(2027, 1, 2, 4, 52, 40)},
      {"-5 hours across a year", stamp(-300, 1999, 12, 31, 23, 0, 0), true,
       Utc(2000, 1, 1, 4, 0, 0)},
      {"offset not given", stamp(-2047, 2021, 3, 4, 5, 6, 7), true, Utc(2021, 3, 4, 5, 6, 7)},
      {"before the epoch", stamp(0, 1960, 1, 1, 0, 0, 0), true, Utc(1960, 1, 1, 0, 0, 0)},
      {"a leap day", stamp(0, 2024, 2, 29, 12, 0, 0), true, Utc(2024, 2, 29, 12, 0, 0)},
      {"all zeros", std::vector<byte>(12, 0), false, 0},
      {"month 13", stamp(0, 2021, 13, 1, 0, 0, 0), false, 0},
      {"day 0", stamp(0, 2021, 1, 0, 0, 0, 0), false, 0},
      {"hour 24", stamp(0, 2021, 1, 1, 24, 0, 0), false, 0},
      {"year 0", stamp(0, 0, 1, 1, 0, 0, 0), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int64_t seconds = -1;
    EXPECT_EQ(c.valid, TimestampSeconds(c.bytes.data(), &seconds));
    if (c.valid) {
      EXPECT_EQ(c.seconds, seconds);
    }
  }
  // Two seconds before the epoch. A division that rounds towards zero would put them on 1 January
  // 1970, so the day has to be rounded down.
  const CivilTime t = UtcCivil(Utc(1969, 12, 31, 23, 59, 58));
  EXPECT_EQ(1969, t.year);
  EXPECT_EQ(12, t.month);
  EXPECT_EQ(31, t.day);
  EXPECT_EQ(58, t.second);
}

TEST(UdfDecodeTest, AllocationDescriptorsOfEachForm) {
  // Four descriptors of 8 bytes, a length word and a block. The top two bits of the length word
  // are the kind and the other 30 the length; the fourth descriptor stays zero.
  std::vector<byte> shorts(8 * 4, 0);
  Put32(&shorts, 0, 4096);
  Put32(&shorts, 4, 10);
  Put32(&shorts, 8, 0x40000000u | 2048);  // allocated, not recorded
  Put32(&shorts, 12, 20);
  Put32(&shorts, 16, 0xC0000000u | 2048);  // the next descriptors
  Put32(&shorts, 20, 30);
  System::Vector<Extent> extents;
  Extent next = {};
  // A short descriptor has no partition of its own and takes the 2 passed here; 100 is the most
  // extents allowed. The third descriptor goes to next rather than into the list, hence two
  // extents.
  EXPECT_EQ(kAdContinue,
            DecodeAllocation(shorts.data(), shorts.size(), kShortAd, 2, 100, &extents, &next));
  ASSERT_EQ(2u, extents.size());
  EXPECT_EQ(4096u, extents[0].length);
  EXPECT_EQ(kRecorded, extents[0].kind);
  EXPECT_EQ(2, extents[0].partition);
  EXPECT_EQ(kAllocated, extents[1].kind);
  EXPECT_EQ(30u, next.lbn);
  // A zero length ends the list; a partial descriptor at the end is none.
  extents.clear();
  EXPECT_EQ(kAdEnd, DecodeAllocation(shorts.data() + 24, 8, kShortAd, 0, 100, &extents, &next));
  EXPECT_EQ(kAdEnd, DecodeAllocation(shorts.data(), 7, kShortAd, 0, 100, &extents, &next));
  EXPECT_TRUE(extents.empty());
  // Long and extended ones carry their partition.
  std::vector<byte> longs(16, 0);
  Put32(&longs, 0, 100);
  Put32(&longs, 4, 5);
  longs[8] = 1;
  EXPECT_EQ(kAdEnd, DecodeAllocation(longs.data(), 16, kLongAd, 0, 100, &extents, &next));
  ASSERT_EQ(1u, extents.size());
  EXPECT_EQ(1, extents[0].partition);
  std::vector<byte> ext(20, 0);
  Put32(&ext, 0, 0x80000000u | 300);  // not allocated
  Put32(&ext, 12, 9);
  ext[16] = 3;
  // Decoding appends, so the long descriptor's extent is still first in the list. The vector must
  // be cleared wherever a fresh list is meant, as a chain is gathered over several calls.
  EXPECT_EQ(kAdEnd, DecodeAllocation(ext.data(), 20, kExtAd, 0, 100, &extents, &next));
  ASSERT_EQ(2u, extents.size());
  EXPECT_EQ(kNotAllocated, extents[1].kind);
  EXPECT_EQ(9u, extents[1].lbn);
  EXPECT_EQ(3, extents[1].partition);
  // More extents than allowed, and an unknown form.
  extents.clear();
  // These 16 bytes hold two extents and the limit is 1, so the second one makes the list bad
  // instead of being dropped quietly.
  EXPECT_EQ(kAdBad, DecodeAllocation(shorts.data(), 16, kShortAd, 0, 1, &extents, &next));
  EXPECT_EQ(kAdBad, DecodeAllocation(shorts.data(), 16, kEmbedded, 0, 100, &extents, &next));
}

TEST(UdfDecodeTest, FileEntriesAgainstTheirBlock) {
  std::vector<byte> fe(2048, 0);
  fe[27] = kFileRegular;
  fe[34] = 0x41;  // long_ad, setuid
  // Five bits for each class, others lowest: 7, 5 and 4 become 0754, and the setuid flag above
  // turns it into 04754.
  Put32(&fe, 44, (7u << 10) | (5u << 5) | 4u);
  Put32(&fe, 56, 12345);
  Put32(&fe, 168, 100);  // L_EA
  Put32(&fe, 172, 16);   // L_AD
  FileEntry entry;
  ASSERT_TRUE(DecodeFileEntry(fe.data(), fe.size(), false, &entry));
  EXPECT_EQ(12345u, entry.size);
  EXPECT_EQ(kLongAd, entry.AdForm());
  // The descriptors follow the 176 fixed bytes and the 100 bytes of extended attributes.
  EXPECT_EQ(276u, entry.adOffset);
  EXPECT_EQ(dword(S_IFREG | 04754), PosixMode(entry));
  EXPECT_FALSE(entry.hasModifyTime);
  // Extended attributes and descriptors that run past the block.
  Put32(&fe, 172, 2048 - 176 - 100 + 1);
  EXPECT_FALSE(DecodeFileEntry(fe.data(), fe.size(), false, &entry));
  // In 32 bits the sum would wrap: 176 + 0xFFFFFFF0 is 160, and with the 1773 bytes of descriptors
  // 1933, which seems to fit the block. The check must not add in that width.
  Put32(&fe, 168, 0xFFFFFFF0u);
  EXPECT_FALSE(DecodeFileEntry(fe.data(), fe.size(), false, &entry));
  // The extended form has a fixed part of 216 bytes, so 215 are too few even to read its lengths.
  EXPECT_FALSE(DecodeFileEntry(fe.data(), 215, true, &entry));
}

TEST(UdfDecodeTest, IdentifierDescriptorsAgainstTheirData) {
  UdfBuilder b;
  b.File(b.Root(), "name.txt", "x");
  std::vector<byte> image = b.Build();
  const uint64_t at = b.FidOffset(1);
  // Tags in a partition record their block counted from the partition's start, not from the start
  // of the image.
  const dword block = dword(at / 2048 - b.PartitionStart());
  FileIdentifier fid;
  ASSERT_EQ(kFidGood, DecodeFileIdentifier(image.data() + at, 48, block, &fid));
  // The compression id and eight letters make 9. The name starts behind the 38 fixed bytes and
  // ends at 47, which is padded to a multiple of four, 48.
  EXPECT_EQ(9u, fid.nameLength);
  EXPECT_EQ(38u, fid.nameOffset);
  EXPECT_EQ(48u, fid.used);
  // 46 bytes cut the name by one, 37 the fixed part by one. Both are short rather than bad, as
  // more data could complete them.
  EXPECT_EQ(kFidShort, DecodeFileIdentifier(image.data() + at, 46, block, &fid));
  EXPECT_EQ(kFidShort, DecodeFileIdentifier(image.data() + at, 37, block, &fid));
  EXPECT_EQ(kFidBad, DecodeFileIdentifier(image.data() + at, 48, block + 1, &fid));
  // A letter of the name, which the CRC covers.
  image[at + 40] ^= 1;
  EXPECT_EQ(kFidBad, DecodeFileIdentifier(image.data() + at, 48, block, &fid));
}

TEST(UdfDecodeTest, PartitionMapsOfTheLogicalVolume) {
  std::vector<byte> lvd(2048, 0);
  Put32(&lvd, 212, 2048);
  // The shorter form of map: type 1, length 6, and the partition number in the last two bytes. The
  // two maps below are type 2 with 64 bytes and are told apart by the identifier at byte 5.
  const byte physical[6] = {1, 6, 1, 0, 7, 0};
  std::vector<byte> sparable(64, 0);
  sparable[0] = 2;
  sparable[1] = 64;
  memcpy(sparable.data() + 5, "*UDF Sparable Partition", 23);
  sparable[38] = 7;
  sparable[40] = 32;
  sparable[42] = 9;  // more copies than a map holds: four are kept
  Put32(&sparable, 44, 312);
  Put32(&sparable, 48, 160);
  std::vector<byte> metadata(64, 0);
  metadata[0] = 2;
  metadata[1] = 64;
  memcpy(metadata.data() + 5, "*UDF Metadata Partition", 23);
  Put32(&metadata, 40, 5);
  Put32(&metadata, 44, 6);
  // The maps lie end to end from byte 440, each found by the length of the one before: 440, 446
  // and 510. Together they take 134 bytes, the table length set below.
  memcpy(lvd.data() + 440, physical, 6);
  memcpy(lvd.data() + 446, sparable.data(), 64);
  memcpy(lvd.data() + 510, metadata.data(), 64);
  Put32(&lvd, 264, 134);
  Put32(&lvd, 268, 3);
  LogicalVolume volume;
  ASSERT_TRUE(DecodeLogicalVolume(lvd.data(), lvd.size(), &volume));
  ASSERT_EQ(3, volume.mapCount);
  EXPECT_EQ(kMapPhysical, volume.maps[0].kind);
  EXPECT_EQ(7, volume.maps[0].partitionNumber);
  EXPECT_EQ(kMapSparable, volume.maps[1].kind);
  EXPECT_EQ(4, volume.maps[1].tableCount);
  EXPECT_EQ(160u, volume.maps[1].tables[0]);
  EXPECT_EQ(kMapMetadata, volume.maps[2].kind);
  EXPECT_EQ(6u, volume.maps[2].metadataMirror);
  // A table that runs past the descriptor, a map longer than the table, too many maps.
  Put32(&lvd, 264, 2048);
  EXPECT_FALSE(DecodeLogicalVolume(lvd.data(), lvd.size(), &volume));
  // The first two maps use 70 bytes, so 30 are left for a map that says it has 64.
  Put32(&lvd, 264, 100);
  EXPECT_FALSE(DecodeLogicalVolume(lvd.data(), lvd.size(), &volume));
  // The length is put right again, so that the count is all that is wrong.
  Put32(&lvd, 264, 134);
  Put32(&lvd, 268, 9);
  EXPECT_FALSE(DecodeLogicalVolume(lvd.data(), lvd.size(), &volume));
  EXPECT_FALSE(DecodeLogicalVolume(lvd.data(), 439, &volume));
}

TEST(UdfDecodeTest, RecognitionIdentifiers) {
  struct Case {
    // A type byte, five letters and a version. The type belongs to the match: NSR02 counts with
    // type 0 and not with type 1. The type is a literal of its own because its hex escape would
    // otherwise take in letters such as BEA.
    const char* bytes;
    Recognition kind;
  } cases[] = {
      {"\x00"
       "BEA01\x01",
       kBeginExtended},
      {"\x00"
       "NSR02\x01",
       kNsr02},
      {"\x00"
       "NSR03\x01",
       kNsr03},
      {"\x00"
       "TEA01\x01",
       kEndExtended},
      {"\x01"
       "CD001\x01",
       kOtherVolume},
      {"\x00"
       "BOOT2\x01",
       kOtherVolume},
      {"\x00"
       "NSR04\x01",
       kNotRecognition},
      {"\x01"
       "NSR02\x01",
       kNotRecognition},
  };
  for (const Case& c : cases) {
    // Skips the type byte, which is mostly zero and would end the text before it began.
    SCOPED_TRACE(c.bytes + 1);
    EXPECT_EQ(c.kind, DecodeRecognition(reinterpret_cast<const byte*>(c.bytes), 7));
  }
  EXPECT_EQ(kNotRecognition, DecodeRecognition(reinterpret_cast<const byte*>("\0BEA01"), 6));
}

}  // namespace
