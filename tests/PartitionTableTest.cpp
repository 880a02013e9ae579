// The partition table of the system area as PartitionTable reads it: MBR slots and what makes
// bytes no MBR, a GPT with its header's and its entries' CRCs, the MBR as the fallback when a GPT
// is damaged, the limits on header, entry size and entry count, and the reads it makes. The bytes
// are served from an exact-size heap block, so that a read past them shows under the sanitizer.
#include <memory>
#include <string>
#include <vector>

#include "PartitionTable.h"
#include "gtest/gtest.h"
#include "support/PartitionEntries.h"

namespace {

// The image's bytes, in a block of exactly their size; logs every read.
class BytesSource : public PartitionBytes {
 public:
  // The bytes are copied into the block, so the string may be a temporary, as it is where the
  // result of Area is passed in.
  explicit BytesSource(const std::string& bytes)
      : size_(bytes.size()), block_(new byte[bytes.size()]) {
    memcpy(block_.get(), bytes.data(), size_);
  }
  bool Read(uint64_t offset, size_t length, byte* out) override {
    // Logged before the range check, so a read that fails counts towards the number of reads too.
    reads.push_back({offset, length});
    // Written as a subtraction because offset + length could overflow; the first test keeps size_
    // - offset from wrapping. A read is whole or fails: 4096 bytes at 0 of a 512-byte image copies
    // nothing.
    if (offset > size_ || length > size_ - offset) return false;
    memcpy(out, block_.get() + offset, length);
    return true;
  }
  std::vector<std::pair<uint64_t, size_t>> reads;

 private:
  size_t size_;
  std::unique_ptr<byte[]> block_;
};

// A system area of `size` bytes with the MBR at 0 and the pokes.
std::string Area(const std::string& mbr, std::vector<std::pair<size_t, std::string>> pokes = {},
                 size_t size = 32768) {
  // The pokes are applied in order, so a later one can damage what an earlier one wrote; the CRC
  // cases depend on this. An empty MBR leaves its sector zero.
  std::string area(size, '\0');
  area.replace(0, mbr.size(), mbr);
  for (const auto& poke : pokes) {
    // Growing comes first because replace throws when the position is past the end. The gap is
    // filled with zeros.
    if (area.size() < poke.first + poke.second.size()) area.resize(poke.first + poke.second.size());
    area.replace(poke.first, poke.second.size(), poke.second);
  }
  return area;
}

// index, first block, block count of each partition kept.
std::vector<std::vector<uint64_t>> Partitions(const PartitionTable& t) {
  std::vector<std::vector<uint64_t>> out;
  for (int i = 0; i < t.count; ++i) {
    const Partition& p = t.partitions[i];
    out.push_back({uint64_t(p.index), p.firstBlock, p.blockCount});
  }
  return out;
}

// Every table read this way is also held to the limit on reads. The check is an EXPECT because
// gtest's ASSERT cannot be used in a function that returns a value.
PartitionTable Read(const std::string& bytes) {
  BytesSource source(bytes);
  PartitionTable table;
  ReadPartitionTable(&source, &table);
  EXPECT_LE(int(source.reads.size()), kPartitionTableMaxReads);
  return table;
}

// A slot counts by its number of blocks and not by its type: type 0 with 2048 blocks is a
// partition, type 0x83 with none is not. Overlaps and sizes beyond the image are kept as recorded.
// One wrong status byte rejects the whole table, the good slot before it included.
TEST(PartitionTableTest, MbrSlotsThatHoldSectorsAreItsPartitions) {
  using part::Slot;
  struct Case {
    const char* what;
    std::string mbr;
    PartitionTable::Kind kind;
    std::vector<std::vector<uint64_t>> partitions;
  } cases[] = {
      {"isohybrid: the whole image and an EFI image",
       part::Mbr({Slot(0x80, 0x00, 0, 2048), Slot(0, 0xEF, 140, 129)}, "\xFA\x31\xC0"),
       PartitionTable::kMbr,
       {{1, 0, 2048}, {2, 140, 129}}},
      {"four overlapping partitions, the same sectors twice",
       part::Mbr({Slot(0, 0x83, 10, 100), Slot(0, 0x83, 50, 100), Slot(0x80, 0x0C, 10, 100),
                  Slot(0, 0xEE, 1, 0xFFFFFFFF)}),
       PartitionTable::kMbr,
       {{1, 10, 100}, {2, 50, 100}, {3, 10, 100}, {4, 1, 0xFFFFFFFF}}},
      {"an empty slot between used ones keeps the numbers",
       part::Mbr({Slot(0, 0x83, 10, 100), Slot(0, 0, 0, 0), Slot(0, 0x83, 200, 5)}),
       PartitionTable::kMbr,
       {{1, 10, 100}, {3, 200, 5}}},
      {"no slot holds a sector",
       part::Mbr({Slot(0x80, 0x83, 10, 0)}),
       PartitionTable::kNoTable,
       {}},
      {"a status byte of boot code, not a table",
       part::Mbr({Slot(0x80, 0x83, 10, 100), Slot(0x12, 0, 0, 0)}),
       PartitionTable::kNoTable,
       {}},
      {"key bytes missing",
       part::Mbr({Slot(0x80, 0x83, 10, 100)}).replace(511, 1, "\x00", 1),
       PartitionTable::kNoTable,
       {}},
      {"all zeros", std::string(512, '\0'), PartitionTable::kNoTable, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PartitionTable t = Read(Area(c.mbr));
    EXPECT_EQ(c.kind, t.kind);
    // An MBR alone leaves the GPT state at none, and the block size is 512 even where no table is
    // found.
    EXPECT_EQ(PartitionTable::kGptNone, t.gpt);
    EXPECT_EQ(512u, t.blockSize);
    EXPECT_EQ(c.partitions, Partitions(t));
  }
}

TEST(PartitionTableTest, MbrTypesAndGptTypeGuidsNameWhatAPartitionIsFor) {
  // The four slots cover the same block, so only their types can tell them apart.
  const PartitionTable mbr =
      Read(Area(part::Mbr({part::Slot(0, 0xEF, 1, 1), part::Slot(0, 0xEE, 1, 1),
                           part::Slot(0, 0x0C, 1, 1), part::Slot(0, 0x17, 1, 1)})));
  ASSERT_EQ(4, mbr.count);
  EXPECT_EQ(kPartitionEfiSystem, KindOf(mbr, mbr.partitions[0]));
  EXPECT_EQ(kPartitionProtective, KindOf(mbr, mbr.partitions[1]));
  EXPECT_EQ(kPartitionFat, KindOf(mbr, mbr.partitions[2]));
  EXPECT_EQ(kPartitionOther, KindOf(mbr, mbr.partitions[3]));
  // The raw type stays available for a partition whose kind is not named.
  EXPECT_EQ(0x17, mbr.partitions[3].mbrType);

  // The first entry starts at block 100 and the second at 64: partitions stay in the order of the
  // entries, not of their blocks.
  const part::GptBytes g =
      part::Gpt({part::GptEntry(part::kEsp, 100, 199), part::GptEntry(part::kBasicData, 64, 99),
                 part::GptEntry(part::kUnknownType, 300, 300)});
  // The GPT is found with no MBR before it. Its header is at block 1, byte 512, and its entries at
  // block 2, byte 1024.
  const PartitionTable gpt = Read(Area("", {{512, g.header}, {1024, g.entries}}));
  ASSERT_EQ(PartitionTable::kGpt, gpt.kind);
  ASSERT_EQ(3, gpt.count);
  EXPECT_EQ(kPartitionEfiSystem, KindOf(gpt, gpt.partitions[0]));
  EXPECT_EQ(kPartitionBasicData, KindOf(gpt, gpt.partitions[1]));
  EXPECT_EQ(kPartitionOther, KindOf(gpt, gpt.partitions[2]));
  // The type is 16 raw bytes without a terminator, so the length has to be given.
  EXPECT_EQ(part::kUnknownType,
            std::string(reinterpret_cast<const char*>(gpt.partitions[2].gptType), 16));
}

TEST(PartitionTableTest, GptIsUsedOnlyWithBothCrcsRightElseTheMbr) {
  // The single slot gives {1, 1, 2047}, which is how a case shows that the MBR was used in place
  // of the GPT.
  const std::string mbr = part::Mbr({part::Slot(0, 0xEE, 1, 2047)});
  // Entries 1 and 3 used, 2 unused, 4 ending before it starts.
  const std::vector<std::string> entries = {part::GptEntry(part::kBasicData, 64, 1983), "",
                                            part::GptEntry(part::kEsp, 140, 267),
                                            part::GptEntry(part::kEsp, 500, 499)};
  // An entry's last block is part of it: 64 to 1983 is 1983 - 64 + 1 = 1920 blocks, 140 to 267 is
  // 128. The entry from 500 to 499 is dropped, and the third keeps its number 3 although the
  // second is unused.
  const part::GptBytes g = part::Gpt(entries);
  struct Case {
    const char* what;
    std::vector<std::pair<size_t, std::string>> pokes;
    PartitionTable::Kind kind;
    PartitionTable::GptState gpt;
    std::vector<std::vector<uint64_t>> partitions;
  } cases[] = {
      {"both CRCs right",
       {{512, g.header}, {1024, g.entries}},
       PartitionTable::kGpt,
       PartitionTable::kGptUsed,
       {{1, 64, 1920}, {3, 140, 128}}},
      {"the header's CRC lies: a field changed after it was made",
       {{512, g.header}, {512 + 80, "\x40"}, {1024, g.entries}},
       PartitionTable::kMbr,
       PartitionTable::kGptHeaderCrcMismatch,
       {{1, 1, 2047}}},
      {"the entries' CRC lies",
       {{512, g.header}, {1024, g.entries}, {1024 + 40, "\x01"}},
       PartitionTable::kMbr,
       PartitionTable::kGptEntryCrcMismatch,
       {{1, 1, 2047}}},
      {"the entry array lies past the image",
       {{512, part::Gpt(entries, 1u << 30).header}},
       PartitionTable::kMbr,
       PartitionTable::kGptEntriesUnreadable,
       {{1, 1, 2047}}},
      {"a GPT of 2048-byte blocks",
       {{2048, part::Gpt(entries, 2, 128, 128, 2048).header}, {4096, g.entries}},
       PartitionTable::kGpt,
       PartitionTable::kGptUsed,
       {{1, 64, 1920}, {3, 140, 128}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PartitionTable t = Read(Area(mbr, c.pokes));
    EXPECT_EQ(c.kind, t.kind);
    EXPECT_EQ(c.gpt, t.gpt);
    // The header's block is reported even when the GPT is rejected. It is 1 for both block sizes:
    // byte 512 or byte 2048.
    EXPECT_EQ(1u, t.gptHeaderBlock);
    EXPECT_EQ(c.partitions, Partitions(t));
  }
  // Taken by position: the case of 2048-byte blocks must stay the fifth in the table.
  EXPECT_EQ(2048u, Read(Area(mbr, cases[4].pokes)).blockSize);

  // Without an MBR a damaged GPT leaves no table, only the reason.
  const PartitionTable none = Read(Area("", {{512, g.header}, {1024, g.entries}, {1030, "x"}}));
  EXPECT_EQ(PartitionTable::kNoTable, none.kind);
  EXPECT_EQ(PartitionTable::kGptEntryCrcMismatch, none.gpt);
  EXPECT_EQ(0, none.count);
}

TEST(PartitionTableTest, GptHeaderAndEntryArrayAreKeptWithinTheirLimits) {
  struct Case {
    const char* what;
    part::GptBytes gpt;
    std::vector<std::pair<size_t, std::string>> pokes;  // into the header, CRC made again
    PartitionTable::GptState state;
    int count;
    // Set when used entries were left out because the table already held kMaxPartitions.
    bool more;
    size_t arrayRead;  // bytes of the entry array read; 0 for none
  } cases[] = {
      {"no entries at all", part::Gpt({}, 2, 0), {}, PartitionTable::kGptUsed, 0, false, 0},
      {"a huge entry count",
       part::Gpt({}, 2, 0),
       {{80, "\xFF\xFF\xFF\xFF"}},
       PartitionTable::kGptOutOfLimits,
       0,
       false,
       0},
      {"entries of 127 bytes",
       part::Gpt({}, 2, 4),
       {{84, "\x7F"}},
       PartitionTable::kGptOutOfLimits,
       0,
       false,
       0},
      {"entries of 132 bytes",
       part::Gpt({}, 2, 4),
       {{84, "\x84"}},
       PartitionTable::kGptOutOfLimits,
       0,
       false,
       0},
      {"a header of 91 bytes",
       part::Gpt({}),
       {{12, "\x5B"}},
       PartitionTable::kGptOutOfLimits,
       0,
       false,
       0},
      {"a header larger than its block",
       part::Gpt({}),
       {{12, std::string("\x01\x02", 2)}},
       PartitionTable::kGptOutOfLimits,
       0,
       false,
       0},
      {"an entry block whose offset overflows",
       part::Gpt({}),
       {{72, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F"}},
       PartitionTable::kGptOutOfLimits,
       0,
       false,
       0},
      {"the largest array read",
       part::Gpt({part::GptEntry(part::kEsp, 64, 64)}, 2, 2048),
       {},
       PartitionTable::kGptUsed,
       1,
       false,
       2048 * 128},
      {"one entry more than the largest array",
       part::Gpt({}, 2, 2049),
       {},
       PartitionTable::kGptOutOfLimits,
       0,
       false,
       0},
      {"more partitions than are kept",
       part::Gpt(
           std::vector<std::string>(kMaxPartitions + 5, part::GptEntry(part::kBasicData, 64, 64)),
           2, 256),
       {},
       PartitionTable::kGptUsed,
       kMaxPartitions,
       true,
       256 * 128},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string header = c.gpt.header;
    for (const auto& poke : c.pokes) header.replace(poke.first, poke.second.size(), poke.second);
    // The header's CRC is computed with its own field as zero, so the old value is cleared first.
    // Making it again after the pokes lets a case fail on the limit it is about and not on the
    // CRC.
    bytefields::SetLE32(&header, 16, 0);
    const dword headerSize = dword(byte(header[12]) | byte(header[13]) << 8);
    // The CRC covers as many bytes as the header claims. The claim of 513 (0x01 + 0x02 * 256) is
    // more than the 512-byte block holds, so the CRC is then made over 92 bytes.
    bytefields::SetLE32(&header, 16,
                        part::Crc32(header.substr(0, headerSize <= 512 ? headerSize : 92)));
    // Room for exactly the largest array: 2048 entries of 128 bytes are 256 * 1024 bytes, starting
    // at 1024. The read of that case ends at the image's last byte.
    BytesSource source(Area("", {{512, header}, {1024, c.gpt.entries}}, 1024 + 256 * 1024));
    PartitionTable t;
    ReadPartitionTable(&source, &t);
    EXPECT_EQ(c.state, t.gpt);
    EXPECT_EQ(c.count, t.count);
    EXPECT_EQ(c.more, t.more);
    // The first read is that of the image's head. A second follows only for an array that is
    // within the limits and not empty, so a bad count or size costs no further read. The ASSERT
    // also guards the access to reads[1].
    ASSERT_EQ(c.arrayRead > 0 ? 2u : 1u, source.reads.size());
    if (c.arrayRead > 0) {
      // The array is read in one piece of count times entry size, for example 256 * 128 = 32768
      // bytes.
      EXPECT_EQ(std::make_pair(uint64_t(1024), c.arrayRead), source.reads[1]);
    }
  }
}

TEST(PartitionTableTest, ShortImagesHoldNoTable) {
  // The head of 4096 bytes cannot be read whole: nothing is decoded from what there is.
  const PartitionTable t = Read(part::Mbr({part::Slot(0, 0x83, 1, 1)}));
  // The slot is one that a full system area would give as a partition, so only the image's length
  // of 512 bytes leaves it without a table.
  EXPECT_EQ(PartitionTable::kNoTable, t.kind);
  EXPECT_EQ(0, t.count);
}

}  // namespace
