// Table tests of the Rock Ridge entries on byte-exact areas, sound and damaged: names, attributes,
// links, time stamps, relocation, compression and extension identifiers. Every area is copied
// into a heap block of exactly its size before it is decoded (SuspTesting.h), so a read past it
// shows under AddressSanitizer. The walk over areas and continuations is SuspWalkTest's.
#include <ctime>
#include <string>
#include <vector>

#include "RockRidge.h"
#include "gtest/gtest.h"
#include "support/SuspEntries.h"
#include "support/SuspTesting.h"
#include "support/UtcTime.h"

namespace {

using susp::Component;

// A sound PX entry. Besides standing alone as the area without a name, it is put between the
// pieces of split names and links, to show that joining passes over entries of other kinds.
const std::string kPx = susp::PX(0100644);
const std::string kNm = susp::NM(0, "name");

// A name is judged after its pieces are joined, not piece by piece: "." continued by "." makes
// "..", which is refused. kUnusable (an NM entry was there but gives no name) is kept apart from
// kAbsent (none was there), though RockRidgeVolumeTest expects the primary name to stand in for
// both.
TEST(RockRidgeTest, NamesAreJoinedAndJudged) {
  using Kind = RockRidgeNameKind;
  // The longest name accepted. The table cuts it into 146 + 109 bytes; the 256-byte case takes the
  // byte at index 199 twice, 200 + 56, and so goes one past the limit.
  const std::string s255(255, 'n');
  struct Case {
    const char* what;
    std::string area;
    Kind kind;
    // Compared for kText only; the other kinds leave it empty here and nothing is asserted about
    // the decoded bytes.
    std::string name;
  } cases[] = {
      {"one entry", susp::NM(0, "readme.txt"), Kind::kText, "readme.txt"},
      {"split over entries", susp::NM(1, "read") + kPx + susp::NM(1, "me") + susp::NM(0, ".txt"),
       Kind::kText, "readme.txt"},
      {"the first name counts", susp::NM(0, "first") + susp::NM(0, "second"), Kind::kText, "first"},
      {"CURRENT", susp::NM(susp::kNameCurrent, ""), Kind::kCurrent, ""},
      {"PARENT", susp::NM(susp::kNameParent, ""), Kind::kParent, ""},
      {"CURRENT with bytes", susp::NM(susp::kNameCurrent, "x"), Kind::kUnusable, ""},
      {"CURRENT and PARENT", susp::NM(susp::kNameCurrent | susp::kNameParent, ""), Kind::kUnusable,
       ""},
      {"HOST", susp::NM(susp::kNameHost, "box"), Kind::kUnusable, ""},
      {"empty", susp::NM(0, ""), Kind::kUnusable, ""},
      {"dot", susp::NM(0, "."), Kind::kUnusable, ""},
      {"dot dot, split", susp::NM(1, ".") + susp::NM(0, "."), Kind::kUnusable, ""},
      {"a slash", susp::NM(0, "a/b"), Kind::kUnusable, ""},
      {"a zero byte", susp::NM(0, std::string("a\0b", 3)), Kind::kUnusable, ""},
      {"255 bytes", susp::NM(1, s255.substr(0, 146)) + susp::NM(0, s255.substr(146)), Kind::kText,
       s255},
      {"256 bytes", susp::NM(1, s255.substr(0, 200)) + susp::NM(0, s255.substr(199)),
       Kind::kUnusable, ""},
      {"300 bytes", susp::NM(1, std::string(150, 'a')) + susp::NM(0, std::string(150, 'b')),
       Kind::kUnusable, ""},
      {"CONTINUE with nothing after it", susp::NM(1, "cut"), Kind::kUnusable, ""},
      {"no NM", kPx, Kind::kAbsent, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RockRidgeEntries e = Decode(c.area);
    EXPECT_EQ(c.kind, e.nameKind);
    if (c.kind == Kind::kText) {
      EXPECT_EQ(c.name, Name(e));
      // The terminator stands outside nameLength, so the 255-byte case needs room for 256 bytes in
      // the name.
      EXPECT_EQ('\0', e.name[e.nameLength]);
    }
    // The NM bit tells that an entry was found, not that its name is good: it is set for kUnusable
    // too, so callers have to look at nameKind.
    EXPECT_EQ(c.kind != Kind::kAbsent, e.Has(kRripNM));
  }
  // Four bytes are the bare entry head, with no room for the flags byte. Such an entry counts as
  // damaged and not as an unusable name, and the PX after it adds no damage of its own.
  RockRidgeEntries e = Decode(WithLength(kNm, 4) + kPx);
  EXPECT_EQ(dword(kRripNM), e.damaged);
  EXPECT_EQ(RockRidgeNameKind::kAbsent, e.nameKind);
}

// PX is 36 bytes long, or 44 with a serial number at its end. Each number is recorded twice,
// little-endian and then big-endian, and the decoder has to take the first copy.
TEST(RockRidgeTest, AttributesComeInTwoSizesAndFromTheLittleEndianHalf) {
  RockRidgeEntries e = Decode(susp::PX(0100644, 2, 1000, 100));
  ASSERT_TRUE(e.Has(kRripPX));
  EXPECT_EQ(0100644u, e.mode);
  EXPECT_EQ(2u, e.links);
  EXPECT_EQ(1000u, e.uid);
  EXPECT_EQ(100u, e.gid);
  EXPECT_FALSE(e.hasSerial);

  e = Decode(susp::PX44(040755, 1, 0, 0, 77));
  ASSERT_TRUE(e.Has(kRripPX));
  EXPECT_EQ(040755u, e.mode);
  EXPECT_TRUE(e.hasSerial);
  EXPECT_EQ(77u, e.serial);

  std::string px = susp::PX(0120777);
  // The mode's little-endian half is at bytes 4 to 7 and its big-endian half at 8 to 11, so this
  // changes the lowest byte of the second half. 0120777 is 0xA1FF; the spoiled copy reads 0xA101,
  // which is 0120401, and would show if it were used.
  px[8 + 3] = 0x01;  // the big-endian copy of the mode disagrees
  e = Decode(px);
  EXPECT_EQ(0120777u, e.mode);

  // The neighbours of both valid sizes, 36 and 44, and one length between them. A length of 40
  // must not pass as a 36-byte entry with something left over.
  for (int length : {35, 37, 40, 43, 45}) {
    SCOPED_TRACE(length);
    // The eight spare bytes keep even the length of 45 inside the area, so the entry is refused
    // for its size and not for running past the end.
    std::string bytes = susp::PX44(0100644, 1, 2, 3, 4) + std::string(8, '\0');
    e = Decode(WithLength(bytes, length));
    EXPECT_FALSE(e.Has(kRripPX));
    EXPECT_EQ(dword(kRripPX), e.damaged);
  }
}

// Components are joined with "/" except after the root, which supplies its own slash, and after a
// component marked as continued, whose next piece is appended directly: "ab" continued by "cd",
// then "e", gives "abcd/e". As with names, one bad piece makes the whole link unusable.
TEST(RockRidgeTest, LinksJoinTheirComponents) {
  using Kind = RockRidgeLinkKind;
  const Component root{susp::kComponentRoot, ""};
  const Component current{susp::kComponentCurrent, ""};
  const Component parent{susp::kComponentParent, ""};
  // Too long for one SL entry: 5 bytes of entry head, 2 of component head and 250 of text make
  // 257, and the length byte ends at 255. The table therefore splits it into 246 + 4 bytes over
  // two entries.
  const std::string c250(250, 'c');
  // Sixteen SL entries of one 248-byte component each, joined 3,983 bytes long; one more
  // component of `rest` bytes makes the target 4,095 bytes long.
  std::string manyEntries;
  std::string joined;
  // Each entry is filled to 5 + 2 + 248 = 255 bytes, and each piece has its own letter, from "a"
  // to "p", so that a lost or swapped piece shows in the comparison.
  for (int i = 0; i < 16; ++i) {
    const std::string piece(248, char('a' + i));
    // All sixteen entries announce another one, so the area is complete only once the table adds
    // the last SL entry.
    manyEntries += susp::SL(susp::kLinkContinue, {{0, piece}});
    joined += (i ? "/" : "") + piece;
  }
  // The 1 is the slash before the last component: 4095 - 3983 - 1 leaves 111 bytes. With 112 the
  // target is 4,096 bytes long and must be refused, not cut short.
  const size_t rest = 4095 - joined.size() - 1;
  struct Case {
    const char* what;
    std::string area;
    Kind kind;
    std::string link;
  } cases[] = {
      {"absolute", susp::SL(0, {root, {0, "usr"}, {0, "share"}, {0, "doc"}}), Kind::kText,
       "/usr/share/doc"},
      {"the root alone", susp::SL(0, {root}), Kind::kText, "/"},
      {"current", susp::SL(0, {current, {0, "hello.txt"}}), Kind::kText, "./hello.txt"},
      {"parent in the middle",
       susp::SL(0, {{0, "lvl1"}, {0, "lvl2"}, parent, {0, "lvl2"}, {0, "lvl3"}}), Kind::kText,
       "lvl1/lvl2/../lvl2/lvl3"},
      {"parents", susp::SL(0, {parent, parent, {0, "x"}}), Kind::kText, "../../x"},
      {"a component continued in the entry",
       susp::SL(0, {{susp::kComponentContinue, "ab"}, {0, "cd"}, {0, "e"}}), Kind::kText, "abcd/e"},
      {"a component continued in the next entry",
       susp::SL(1, {{susp::kComponentContinue, c250.substr(0, 246)}}) + kPx +
           susp::SL(0, {{0, c250.substr(246)}, {0, "dir"}}),
       Kind::kText, c250 + "/dir"},
      {"components in several entries", susp::SL(1, {{0, "a"}}) + susp::SL(0, {{0, "b"}}),
       Kind::kText, "a/b"},
      {"the first link counts", susp::SL(0, {{0, "a"}}) + susp::SL(0, {{0, "b"}}), Kind::kText,
       "a"},
      {"4095 bytes", manyEntries + susp::SL(0, {{0, std::string(rest, 'z')}}), Kind::kText,
       joined + "/" + std::string(rest, 'z')},
      {"4096 bytes", manyEntries + susp::SL(0, {{0, std::string(rest + 1, 'z')}}), Kind::kUnusable,
       ""},
      {"a component past its entry", WithLength(susp::SL(0, {{0, "abcdef"}}), 10) + kPx,
       Kind::kUnusable, ""},
      {"a component head cut by its entry", WithLength(susp::SL(0, {{0, "ab"}}).substr(0, 6), 6),
       Kind::kUnusable, ""},
      {"a slash in a component", susp::SL(0, {{0, "a/b"}}), Kind::kUnusable, ""},
      {"a zero byte in a component", susp::SL(0, {{0, std::string("a\0b", 3)}}), Kind::kUnusable,
       ""},
      {"a special component with content", susp::SL(0, {{susp::kComponentRoot, "x"}}),
       Kind::kUnusable, ""},
      {"no components", susp::SL(0, {}), Kind::kUnusable, ""},
      {"continued by no entry", susp::SL(1, {{0, "a"}}), Kind::kUnusable, ""},
      {"a component continued by none", susp::SL(0, {{susp::kComponentContinue, "a"}}),
       Kind::kUnusable, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RockRidgeEntries e = Decode(c.area);
    EXPECT_EQ(c.kind, e.linkKind);
    if (c.kind == Kind::kText) {
      EXPECT_EQ(c.link, Link(e));
      // As with names, the terminator comes on top of the length, so the longest target takes
      // 4,096 bytes.
      EXPECT_EQ('\0', e.link[e.linkLength]);
    }
  }
}

// Stamps follow the flags byte in the order of their bits, and each is moved to UTC by its own
// offset, counted in quarter hours. An offset of 22 is 5:30 east, so 05:06:07 on March 4 becomes
// 23:36:07 on March 3; -20 is 5:00 west, so 22:00 on December 31 becomes 03:00 on January 1.
TEST(RockRidgeTest, TimeStampsInBothFormsWithTheirOffsets) {
  using susp::LongStamp;
  using susp::ShortStamp;
  const byte kMAA = susp::kTimeModify | susp::kTimeAccess | susp::kTimeAttributes;
  struct Case {
    const char* what;
    std::string area;
    // Bit s stands for RockRidgeStamp(s), the same order as the TF flags: 0x01 creation, 0x02
    // modify, 0x04 access, 0x08 attributes. It is less than the flags announce when a stamp is bad
    // or not set.
    byte valid;  // bits of the stamps decoded
    // Compared only if the stamp was decoded, so the 0 of the bad cases is a filler. A real stamp
    // can be -1, one second before 1970, which is why no value of the time can stand for "not
    // there".
    int64_t modify;
  } cases[] = {
      {"short form, as both tools write it",
       susp::TF(kMAA, {ShortStamp(2026, 12, 22, 9, 16, 34), ShortStamp(2026, 12, 22, 9, 16, 35),
                       ShortStamp(2026, 12, 22, 9, 16, 36)}),
       0x0E, Utc(2026, 12, 22, 9, 16, 34)},
      {"short form east of Greenwich (+5:30)",
       susp::TF(susp::kTimeModify, {ShortStamp(2021, 3, 4, 5, 6, 7, 22)}), 0x02,
       Utc(2021, 3, 3, 23, 36, 7)},
      {"short form west of Greenwich (-5:00)",
       susp::TF(susp::kTimeModify, {ShortStamp(2021, 12, 31, 22, 0, 0, -20)}), 0x02,
       Utc(2022, 1, 1, 3, 0, 0)},
      {"creation before modify",
       susp::TF(susp::kTimeCreation | susp::kTimeModify,
                {ShortStamp(1999, 1, 1, 0, 0, 0), ShortStamp(2000, 2, 29, 12, 0, 0)}),
       0x03, Utc(2000, 2, 29, 12, 0, 0)},
      {"long form",
       susp::TF(susp::kTimeLongForm | susp::kTimeModify | susp::kTimeAccess,
                {LongStamp(2030, 6, 7, 8, 9, 10, 4), LongStamp(2030, 6, 7, 8, 9, 11)}),
       0x06, Utc(2030, 6, 7, 7, 9, 10)},
      {"long form before 1970",
       susp::TF(susp::kTimeLongForm | susp::kTimeModify, {LongStamp(1969, 12, 31, 23, 59, 59)}),
       0x02, -1},
      {"long form not set",
       susp::TF(susp::kTimeLongForm | susp::kTimeModify, {std::string(16, '0') + '\0'}), 0, 0},
      {"a month out of range spoils only its stamp",
       susp::TF(susp::kTimeCreation | susp::kTimeModify,
                {ShortStamp(2001, 13, 1, 0, 0, 0), ShortStamp(2001, 2, 3, 4, 5, 6)}),
       0x02, Utc(2001, 2, 3, 4, 5, 6)},
      {"February 30", susp::TF(susp::kTimeModify, {ShortStamp(2001, 2, 30, 0, 0, 0)}), 0, 0},
      {"an offset out of range", susp::TF(susp::kTimeModify, {ShortStamp(2001, 2, 3, 0, 0, 0, 53)}),
       0, 0},
      {"a letter among the digits",
       susp::TF(susp::kTimeLongForm | susp::kTimeModify,
                {LongStamp(2001, 2, 3, 0, 0, 0).replace(5, 1, "x")}),
       0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RockRidgeEntries e = Decode(c.area);
    // The entry itself stays present even when none of its stamps can be used; a bad date spoils
    // that stamp alone.
    ASSERT_TRUE(e.Has(kRripTF));
    // The flags byte is the first after the 4-byte entry head, and is kept as recorded, the long
    // form bit included.
    EXPECT_EQ(byte(c.area[4]), e.timeFlags);
    byte valid = 0;
    for (int s = 0; s < kStampCount; ++s) {
      if (e.HasTime(RockRidgeStamp(s))) valid |= byte(1u << s);
    }
    EXPECT_EQ(c.valid, valid);
    int64_t modify = 0;
    if (e.Time(kStampModify, &modify)) {
      EXPECT_EQ(c.modify, modify);
    }
  }
  // Stamps that the flags announce but the entry does not hold make the entry useless.
  for (byte flags : {byte(0x0E), byte(0x82)}) {
    SCOPED_TRACE(int(flags));
    // One short stamp takes 7 bytes. Flags 0x0E announce three, 21 bytes; 0x82 announces a single
    // long one of 17. In both cases the entry is refused whole, although under 0x0E its first
    // stamp would fit.
    std::string tf = susp::TF(flags, {ShortStamp(2001, 2, 3, 4, 5, 6)});
    RockRidgeEntries e = Decode(tf);
    EXPECT_FALSE(e.Has(kRripTF));
    EXPECT_EQ(dword(kRripTF), e.damaged);
  }
}

TEST(RockRidgeTest, RelocationAndCompressionEntries) {
  RockRidgeEntries e = Decode(susp::CL(31) + susp::PL(41) + susp::RE() + susp::ZF(280003, 15, 4));
  EXPECT_TRUE(e.Has(kRripCL | kRripPL | kRripRE | kRripZF));
  EXPECT_EQ(31u, e.childLink);
  EXPECT_EQ(41u, e.parentLink);
  EXPECT_EQ('p', e.zisofs.algorithm[0]);
  EXPECT_EQ('z', e.zisofs.algorithm[1]);
  EXPECT_EQ(4, e.zisofs.headerSize);
  // A power of two: 15 stands for blocks of 32,768 bytes.
  EXPECT_EQ(15, e.zisofs.blockLog2);
  EXPECT_EQ(280003u, e.zisofs.uncompressedSize);

  struct Case {
    const char* what;
    std::string entry;
    // The one bit expected in `damaged`, and expected to be missing from `present`.
    dword bit;
  } damaged[] = {
      {"CL too short", WithLength(susp::CL(31), 11), kRripCL},
      {"PL too short", WithLength(susp::PL(31), 8), kRripPL},
      {"ZF too short", WithLength(susp::ZF(5), 15), kRripZF},
      {"ZF of another version", susp::Entry("ZF", susp::ZF(5).substr(4), 2), kRripZF},
      {"PN too short", susp::Entry("PN", std::string(8, '\0')), kRripPN},
      {"CE too short", susp::Entry("CE", std::string(16, '\0')), kSuspCE},
      {"SP without its check bytes", susp::Entry("SP", std::string(3, '\0')), kSuspSP},
  };
  for (const Case& c : damaged) {
    SCOPED_TRACE(c.what);
    // The zero bytes let the area go on behind the damaged entry. The exact comparison below also
    // requires that they add no damage of their own.
    e = Decode(c.entry + std::string(8, '\0'));
    EXPECT_EQ(c.bit, e.damaged);
    EXPECT_EQ(0u, e.present & c.bit);
  }
}

TEST(RockRidgeTest, ExtensionIdentifiersAreKept) {
  // Five ER entries, one more than the result keeps. The first four stay in the order recorded and
  // the fifth is dropped without harm to them.
  RockRidgeEntries e =
      Decode(susp::RockRidgeER() + susp::ER("IEEE_1282", "d", "s") + susp::ER("AAIP_0200") +
             susp::ER(std::string(40, 'L')) + susp::ER("IEEE_P1282"));
  // This must stop the test on failure, as the loop below reads that many extensions.
  ASSERT_EQ(kSuspMaxExtensions, e.extensionCount);
  EXPECT_TRUE(e.Has(kSuspER));
  const bool rockRidge[] = {true, true, false, false};
  for (int i = 0; i < kSuspMaxExtensions; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rockRidge[i], IsRockRidgeExtension(e.extensions[i]));
  }
  EXPECT_EQ(10, e.extensions[0].idLength);
  EXPECT_EQ(1, e.extensions[0].version);
  EXPECT_EQ("RRIP_1991A", std::string(e.extensions[0].id, 10));
  // An identifier longer than what is kept never matches, whatever its first bytes.
  EXPECT_EQ(40, e.extensions[3].idLength);
  // 19 bytes that begin with the ten of a known identifier: a comparison of the first ten alone
  // would take it for Rock Ridge.
  std::string prefix = susp::ER("RRIP_1991A_AND_MORE");
  e = Decode(prefix);
  EXPECT_FALSE(IsRockRidgeExtension(e.extensions[0]));
  // Texts longer than the entry.
  std::string er = susp::ER("RRIP_1991A", "des", "src");
  // Byte 5 is the length of the description, 3 until now. With 40 the texts would need 8 + 10 + 40
  // + 3 = 61 bytes of an entry that has 24, so no extension is kept from it.
  er[5] = 40;
  e = Decode(er);
  EXPECT_EQ(dword(kSuspER), e.damaged);
  EXPECT_EQ(0, e.extensionCount);
}

// ReadSystemUse has to reset the result it is given, since one result is filled again for each
// record; anything left over would give a record the name, link or times of the one before. Decode
// returns its result by value, so the function is called directly here.
TEST(RockRidgeTest, OneResultServesRecordAfterRecord) {
  RockRidgeEntries e;
  std::vector<byte> first = {};
  const std::string full = susp::NM(0, "name") + susp::PX(0100644) + susp::SL(0, {{0, "t"}}) +
                           susp::TF(2, {susp::ShortStamp(2001, 1, 1, 0, 0, 0)}) + susp::CL(5) +
                           susp::ZF(9);
  std::vector<byte> bytes(full.begin(), full.end());
  ReadSystemUse(bytes.data(), dword(bytes.size()), 0, nullptr, &e);
  // Makes sure the first area really filled the result; otherwise the checks for absence below
  // would prove nothing.
  EXPECT_EQ(RockRidgeNameKind::kText, e.nameKind);
  EXPECT_EQ(RockRidgeLinkKind::kText, e.linkKind);
  const std::string bare = susp::RE();
  bytes.assign(bare.begin(), bare.end());
  ReadSystemUse(bytes.data(), dword(bytes.size()), 0, nullptr, &e);
  // The exact comparison shows that the bits of the first area are gone, not merely that RE was
  // added.
  EXPECT_EQ(dword(kRripRE), e.present);
  EXPECT_EQ(RockRidgeNameKind::kAbsent, e.nameKind);
  EXPECT_EQ(RockRidgeLinkKind::kAbsent, e.linkKind);
  EXPECT_FALSE(e.HasTime(kStampModify));
  // It was 9 after the first area, so the values are cleared as well as the bits that announce
  // them.
  EXPECT_EQ(0u, e.zisofs.uncompressedSize);
}

}  // namespace
