// Tests of the zisofs reader: files assembled here with zlib block by block, so that any header
// field, pointer or stream can be damaged on its own, and a file that xorriso compressed, read
// through the ZF entry of its directory record. The stored bytes come from a source that checks
// every request against the stored size, so a read outside the file fails the test.
#include <sys/stat.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "RockRidge.h"
#include "Zisofs.h"
#include "gtest/gtest.h"
#include "support/RunTool.h"

namespace {

// Assemble() copies these eight bytes to the start of each file it builds, and the "magic" case
// flips one bit of the fourth and expects kZisofsBadHeader.
const byte kMagic[8] = {0x37, 0xE4, 0x53, 0x96, 0xC9, 0xDB, 0xD6, 0x07};

// The stored bytes of a file, served to the reader; logs every read and can fail the reads that
// touch a chosen byte.
class StoredBytes : public ZisofsSource {
 public:
  explicit StoredBytes(std::string bytes) : bytes_(std::move(bytes)) {}

  bool ReadStored(uint64_t offset, dword length, byte* out) override {
    // Logged before the checks, so refused reads show up in the log as well.
    reads.emplace_back(offset, length);
    // EXPECT_LE marks the test as failed but carries on, so the return below is still needed to
    // keep memcpy inside bytes_.
    EXPECT_LE(offset + length, bytes_.size()) << "read past the stored bytes";
    if (offset + length > bytes_.size()) return false;
    // The read covers the half-open range from offset to offset + length. With failAt_ at 20, a
    // read of 12 bytes at 16 fails because 16 <= 20 < 28, while one of 16 bytes at 0 succeeds.
    if (failAt_ >= offset && failAt_ < offset + length) return false;
    memcpy(out, bytes_.data() + offset, length);
    return true;
  }
  void FailReadsOf(uint64_t offset) { failAt_ = offset; }
  uint64_t Size() const { return bytes_.size(); }

  std::vector<std::pair<uint64_t, dword>> reads;

 private:
  // A copy of its own: a test may go on changing the string it passed in without altering what
  // this source serves.
  std::string bytes_;
  // No read is failed until FailReadsOf() is called, because no end of a range can be greater than
  // UINT64_MAX.
  uint64_t failAt_ = UINT64_MAX;
};

// One complete zlib stream for data. compressBound() gives the worst-case size, so the buffer
// cannot be too small; compress2() takes length as the capacity and leaves the real size in it, to
// which the string is then cut.
std::string Deflate(const std::string& data, int level = 6) {
  uLongf length = compressBound(uLong(data.size()));
  std::string out(length, '\0');
  EXPECT_EQ(Z_OK,
            compress2(reinterpret_cast<Bytef*>(&out[0]), &length,
                      reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()), level));
  out.resize(length);
  return out;
}

// Stores v with its lowest byte first. The string must already reach to at + 4, since nothing here
// makes it grow.
void PutLE32(std::string* s, size_t at, dword v) {
  for (int i = 0; i < 4; ++i) (*s)[at + i] = char((v >> (8 * i)) & 0xFF);
}

// A zisofs file of `size` bytes whose blocks are given as stored: a 16-byte header, the pointer
// table, the blocks one after another.
std::string Assemble(dword size, byte log2, const std::vector<std::string>& blocks) {
  // n blocks take n + 1 pointers: pointer i is where block i starts and pointer i + 1 where it
  // ends. With three blocks the table ends at 16 + 4 * 4 = 32, which is where the first block
  // begins.
  std::string file(16 + 4 * (blocks.size() + 1), '\0');
  memcpy(&file[0], kMagic, 8);
  PutLE32(&file, 8, size);
  // The header size counted in units of four bytes, so 4 stands for 16. Bytes 14 and 15 stay zero.
  file[12] = 4;
  file[13] = char(log2);
  dword at = dword(file.size());
  // Runs one step past the last block to write the closing pointer. An empty block leaves at
  // unchanged, so its two pointers are equal. For no blocks at all the result is a 20-byte file
  // whose single pointer is 20.
  for (size_t i = 0; i <= blocks.size(); ++i) {
    PutLE32(&file, 16 + 4 * i, at);
    if (i < blocks.size()) at += dword(blocks[i].size());
  }
  for (const std::string& b : blocks) file += b;
  return file;
}

// The stored blocks of data: each block deflated, a block of zeros stored as nothing.
std::vector<std::string> Blocks(const std::string& data, byte log2) {
  std::vector<std::string> blocks;
  const size_t blockSize = size_t(1) << log2;
  // substr() stops at the end of data, so the last block may be short, and empty data gives no
  // blocks.
  for (size_t at = 0; at < data.size(); at += blockSize) {
    std::string block = data.substr(at, blockSize);
    blocks.push_back(block.find_first_not_of('\0') == std::string::npos ? "" : Deflate(block));
  }
  return blocks;
}

// Bytes that differ from block to block and compress a little; every `zeroEvery`-th block of
// 32 KiB all zeros.
std::string Content(size_t size, int zeroEvery = 0) {
  // Starts as all zeros, so the positions skipped below are already right. The seed is fixed,
  // which makes the content the same in every run.
  std::string s(size, '\0');
  uint32_t state = 12345;
  for (size_t i = 0; i < size; ++i) {
    // i >> 15 is the number of the 32 KiB block whatever block size the file is later given. With
    // zeroEvery 3, blocks 2, 5 and 8 are zeros; since no two of them are neighbours, a full block
    // of 64 or 128 KiB is never entirely zero and the zeros lie inside a deflated stream.
    if (zeroEvery > 0 && int((i >> 15) % size_t(zeroEvery)) == zeroEvery - 1) continue;
    state = state * 1103515245 + 12345;
    // The sum is never zero, so a block that was not skipped is never mistaken by Blocks() for a
    // block of zeros.
    s[i] = char("abcdefgh\n"[(state >> 16) % 9] + (i % 7 == 0 ? (state >> 24) % 3 : 0));
  }
  return s;
}

// Plays the part of the ZF entry. The defaults agree with the header Assemble() writes for the
// same size and log2, so a test creates a mismatch by changing just one of the two.
ZisofsParameters Parameters(dword size, byte log2, byte headerSize = 4, char a = 'p',
                            char b = 'z') {
  ZisofsParameters p;
  p.algorithm[0] = byte(a);
  p.algorithm[1] = byte(b);
  p.headerSize = headerSize;
  p.blockLog2 = log2;
  p.uncompressedSize = size;
  return p;
}

// Opens the file and reads [offset, offset + length); the bytes, or the error.
struct Outcome {
  bool ok;
  ZisofsError error;
  // Empty whenever ok is false, even if the reader had written part of the request.
  std::string bytes;
};

// Reports the first call that fails, so the caller cannot tell from the Outcome whether Open() or
// Read() refused.
Outcome ReadFile(StoredBytes* stored, const ZisofsParameters& p, uint64_t offset, dword length) {
  ZisofsReader reader(stored, stored->Size(), p);
  if (!reader.Open()) return {false, reader.LastError(), ""};
  // The extra byte is a guard that shows a write past the request, and it keeps the buffer
  // non-empty when length is 0.
  std::vector<byte> out(length + 1, 0x5A);
  bool ok = reader.Read(offset, out.data(), length);
  EXPECT_EQ(0x5A, out[length]) << "wrote past the request";
  return {ok, reader.LastError(), ok ? std::string(out.begin(), out.end() - 1) : ""};
}

TEST(ZisofsTest, WholeFilesOfEverySizeAndBlockSize) {
  // The sizes lie around the 32 KiB boundary: 32767 is one short block, 32768 exactly one, 32769 a
  // full block and a single byte. The size 3 * 65536 + 17 leaves a last block of 17 bytes for both
  // 32 and 64 KiB blocks.
  const size_t sizes[] = {0, 1, 32767, 32768, 32769, 3 * 65536 + 17, 300000};
  for (byte log2 : {byte(15), byte(16), byte(17)}) {
    for (size_t size : sizes) {
      SCOPED_TRACE("block 2^" + std::to_string(log2) + ", " + std::to_string(size) + " bytes");
      const std::string data = Content(size, 3);
      StoredBytes stored(Assemble(dword(size), log2, Blocks(data, log2)));
      Outcome o = ReadFile(&stored, Parameters(dword(size), log2), 0, dword(size));
      ASSERT_TRUE(o.ok) << o.error;
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing two strings of up to 300000
      // bytes.
      EXPECT_TRUE(o.bytes == data);
    }
  }
}

TEST(ZisofsTest, ReadsAtAnyOffsetAndAcrossBlocks) {
  const std::string data = Content(5 * 32768 + 1000, 3);  // block 2 is zeros, block 5 short
  StoredBytes stored(Assemble(dword(data.size()), 15, Blocks(data, 15)));
  // One reader serves all the cases, so each read also has to cope with whatever the previous one
  // left in it, including jumps back to an earlier block.
  ZisofsReader reader(&stored, stored.Size(), Parameters(dword(data.size()), 15));
  ASSERT_TRUE(reader.Open());
  EXPECT_EQ(data.size(), reader.Size());
  // The request at 65530 starts 6 bytes before the zero block, crosses all of it and ends at
  // 98318, 14 bytes into block 3. The final case asks for nothing exactly at the end, which is
  // still allowed.
  struct Case {
    uint64_t offset;
    dword length;
  } cases[] = {
      {0, 0},
      {0, 1},
      {100, 1000},
      {32767, 2},
      {32768, 32768},
      {30000, 70000},
      {65530, 32768 + 20},
      {5 * 32768, 1000},
      {5 * 32768 + 999, 1},
      {1, dword(data.size()) - 1},
      {dword(data.size()), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
    std::vector<byte> out(c.length + 1, 0x5A);
    ASSERT_TRUE(reader.Read(c.offset, out.data(), c.length)) << reader.LastError();
    EXPECT_TRUE(std::string(out.begin(), out.end() - 1) == data.substr(c.offset, c.length));
    EXPECT_EQ(0x5A, out[c.length]);
  }
  // Requests that reach past the end fail whole.
  std::vector<byte> out(10);
  EXPECT_FALSE(reader.Read(data.size() - 5, out.data(), 10));
  EXPECT_EQ(kZisofsOutOfRange, reader.LastError());
  // One past the end is out of range even for a request of no bytes.
  EXPECT_FALSE(reader.Read(data.size() + 1, out.data(), 0));
  // The offset plus 2 wraps round to 1 in 64 bits, so a range check that simply added the two
  // would let this through.
  EXPECT_FALSE(reader.Read(UINT64_MAX, out.data(), 2));
}

TEST(ZisofsTest, SmallReadsInflateEachBlockOnce) {
  // Without zeroEvery each of the three blocks has stored bytes, so each of them needs a read.
  const std::string data = Content(3 * 32768);
  const std::vector<std::string> blocks = Blocks(data, 15);
  StoredBytes stored(Assemble(dword(data.size()), 15, blocks));
  ZisofsReader reader(&stored, stored.Size(), Parameters(dword(data.size()), 15));
  ASSERT_TRUE(reader.Open());
  // Taken after Open(), so that the reads of the blocks can be counted apart from it.
  const size_t opening = stored.reads.size();
  std::string got;
  // Each block is covered by eight reads of 4096 bytes, 24 in all. The log can show only three
  // more reads if the inflated block is kept between calls.
  for (uint64_t at = 0; at < data.size(); at += 4096) {
    std::vector<byte> out(4096);
    ASSERT_TRUE(reader.Read(at, out.data(), 4096));
    got.append(out.begin(), out.end());
  }
  EXPECT_TRUE(got == data);
  // Opening read the header and the table; after it, one read per block, each of exactly the
  // block's stored bytes.
  ASSERT_EQ(2u, opening);
  ASSERT_EQ(opening + 3, stored.reads.size());
  // The first block follows the 16-byte header and four pointers of four bytes.
  uint64_t at = 32;
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(std::make_pair(at, dword(blocks[i].size())), stored.reads[opening + i]);
    at += blocks[i].size();
  }
}

TEST(ZisofsTest, DamagedOrForeignHeadersAreRefused) {
  const std::string data = Content(40000);
  const std::string good = Assemble(40000, 15, Blocks(data, 15));
  struct Case {
    const char* what;
    std::function<void(std::string*, ZisofsParameters*)> damage;
    // Three cases change the parameters alone and expect kZisofsUnsupported. With blockLog2 at 14
    // or 18 the header still says 15, so the parameters have to be judged before they are compared
    // with the header.
    ZisofsError error;
  } cases[] = {
      {"another algorithm", [](std::string*, ZisofsParameters* p) { p->algorithm[0] = 'x'; },
       kZisofsUnsupported},
      {"blocks of 16 KiB", [](std::string*, ZisofsParameters* p) { p->blockLog2 = 14; },
       kZisofsUnsupported},
      {"blocks of 256 KiB", [](std::string*, ZisofsParameters* p) { p->blockLog2 = 18; },
       kZisofsUnsupported},
      {"magic", [](std::string* f, ZisofsParameters*) { (*f)[3] ^= 1; }, kZisofsBadHeader},
      {"size unlike the entry's", [](std::string* f, ZisofsParameters*) { (*f)[8] ^= 1; },
       kZisofsBadHeader},
      {"header size unlike the entry's", [](std::string* f, ZisofsParameters*) { (*f)[12] = 5; },
       kZisofsBadHeader},
      {"header size below 16 bytes",
       [](std::string* f, ZisofsParameters* p) {
         (*f)[12] = 3;
         // Header and parameters are changed together so that they agree; the refusal then has to
         // come from the size itself, 3 * 4 = 12 bytes, and not from a mismatch.
         p->headerSize = 3;
       },
       kZisofsBadHeader},
      {"block size unlike the entry's", [](std::string* f, ZisofsParameters*) { (*f)[13] = 16; },
       kZisofsBadHeader},
      {"shorter than a header", [](std::string* f, ZisofsParameters*) { f->resize(15); },
       kZisofsBadHeader},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case damages a fresh copy, so the changes do not add up.
    std::string file = good;
    ZisofsParameters p = Parameters(40000, 15);
    c.damage(&file, &p);
    StoredBytes stored(file);
    Outcome o = ReadFile(&stored, p, 0, 40000);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(c.error, o.error);
  }
}

TEST(ZisofsTest, DamagedTablesAreRefusedBeforeAnyByte) {
  const std::string data = Content(4 * 32768 + 5);
  const std::vector<std::string> blocks = Blocks(data, 15);
  const std::string good = Assemble(dword(data.size()), 15, blocks);
  const size_t table = 16;  // five blocks: six pointers
  // Reads pointer i back from the table. Three bytes are enough because the offsets in this small
  // file stay below 2^24. The cast to byte comes first, as a plain char may be negative and would
  // spread its sign into the upper bits.
  auto pointer = [&](const std::string& f, int i) {
    return dword(byte(f[table + 4 * i])) | dword(byte(f[table + 4 * i + 1])) << 8 |
           dword(byte(f[table + 4 * i + 2])) << 16;
  };
  struct Case {
    const char* what;
    // Pointer i lies at table + 4 * i. Thus table + 8 is pointer 2, set one below pointer 1, and
    // table + 20 is the closing pointer. The table ends at 40, so a first pointer of 39 falls on
    // its last byte.
    std::function<void(std::string*)> damage;
  } cases[] = {
      {"a pointer running backwards",
       [&](std::string* f) { PutLE32(f, table + 8, pointer(*f, 1) - 1); }},
      {"the first pointer inside the table", [&](std::string* f) { PutLE32(f, table, 39); }},
      {"the last pointer past the stored bytes",
       [&](std::string* f) { PutLE32(f, table + 20, dword(f->size()) + 1); }},
      {"stored bytes cut inside the last block", [&](std::string* f) { f->resize(f->size() - 1); }},
      {"stored bytes cut inside the table", [&](std::string* f) { f->resize(table + 10); }},
      {"a block longer than zlib could make it",
       [&](std::string* f) {
         // One byte more than zlib's upper bound for a 32 KiB block. Pointers 1 to 5 all move to
         // the end of this long block and the file is resized to end there, so the order and the
         // last pointer stay valid and only the length of block 0 is wrong.
         const dword huge = dword(compressBound(32768)) + 1;
         PutLE32(f, table + 4, pointer(*f, 0) + huge);
         for (int i = 2; i <= 5; ++i) PutLE32(f, table + 4 * i, pointer(*f, 0) + huge);
         f->resize(pointer(*f, 0) + huge, 'x');
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = good;
    c.damage(&file);
    StoredBytes stored(file);
    ZisofsReader reader(&stored, stored.Size(), Parameters(dword(data.size()), 15));
    EXPECT_FALSE(reader.Open());
    EXPECT_EQ(kZisofsBadTable, reader.LastError());
    std::vector<byte> out(10);
    // A reader whose Open() failed must refuse to read as well.
    EXPECT_FALSE(reader.Read(0, out.data(), 10));
  }
}

TEST(ZisofsTest, DamagedStreamsFailTheirBlockOnly) {
  const byte log2 = 15;
  const size_t bs = 32768;
  const std::string data = Content(3 * bs + 100);
  const std::vector<std::string> good = Blocks(data, log2);
  struct Case {
    const char* what;
    size_t block;
    // What is stored in place of the block. The streams that inflate to more or less are valid,
    // with a matching checksum, so only the length of their output gives them away.
    std::string stored;
  } cases[] = {
      {"a flipped byte", 1,
       [&] {
         std::string b = good[1];
         b[b.size() / 2] ^= 0x55;
         return b;
       }()},
      {"a checksum that does not match", 1,
       [&] {
         // A zlib stream ends with its Adler-32 checksum, so changing the last byte leaves the
         // compressed data intact and damages the checksum alone.
         std::string b = good[1];
         b.back() ^= 1;
         return b;
       }()},
      {"a truncated stream", 1, good[1].substr(0, good[1].size() - 6)},
      {"no zlib header", 1, good[1].substr(2)},
      {"a block that inflates to more", 1, Deflate(data.substr(bs, bs) + "x")},
      {"a block that inflates to less", 1, Deflate(data.substr(bs, bs - 1))},
      {"a last block that inflates to more", 3, Deflate(data.substr(3 * bs) + "x")},
      {"a last block that inflates to less", 3, Deflate(data.substr(3 * bs, 99))},
      {"bytes that are no stream", 0, std::string(300, 'q')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> blocks = good;
    blocks[c.block] = c.stored;
    // Assemble() works out the pointers from the replaced block, so the table is consistent and
    // Open() succeeds; the damage appears only when the block is inflated.
    StoredBytes stored(Assemble(dword(data.size()), log2, blocks));
    ZisofsReader reader(&stored, stored.Size(), Parameters(dword(data.size()), log2));
    ASSERT_TRUE(reader.Open());
    // All four blocks go through the same reader, so a failed block must not spoil the ones read
    // after it.
    for (size_t b = 0; b < 4; ++b) {
      SCOPED_TRACE(b);
      const dword length = dword(b == 3 ? 100 : bs);
      std::vector<byte> out(length);
      const bool ok = reader.Read(b * bs, out.data(), length);
      EXPECT_EQ(b != c.block, ok);
      if (ok) {
        EXPECT_TRUE(std::string(out.begin(), out.end()) == data.substr(b * bs, length));
      } else {
        EXPECT_EQ(kZisofsBadBlock, reader.LastError());
      }
      // A piece of the block, through the reader's own buffer, fails the same way.
      EXPECT_EQ(b != c.block, reader.Read(b * bs + 10, out.data(), 20));
    }
  }
}

TEST(ZisofsTest, SourceFailuresAreReadFailures) {
  const std::string data = Content(2 * 32768);
  const std::vector<std::string> blocks = Blocks(data, 15);
  const std::string file = Assemble(dword(data.size()), 15, blocks);
  struct Case {
    const char* what;
    // With two blocks the table takes bytes 16 to 27 and the first block starts at 28. So 3 lies
    // in the header, 20 in the second pointer, and the last case picks the sixth stored byte of
    // the second block.
    uint64_t failAt;
    bool opens;
  } cases[] = {{"the header", 3, false},
               {"the table", 20, false},
               {"the second block", 28 + blocks[0].size() + 5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoredBytes stored(file);
    stored.FailReadsOf(c.failAt);
    ZisofsReader reader(&stored, stored.Size(), Parameters(dword(data.size()), 15));
    ASSERT_EQ(c.opens, reader.Open());
    if (c.opens) {
      std::vector<byte> out(data.size());
      EXPECT_FALSE(reader.Read(0, out.data(), dword(data.size())));
      // The first block does not touch the failing byte, so it can still be read after the whole
      // request has failed.
      EXPECT_TRUE(reader.Read(0, out.data(), 32768));
    }
    // In the case that opens, the call just before this one succeeded, so the check also requires
    // that a successful Read() leaves the earlier error code in place.
    EXPECT_EQ(kZisofsReadFailed, reader.LastError());
  }
}

// Each char goes through byte so that it cannot be negative, and through dword so that the shift
// by 24 is done on an unsigned value.
dword LE32At(const std::string& s, uint64_t at) {
  return dword(byte(s[at])) | dword(byte(s[at + 1])) << 8 | dword(byte(s[at + 2])) << 16 |
         dword(byte(s[at + 3])) << 24;
}

// Continuation areas straight from the image's bytes.
class ImageAreas : public SuspReader {
 public:
  explicit ImageAreas(const std::string& image) : image_(image) {}
  bool ReadContinuation(dword sector, dword offset, dword length, byte* out) override {
    // Widened before multiplying, because a 32-bit product would wrap from sector 2097152 on,
    // which is 4 GiB.
    const uint64_t at = uint64_t(sector) * 2048 + offset;
    if (at + length > image_.size()) return false;
    memcpy(out, image_.data() + at, length);
    return true;
  }

 private:
  // A reference, not a copy: the image has to outlive this object.
  const std::string& image_;
};

TEST(ZisofsTest, XorrisosCompressionReadsBackThroughItsZFEntry) {
  TempDir dir;
  // Nine blocks of 32 KiB, the last one a short block of zeros.
  const std::string data = Content(280003, 3);
  ASSERT_EQ(0, mkdir(dir.File("src").c_str(), 0755));
  ASSERT_TRUE(WriteHostFile(dir.File("src/big.txt"), data));
  ToolRun run = RunProgram("/usr/bin/xorriso", {"-outdev", dir.File("z.iso"), "-blank", "as_needed",
                                                "-zisofs", "level=6", "-map", dir.File("src"), "/",
                                                "-set_filter_r", "--zisofs", "/", "--", "-commit"});
  // The test is not skipped when the tool cannot do its work; a status other than 0 fails it and
  // shows the tool's output.
  ASSERT_EQ(0, run.status) << run.out << run.err;
  std::string image;
  ASSERT_TRUE(ReadHostFile(dir.File("z.iso"), &image));

  // The root's records, from the primary descriptor; the first one's area holds the indicator.
  const uint64_t root = uint64_t(LE32At(image, 16 * 2048 + 156 + 2)) * 2048;
  // The root record is at byte 156 of the primary descriptor in sector 16. Its extent is at offset
  // 2 and its data length at offset 10, each with the little-endian copy first.
  const dword rootSize = LE32At(image, 16 * 2048 + 156 + 10);
  ASSERT_LE(root + rootSize, image.size());
  const byte* records = reinterpret_cast<const byte*>(image.data()) + root;
  const byte* area = nullptr;
  dword areaLength = 0;
  SystemUseArea(records, records[0], &area, &areaLength);
  byte skip = 0;
  // The skip found here, in the root's first record, has to be passed on when the system use area
  // of any other record is read.
  ASSERT_TRUE(FindSuspIndicator(area, areaLength, &skip));
  ImageAreas areas(image);
  RockRidgeEntries entries;
  dword extent = 0, stored = 0;
  // The first byte of a record is its length, so it is also the step to the next. A zero there
  // marks unused space and ends the walk, which suffices for a root with one file in it.
  for (dword at = 0; at < rootSize && records[at] != 0; at += records[at]) {
    if (std::string(reinterpret_cast<const char*>(records + at + 33), records[at + 32]) ==
        "BIG.TXT;1") {
      SystemUseArea(records + at, records[at], &area, &areaLength);
      ReadSystemUse(area, areaLength, skip, &areas, &entries);
      extent = LE32At(image, root + at + 2);
      stored = LE32At(image, root + at + 10);
    }
  }
  ASSERT_TRUE(entries.Has(kRripZF | kRripNM));
  EXPECT_EQ("big.txt", std::string(entries.name, entries.nameLength));
  EXPECT_EQ(data.size(), entries.zisofs.uncompressedSize);
  EXPECT_EQ(15, entries.zisofs.blockLog2);
  // The record gives the length of the compressed bytes, while the ZF entry gives the size of the
  // data. A value under half the data shows that this is the stored length.
  EXPECT_LT(stored, data.size() / 2);

  std::string file = image.substr(uint64_t(extent) * 2048, stored);
  StoredBytes bytes(file);
  ZisofsReader reader(&bytes, stored, entries.zisofs);
  ASSERT_TRUE(reader.Open()) << reader.LastError();
  std::vector<byte> out(data.size());
  ASSERT_TRUE(reader.Read(0, out.data(), dword(out.size())));
  EXPECT_TRUE(std::string(out.begin(), out.end()) == data);
  // This range starts in block 3 and ends in block 4, so neither block is read whole. Only the
  // first 50000 bytes of out are replaced.
  ASSERT_TRUE(reader.Read(100000, out.data(), 50000));
  EXPECT_TRUE(std::string(out.begin(), out.begin() + 50000) == data.substr(100000, 50000));
  // Blocks 2, 5 and 8 are zeros: xorriso stored them as nothing.
  EXPECT_EQ(LE32At(file, 16 + 4 * 2), LE32At(file, 16 + 4 * 3));

  // A byte damaged in the second block fails that block and leaves the first one readable.
  file[LE32At(file, 16 + 4) + 10] ^= 0x40;
  // StoredBytes copies the string, so the damage has to be done before this line, and the source
  // named bytes keeps the intact file.
  StoredBytes damaged(file);
  ZisofsReader second(&damaged, stored, entries.zisofs);
  ASSERT_TRUE(second.Open());
  EXPECT_TRUE(second.Read(0, out.data(), 32768));
  EXPECT_FALSE(second.Read(32768, out.data(), 32768));
  EXPECT_EQ(kZisofsBadBlock, second.LastError());
}

}  // namespace
