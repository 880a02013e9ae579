// Opening files by path and reading them: GetFile, and ISO9660File's Read, Seek, GetSize and
// GetName, including files whose data lies beyond 4 GiB of the image and files recorded in
// several sections.
//
// The device log proves how many requests a read makes and which sectors they cover. Images of
// several gigabytes are sparse Images behind MemoryDevice, which keeps a shared copy of the image
// and copies out only the sectors asked for, so nothing near the image's size is ever allocated.
#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "ISO9660.h"
#include "gtest/gtest.h"
#include "support/ImageBuilder.h"
#include "support/Inspector.h"
#include "support/MemoryDevice.h"
#include "support/MountedVolume.h"

namespace {

using TarnAPI::CString;
typedef ImageBuilder::Dir Dir;
typedef MemoryDevice::ReadCall ReadCall;

const byte kUntouched = 0xEE;

// The bytes of a file generated with DefaultPattern, from `offset` on.
std::string PatternBytes(uint64_t offset, size_t count) {
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(DefaultPattern(offset + i));
  return bytes;
}

// Moves file to `target` from the start with relative moves only, each within an int.
void MoveTo(File* file, uint64_t target) {
  ASSERT_TRUE(file->Seek(0, 0));
  while (target > 0) {
    const int step = target > uint64_t(INT_MAX) ? INT_MAX : int(target);
    ASSERT_TRUE(file->Seek(step, 1));
    target -= uint64_t(step);
  }
}

// A read of up to `count` bytes at the file's position into a buffer of max(room, count) bytes and
// one more, all filled with kUntouched first, so that a write past what Read reports shows.
struct Piece {
  dword result;
  std::string bytes;  // the first `result` bytes of the buffer
  bool restUntouched;
};

Piece ReadPiece(File* file, dword count, size_t room = 0) {
  std::vector<byte> buffer(std::max<size_t>(room, count) + 1, kUntouched);
  Piece piece;
  piece.result = file->Read(buffer.data(), count);
  const size_t kept = std::min<size_t>(piece.result, buffer.size());
  piece.bytes.assign(buffer.begin(), buffer.begin() + kept);
  piece.restUntouched = true;
  for (size_t i = kept; i < buffer.size(); ++i) piece.restUntouched &= buffer[i] == kUntouched;
  return piece;
}

// The file's position, told by what is left to read. A position past the end would leave nothing
// to read either, so there one step back tells the end (one byte left) from beyond it (none);
// the latter gives size + 1. Moves the position.
uint64_t PositionOf(File* file) {
  const uint64_t size = file->GetSize();
  std::vector<byte> buffer(size_t(size) + 1);
  const dword rest = file->Read(buffer.data(), dword(size) + 1);
  if (rest > 0) return size - rest;
  if (size == 0) return 0;
  file->Seek(-1, 1);
  return file->Read(buffer.data(), 1) == 1 ? size : size + 1;
}

class FileTest : public MountedVolume {
 protected:
  // The file that path names, owned by the test; it must go before the volume.
  std::unique_ptr<File> Open(const char* path) {
    return std::unique_ptr<File>(iso_->GetFile(CString(path)));
  }
  std::vector<DirectoryEntry*> List(const char* path) {
    System::Array<DirectoryEntry*> entries = iso_->GetFileSystemEntries(CString(path));
    std::vector<DirectoryEntry*> nodes;
    for (int i = 0; i < entries.get_Length(); ++i) nodes.push_back(entries[i]);
    return nodes;
  }
  DirectoryEntry* Root() { return ISO9660Inspector(iso_.get()).Root(); }
  int Error() const { return iso_->GetLastError(); }
  const std::vector<ReadCall>& Reads() const { return device_->reads(); }
};

// A small volume: files in the root and in DOCS, a 2049-byte file, an empty one, a pattern file.
class FileTestOnSmallVolume : public FileTest {
 protected:
  void SetUp() override {
    Dir docs = b_.AddDirectory(b_.Root(), "DOCS");
    Dir sub = b_.AddDirectory(docs, "SUB");
    b_.AddFile(b_.Root(), "README.TXT;1", "root readme").WithDate({105, 7, 4, 13, 5, 9, 0});
    b_.AddFile(b_.Root(), "A.TXT;1", "root a");
    b_.AddFile(b_.Root(), "NOEXT.;1", "no extension");
    b_.AddGeneratedFile(b_.Root(), "S2049.BIN;1", 2049);
    b_.AddGeneratedFile(b_.Root(), "PAT.BIN;1", 100);
    b_.AddFile(b_.Root(), "EMPTY.;1", "");
    // DOCS/A.TXT holds bytes that parse as directory records, so that a lookup that took the
    // file for a directory would find something in it.
    b_.AddFile(docs, "A.TXT;1", kDocsA);
    b_.AddFile(sub, "IN.TXT;1", "inside sub");
    image_ = b_.Build();
    ASSERT_TRUE(Mount(image_));
  }

  const std::string kDocsA = ImageBuilder::DirectoryRecord(kSelfName, 20, 2048, kFlagDirectory) +
                             ImageBuilder::DirectoryRecord("B;1", 20, 3);
  ImageBuilder b_;
  Image image_;
};

TEST_F(FileTestOnSmallVolume, GetFileOpensTheFileThePathNames) {
  struct {
    const char* path;
    std::string content;
    const char* name;
  } cases[] = {
      {"README.TXT", "root readme", "README.TXT"},
      {"DOCS/A.TXT", kDocsA, "A.TXT"},
      {"./A.TXT", "root a", "A.TXT"},
      {"A.TXT", "root a", "A.TXT"},
      {"DOCS/../A.TXT", "root a", "A.TXT"},
      {"DOCS/./A.TXT", kDocsA, "A.TXT"},
      {"./DOCS/A.TXT", kDocsA, "A.TXT"},
      {"DOCS/SUB/../A.TXT", kDocsA, "A.TXT"},
      {"DOCS/SUB/IN.TXT", "inside sub", "IN.TXT"},
      {"NOEXT", "no extension", "NOEXT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::unique_ptr<File> file = Open(c.path);
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(c.content.size(), file->GetSize());
    const Piece piece = ReadPiece(file.get(), 4096);
    EXPECT_EQ(c.content, piece.bytes);
    EXPECT_STREQ(c.name, static_cast<ISO9660File*>(file.get())->GetName());
  }
  EXPECT_EQ(ISO9660_ERROR_NONE, Error());
}

TEST_F(FileTestOnSmallVolume, GetFileOfAPathThatNamesNoFileGivesNull) {
  // After a listing DOCS/A.TXT is a node of the tree, which a path can reach like a directory.
  ASSERT_EQ(4u, List("DOCS").size());
  const int nodes = CountNodes(Root());
  const char* paths[] = {
      "/A.TXT",
      "DOCS/",
      "DOCS",
      "DOCS/SUB",
      "SUB",
      "",
      "/",
      ".",
      "..",
      "DOCS/.",
      "DOCS/..",
      "readme.txt",
      "README.TXT;1",
      "docs/A.TXT",
      "MISSING.TXT",
      "DOCS/MISSING",
      "NONE/A.TXT",
      "DOCS//A.TXT",
      "DOCS/A.TXT/B",
      "DOCS/A.TXT/.",
      "DOCS/IN.TXT",
      "SUB/IN.TXT",
      "DOCS/SUB/A.TXT",
      "NOEXT.",
      "EMPTY.",
  };
  for (const char* path : paths) {
    SCOPED_TRACE(std::string("\"") + path + "\"");
    EXPECT_EQ(nullptr, Open(path));
  }
  EXPECT_EQ(nodes, CountNodes(Root()));
  EXPECT_EQ(ISO9660_ERROR_NONE, Error());
}

TEST_F(FileTestOnSmallVolume, NewFileStartsAtZeroWithTheRecordsDetails) {
  std::unique_ptr<File> file = Open("README.TXT");
  ASSERT_NE(nullptr, file);
  EXPECT_EQ(11u, file->GetSize());
  EXPECT_EQ(2005, file->year);
  EXPECT_EQ(7, file->month);
  EXPECT_EQ(4, file->day);
  EXPECT_EQ(13, file->hour);
  EXPECT_EQ(5, file->min);
  EXPECT_EQ(9, file->sec);
  EXPECT_STREQ("README.TXT", static_cast<ISO9660File*>(file.get())->GetName());
  EXPECT_EQ("root", ReadPiece(file.get(), 4).bytes);

  std::unique_ptr<File> plain = Open("A.TXT");
  ASSERT_NE(nullptr, plain);
  EXPECT_EQ(2000, plain->year);
  EXPECT_EQ(1, plain->month);
  EXPECT_EQ(2, plain->day);
  EXPECT_EQ(3, plain->hour);
  EXPECT_EQ(4, plain->min);
  EXPECT_EQ(5, plain->sec);
}

TEST_F(FileTestOnSmallVolume, WholeFileReadIsOneRequestForAllItsSectors) {
  std::unique_ptr<File> file = Open("S2049.BIN");
  ASSERT_NE(nullptr, file);
  ASSERT_EQ(2049u, file->GetSize());
  device_->clearLog();

  const Piece piece = ReadPiece(file.get(), 4096);
  EXPECT_EQ(2049u, piece.result);
  EXPECT_EQ(PatternBytes(0, 2049), piece.bytes);
  EXPECT_TRUE(piece.restUntouched);
  const std::vector<ReadCall> expected = {{image_.ExtentOf(b_.Root(), "S2049.BIN;1"), 4096}};
  EXPECT_EQ(expected, Reads());
}

TEST_F(FileTestOnSmallVolume, ReadRequestsExactlyTheSectorsItsRangeTouches) {
  std::unique_ptr<File> file = Open("S2049.BIN");
  ASSERT_NE(nullptr, file);
  const dword extent = image_.ExtentOf(b_.Root(), "S2049.BIN;1");
  struct {
    int position;
    dword count;
    dword result;
    dword firstSector;  // counted from the file's first
    int requestSize;
  } cases[] = {
      {2047, 2, 2, 0, 4096},    {2048, 1, 1, 1, 2048},    {0, 1, 1, 0, 2048},
      {2047, 1, 1, 0, 2048},    {2000, 100, 49, 0, 4096}, {2048, 4096, 1, 1, 2048},
      {1, 2048, 2048, 0, 4096}, {0, 2048, 2048, 0, 2048},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("at " + std::to_string(c.position) + ", " + std::to_string(c.count) + " bytes");
    ASSERT_TRUE(file->Seek(c.position, 0));
    device_->clearLog();
    const Piece piece = ReadPiece(file.get(), c.count);
    EXPECT_EQ(c.result, piece.result);
    EXPECT_EQ(PatternBytes(dword(c.position), c.result), piece.bytes);
    EXPECT_TRUE(piece.restUntouched);
    const std::vector<ReadCall> expected = {{extent + c.firstSector, c.requestSize}};
    EXPECT_EQ(expected, Reads());
  }
}

TEST_F(FileTestOnSmallVolume, ReadAtTheEndOrOfNothingReturnsZeroAndLeavesTheBuffer) {
  std::unique_ptr<File> file = Open("S2049.BIN");
  ASSERT_NE(nullptr, file);
  struct {
    const char* what;
    int position;
    int flag;
    dword count;
  } cases[] = {
      {"moved to the end", 0, 2, 16},
      {"moved past the end", 5000, 0, 16},
      {"at the start, zero bytes", 0, 0, 0},
      {"in the middle, zero bytes", 1000, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(file->Seek(c.position, c.flag));
    device_->clearLog();
    const Piece piece = ReadPiece(file.get(), c.count, 16);
    EXPECT_EQ(0u, piece.result);
    EXPECT_TRUE(piece.restUntouched);
    if (c.count != 0) {
      EXPECT_TRUE(Reads().empty());
    }
  }
}

TEST_F(FileTestOnSmallVolume, ReadDoesNotMoveThePosition) {
  std::unique_ptr<File> file = Open("S2049.BIN");
  ASSERT_NE(nullptr, file);
  for (int position : {0, 100, 2039}) {
    SCOPED_TRACE(position);
    ASSERT_TRUE(file->Seek(position, 0));
    const Piece first = ReadPiece(file.get(), 10);
    const Piece second = ReadPiece(file.get(), 10);
    EXPECT_EQ(10u, first.result);
    EXPECT_EQ(PatternBytes(dword(position), 10), first.bytes);
    EXPECT_EQ(first.bytes, second.bytes);
  }
}

TEST_F(FileTestOnSmallVolume, SeekKeepsThePositionWithinTheFileAndAlwaysSucceeds) {
  std::unique_ptr<File> file = Open("PAT.BIN");
  ASSERT_NE(nullptr, file);
  const int size = 100;
  ASSERT_EQ(uint64_t(size), file->GetSize());
  struct {
    int from;
    int position;
    int flag;
    int expected;
  } cases[] = {
      {0, -5, 0, 0},         {0, size + 10, 0, size},
      {0, INT_MIN, 0, 0},    {0, INT_MAX, 0, size},
      {60, 50, 0, 50},       {0, size, 0, size},
      {4, -10, 1, 0},        {4, 10, 1, 14},
      {4, -4, 1, 0},         {4, -3, 1, 1},
      {4, INT_MAX, 1, size}, {4, INT_MIN, 1, 0},
      {50, 60, 1, size},     {size, -1, 1, size - 1},
      {4, 0, 2, size},       {4, -50, 2, size},
      {4, INT_MIN, 2, size}, {4, 3, 7, 4},
      {4, 3, -1, 4},         {4, 3, 3, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("from " + std::to_string(c.from) + ": Seek(" + std::to_string(c.position) + ", " +
                 std::to_string(c.flag) + ")");
    ASSERT_TRUE(file->Seek(c.from, 0));
    EXPECT_TRUE(file->Seek(c.position, c.flag));
    const Piece rest = ReadPiece(file.get(), 200);
    EXPECT_EQ(PatternBytes(dword(c.expected), size_t(size - c.expected)), rest.bytes);
    EXPECT_EQ(uint64_t(c.expected), PositionOf(file.get()));
  }
}

// Whole sectors are read straight into the caller's buffer, so only a read that starts or ends
// inside a sector leaves the buffer as it was when it fails.
TEST_F(FileTestOnSmallVolume, FailedReadReturnsZeroAndLeavesPositionAndErrorAlone) {
  std::unique_ptr<File> file = Open("S2049.BIN");
  ASSERT_NE(nullptr, file);
  const dword extent = image_.ExtentOf(b_.Root(), "S2049.BIN;1");
  struct {
    const char* what;
    int position;
    dword count;
    bool bufferKept;
  } cases[] = {
      {"a whole sector", 0, 2048, false},
      {"the whole file", 0, 4096, true},
      {"inside a sector", 1, 10, true},
      {"across the sectors", 2040, 20, true},
      {"the last byte alone", 2048, 1, true},
      {"two whole sectors of a longer request", 0, 2049, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(file->Seek(c.position, 0));
    device_->failReadAt(extent);
    device_->failReadAt(extent + 1);
    const Piece failed = ReadPiece(file.get(), c.count);
    EXPECT_EQ(0u, failed.result);
    if (c.bufferKept) {
      EXPECT_TRUE(failed.restUntouched);
    }
    EXPECT_EQ(ISO9660_ERROR_NONE, Error());
    device_->clearFailures();
    const Piece again = ReadPiece(file.get(), c.count);
    EXPECT_EQ(PatternBytes(dword(c.position), std::min<size_t>(c.count, 2049 - c.position)),
              again.bytes);
  }
}

TEST_F(FileTestOnSmallVolume, GetFileWhoseDirectoryCannotBeReadGivesNullAnd2049) {
  const dword rootSector = image_.DirectorySector(b_.Root());
  const dword docsSector = image_.ExtentOf(b_.Root(), "DOCS");
  struct {
    const char* path;
    dword failing;
  } cases[] = {
      {"README.TXT", rootSector},
      {"DOCS/A.TXT", docsSector},
      {"DOCS/A.TXT", rootSector},  // DOCS's own details stand in the root's records
      {"DOCS/SUB/IN.TXT", docsSector},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " with sector " + std::to_string(c.failing) + " failing");
    ASSERT_TRUE(Mount(image_));
    device_->failReadAt(c.failing);
    EXPECT_EQ(nullptr, Open(c.path));
    EXPECT_EQ(ISO9660_ERROR_READ, Error());
    device_->clearFailures();
    EXPECT_NE(nullptr, Open(c.path));
  }
}

TEST_F(FileTestOnSmallVolume, EmptyFileReadsNothing) {
  std::unique_ptr<File> file = Open("EMPTY");
  ASSERT_NE(nullptr, file);
  EXPECT_EQ(0u, file->GetSize());
  EXPECT_STREQ("EMPTY", static_cast<ISO9660File*>(file.get())->GetName());
  device_->clearLog();
  for (int position : {0, 10, -10}) {
    SCOPED_TRACE(position);
    EXPECT_TRUE(file->Seek(position, 0));
    const Piece piece = ReadPiece(file.get(), 16);
    EXPECT_EQ(0u, piece.result);
    EXPECT_TRUE(piece.restUntouched);
  }
  EXPECT_TRUE(Reads().empty());
}

TEST_F(FileTestOnSmallVolume, FilesAndVolumeAreReleasedIndependently) {
  // The sanitizer build proves what this can only hint at: no node freed twice, none leaked.
  const int nodes = CountNodes(Root());
  std::unique_ptr<File> first = Open("DOCS/A.TXT");
  std::unique_ptr<File> second = Open("DOCS/A.TXT");
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(kDocsA, ReadPiece(first.get(), 4096).bytes);
  first.reset();
  EXPECT_EQ(nodes, CountNodes(Root()));
  EXPECT_EQ(kDocsA, ReadPiece(second.get(), 4096).bytes);
  EXPECT_STREQ("A.TXT", static_cast<ISO9660File*>(second.get())->GetName());
  second.reset();
  EXPECT_EQ(nodes, CountNodes(Root()));
  ASSERT_EQ(4u, List("DOCS/SUB/..").size());
  iso_.reset();
}

TEST_F(FileTest, FileBeyondFourGibibytesReadsItsOwnBytes) {
  const dword extent = 3000000;
  ImageBuilder b;
  b.AddFileAt(b.Root(), "FAR.DAT;1", extent, 5000, DefaultPattern);
  const Image image = b.Build();
  ASSERT_GT(image.Size(), 4ull << 30);
  ASSERT_TRUE(Mount(image));

  std::unique_ptr<File> file = Open("FAR.DAT");
  ASSERT_NE(nullptr, file);
  EXPECT_EQ(5000u, file->GetSize());
  device_->clearLog();
  const Piece whole = ReadPiece(file.get(), 8192);
  EXPECT_EQ(5000u, whole.result);
  EXPECT_EQ(PatternBytes(0, 5000), whole.bytes);
  ASSERT_TRUE(file->Seek(4097, 0));
  const Piece tail = ReadPiece(file.get(), 10);
  EXPECT_EQ(PatternBytes(4097, 10), tail.bytes);
  const std::vector<ReadCall> expected = {{extent, 3 * 2048}, {extent + 2, 2048}};
  EXPECT_EQ(expected, Reads());
}

// A file of 4.5 GiB in two sections: the first as large as a record can describe, the second
// the rest.
const uint64_t kHugeSize = 9ull << 29;
const uint64_t kBoundary = kMaxSectionSize;
const dword kFirstExtent = 1000;
const dword kSecondSectionSectors = dword((kHugeSize - kBoundary + 2047) / 2048);

TEST_F(FileTest, FileInTwoSectionsReadsAcrossTheirBoundaryAndListsOnce) {
  const dword contiguous = kFirstExtent + kMaxSectionSize / 2048;
  const dword apart = contiguous + 5000;
  struct {
    const char* what;
    dword second;  // the second section's first sector
  } layouts[] = {{"sections one after the other", contiguous},
                 {"sections with a gap between them", apart}};
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.what);
    ImageBuilder b;
    b.AddFile(b.Root(), "A.TXT;1", "before");
    if (layout.second == contiguous) {
      b.AddSectionedFile(b.Root(), "HUGE.DAT;1", kHugeSize, kFirstExtent, DefaultPattern);
    } else {
      // Each section's pattern continues the file's, so that reading from the wrong section or
      // from the gap shows.
      b.AddFileAt(b.Root(), "HUGE.DAT;1", kFirstExtent, kMaxSectionSize, DefaultPattern)
          .WithFlags(kFlagLastRecord);
      b.AddFileAt(b.Root(), "HUGE.DAT;1", apart, dword(kHugeSize - kBoundary),
                  [](uint64_t offset) { return DefaultPattern(kBoundary + offset); });
    }
    b.AddFile(b.Root(), "Z.TXT;1", "after");
    const Image image = b.Build();
    ASSERT_EQ(layout.second, image.ExtentOf(b.Root(), "HUGE.DAT;1", 1));
    ASSERT_TRUE(Mount(image));

    std::unique_ptr<File> file = Open("HUGE.DAT");
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(kHugeSize, file->GetSize());
    const dword lastOfFirst = kFirstExtent + dword(kBoundary / 2048) - 1;
    struct {
      uint64_t offset;
      dword count;
      dword result;
      std::vector<ReadCall> requests;
    } pieces[] = {
        {0, 16, 16, {{kFirstExtent, 2048}}},
        {kBoundary - 5, 10, 10, {{lastOfFirst, 2048}, {layout.second, 2048}}},
        {kBoundary - 2048, 4096, 4096, {{lastOfFirst, 2048}, {layout.second, 2048}}},
        {kBoundary - 1, 1, 1, {{lastOfFirst, 2048}}},
        {kBoundary, 1, 1, {{layout.second, 2048}}},
        {kBoundary + 5000, 3000, 3000, {{layout.second + 2, 4096}}},
        {kHugeSize - 10, 100, 10, {{layout.second + kSecondSectionSectors - 1, 2048}}},
    };
    for (const auto& p : pieces) {
      SCOPED_TRACE("at " + std::to_string(p.offset));
      MoveTo(file.get(), p.offset);
      device_->clearLog();
      const Piece piece = ReadPiece(file.get(), p.count);
      EXPECT_EQ(p.result, piece.result);
      EXPECT_EQ(PatternBytes(p.offset, p.result), piece.bytes);
      EXPECT_EQ(p.requests, Reads());
    }
    // Relative moves backwards from the end reach the boundary too.
    ASSERT_TRUE(file->Seek(0, 2));
    ASSERT_TRUE(file->Seek(-int(kHugeSize - kBoundary) - 3, 1));
    EXPECT_EQ(PatternBytes(kBoundary - 3, 6), ReadPiece(file.get(), 6).bytes);
    file.reset();

    const std::vector<DirectoryEntry*> listed = List(".");
    std::vector<std::string> names;
    for (const DirectoryEntry* node : listed) names.push_back(std::string(node->name));
    EXPECT_EQ((std::vector<std::string>{".", "..", "A.TXT", "HUGE.DAT", "Z.TXT"}), names);
    ASSERT_EQ(5u, listed.size());
    EXPECT_EQ(kHugeSize, listed[3]->size);
    EXPECT_EQ(2, listed[3]->sections.get_Length());
    EXPECT_EQ(5u, listed[4]->size);
  }
}

TEST_F(FileTest, RunOfRecordsThatIsNotCompleteIsNoMultiSectionFile) {
  struct RecordSpec {
    const char* name;
    const char* data;
    byte flags;
  };
  struct {
    const char* what;
    std::vector<RecordSpec> records;
    const char* open;
    std::string content;              // what the opened file reads
    std::vector<std::string> listed;  // names after "." and ".."
    int sections;                     // of the listed node for `open`
  } cases[] = {
      {"interrupted by another name",
       {{"HUGE.DAT;1", "first part", kFlagLastRecord},
        {"OTHER;1", "o", 0},
        {"HUGE.DAT;1", "end", 0}},
       "HUGE.DAT",
       "first part",
       {"HUGE.DAT", "OTHER", "HUGE.DAT"},
       0},
      {"never ended",
       {{"HUGE.DAT;1", "first part", kFlagLastRecord}, {"HUGE.DAT;1", "more", kFlagLastRecord}},
       "HUGE.DAT",
       "first part",
       {"HUGE.DAT", "HUGE.DAT"},
       0},
      {"two versions, bit 7 clear",
       {{"A.TXT;1", "one", 0}, {"A.TXT;2", "second", 0}},
       "A.TXT",
       "one",
       {"A.TXT", "A.TXT"},
       0},
      {"bit 7 set, followed by another version",
       {{"A.TXT;1", "one", kFlagLastRecord}, {"A.TXT;2", "second", 0}},
       "A.TXT",
       "one",
       {"A.TXT", "A.TXT"},
       0},
      // The complete run, for contrast: one file of both sections.
      {"ended by bit 7 clear",
       {{"HUGE.DAT;1", "first part", kFlagLastRecord}, {"HUGE.DAT;1", "end", 0}},
       "HUGE.DAT",
       "first partend",
       {"HUGE.DAT"},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ImageBuilder b;
    for (const RecordSpec& r : c.records) b.AddFile(b.Root(), r.name, r.data).WithFlags(r.flags);
    ASSERT_TRUE(Mount(b.Build()));

    std::unique_ptr<File> file = Open(c.open);
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(c.content.size(), file->GetSize());
    EXPECT_EQ(c.content, ReadPiece(file.get(), 4096).bytes);
    file.reset();

    const std::vector<DirectoryEntry*> listed = List(".");
    std::vector<std::string> names;
    for (size_t i = 2; i < listed.size(); ++i) names.push_back(std::string(listed[i]->name));
    EXPECT_EQ(c.listed, names);
    ASSERT_LE(3u, listed.size());
    EXPECT_EQ(c.content.size(), listed[2]->size);
    EXPECT_EQ(c.sections, listed[2]->sections.get_Length());
  }
}

}  // namespace
