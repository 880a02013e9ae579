// Checks the image builder's output against offsets and bytes worked out by hand. Every other
// file-system test stands on these images, so a layout fault here would make them pass or fail
// for the wrong reason. The expected bytes are decoded here from Image::Bytes() or from the
// written file, not through the builder's own accessors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/ImageBuilder.h"
#include "support/MemoryDevice.h"

namespace {

dword LE32(const std::vector<byte>& b, uint64_t at) {
  return dword(b[at]) | dword(b[at + 1]) << 8 | dword(b[at + 2]) << 16 | dword(b[at + 3]) << 24;
}

dword BE32(const std::vector<byte>& b, uint64_t at) {
  return dword(b[at + 3]) | dword(b[at + 2]) << 8 | dword(b[at + 1]) << 16 | dword(b[at]) << 24;
}

std::string Text(const std::vector<byte>& b, uint64_t at, size_t n) {
  return std::string(b.begin() + at, b.begin() + at + n);
}

std::vector<byte> Slice(const std::vector<byte>& b, uint64_t at, size_t n) {
  return std::vector<byte>(b.begin() + at, b.begin() + at + n);
}

struct ExpectedRecord {
  uint64_t offset;  // into the image
  std::string name;
  byte length;
  dword extent;
  dword size;
  byte flags;
  IsoDate date;
};

// Compares one directory record, both byte orders included, and the fill byte after an
// even-length name.
void ExpectRecord(const std::vector<byte>& b, const ExpectedRecord& e) {
  SCOPED_TRACE("record at " + std::to_string(e.offset));
  const uint64_t at = e.offset;
  EXPECT_EQ(e.length, b[at]);
  EXPECT_EQ(e.extent, LE32(b, at + 2));
  EXPECT_EQ(e.extent, BE32(b, at + 6));
  EXPECT_EQ(e.size, LE32(b, at + 10));
  EXPECT_EQ(e.size, BE32(b, at + 14));
  EXPECT_EQ(std::vector<byte>(e.date.begin(), e.date.end()), Slice(b, at + 18, 7));
  EXPECT_EQ(e.flags, b[at + 25]);
  EXPECT_EQ((std::vector<byte>{1, 0, 0, 1}), Slice(b, at + 28, 4));
  EXPECT_EQ(e.name.size(), b[at + 32]);
  EXPECT_EQ(e.name, Text(b, at + 33, e.name.size()));
  if (e.name.size() % 2 == 0) {
    EXPECT_EQ(0, b[at + 33 + e.name.size()]);
  }
}

const IsoDate kDefault = {100, 1, 2, 3, 4, 5, 0};

TEST(ImageBuilderTest, SmallTreeMatchesHandComputedLayout) {
  ImageBuilder b;
  auto docs = b.AddDirectory(b.Root(), "DOCS");
  auto img = b.AddDirectory(docs, "IMG");
  auto src = b.AddDirectory(b.Root(), "SRC");
  b.AddFile(b.Root(), "A.TXT;1", "hello");
  b.AddFile(docs, "README.TXT;1", "hi").WithDate({105, 7, 4, 13, 5, 9, 4});
  const Image image = b.Build();
  const std::vector<byte> bytes = image.Bytes();

  // Sectors: 16 primary, 17 terminator, 18 L table, 19 M table, then the directories breadth
  // first (root 20, DOCS 21, SRC 22, IMG 23), then A.TXT 24 and README.TXT 25.
  ASSERT_EQ(26u * 2048, bytes.size());
  EXPECT_EQ(26u * 2048, image.Size());

  const uint64_t pvd = 16 * 2048;
  EXPECT_EQ(pvd, image.PvdOffset());
  EXPECT_EQ(1, bytes[pvd]);
  EXPECT_EQ("CD001", Text(bytes, pvd + 1, 5));
  EXPECT_EQ(1, bytes[pvd + 6]);
  EXPECT_EQ(26u, LE32(bytes, pvd + 80));
  EXPECT_EQ(26u, BE32(bytes, pvd + 84));
  EXPECT_EQ(46u, LE32(bytes, pvd + 132));
  EXPECT_EQ(46u, BE32(bytes, pvd + 136));
  EXPECT_EQ(18u, LE32(bytes, pvd + 140));
  EXPECT_EQ(19u, BE32(bytes, pvd + 148));
  ExpectRecord(bytes, {pvd + 156, kSelfName, 34, 20, 2048, kFlagDirectory, kDefault});
  EXPECT_EQ(255, bytes[17 * 2048]);
  EXPECT_EQ("CD001", Text(bytes, 17 * 2048 + 1, 5));

  // Path tables: root, DOCS, SRC, IMG (breadth first), parents 1, 1, 1, 2; a fill byte after
  // every odd-length name.
  const std::vector<byte> tableL = {1, 0, 20, 0, 0, 0, 1, 0, 0,   0,              //
                                    4, 0, 21, 0, 0, 0, 1, 0, 'D', 'O', 'C', 'S',  //
                                    3, 0, 22, 0, 0, 0, 1, 0, 'S', 'R', 'C', 0,    //
                                    3, 0, 23, 0, 0, 0, 2, 0, 'I', 'M', 'G', 0};
  const std::vector<byte> tableM = {1, 0, 0, 0, 0, 20, 0, 1, 0,   0,              //
                                    4, 0, 0, 0, 0, 21, 0, 1, 'D', 'O', 'C', 'S',  //
                                    3, 0, 0, 0, 0, 22, 0, 1, 'S', 'R', 'C', 0,    //
                                    3, 0, 0, 0, 0, 23, 0, 2, 'I', 'M', 'G', 0};
  EXPECT_EQ(tableL, Slice(bytes, 18 * 2048, 46));
  EXPECT_EQ(0, bytes[18 * 2048 + 46]);
  EXPECT_EQ(tableM, Slice(bytes, 19 * 2048, 46));
  EXPECT_EQ(18u * 2048, image.PathTableLOffset());
  EXPECT_EQ(46u, image.PathTableSize());

  // Records: 34 for "." and "..", 33 + name, plus one when the name's length is even.
  const uint64_t root = 20 * 2048;
  const uint64_t docsAt = 21 * 2048;
  const IsoDate readmeDate = {105, 7, 4, 13, 5, 9, 4};
  const ExpectedRecord records[] = {
      {root + 0, kSelfName, 34, 20, 2048, kFlagDirectory, kDefault},
      {root + 34, kParentName, 34, 20, 2048, kFlagDirectory, kDefault},
      {root + 68, "DOCS", 38, 21, 2048, kFlagDirectory, kDefault},
      {root + 106, "SRC", 36, 22, 2048, kFlagDirectory, kDefault},
      {root + 142, "A.TXT;1", 40, 24, 5, 0, kDefault},
      {docsAt + 0, kSelfName, 34, 21, 2048, kFlagDirectory, kDefault},
      {docsAt + 34, kParentName, 34, 20, 2048, kFlagDirectory, kDefault},
      {docsAt + 68, "IMG", 36, 23, 2048, kFlagDirectory, kDefault},
      {docsAt + 104, "README.TXT;1", 46, 25, 2, 0, readmeDate},
      {22 * 2048 + 34, kParentName, 34, 20, 2048, kFlagDirectory, kDefault},
      {23 * 2048 + 34, kParentName, 34, 21, 2048, kFlagDirectory, kDefault},
  };
  for (const ExpectedRecord& r : records) ExpectRecord(bytes, r);
  EXPECT_EQ(0, bytes[root + 182]);
  EXPECT_EQ(0, bytes[docsAt + 150]);

  EXPECT_EQ(root + 142, image.RecordOffset(b.Root(), "A.TXT;1"));
  EXPECT_EQ(docsAt + 104, image.RecordOffset(docs, "README.TXT;1"));
  EXPECT_EQ(root + 68, image.RecordOffset(b.Root(), "DOCS"));
  EXPECT_EQ(22u, image.DirectorySector(src));
  EXPECT_EQ(23u, image.DirectorySector(img));
  EXPECT_EQ("hello", Text(bytes, 24 * 2048, 5));
  EXPECT_EQ("hi", Text(bytes, 25 * 2048, 2));
}

TEST(ImageBuilderTest, RecordThatWouldCrossASectorStartsTheNextOne) {
  ImageBuilder b;
  auto dir = b.AddDirectory(b.Root(), "D");
  // Forty-byte records after the 68 bytes of "." and "..": 49 fit (ending at 2028), the 50th
  // would cross 2048 and goes to the next sector instead.
  for (int i = 0; i < 50; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "F%02d.T;1", i);
    b.AddFile(dir, name, "");
  }
  b.SkipToNextSector(dir);
  b.AddFile(dir, "LAST;1", "");
  const Image image = b.Build();
  const std::vector<byte> bytes = image.Bytes();

  const uint64_t at = image.DirectoryOffset(dir);
  EXPECT_EQ(at + 68 + 48 * 40, image.RecordOffset(dir, "F48.T;1"));
  EXPECT_EQ(at + 2048, image.RecordOffset(dir, "F49.T;1"));
  EXPECT_EQ(std::vector<byte>(20, 0), Slice(bytes, at + 2028, 20));
  EXPECT_EQ(40, bytes[at + 2048]);
  EXPECT_EQ("F49.T;1", Text(bytes, at + 2048 + 33, 7));
  EXPECT_EQ(at + 4096, image.RecordOffset(dir, "LAST;1"));
  EXPECT_EQ(std::vector<byte>(4096 - 2088, 0), Slice(bytes, at + 2088, 4096 - 2088));
  EXPECT_EQ(40, bytes[at + 4096]);
  // The size covers all three sectors, in the parent's record and in the directory's own.
  EXPECT_EQ(3u * 2048, LE32(bytes, image.RecordOffset(b.Root(), "D") + 10));
  EXPECT_EQ(3u * 2048, LE32(bytes, at + 10));
}

TEST(ImageBuilderTest, SelfSystemUseLengthensTheDotRecordAlone) {
  ImageBuilder b;
  auto docs = b.AddDirectory(b.Root(), "DOCS");
  b.AddFile(b.Root(), "A.TXT;1", "a");
  const std::string systemUse("SP\x07\x01\xBE\xEF\x00", 7);
  b.Root().WithSelfSystemUse(systemUse);
  const Image image = b.Build();
  const std::vector<byte> bytes = image.Bytes();

  // Root at 20, DOCS at 21: "." grows from 34 to 41 bytes and ".." follows it; the descriptor's
  // root record stays 34 bytes, and so do the records of DOCS.
  const uint64_t root = 20 * 2048;
  ExpectRecord(bytes, {root, kSelfName, 41, 20, 2048, kFlagDirectory, kDefault});
  EXPECT_EQ(systemUse, Text(bytes, root + 34, 7));
  ExpectRecord(bytes, {root + 41, kParentName, 34, 20, 2048, kFlagDirectory, kDefault});
  ExpectRecord(bytes, {root + 75, "DOCS", 38, 21, 2048, kFlagDirectory, kDefault});
  EXPECT_EQ(root + 41, image.RecordOffset(b.Root(), kParentName));
  EXPECT_EQ(root + 113, image.RecordOffset(b.Root(), "A.TXT;1"));
  ExpectRecord(bytes,
               {image.RootRecordOffset(), kSelfName, 34, 20, 2048, kFlagDirectory, kDefault});
  EXPECT_EQ(' ', bytes[image.RootRecordOffset() + 34]);  // the volume set identifier's blank
  ExpectRecord(bytes, {21 * 2048 + 34, kParentName, 34, 20, 2048, kFlagDirectory, kDefault});
  EXPECT_EQ(21u * 2048, image.DirectoryOffset(docs));
}

TEST(ImageBuilderTest, DescriptorsStandWhereTheListPutsThem) {
  ImageBuilder b;
  b.SetDescriptors({Descriptor::Primary(), Descriptor::Supplementary(), Descriptor::Of(1, "CD002"),
                    Descriptor::Terminator().At(99), Descriptor::Primary().At(120)});
  const Image image = b.Build();
  const std::vector<byte> bytes = image.Bytes();

  struct {
    dword sector;
    byte type;
    const char* id;
  } cases[] = {
      {16, 1, "CD001"}, {17, 2, "CD001"}, {18, 1, "CD002"}, {99, 255, "CD001"}, {120, 1, "CD001"}};
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    SCOPED_TRACE("sector " + std::to_string(cases[i].sector));
    const uint64_t at = uint64_t(cases[i].sector) * 2048;
    EXPECT_EQ(at, image.DescriptorOffset(i));
    EXPECT_EQ(cases[i].type, bytes[at]);
    EXPECT_EQ(cases[i].id, Text(bytes, at + 1, 5));
  }
  for (dword sector = 19; sector < 99; ++sector) ASSERT_EQ(0, bytes[sector * 2048]) << sector;
  // The volume starts after the last descriptor, and both primaries describe it.
  EXPECT_EQ(121u, image.PathTableLSector());
  EXPECT_EQ(120u * 2048, image.PvdOffset(1));
  EXPECT_EQ(121u, LE32(bytes, 16 * 2048 + 140));
  EXPECT_EQ(121u, LE32(bytes, 120 * 2048 + 140));
  EXPECT_EQ(image.Sectors(), LE32(bytes, 120 * 2048 + 80));
}

TEST(ImageBuilderTest, SparseImageIsWrittenWithItsHoles) {
  // A file at sector 3,000,000 makes an image of about 6 GiB that holds a few dozen sectors.
  const dword extent = 3000000;
  ImageBuilder b;
  b.AddFileAt(b.Root(), "BIG.DAT;1", extent, 4096, DefaultPattern);
  const Image image = b.Build();
  ASSERT_EQ(uint64_t(extent + 2) * 2048, image.Size());

  const std::string path = testing::TempDir() + "ImageBuilderTest_sparse.iso";
  ASSERT_TRUE(image.WriteTo(path));
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(static_cast<off_t>(image.Size()), st.st_size);
  EXPECT_LT(st.st_blocks * 512, 1 << 20);

  std::vector<byte> data(4096), rootSector(2048);
  int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(4096, pread(fd, data.data(), data.size(), off_t(extent) * 2048));
  EXPECT_EQ(2048, pread(fd, rootSector.data(), rootSector.size(), off_t(20) * 2048));
  close(fd);
  std::remove(path.c_str());
  for (uint64_t i = 0; i < data.size(); ++i) ASSERT_EQ(DefaultPattern(i), data[i]) << i;
  EXPECT_EQ(34, rootSector[0]);
  EXPECT_EQ("BIG.DAT;1", Text(rootSector, 68 + 33, 9));
  EXPECT_EQ(extent, LE32(rootSector, 68 + 2));

  // The device serves the same bytes at that sector; a read running past the end is zero-filled
  // and reported as failed.
  MemoryDevice device(image);
  std::vector<byte> got(4096, 0xEE);
  EXPECT_EQ(0, device.read(extent, got.data(), 4096));
  EXPECT_EQ(data, got);
  EXPECT_EQ(1, device.read(extent + 1, got.data(), 4096));
  EXPECT_EQ(Slice(data, 2048, 2048), Slice(got, 0, 2048));
  EXPECT_EQ(std::vector<byte>(2048, 0), Slice(got, 2048, 2048));
}

TEST(ImageBuilderTest, FileOverFourGigabytesBecomesConsecutiveSections) {
  const uint64_t size = 5ull << 30;
  ImageBuilder b;
  b.AddSectionedFile(b.Root(), "HUGE.DAT;1", size, 1000);
  const Image image = b.Build();
  const std::vector<byte> first = image.Peek(image.RecordOffset(b.Root(), "HUGE.DAT;1", 0), 48);
  const std::vector<byte> second = image.Peek(image.RecordOffset(b.Root(), "HUGE.DAT;1", 1), 48);

  EXPECT_EQ(1000u, LE32(first, 2));
  EXPECT_EQ(0xFFFFF800u, LE32(first, 10));
  EXPECT_EQ(kFlagLastRecord, first[25]);
  EXPECT_EQ(1000u + 0xFFFFF800u / 2048, LE32(second, 2));
  EXPECT_EQ(size - 0xFFFFF800u, LE32(second, 10));
  EXPECT_EQ(0, second[25]);
  EXPECT_EQ(1000 + size / 2048, image.Sectors());
}

}  // namespace
