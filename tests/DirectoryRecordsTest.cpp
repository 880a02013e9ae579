// The decoding of directory records on its own: the proper-name rule in each of its forms, the
// walk over an extent buffer that damaged records must not lead outside of, and the runs of
// records that make one file of several sections. Every record and buffer lives in a heap block
// of its exact size, so that the sanitizer build catches a read one byte too far.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DirectoryRecords.h"
#include "ISO9660.h"
#include "NameSources.h"
#include "support/CStringPrinter.h"
#include "support/Inspector.h"

namespace {

using iso9660::ProperName;
using iso9660::RecordWalk;
using TarnAPI::CString;

const byte kNotFinal = 0x80;  // set on every record of a file's run but the last
const byte kDirectory = 0x02;

// A heap copy of bytes, exactly as long.
class Block {
 public:
  explicit Block(const std::string& bytes) : size_(bytes.size()), data_(new byte[bytes.size()]) {
    if (!bytes.empty()) memcpy(data_.get(), bytes.data(), bytes.size());
  }
  const byte* data() const { return data_.get(); }
  dword size() const { return dword(size_); }
  const ISODirectoryEntry* record() const {
    return reinterpret_cast<const ISODirectoryEntry*>(data_.get());
  }

 private:
  size_t size_;
  std::unique_ptr<byte[]> data_;
};

// A directory record named name: head and name, and zeros up to `length` bytes when that is more.
// Its length byte says `length` (default: head and name); a record whose head and name exceed 255
// bytes says 255.
std::string Record(const std::string& name, int length = -1, byte flags = 0, dword extent = 0,
                   dword size = 0) {
  const size_t body = ISO_DIRECTORY_RECORD_HEAD + name.size();
  std::string r(length > int(body) ? size_t(length) : body, '\0');
  r[0] = char(length >= 0 ? length : (body > 255 ? 255 : int(body)));
  memcpy(&r[2], &extent, 4);
  memcpy(&r[10], &size, 4);
  r[25] = char(flags);
  r[32] = char(name.size());
  r.replace(ISO_DIRECTORY_RECORD_HEAD, name.size(), name);
  return r;
}

// Sound records of `bytes` bytes in all, one after the other; bytes >= 33.
std::string Filler(dword bytes) {
  std::string records;
  for (int n = 0; bytes > 0; ++n) {
    const dword length = bytes > 255 ? 150 : bytes;
    records += Record("F" + std::to_string(n), int(length));
    bytes -= length;
  }
  return records;
}

// The string of exactly these bytes.
CString Bytes(const std::string& bytes) { return CString(bytes.data(), int(bytes.size())); }

// ---- The proper name ------------------------------------------------------------------------

struct NameCase {
  std::string identifier;
  CString proper;
  bool plain;  // PlainProperName gives the name as a span of the identifier
};

std::vector<NameCase> NameCases() {
  const std::string longName(255, 'L');
  return {
      {"A.;1", CString("A"), true},
      {"A..;1", CString("A."), true},
      {"..;1", CString(".."), true},
      {".;1", CString("."), true},
      {"...;1", CString(".."), true},
      {";1", CString(), false},  // nothing before the ';'
      {"A.", CString("A"), true},
      {"A..", CString("A."), true},
      {"AB.C;1", CString("AB.C"), true},
      {"README.TXT;1", CString("README.TXT"), true},
      {"A;1;2", CString("A"), true},
      {"A.;", CString("A"), true},
      {".", CString("."), true},
      {"..", CString(".."), true},
      {std::string(1, '\0'), CString("."), false},
      {std::string(1, '\1'), CString(".."), false},
      {std::string("\0A;1", 4), CString("."), false},
      {std::string("\1A;1", 4), CString(".."), false},
      // A string ends at its first zero byte: a ';' or a final '.' behind it counts for nothing,
      // and the name keeps the identifier's length.
      {std::string("A\0B;1", 5), Bytes(std::string("A\0\0\0\0", 5)), false},
      {std::string("A\0B.", 4), Bytes(std::string("A\0\0\0", 4)), false},
      {std::string("A\0.", 3), Bytes(std::string("A\0\0", 3)), false},
      {std::string("A;\0", 3), CString("A"), false},
      {std::string("A.\0", 3), Bytes(std::string("A.\0", 3)), false},
      {longName, CString(longName.c_str()), true},
      {longName.substr(0, 254) + ".", CString(longName.substr(0, 254).c_str()), true},
      {longName.substr(0, 253) + ";1", CString(longName.substr(0, 253).c_str()), true},
      {std::string(255, '.'), CString(std::string(254, '.').c_str()), true},
      {"", CString("", 0), false},  // a record without identifier bytes
  };
}

TEST(DirectoryRecordsTest, EveryFormOfTheProperNameAgrees) {
  ISO9660 iso(nullptr, CString("", -1));
  ISO9660Inspector inspector(&iso);
  for (const NameCase& c : NameCases()) {
    SCOPED_TRACE(testing::PrintToString(c.identifier));
    const int length = int(c.identifier.size());
    const Block record(Record(c.identifier));
    EXPECT_EQ(c.proper, ProperName(record.record()));
    EXPECT_EQ(c.proper, inspector.ProperName(CString(c.identifier.data(), length)));
    if (length > 0) {
      const Block text(c.identifier);
      EXPECT_EQ(c.proper, ProperName(reinterpret_cast<const char*>(text.data()), length));
    }

    const char* span = nullptr;
    int spanLength = -1;
    ASSERT_EQ(c.plain, iso9660::PlainProperName(record.record(), &span, &spanLength));
    if (!c.plain) continue;
    EXPECT_EQ(record.record()->identifier(), span);
    ASSERT_GT(spanLength, 0);
    ASSERT_LE(spanLength, length);
    EXPECT_EQ(nullptr, memchr(span, '\0', size_t(spanLength)));
    EXPECT_EQ(c.proper, CString(span, spanLength));
  }
}

TEST(DirectoryRecordsTest, SetRecordNameMakesTheStringTheConstructorMakes) {
  for (const NameCase& c : NameCases()) {
    SCOPED_TRACE(testing::PrintToString(c.identifier));
    const Block text(c.identifier);
    const char* bytes = reinterpret_cast<const char*>(text.data());
    const int length = int(c.identifier.size());
    CString name("old name");
    SetRecordName(&name, bytes, length);
    const CString made(bytes, length);
    EXPECT_EQ(made, name);
    ASSERT_EQ(length, name.getLength());
    EXPECT_EQ(0, memcmp(static_cast<const char*>(made), static_cast<const char*>(name),
                        size_t(length) + 1));
  }
}

// ---- The record walk ------------------------------------------------------------------------

struct Placed {
  dword offset;
  std::string bytes;  // one record or several, one after the other
  bool handedOut;     // sound records that the walk reaches
};

// Where the records of a piece start, by their length bytes.
std::vector<dword> Starts(const Placed& piece) {
  std::vector<dword> starts;
  for (size_t at = 0; at < piece.bytes.size(); at += byte(piece.bytes[at])) {
    starts.push_back(piece.offset + dword(at));
    if (piece.bytes[at] == 0) {
      ADD_FAILURE() << "a sound piece holds a zero length byte at " << piece.offset + at;
      break;
    }
  }
  return starts;
}

// buffer[0, size) of zeros with the pieces in place.
std::string Lay(dword size, const std::vector<Placed>& pieces) {
  std::string buffer(size, '\0');
  for (const Placed& piece : pieces) {
    if (piece.offset + piece.bytes.size() > size) {
      ADD_FAILURE() << "piece at " << piece.offset << " does not fit";
      continue;
    }
    buffer.replace(piece.offset, piece.bytes.size(), piece.bytes);
  }
  return buffer;
}

// The offsets of the records the walk hands out over buffer, each checked to lie inside it.
std::vector<dword> Walk(const std::string& bytes) {
  const Block buffer(bytes);
  RecordWalk walk(buffer.data(), buffer.size());
  std::vector<dword> offsets;
  for (const ISODirectoryEntry* record = walk.Next(); record != nullptr; record = walk.Next()) {
    const byte* at = reinterpret_cast<const byte*>(record);
    EXPECT_GE(at, buffer.data());
    const dword offset = dword(at - buffer.data());
    EXPECT_LE(uint64_t(offset) + ISO_DIRECTORY_RECORD_HEAD, buffer.size()) << "head at " << offset;
    EXPECT_LE(uint64_t(offset) + record->length, buffer.size()) << "record at " << offset;
    EXPECT_GE(record->length, ISO_DIRECTORY_RECORD_HEAD + record->name_len) << "at " << offset;
    EXPECT_GE(walk.Position(), offset + record->length);
    offsets.push_back(offset);
    if (offsets.size() > bytes.size()) {
      ADD_FAILURE() << "the walk does not end";
      break;
    }
  }
  EXPECT_EQ(nullptr, walk.Next()) << "a walk that ended stays at its end";
  return offsets;
}

std::string WithByte(std::string record, size_t at, byte value) {
  record[at] = char(value);
  return record;
}

TEST(DirectoryRecordsTest, WalkHandsOutTheSoundRecordsAndStepsOverDamage) {
  const std::string a = Record("A;1");  // 36 bytes
  const dword two = 2 * 2048;
  const struct {
    const char* what;
    dword size;
    std::vector<Placed> pieces;
  } cases[] = {
      {"empty buffer", 0, {}},
      {"one zero byte", 1, {}},
      {"one byte that claims a record", 1, {{0, "\x22", false}}},
      {"a record without identifier bytes fills 33 bytes", 33, {{0, Record(""), true}}},
      {"a record one byte longer than 33 bytes", 33, {{0, Record("", 34).substr(0, 33), false}}},
      {"a head cut short", 32, {{0, a.substr(0, 32), false}}},
      {"records up to the end of 2047 bytes", 2047, {{0, Filler(2047), true}}},
      {"a record one byte past 2047 bytes",
       2047,
       {{0, Filler(2007), true}, {2007, Record("B;1", 41).substr(0, 40), false}}},
      {"records filling a sector exactly", two, {{0, Filler(2048), true}, {2048, a, true}}},
      {"length zero ends the sector's records",
       two,
       {{0, a, true}, {36, std::string(1, '\0'), false}, {100, a, false}, {2048, a, true}}},
      {"length below the head",
       two,
       {{0, Record("AB;1", 20), false}, {40, a, false}, {2048, a, true}}},
      {"length one short of head and name",
       two,
       {{0, a, true},
        {36, Record("LONGNAME;1", 33 + 10 - 1), false},
        {90, a, false},
        {2048, a, true}}},
      {"name length past the record",
       two,
       {{0, WithByte(a, 32, 200), false}, {36, a, false}, {2048, a, true}}},
      {"name length past the buffer",
       2048,
       {{0, Filler(2008), true}, {2008, WithByte(Record("B;1", 40), 32, 20), false}}},
      // The walk asks only that a record lies inside the buffer; one that crosses into the next
      // sector is handed out, and the walk goes on right behind it.
      {"a record across the sector boundary",
       two,
       {{0, Filler(2028), true}, {2028, Record("ACROSS", 40), true}, {2068, a, true}}},
      {"a record past the end of one sector",
       2048,
       {{0, Filler(2028), true}, {2028, Record("B", 40).substr(0, 20), false}}},
      {"a record past the end of the second sector",
       two,
       {{0, a, true}, {2048, Filler(2028), true}, {4076, Record("B", 40).substr(0, 20), false}}},
      {"a head past the end of the buffer",
       two,
       {{2048, Filler(2038), true}, {4086, "\x22", false}}},
      {"the last byte of the buffer claims a record",
       two,
       {{2048, Filler(2047), true}, {4095, "\x01", false}}},
      {"a damaged record at the end of every sector",
       3 * 2048,
       {{0, Filler(2018), true},
        {2018, Record("B", 20).substr(0, 30), false},
        {2048, a, true},
        {2084, Record("C", 10), false},
        {2200, a, false},
        {4096, Filler(2047), true},
        {3 * 2048 - 1, "\xff", false}}},
      {"a sector that begins with zero is stepped over", 3 * 2048, {{0, a, true}, {4096, a, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << " (" << c.size << " bytes)");
    std::vector<dword> expected;
    for (const Placed& piece : c.pieces) {
      if (!piece.handedOut) continue;
      for (dword start : Starts(piece)) expected.push_back(start);
    }
    EXPECT_EQ(expected, Walk(Lay(c.size, c.pieces)));
  }
}

TEST(DirectoryRecordsTest, WalkOverEveryCutOfTwoSectorsHandsOutTheRecordsInsideIt) {
  // Records of every odd and even length in two sectors, the first ending in zeros: cut at any
  // byte, the buffer holds exactly the records that end before the cut.
  std::vector<Placed> pieces;
  for (dword sector = 0; sector < 2; ++sector) {
    dword at = sector * 2048;
    for (int n = 0;; ++n) {
      std::string record = Record(std::string(size_t(n % 40 + 1), 'N'));
      if (at + record.size() > sector * 2048 + 2000) break;
      pieces.push_back({at, record, true});
      at += dword(record.size());
    }
  }
  const std::string whole = Lay(2 * 2048, pieces);
  for (dword size = 0; size <= whole.size(); ++size) {
    SCOPED_TRACE(testing::Message() << "cut at " << size);
    std::vector<dword> expected;
    for (const Placed& piece : pieces) {
      if (piece.offset + piece.bytes.size() <= size) expected.push_back(piece.offset);
    }
    ASSERT_EQ(expected, Walk(whole.substr(0, size)));
  }
}

TEST(DirectoryRecordsTest, CopyOfAWalkLooksAheadWithoutMovingIt) {
  const Block buffer(Lay(2048, {{0, Record("A"), true}, {34, Record("B"), true}}));
  RecordWalk walk(buffer.data(), buffer.size());
  ASSERT_NE(nullptr, walk.Next());
  RecordWalk look = walk;
  ASSERT_NE(nullptr, look.Next());
  EXPECT_EQ(nullptr, look.Next());
  EXPECT_EQ(34u, walk.Position());
  const ISODirectoryEntry* second = walk.Next();
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(buffer.data() + 34, reinterpret_cast<const byte*>(second));
}

// ---- Runs of records that make one file -----------------------------------------------------

struct RunRecord {
  const char* name;
  byte flags;
  dword extent;
  dword size;
};

// The records one after the other, a record that would cross into the next sector moved to its
// start, in whole sectors; *starts and *ends get where each record starts and ends.
std::string Directory(const std::vector<RunRecord>& records, std::vector<dword>* starts,
                      std::vector<dword>* ends) {
  std::string bytes;
  for (const RunRecord& r : records) {
    std::string record = Record(r.name, -1, r.flags, r.extent, r.size);
    if (bytes.size() % 2048 + record.size() > 2048) bytes.resize((bytes.size() / 2048 + 1) * 2048);
    starts->push_back(dword(bytes.size()));
    bytes += record;
    ends->push_back(dword(bytes.size()));
  }
  bytes.resize((bytes.size() + 2047) / 2048 * 2048);
  return bytes;
}

const int kUntouched = -1;  // *brokenAt is left alone
const int kAtTheEnd = -2;   // the run was found broken at the end of the records

TEST(DirectoryRecordsTest, ReadSectionsJoinsOnlyACompleteRunOfFileRecords) {
  const struct {
    const char* what;
    std::vector<RunRecord> records;     // the first opens the run
    std::vector<FileSection> sections;  // empty: the first record stands alone
    int next;                           // the record the walk gives next; -1: none
    int brokenAt;  // the record the run was found broken behind, or kUntouched, kAtTheEnd
  } cases[] = {
      {"a file in one record", {{"A;1", 0, 20, 1}, {"B;1", 0, 30, 2}}, {}, 1, kUntouched},
      {"complete run of three",
       {{"A;1", kNotFinal, 20, 7}, {"A;1", kNotFinal, 40, 8}, {"A;1", 0, 60, 9}, {"B;1", 0, 1, 1}},
       {{20, 7}, {40, 8}, {60, 9}},
       3,
       kUntouched},
      {"complete run that ends the directory",
       {{"A;1", kNotFinal, 20, 7}, {"A;1", 0, 40, 8}},
       {{20, 7}, {40, 8}},
       -1,
       kUntouched},
      {"run broken by another name",
       {{"A;1", kNotFinal, 20, 7}, {"B;1", 0, 40, 8}, {"A;1", 0, 60, 9}},
       {},
       1,
       1},
      {"run broken after two sections",
       {{"A;1", kNotFinal, 20, 7}, {"A;1", kNotFinal, 40, 8}, {"B;1", 0, 1, 1}, {"A;1", 0, 60, 9}},
       {},
       1,
       2},
      {"run broken by another version", {{"A;1", kNotFinal, 20, 7}, {"A;2", 0, 40, 8}}, {}, 1, 1},
      {"run that the directory ends",
       {{"A;1", kNotFinal, 20, 7}, {"A;1", kNotFinal, 40, 8}},
       {},
       1,
       kAtTheEnd},
      {"one flagged record that the directory ends",
       {{"A;1", kNotFinal, 20, 7}},
       {},
       -1,
       kAtTheEnd},
      {"a directory does not open a run",
       {{"A", kNotFinal | kDirectory, 20, 7}, {"A", 0, 40, 8}},
       {},
       1,
       kUntouched},
      {"a directory record breaks a run",
       {{"A", kNotFinal, 20, 7}, {"A", kDirectory, 40, 8}, {"A", 0, 60, 9}},
       {},
       1,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<dword> starts;
    std::vector<dword> ends;
    const Block buffer(Directory(c.records, &starts, &ends));
    RecordWalk walk(buffer.data(), buffer.size());
    const ISODirectoryEntry* first = walk.Next();
    ASSERT_NE(nullptr, first);
    System::Vector<FileSection> sections;
    const dword untouched = 12345;
    dword brokenAt = untouched;
    const bool joined = iso9660::ReadSections(first, &walk, &sections, &brokenAt);
    ASSERT_EQ(!c.sections.empty(), joined);
    if (joined) {
      ASSERT_EQ(c.sections.size(), sections.size());
      for (size_t i = 0; i < sections.size(); ++i) {
        EXPECT_EQ(c.sections[i].extent, sections[i].extent) << "section " << i;
        EXPECT_EQ(c.sections[i].size, sections[i].size) << "section " << i;
      }
    }
    const ISODirectoryEntry* next = walk.Next();
    if (c.next < 0) {
      EXPECT_EQ(nullptr, next);
    } else {
      ASSERT_NE(nullptr, next);
      EXPECT_EQ(buffer.data() + starts[size_t(c.next)], reinterpret_cast<const byte*>(next));
    }
    if (c.brokenAt == kUntouched) {
      EXPECT_EQ(untouched, brokenAt);
    } else if (c.brokenAt == kAtTheEnd) {
      EXPECT_GE(brokenAt, buffer.size());
    } else {
      EXPECT_EQ(ends[size_t(c.brokenAt)], brokenAt);
    }
  }
}

TEST(DirectoryRecordsTest, RunGoesOnAcrossSectorsAndDamageThatEndsOne) {
  // A damaged record ends its sector's records like a zero length byte, so the run goes on with
  // the first record of the next sector.
  const Block buffer(Lay(3 * 2048, {{0, Record("A;1", -1, kNotFinal, 20, 7), true},
                                    {36, Record("A;1", -1, kNotFinal, 40, 8), true},
                                    {2048, Record("A;1", -1, kNotFinal, 60, 9), true},
                                    {2084, Record("B;1", 20), false},
                                    {4096, Record("A;1", -1, 0, 80, 10), true}}));
  RecordWalk walk(buffer.data(), buffer.size());
  System::Vector<FileSection> sections;
  dword brokenAt = 0;
  ASSERT_TRUE(iso9660::ReadSections(walk.Next(), &walk, &sections, &brokenAt));
  ASSERT_EQ(4u, sections.size());
  const dword extents[] = {20, 40, 60, 80};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(extents[i], sections[i].extent) << i;
  EXPECT_EQ(nullptr, walk.Next());
}

TEST(DirectoryRecordsTest, EveryRecordOfABrokenRunFindsItBrokenAtTheSamePlace) {
  // A caller that knows where a run was found broken asks again only past that point; that is
  // sound only if every later record of the run would give the same answer.
  for (const char* after : {static_cast<const char*>("B;1"), static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(after != nullptr ? "broken by another name" : "ended by the directory");
    std::vector<RunRecord> records(100, RunRecord{"A;1", kNotFinal, 20, 7});
    if (after != nullptr) records.push_back({after, 0, 1, 1});
    std::vector<dword> starts;
    std::vector<dword> ends;
    const Block buffer(Directory(records, &starts, &ends));
    RecordWalk walk(buffer.data(), buffer.size());
    dword firstBrokenAt = 0;
    int asked = 0;
    for (const ISODirectoryEntry* record = walk.Next(); record != nullptr; record = walk.Next()) {
      if (walk.Position() > ends[99]) break;  // past the run
      System::Vector<FileSection> sections;
      dword brokenAt = 0;
      ASSERT_FALSE(iso9660::ReadSections(record, &walk, &sections, &brokenAt));
      if (asked++ == 0) firstBrokenAt = brokenAt;
      EXPECT_EQ(firstBrokenAt, brokenAt);
      EXPECT_GT(brokenAt, walk.Position());
    }
    EXPECT_EQ(100, asked);
    if (after != nullptr) {
      EXPECT_EQ(ends[100], firstBrokenAt);
    } else {
      EXPECT_GE(firstBrokenAt, buffer.size());
    }
  }
}

TEST(DirectoryRecordsTest, SetSectionsGivesTheNodeTheirTotalSize) {
  DirectoryEntry node;
  node.size = 3;
  System::Vector<FileSection> sections = {{20, 0xFFFFF800u}, {0x200000, 0xFFFFF800u}, {9, 5}};
  iso9660::SetSections(&node, sections);
  EXPECT_EQ(uint64_t(0xFFFFF800u) * 2 + 5, node.size);
  ASSERT_EQ(3, node.sections.get_Length());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(sections[size_t(i)].extent, node.sections[i].extent) << i;
    EXPECT_EQ(sections[size_t(i)].size, node.sections[i].size) << i;
  }
}

}  // namespace
