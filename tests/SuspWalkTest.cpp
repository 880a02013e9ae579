// Table tests of the walk over system use areas on byte-exact areas, sound and damaged: where an
// area ends, the skip count, the indicator, and the continuation areas with their bounds. The
// entries themselves are RockRidgeTest's.
#include <string>
#include <vector>

#include "RockRidge.h"
#include "gtest/gtest.h"
#include "support/SuspEntries.h"
#include "support/SuspTesting.h"

namespace {

// Most walk cases put kPx before the spot under test and kNm after it, so the present bits show
// how far the walk got.
const std::string kPx = susp::PX(0100644);
const std::string kNm = susp::NM(0, "name");

// An unsound length simply ends the walk. What came before it is kept, and neither damaged nor
// incomplete is set, so callers cannot tell such an area from one that ended normally.
TEST(SuspWalkTest, EachAreaEndsAtItsFirstUnsoundEntry) {
  struct Case {
    const char* what;
    std::string area;
    dword skip;
    dword present;
  } cases[] = {
      {"sound entries", kPx + kNm, 0, kRripPX | kRripNM},
      {"length 0 ends the area", kPx + WithLength(susp::RE(), 0) + kNm, 0, kRripPX},
      {"length 3 ends the area", kPx + WithLength(susp::RE(), 3) + kNm, 0, kRripPX},
      {"length past the area", kPx + WithLength(kNm, 60), 0, kRripPX},
      {"fewer than four bytes left", kPx + std::string("RE\x04", 3), 0, kRripPX},
      {"ST ends the area", kPx + susp::ST() + kNm, 0, kRripPX | kSuspST},
      {"entries of other extensions are stepped over",
       susp::Entry("AL", "xyz") + susp::Entry("ZZ", "") + kNm, 0, kRripNM},
      {"the skip count is honoured", std::string(6, 'x') + kNm, 6, kRripNM},
      {"a skip past the area leaves nothing", kNm, 40, 0},
      {"padding and selectors", susp::PD(9) + susp::Entry("ES", std::string(1, '\0')) + kNm, 0,
       kSuspPD | kSuspES | kRripNM},
      {"the old summary and sparse files", susp::RR(0x89) + susp::Entry("SF", std::string(17, 0)),
       0, kRripRR | kRripSF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RockRidgeEntries e = Decode(c.area, nullptr, c.skip);
    EXPECT_EQ(c.present, e.present);
    EXPECT_EQ(0u, e.damaged);
    EXPECT_FALSE(e.incomplete);
  }
}

// The area has no pointer of its own in a directory record; its start has to be worked out from
// the identifier's length.
TEST(SuspWalkTest, SystemUseAreaFollowsTheIdentifierAndItsFillByte) {
  struct Case {
    std::string identifier;
    dword tail;  // system use bytes after the identifier (and fill byte)
  } cases[] = {{"A;1", 0}, {"A;1", 12}, {"AB;1", 0}, {"AB;1", 7}, {std::string(1, '\0'), 98}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identifier + " with " + std::to_string(c.tail));
    // 33 fixed bytes come before the identifier, and an even-length identifier is followed by one
    // fill byte. "A;1" gives 33 + 3 = 36 with no fill byte, "AB;1" gives 33 + 4 + 1 = 38.
    const dword start = 33 + dword(c.identifier.size()) + (c.identifier.size() % 2 == 0 ? 1 : 0);
    // The fill byte holds 0xAA like the rest, so it can be told only by the identifier's parity,
    // not by its value.
    std::vector<byte> record(start + c.tail, 0xAA);
    record[0] = byte(record.size());
    record[32] = byte(c.identifier.size());
    const byte* area = nullptr;
    // No case expects 99, so a length left unset fails the check.
    dword length = 99;
    SystemUseArea(record.data(), dword(record.size()), &area, &length);
    EXPECT_EQ(c.tail, length);
    EXPECT_EQ(record.data() + start, area);
  }
  // An identifier that claims more than the record holds leaves no area.
  std::vector<byte> record(40, 0);
  // The identifier would end at 33 + 30 = 63, past the record's 40 bytes.
  record[32] = 30;
  const byte* area = nullptr;
  dword length = 99;
  SystemUseArea(record.data(), dword(record.size()), &area, &length);
  EXPECT_EQ(0u, length);
}

TEST(SuspWalkTest, IndicatorMustOpenTheAreaWithItsCheckBytes) {
  struct Case {
    const char* what;
    std::string area;
    bool found;
    byte skip;
  } cases[] = {
      {"sound", susp::SP() + kPx, true, 0},
      {"skip count", susp::SP(12), true, 12},
      {"wrong check bytes", susp::Entry("SP", "\xBE\xEE\x00"), false, 0},
      {"length below 7", WithLength(susp::SP(), 6), false, 0},
      {"length past the area", WithLength(susp::SP(), 9), false, 0},
      {"not at the start", kPx + susp::SP(), false, 0},
      {"cut short", susp::SP().substr(0, 6), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The heap copy is exactly as long as the area, so a read past a short one can show under
    // AddressSanitizer.
    std::vector<byte> exact(c.area.begin(), c.area.end());
    byte skip = 77;
    EXPECT_EQ(c.found, FindSuspIndicator(exact.data(), dword(exact.size()), &skip));
    if (c.found) {
      EXPECT_EQ(c.skip, skip);
    }
  }
  // Met in the ordinary walk, SP only reports its skip count. The NM right behind it is still
  // decoded, which it would not be if five bytes were skipped here.
  RockRidgeEntries e = Decode(susp::SP(5) + kNm);
  EXPECT_TRUE(e.Has(kSuspSP | kRripNM));
  EXPECT_EQ(5, e.skip);
}

TEST(SuspWalkTest, NameGoesOnInAContinuationArea) {
  SectorReader reader;
  const std::string more =
      susp::NM(0, "-and-the-rest") + susp::TF(0x02, {susp::ShortStamp(2020, 1, 2, 3, 4, 5)});
  // NM takes 5 + 13 = 18 bytes and TF 5 + 7 = 12. The CE entries below repeat this 30 as their
  // length.
  ASSERT_EQ(30u, more.size());
  reader.Put(29, 1081, more);
  RockRidgeEntries e = Decode(kPx + susp::NM(1, "start") + susp::CE(29, 1081, 30), &reader);
  EXPECT_EQ(RockRidgeNameKind::kText, e.nameKind);
  EXPECT_EQ("start-and-the-rest", Name(e));
  EXPECT_TRUE(e.Has(kRripPX | kRripNM | kSuspCE | kRripTF));
  EXPECT_FALSE(e.incomplete);
  ASSERT_EQ(1u, reader.reads.size());
  // Just the bytes the CE names are requested, not the whole sector.
  EXPECT_EQ(SectorReader::Read(29, 1081, 30), reader.reads[0]);

  // The continuation cannot be read: the name is cut short and so not used.
  SectorReader empty;
  e = Decode(susp::NM(1, "start") + susp::CE(29, 1081, 30), &empty);
  EXPECT_EQ(RockRidgeNameKind::kUnusable, e.nameKind);
  EXPECT_TRUE(e.incomplete);
  // Having no reader gives the same result as a failed read.
  e = Decode(susp::NM(1, "start") + susp::CE(29, 1081, 30), nullptr);
  EXPECT_EQ(RockRidgeNameKind::kUnusable, e.nameKind);
  EXPECT_TRUE(e.incomplete);
}

TEST(SuspWalkTest, ContinuationChainsAreBounded) {
  // Each area holds one piece of a name and a CE to the next area; the name is whole only when
  // every area was read.
  auto piece = [](int i, bool last) {
    // Piece 0 lies in the starting area and piece i + 1 in sector 40 + i. Flag 1 says that the
    // name goes on, so a chain broken off early leaves it unfinished.
    return susp::NM(last ? 0 : 1, std::string(1, char('a' + i)));
  };
  struct Case {
    const char* what;
    int areas;   // continuation areas written, sector 40 + i each
    int loopTo;  // -1: the last area ends the chain; else its CE leads back to that area
    bool complete;
    // A repeated area is refused at once, not read until the limit: with loopTo 1 the walk reads
    // 40, 41 and 42, then stops at the CE back to 41.
    size_t reads;
  } cases[] = {
      {"one area", 1, -1, true, 1},
      {"sixteen areas", kSuspMaxContinuations, -1, true, 16},
      {"seventeen areas", kSuspMaxContinuations + 1, -1, false, 16},
      {"an area that leads to itself", 1, 0, false, 1},
      {"a loop through three areas", 3, 1, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SectorReader reader;
    // Built only for its size, since each CE must state the length of an area that holds a
    // one-letter NM (5 + 1 bytes) and another CE.
    const std::string ce = susp::CE(0, 0, 0);
    for (int i = 0; i < c.areas; ++i) {
      const bool last = i + 1 == c.areas;
      std::string area = piece(i + 1, last && c.loopTo < 0);
      if (!last) area += susp::CE(40 + i + 1, 100, 5 + 1 + dword(ce.size()));
      if (last && c.loopTo >= 0) area += susp::CE(40 + c.loopTo, 100, 5 + 1 + dword(ce.size()));
      reader.Put(40 + i, 100, area);
    }
    RockRidgeEntries e =
        Decode(piece(0, false) + susp::CE(40, 100, 5 + 1 + dword(ce.size())), &reader);
    EXPECT_EQ(c.reads, reader.reads.size());
    EXPECT_EQ(!c.complete, e.incomplete);
    EXPECT_EQ(c.complete ? RockRidgeNameKind::kText : RockRidgeNameKind::kUnusable, e.nameKind);
    if (c.complete) {
      // One letter comes from the starting area and one from each continuation, so sixteen areas
      // give 17.
      EXPECT_EQ(size_t(c.areas + 1), Name(e).size());
    }
  }
}

TEST(SuspWalkTest, ContinuationsOutsideOneSectorAreNotRead) {
  struct Case {
    const char* what;
    // Offset and length must fit the sector together: 2040 + 20 = 2060 exceeds 2048. For the huge
    // length, a 32-bit sum would wrap to 15 and look valid, so the bounds check must not rely on
    // it.
    std::string ce;
    bool incomplete;
  } cases[] = {
      {"past the image", susp::CE(5000, 0, 20), true},
      {"offset past the sector", susp::CE(40, 2048, 20), true},
      {"across the sector's end", susp::CE(40, 2040, 20), true},
      {"longer than a sector", susp::CE(40, 0, 4096), true},
      {"a huge length", susp::CE(40, 16, 0xFFFFFFFFu), true},
      {"empty", susp::CE(40, 0, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SectorReader reader;
    reader.Put(40, 0, susp::NM(0, "x"));
    RockRidgeEntries e = Decode(kPx + c.ce, &reader);
    EXPECT_EQ(c.incomplete, e.incomplete);
    // A refused continuation costs only its own contents; entries already decoded stay usable.
    EXPECT_TRUE(e.Has(kRripPX | kSuspCE));
    EXPECT_FALSE(e.Has(kRripNM));
  }
  // Only an area's first CE counts, and a CE before ST is still followed.
  SectorReader reader;
  reader.Put(40, 0, susp::NM(0, "first"));
  reader.Put(41, 0, susp::NM(0, "second"));
  // The lengths cover each NM exactly: 5 + 5 = 10 and 5 + 6 = 11.
  RockRidgeEntries e = Decode(susp::CE(40, 0, 10) + susp::ST() + susp::CE(41, 0, 11), &reader);
  EXPECT_EQ("first", Name(e));
  EXPECT_EQ(1u, reader.reads.size());
  // Without ST the walk reaches the second CE too, and the first still wins.
  e = Decode(susp::CE(40, 0, 10) + susp::CE(41, 0, 11), &reader);
  EXPECT_EQ("first", Name(e));
}

}  // namespace
