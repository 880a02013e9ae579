// Table tests of the listing's walk over system use areas (ReadListingEntries) and of the stamp
// decoder the listing uses (StampDecoder), on byte-exact areas, sound and hostile. The listing's
// walk must give every field it has exactly as the full walk (ReadSystemUse) gives it, whether it
// takes its quick way through the common layout or the full one: every case is decoded by both
// and compared, the tables' areas and thousands of damaged copies of them. Every area lies in a
// heap block of exactly its size (SuspTesting.h), so a read past it shows under AddressSanitizer.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "RecordedDate.h"
#include "RockRidge.h"
#include "gtest/gtest.h"
#include "support/SuspEntries.h"
#include "support/SuspTesting.h"

namespace {

using susp::Component;
using susp::LongStamp;
using susp::ShortStamp;

// The kinds of entry the listing's walk reports. The full walk can mark others as present, PL for
// one, so its result is masked with these before the two are compared.
const dword kListingKinds = kRripNM | kRripPX | kRripSL | kRripTF | kRripCL | kRripRE | kRripZF;

const std::string kPx = susp::PX(0100644);
// Three stamps one second apart, so a walk that took the access or attribute stamp for the
// modification stamp would come out with second 35 or 36 instead of 34.
const std::string kTf3 =
    susp::TF(susp::kTimeModify | susp::kTimeAccess | susp::kTimeAttributes,
             {ShortStamp(2026, 12, 22, 9, 16, 34), ShortStamp(2026, 12, 22, 9, 16, 35),
              ShortStamp(2026, 12, 22, 9, 16, 36)});
// What genisoimage -R writes for a file: RR, NM, PX, TF.
const std::string kGenisoimage = susp::RR(0x89) + susp::NM(0, "f000001.txt") + kPx + kTf3;

// Both walks of one area, and what the listing's came to beside the full one's.
struct Decoded {
  // The listing's name may point into this block, so the block has to stay as it is for as long as
  // listing is looked at.
  std::vector<byte> area;  // exactly the area's bytes
  RockRidgeEntries full;
  RockRidgeListingEntries listing;
};

// Runs both walks over the same copy of bytes, with the same skip and reader, and leaves their
// results in d. The reader may be null. A second call on the same d replaces the area, so a name
// pointer taken from the first call must not be kept.
void DecodeBoth(const std::string& bytes, SuspReader* reader, dword skip, Decoded* d) {
  d->area.assign(bytes.begin(), bytes.end());
  ReadSystemUse(d->area.data(), dword(d->area.size()), skip, reader, &d->full);
  ReadListingEntries(d->area.data(), dword(d->area.size()), skip, reader, &d->listing);
}

// Every field of the listing's result against the full walk's.
void ExpectAgreement(const RockRidgeEntries& full, const RockRidgeListingEntries& listing) {
  // The full walk is the reference: its result is narrowed to what the listing has, never the
  // other way round.
  EXPECT_EQ(full.present & kListingKinds, listing.present);
  EXPECT_EQ(full.incomplete, listing.incomplete);
  EXPECT_EQ(full.nameKind, listing.nameKind);
  // The bytes are compared only when both walks say there is text. If the kinds differ, the check
  // above has already reported it, and a name pointer and length mean nothing for the other kinds.
  if (full.nameKind == RockRidgeNameKind::kText && listing.nameKind == RockRidgeNameKind::kText) {
    EXPECT_EQ(std::string(full.name, size_t(full.nameLength)),
              std::string(listing.name, size_t(listing.nameLength)));
  }
  EXPECT_EQ(full.mode, listing.mode);
  EXPECT_EQ(full.linkKind, listing.linkKind);
  if (full.linkKind == RockRidgeLinkKind::kText && listing.linkKind == RockRidgeLinkKind::kText) {
    EXPECT_EQ(std::string(full.link, size_t(full.linkLength)),
              std::string(listing.link, size_t(listing.linkLength)));
    // The link text carries its length and must also end in a zero byte, so that it can be read as
    // a C string. The name gets no such check, since it may lie in the middle of the area.
    EXPECT_EQ('\0', listing.link[listing.linkLength]);
  }
  // The full walk keeps a stamp for each flag, the listing only the modification stamp.
  // kStampModify serves both as the index into stamps and as the number of the flag's bit.
  const bool modify = full.Has(kRripTF) && ((full.timeFlags >> kStampModify) & 1);
  // No modification stamp has to show as length 0. This is an ASSERT because the memcmp below
  // reads timeLength bytes from both sides; it leaves only this helper, and the calling test goes
  // on.
  ASSERT_EQ(modify ? full.timeLength : 0, listing.modifyLength);
  if (modify) {
    EXPECT_EQ(0, memcmp(full.stamps[kStampModify], listing.modify, full.timeLength));
  }
  // Both times start from the same odd value. When neither side decodes a stamp both keep 12345
  // and compare equal; when just one of them writes a time, the difference shows.
  int64_t fullTime = 12345;
  int64_t listingTime = 12345;
  // A new decoder for each comparison, so nothing remembered from an earlier area can have a part
  // in the result. Reuse of one decoder is tested at the end.
  StampDecoder stamps;
  EXPECT_EQ(full.Time(kStampModify, &fullTime),
            stamps.Decode(listing.modify, listing.modifyLength, &listingTime));
  EXPECT_EQ(fullTime, listingTime);
  EXPECT_EQ(full.childLink, listing.childLink);
  // Compared as raw bytes, so the two must agree even where the area has no ZF entry and the
  // fields hold only what the walks reset them to.
  EXPECT_EQ(0, memcmp(&full.zisofs, &listing.zisofs, sizeof(full.zisofs)));
}

// Whether the listing's name points into the area rather than into its own copy.
bool Refers(const Decoded& d) {
  // The range is half open: a pointer to the end of the area does not count as inside, and for an
  // empty area the answer is false.
  const char* begin = reinterpret_cast<const char*>(d.area.data());
  return d.listing.name >= begin && d.listing.name < begin + d.area.size();
}

TEST(RockRidgeListingTest, EveryAreaDecodesAsTheFullWalkDecodesIt) {
  // The longest name one NM entry can hold: its length is a single byte, at most 255, and 5 of
  // those bytes go to the signature, length, version and flags.
  const std::string s250(250, 'n');
  const std::string stamp = ShortStamp(2001, 2, 3, 4, 5, 6);
  struct Case {
    const char* what;
    std::string area;
    // Bytes to pass over before the first entry. A count greater than the area's size is allowed
    // and is one of the cases.
    dword skip;
  } cases[] = {
      // The common layouts.
      {"as genisoimage writes it", kGenisoimage, 0},
      {"as xorriso writes it",
       susp::PX44(0100644, 1, 0, 0, 9) +
           susp::TF(susp::kTimeModify | susp::kTimeAccess | susp::kTimeAttributes,
                    {stamp, stamp, stamp}) +
           susp::NM(0, "Mixed Case.txt"),
       0},
      {"a directory", susp::RR(0x81) + susp::PX(040755, 2) + kTf3, 0},
      {"nothing at all", "", 0},
      {"the skip count", std::string(5, 'x') + kGenisoimage, 5},
      {"a skip past the area", kGenisoimage, 200},
      // Names.
      {"a name of 250 bytes in one entry", susp::NM(0, s250) + kPx, 0},
      {"a name split over entries", susp::NM(1, "read") + kPx + susp::NM(0, "me.txt"), 0},
      {"255 bytes in two entries", susp::NM(1, s250) + susp::NM(0, "12345"), 0},
      {"256 bytes in two entries", susp::NM(1, s250) + susp::NM(0, "123456"), 0},
      {"CONTINUE and nothing after it", susp::NM(1, "cut") + kPx, 0},
      {"CURRENT", susp::NM(susp::kNameCurrent, "") + kPx, 0},
      {"PARENT", susp::NM(susp::kNameParent, ""), 0},
      {"CURRENT with bytes", susp::NM(susp::kNameCurrent, "x"), 0},
      {"HOST", susp::NM(susp::kNameHost, "box"), 0},
      {"a reserved flag", susp::NM(0x40, "name"), 0},
      {"empty", susp::NM(0, ""), 0},
      {"dot", susp::NM(0, "."), 0},
      {"dot dot", susp::NM(0, ".."), 0},
      {"three dots", susp::NM(0, "..."), 0},
      {"a slash", susp::NM(0, "a/b"), 0},
      {"a zero byte", susp::NM(0, std::string("a\0b", 3)), 0},
      {"a zero byte at the end of a long name", susp::NM(0, std::string(19, 'z') + '\0'), 0},
      {"the first name counts", susp::NM(0, "first") + susp::NM(0, "second"), 0},
      {"a flagged name after the first", susp::NM(0, "first") + susp::NM(1, "second"), 0},
      {"a damaged NM before the name", WithLength(susp::NM(0, "x"), 4) + susp::NM(0, "name"), 0},
      {"a damaged NM alone", WithLength(susp::NM(0, "x"), 4), 0},
      // Attributes.
      {"PX of 44 bytes", susp::PX44(0120777, 1, 2, 3, 4), 0},
      {"PX of 35 bytes", WithLength(susp::PX44(0100644, 1, 2, 3, 4), 35), 0},
      {"PX of 43 bytes", WithLength(susp::PX44(0100644, 1, 2, 3, 4), 43), 0},
      {"a damaged PX, then a sound one",
       WithLength(susp::PX44(0100600, 1, 2, 3, 4), 40) + susp::PX(0100644), 0},
      {"two PX", susp::PX(0100644) + susp::PX(040755), 0},
      {"TF without a modification stamp", susp::TF(susp::kTimeAccess, {stamp}), 0},
      {"TF with creation and modification",
       susp::TF(susp::kTimeCreation | susp::kTimeModify, {ShortStamp(1999, 1, 1, 0, 0, 0), stamp}),
       0},
      {"TF in the long form",
       susp::TF(susp::kTimeLongForm | susp::kTimeCreation | susp::kTimeModify,
                {LongStamp(1999, 1, 1, 0, 0, 0), LongStamp(2030, 6, 7, 8, 9, 10, 4)}),
       0},
      {"TF in the long form, not set",
       susp::TF(susp::kTimeLongForm | susp::kTimeModify, {std::string(16, '0') + '\0'}), 0},
      {"TF with every stamp", susp::TF(0x7F, {stamp, stamp, stamp, stamp, stamp, stamp, stamp}), 0},
      {"TF shorter than its stamps", susp::TF(0x0E, {stamp}), 0},
      {"TF of four bytes", susp::Entry("TF", ""), 0},
      {"a damaged TF, then a sound one",
       susp::TF(0x06, {stamp}) + susp::TF(susp::kTimeModify, {stamp}), 0},
      {"a TF without modification before one with it",
       susp::TF(susp::kTimeAccess, {stamp}) + susp::TF(susp::kTimeModify, {stamp}), 0},
      {"a month out of range", susp::TF(susp::kTimeModify, {ShortStamp(2001, 13, 1, 0, 0, 0)}), 0},
      {"an offset out of range", susp::TF(susp::kTimeModify, {ShortStamp(2001, 2, 3, 0, 0, 0, 53)}),
       0},
      // Relocation and compression.
      {"CL, PL, RE and ZF", susp::CL(31) + susp::PL(41) + susp::RE() + susp::ZF(280003, 15, 4), 0},
      {"a short CL, then a sound one", WithLength(susp::CL(31), 11) + susp::CL(32), 0},
      {"a ZF of another version", susp::Entry("ZF", susp::ZF(5).substr(4), 2) + susp::ZF(6), 0},
      {"a short ZF", WithLength(susp::ZF(5), 15) + std::string(8, '\0'), 0},
      {"RE of four bytes", susp::Entry("RE", "") + susp::NM(0, "moved"), 0},
      // Links.
      {"a link", susp::NM(0, "link") + susp::SL(0, {{susp::kComponentRoot, ""}, {0, "usr"}}), 0},
      {"a link over two entries",
       susp::SL(1, {{0, "a"}}) + kPx + susp::SL(0, {{0, "b"}}) + susp::NM(0, "l"), 0},
      {"a damaged link", WithLength(susp::SL(0, {{0, "abcdef"}}), 10) + kPx, 0},
      {"an SL of four bytes", susp::Entry("SL", "") + susp::NM(0, "l"), 0},
      // Where areas end.
      {"ST ends the area", kPx + susp::ST() + susp::NM(0, "late"), 0},
      {"length 0 ends the area", kPx + WithLength(susp::RE(), 0) + susp::NM(0, "late"), 0},
      {"length 3 ends the area", susp::NM(0, "n") + WithLength(susp::RE(), 3) + kPx, 0},
      {"an entry past the area", susp::NM(0, "n") + WithLength(kPx, 60), 0},
      {"three bytes left", susp::NM(0, "n") + std::string("RE\x04", 3), 0},
      {"a name that runs to the area's end", kPx + susp::NM(0, "end-of-area"), 0},
      {"entries of other extensions",
       susp::Entry("AL", "xyz") + susp::Entry("ZZ", "") + susp::SP(3) + susp::RockRidgeER() +
           susp::PD(9) + susp::Entry("PN", std::string(16, '\0')) + susp::NM(0, "n"),
       0},
      // Continuation areas the reader has not got.
      {"a CE to nowhere", susp::NM(1, "start") + susp::CE(5000, 0, 20), 0},
      {"a CE past its sector", kGenisoimage + susp::CE(40, 2040, 20), 0},
      {"a short CE", susp::Entry("CE", std::string(16, '\0')) + kGenisoimage, 0},
      {"an empty CE", kGenisoimage + susp::CE(40, 0, 0), 0},
  };
  // No outcome is written down for a case; the full walk's answer is the expected one. A change
  // that alters both walks in the same way therefore passes here.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Nothing is put into this reader, so the CE entries of the table lead to sectors it does not
    // have, and both walks have to report the area alike without them.
    SectorReader reader;
    Decoded d;
    DecodeBoth(c.area, &reader, c.skip, &d);
    ExpectAgreement(d.full, d.listing);
    // And with no reader at all.
    DecodeBoth(c.area, nullptr, c.skip, &d);
    ExpectAgreement(d.full, d.listing);
  }
}

TEST(RockRidgeListingTest, ContinuationAreasDecodeAsTheFullWalkDecodesThem) {
  const std::string stamp = ShortStamp(2020, 1, 2, 3, 4, 5);
  // Read through its CE, this completes the CONTINUE name of the first case: "start" and
  // "-and-the-rest" become one name, and the modification stamp comes from the continuation area
  // as well.
  const std::string more = susp::NM(0, "-and-the-rest") + susp::TF(susp::kTimeModify, {stamp});
  const std::string whole = susp::NM(0, "all-in-the-continuation") + kPx;
  // The NM entry takes 6 bytes and the CE 28, which makes the 34 the CE gives as its length. It
  // points back at its own area, adding another "x" each time round, so a walk ends here only by a
  // bound of its own.
  const std::string looping = susp::NM(1, "x") + susp::CE(42, 0, 34);
  struct Case {
    const char* what;
    std::string area;
  } cases[] = {
      {"a name continued there",
       kPx + susp::NM(1, "start") + susp::CE(40, 100, dword(more.size()))},
      {"a name wholly there", susp::CE(41, 0, dword(whole.size())) + susp::RR(0x89)},
      {"attributes there, the name here",
       susp::NM(0, "here") + susp::CE(40, 100, dword(more.size()))},
      {"a loop of areas", susp::NM(1, "a") + susp::CE(42, 0, 34)},
      {"only the first CE counts",
       susp::CE(41, 0, dword(whole.size())) + susp::CE(40, 100, dword(more.size()))},
      {"a CE before ST is still followed",
       susp::CE(41, 0, dword(whole.size())) + susp::ST() + susp::NM(0, "late")},
      {"a link there", susp::NM(0, "l") + susp::CE(43, 0, 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SectorReader reader;
    // Placed at byte 100 and not at the sector's start, so a walk that ignored the CE's offset
    // would miss the entries.
    reader.Put(40, 100, more);
    reader.Put(41, 0, whole);
    reader.Put(42, 0, looping);
    // The SL entry takes 13 bytes: 5 of header, 2 for the component and 6 of text. The CE of the
    // case claims 20, so the walk goes on into the zero bytes behind it, where a length of 0 ends
    // the area.
    reader.Put(43, 0, susp::SL(0, {{0, "target"}}) + std::string(8, '\0'));
    Decoded d;
    DecodeBoth(c.area, &reader, 0, &d);
    ExpectAgreement(d.full, d.listing);
  }
}

TEST(RockRidgeListingTest, NameIsTakenWhereItLiesOrCopiedWhenGathered) {
  struct Case {
    const char* what;
    std::string area;
    // Whether the name is expected to point into the record's area. It can do so only when a
    // single NM entry of that area holds all of it; gathered names and those from a continuation
    // area have to be copied.
    bool refers;
    std::string name;
  } cases[] = {
      {"one entry of the record's own area", kGenisoimage, true, "f000001.txt"},
      {"one entry behind a link", susp::SL(0, {{0, "t"}}) + susp::NM(0, "link"), true, "link"},
      {"pieces of several entries", susp::NM(1, "ab") + susp::NM(0, "cd"), false, "abcd"},
      {"a piece of a continuation area", susp::NM(1, "ab") + susp::CE(40, 0, 7), false, "abcd"},
      {"wholly in a continuation area", susp::CE(40, 8, 8), false, "efg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SectorReader reader;
    // "cd" takes bytes 0 to 6, a zero byte follows, and "efg" takes bytes 8 to 15. CE(40, 0, 7)
    // and CE(40, 8, 8) in the table pick out one entry each.
    reader.Put(40, 0, susp::NM(0, "cd") + std::string(1, '\0') + susp::NM(0, "efg"));
    Decoded d;
    DecodeBoth(c.area, &reader, 0, &d);
    ExpectAgreement(d.full, d.listing);
    // The name pointer and length are read next, and they have a meaning only for text.
    ASSERT_EQ(RockRidgeNameKind::kText, d.listing.nameKind);
    EXPECT_EQ(c.name, std::string(d.listing.name, size_t(d.listing.nameLength)));
    EXPECT_EQ(c.refers, Refers(d));
    if (!c.refers) {
      // A copied name must lie in the result itself: the continuation bytes belong to the reader,
      // not to the record's area.
      EXPECT_EQ(d.listing.nameCopy, d.listing.name);
    }
  }
  // One result serves record after record: a name taken where it lay does not stay.
  RockRidgeListingEntries e;
  const std::vector<byte> first(kGenisoimage.begin(), kGenisoimage.end());
  // After this call e.name points into first. The next call must replace that, or a record without
  // a name would show the one before it.
  ReadListingEntries(first.data(), dword(first.size()), 0, nullptr, &e);
  EXPECT_EQ(RockRidgeNameKind::kText, e.nameKind);
  // A record with an RE entry and nothing else, so the name, stamp and mode below can come only
  // from the walk's own reset.
  const std::string bare = susp::RE();
  const std::vector<byte> second(bare.begin(), bare.end());
  ReadListingEntries(second.data(), dword(second.size()), 0, nullptr, &e);
  EXPECT_EQ(dword(kRripRE), e.present);
  EXPECT_EQ(RockRidgeNameKind::kAbsent, e.nameKind);
  EXPECT_EQ(0, e.nameLength);
  EXPECT_EQ(0, e.modifyLength);
  EXPECT_EQ(0u, e.mode);
}

TEST(RockRidgeListingTest, SlashesAndZeroBytesAreFoundAtEveryPlace) {
  // The name is the area's last entry, so that a look at the bytes after it would read past the
  // block; names of every length to a few words, a bad byte at each place.
  for (int length = 1; length <= 40; ++length) {
    // At -1 no byte is replaced and the name stays usable. From 0 on, the bad byte moves through
    // the name up to its last place.
    for (int at = -1; at < length; ++at) {
      for (char bad : {'/', '\0'}) {
        SCOPED_TRACE(std::to_string(length) + " bytes, " + (bad ? "'/'" : "zero") + " at " +
                     std::to_string(at));
        std::string name(size_t(length), 'a');
        if (at >= 0) name[size_t(at)] = bad;
        Decoded d;
        DecodeBoth(kPx + susp::NM(0, name), nullptr, 0, &d);
        ExpectAgreement(d.full, d.listing);
        const bool usable = at < 0;
        EXPECT_EQ(usable ? RockRidgeNameKind::kText : RockRidgeNameKind::kUnusable,
                  d.listing.nameKind);
        // Without a bad byte both values of bad give the same name, so one try is enough. This
        // leaves only the innermost loop.
        if (at < 0) break;
      }
    }
  }
  // Bytes of every value but the two, each in a name of 9 bytes (one word and one more).
  for (int value = 1; value < 256; ++value) {
    if (value == '/') continue;
    SCOPED_TRACE(value);
    // Eight equal bytes, then the same value with its top bit flipped, or 1 where that would be
    // zero (value 0x80). At 0xAF the ninth byte comes out as '/', so the test asks only that the
    // walks agree, not that the name is text.
    const std::string name = std::string(8, char(value)) + char(value ^ 0x80 ? value ^ 0x80 : 1);
    Decoded d;
    DecodeBoth(susp::NM(0, name), nullptr, 0, &d);
    ExpectAgreement(d.full, d.listing);
  }
}

// Copies of the tables' areas with bytes changed at random, and of the continuation areas they
// lead to: whatever the damage, the two walks agree.
TEST(RockRidgeListingTest, DamagedAreasDecodeAsTheFullWalkDecodesThem) {
  const std::string stamp = ShortStamp(2001, 2, 3, 4, 5, 6);
  const std::vector<std::string> bases = {
      kGenisoimage,
      susp::NM(1, "read") + kPx + susp::NM(0, "me.txt") + kTf3,
      susp::NM(0, "l") + susp::SL(1, {{susp::kComponentRoot, ""}, {1, "us"}}) +
          susp::SL(0, {{0, "r"}, {susp::kComponentParent, ""}}),
      susp::CL(31) + susp::PL(41) + susp::RE() + susp::ZF(280003, 15, 4) + susp::NM(0, "z"),
      susp::TF(susp::kTimeLongForm | susp::kTimeModify, {LongStamp(2030, 6, 7, 8, 9, 10, 4)}) +
          susp::NM(0, "long"),
      kPx + susp::NM(1, "start") + susp::CE(40, 0, 40),
      susp::NM(0, "name") + susp::CE(40, 0, 40) + susp::ST() + kPx,
  };
  // The entries take 9, 12 and 28 bytes, 49 in all, while the CEs in bases name 40. Undamaged, the
  // last entry is therefore cut off by the area's end; damage that raises the length can bring it
  // into view, and it leads back to this same area.
  const std::string continuation =
      susp::NM(0, "rest") + susp::TF(susp::kTimeModify, {stamp}) + susp::CE(40, 0, 40);
  // A fixed seed, with the generator's numbers reduced by % rather than by a library distribution,
  // gives the same areas on every run and platform, so the round number in a failure is enough to
  // find it again.
  std::mt19937 random(9660);
  const byte interesting[] = {0,    1,    2,   3,   4,   5,   7,   12,  16,  28,  36,  44,
                              0x80, 0xFF, 'N', 'M', 'P', 'X', 'T', 'F', 'S', 'L', 'C', 'E'};
  for (int round = 0; round < 20000; ++round) {
    std::string area = bases[random() % bases.size()];
    std::string more = continuation;
    const int changes = 1 + int(random() % 4);
    for (int i = 0; i < changes; ++i) {
      // About one change in four goes to the continuation area. Both strings are fresh copies, so
      // damage does not add up from round to round.
      std::string& target = random() % 4 == 0 ? more : area;
      // An earlier cut at place 0 may have left nothing, and the % below must not divide by zero.
      if (target.empty()) continue;
      const size_t at = random() % target.size();
      switch (random() % 4) {
        case 0:
          target[at] = char(interesting[random() % sizeof(interesting)]);
          break;
        case 1:
          target[at] = char(random());
          break;
        case 2:
          target.resize(at);  // cut short
          break;
        default:
          target[at] ^= char(1u << (random() % 8));
          break;
      }
    }
    SCOPED_TRACE("round " + std::to_string(round));
    SectorReader reader;
    reader.Put(40, 0, more.substr(0, 2048));
    Decoded d;
    // About one round in eight skips up to 5 bytes, which starts the walk in the middle of an
    // entry or, after a cut, past the end of the area.
    DecodeBoth(area, &reader, dword(random() % 8 == 0 ? random() % 6 : 0), &d);
    ExpectAgreement(d.full, d.listing);
    // Stops at the first round that disagrees, since the EXPECTs do not; otherwise one fault could
    // be reported thousands of times.
    if (HasFailure()) break;
  }
}

TEST(RockRidgeListingTest, StampDecoderGivesWhatTheDecodersGive) {
  // Days around every edge: years since 1900 from 0 to 255, months 0 to 13, days 0 to 32; and
  // times and offsets on both sides of their ranges. The decoder meets each day several times in
  // a row (with good and bad times) and then again after other days.
  const int years[] = {0, 69, 70, 99, 100, 104, 126, 200, 255};
  const byte hours[] = {0, 12, 23, 24, 255};
  const byte minutes[] = {0, 59, 60};
  const byte seconds[] = {0, 30, 59, 60, 200};
  // Quarter hours from Greenwich: -48 to 52 is the valid range, and -49 and 53 are the first
  // values outside it.
  const signed char offsets[] = {-128, -49, -48, -1, 0, 22, 52, 53, 127};
  // One decoder for all the stamps below. What it may keep from one stamp to the next is what is
  // being tested, so it must not be made anew inside the loops.
  StampDecoder decoder;
  int compared = 0;
  // The second pass returns to each day after all the others have been decoded, with the hours
  // shifted by one place.
  for (int pass = 0; pass < 2; ++pass) {
    // Day 29 of month 2 tells the leap years apart: 100 and 104 (2000 and 2004) have it, 0 and 200
    // (1900 and 2100) do not.
    for (int year : years) {
      for (int month = 0; month <= 13; ++month) {
        for (int day = 0; day <= 32; ++day) {
          for (int t = 0; t < 12; ++t) {
            // The indexes run through the tables at different steps to mix good and bad parts.
            // Year 100, month 1, day 3 and t 2 give 23:59:59 with offset -1 in the first pass, a
            // sound stamp; in the second the hour becomes 24 and the same day has to be refused.
            const byte stamp[7] = {byte(year),
                                   byte(month),
                                   byte(day),
                                   hours[(t + pass) % 5],
                                   minutes[(t * 2 + day) % 3],
                                   seconds[(t * 3 + month) % 5],
                                   byte(offsets[(t + year) % 9])};
            // Equal starting values again, so a refused stamp has to leave both alone or change
            // both alike.
            int64_t expected = -7;
            int64_t got = -7;
            const bool valid = DecodeShortDate(stamp, &expected);
            ASSERT_EQ(valid, decoder.Decode(stamp, 7, &got))
                << year << "-" << month << "-" << day << " t" << t;
            ASSERT_EQ(expected, got);
            ++compared;
          }
        }
      }
    }
  }
  // One pass makes 9 * 14 * 33 * 12 = 49,896 comparisons and two make 99,792, so this holds only
  // if the second pass ran too.
  EXPECT_GT(compared, 50000);
  // The long form goes to its decoder; any other length is no stamp, and leaves *seconds alone.
  const std::string longStamps[] = {
      LongStamp(2030, 6, 7, 8, 9, 10, 4), LongStamp(1969, 12, 31, 23, 59, 59),
      std::string(16, '0') + '\0', LongStamp(2001, 2, 3, 0, 0, 0).replace(5, 1, "x"),
      LongStamp(2001, 2, 30, 0, 0, 0)};
  // Besides two sound dates, one of them before 1970, these are a stamp that is not set, one with
  // a letter in its month, and a 30th of February. DecodeLongDate says what each should give.
  for (const std::string& s : longStamps) {
    // The 17th byte is the offset, a binary value and no digit, so it is left out of the message.
    SCOPED_TRACE(s.substr(0, 16));
    const byte* bytes = reinterpret_cast<const byte*>(s.data());
    int64_t expected = -7;
    int64_t got = -7;
    EXPECT_EQ(DecodeLongDate(bytes, &expected), decoder.Decode(bytes, 17, &got));
    EXPECT_EQ(expected, got);
  }
  // The first seven bytes would make a sound short stamp, so only the length can be the reason for
  // a refusal.
  const byte stamp[17] = {101, 2, 3, 4, 5, 6, 0};
  // The lengths next to the two valid ones, 7 and 17, and the extremes. 18 and 255 are more than
  // the array holds, so the decoder has to refuse them by length before it reads that far.
  for (dword length : {0u, 1u, 6u, 8u, 16u, 18u, 255u}) {
    int64_t got = -7;
    EXPECT_FALSE(decoder.Decode(stamp, length, &got)) << length;
    EXPECT_EQ(-7, got);
  }
}

}  // namespace
