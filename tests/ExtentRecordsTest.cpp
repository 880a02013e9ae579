// Tests of the windowed walk over a directory extent: on extents larger than its window, made of
// sound records, records that straddle sector and window boundaries, zero bytes, damaged records
// and runs of sections, it hands out exactly what a walk over the whole extent hands out, with
// the same positions and the same runs; a window that cannot be read fails the walk. Listing a
// directory larger than the window lists every entry once, and a failed listing adds nothing.
#include <cstring>
#include <string>
#include <vector>

#include "DirectoryRecords.h"
#include "ExtentRecords.h"
#include "ISO9660.h"
#include "gtest/gtest.h"
#include "support/ImageBuilder.h"
#include "support/MemoryDevice.h"

namespace {

using iso9660::ReadSections;
using iso9660::RecordWalk;
using TarnAPI::CString;

const dword kExtentSector = 20;

// Deterministic numbers for the extents' shapes.
class Numbers {
 public:
  explicit Numbers(uint32_t seed) : state_(seed) {}
  uint32_t Below(uint32_t n) {
    state_ = state_ * 1103515245u + 12345u;
    return (state_ >> 8) % n;
  }

 private:
  uint32_t state_;
};

// Writes a record of `length` bytes with name `name` and `flags` at `at` (which must have room).
void PutRecord(std::vector<byte>* extent, size_t at, byte length, const std::string& name,
               byte flags, dword extentField, dword size) {
  byte* r = extent->data() + at;
  memset(r, 0, length);
  r[0] = length;
  memcpy(r + 2, &extentField, 4);
  memcpy(r + 10, &size, 4);
  r[25] = flags;
  r[32] = byte(name.size());
  memcpy(r + 33, name.data(), name.size());
}

// An extent of `sectors` sectors. `shape` decides what goes where:
//   0  sound records laid sector by sector, as authoring tools lay them (never across a sector)
//   1  sound records laid one after the other, across sector boundaries
//   2  like 1, with zero bytes, damaged records and runs of sections mixed in
std::vector<byte> MakeExtent(dword sectors, int shape, uint32_t seed) {
  Numbers numbers(seed);
  std::vector<byte> extent(size_t(sectors) * kSectorSize, 0);
  size_t at = 0;
  int serial = 0;
  while (at + 40 < extent.size()) {
    std::string name = "F" + std::to_string(serial++) + ".TXT;1";
    byte length = byte(33 + name.size() + numbers.Below(60));
    const uint32_t pick = shape == 2 ? numbers.Below(20) : 99;
    if (pick == 0) {  // a zero length byte: the rest of the sector holds nothing
      at = (at / kSectorSize + 1) * kSectorSize;
      continue;
    }
    if (pick == 1) {  // a record too short for its name
      length = byte(33 + name.size() - 1);
    }
    if (shape == 0 && at % kSectorSize + length > kSectorSize) {
      at = (at / kSectorSize + 1) * kSectorSize;
      continue;
    }
    if (at + length > extent.size()) break;
    if (pick == 2 || pick == 3) {
      // A run: several records of one name, all but the last flagged; pick 3 breaks it off.
      const int parts = 2 + int(numbers.Below(4));
      for (int p = 0; p < parts && at + length <= extent.size(); ++p) {
        const bool last = p == parts - 1;
        PutRecord(&extent, at, length, pick == 3 && last ? name + "X" : name,
                  last ? 0 : kFlagLastRecord, dword(1000 + p), dword(2048 * (p + 1)));
        at += length;
      }
      continue;
    }
    PutRecord(&extent, at, length, name, numbers.Below(9) == 0 ? kFlagDirectory : 0, dword(serial),
              dword(serial * 3));
    at += length;
  }
  return extent;
}

TEST(ExtentRecordsTest, WindowedWalkHandsOutWhatAWholeWalkDoes) {
  struct Case {
    const char* name;
    dword sectors;
    int shape;
  };
  const Case cases[] = {
      {"smaller than the window, laid by sector", 7, 0},
      {"larger than the window, laid by sector", 300, 0},
      {"larger than the window, across sectors", 300, 1},
      {"larger than the window, with damage and runs", 300, 2},
      {"several windows, with damage and runs", 700, 2},
  };
  for (const Case& c : cases) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      const std::vector<byte> extent = MakeExtent(c.sectors, c.shape, seed);
      std::vector<byte> image(size_t(kExtentSector) * kSectorSize, 0);
      image.insert(image.end(), extent.begin(), extent.end());
      MemoryDevice device(image);
      const dword readSize = dword(extent.size());
      int error = ISO9660_ERROR_NONE;
      ExtentRecords windowed(&device, kExtentSector, readSize, &error);
      ASSERT_TRUE(windowed.Start());
      RecordWalk whole(extent.data(), readSize);
      dword wholeBroken = 0;
      dword windowBroken = 0;
      int records = 0;
      int runs = 0;
      for (;;) {
        const ISODirectoryEntry* expected = whole.Next();
        const ISODirectoryEntry* got = windowed.Next();
        ASSERT_EQ(expected == nullptr, got == nullptr) << "after record " << records;
        if (expected == nullptr) break;
        ++records;
        ASSERT_EQ(whole.Position(), windowed.Position()) << "record " << records;
        ASSERT_EQ(0, memcmp(expected, got, expected->length)) << "record " << records;
        System::Vector<FileSection> expectedSections;
        System::Vector<FileSection> gotSections;
        bool expectedRun = false;
        bool gotRun = false;
        if (whole.Position() >= wholeBroken) {
          expectedRun = ReadSections(expected, &whole, &expectedSections, &wholeBroken);
        }
        if (windowed.Position() >= windowBroken) {
          gotRun = windowed.Sections(&got, &gotSections, &windowBroken);
        }
        ASSERT_FALSE(windowed.Failed());
        ASSERT_EQ(expectedRun, gotRun) << "record " << records;
        ASSERT_EQ(0, memcmp(expected, got, expected->length)) << "record " << records;
        ASSERT_EQ(expectedSections.size(), gotSections.size());
        for (size_t i = 0; i < expectedSections.size(); ++i) {
          EXPECT_EQ(expectedSections[i].extent, gotSections[i].extent);
          EXPECT_EQ(expectedSections[i].size, gotSections[i].size);
        }
        EXPECT_EQ(wholeBroken, windowBroken) << "record " << records;
        ASSERT_EQ(whole.Position(), windowed.Position()) << "record " << records;
        if (expectedRun) ++runs;
      }
      EXPECT_FALSE(windowed.Failed());
      EXPECT_EQ(ISO9660_ERROR_NONE, error);
      EXPECT_GT(records, int(c.sectors) * 3) << "the extent holds records throughout";
      if (c.shape == 2) {
        EXPECT_GT(runs, 0);
      }
    }
  }
}

TEST(ExtentRecordsTest, WindowThatCannotBeReadFailsTheWalk) {
  const std::vector<byte> extent = MakeExtent(400, 0, 7);
  std::vector<byte> image(size_t(kExtentSector) * kSectorSize, 0);
  image.insert(image.end(), extent.begin(), extent.end());
  struct Case {
    const char* name;
    dword failing;  // in the extent
    bool starts;
  };
  const Case cases[] = {{"the last sector, probed first", 399, false},
                        {"the first window", 3, false},
                        {"a later window", 250, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDevice device(image);
    device.failReadAt(kExtentSector + c.failing);
    int error = ISO9660_ERROR_NONE;
    ExtentRecords windowed(&device, kExtentSector, dword(extent.size()), &error);
    ASSERT_EQ(c.starts, windowed.Start());
    if (c.starts) {
      while (windowed.Next() != nullptr) {
      }
    }
    EXPECT_TRUE(windowed.Failed());
    EXPECT_EQ(ISO9660_ERROR_READ, error);
  }
}

TEST(ExtentRecordsTest, ListingOfADirectoryLargerThanTheWindowListsEveryEntryOnce) {
  // A directory of about 200 sectors of records, with a file of three sections among them.
  const int kFiles = 9000;
  ImageBuilder b;
  const ImageBuilder::Dir wide = b.AddDirectory(b.Root(), "WIDE");
  char name[32];
  for (int i = 0; i < kFiles; ++i) {
    snprintf(name, sizeof(name), "F%06d.TXT;1", i);
    if (i == 5700) {
      b.AddSectionedFile(wide, name, 3ull * kMaxSectionSize - 100, 100000);
    } else {
      b.AddFile(wide, name, "x");
    }
  }
  const Image image = b.Build();
  ASSERT_GT(image.DirectorySize(wide), 128u * kSectorSize);
  for (bool failing : {true, false}) {
    SCOPED_TRACE(failing ? "a later sector fails first" : "every sector reads");
    MemoryDevice device(image);
    ISO9660 iso(&device, CString("/cdrom"));
    ASSERT_TRUE(iso.Initialize());
    if (failing) {
      device.failReadAt(image.DirectorySector(wide) + 180);
      bool failed = false;
      EXPECT_EQ(0, iso.GetFileSystemEntries(CString("WIDE"), &failed).get_Length());
      EXPECT_TRUE(failed);
      EXPECT_EQ(ISO9660_ERROR_READ, iso.GetLastError());
      device.clearFailures();
    }
    bool failed = false;
    System::Array<DirectoryEntry*> entries = iso.GetFileSystemEntries(CString("WIDE"), &failed);
    EXPECT_FALSE(failed);
    ASSERT_EQ(kFiles + 2, entries.get_Length());
    for (int i = 0; i < kFiles; ++i) {
      snprintf(name, sizeof(name), "F%06d.TXT", i);
      const DirectoryEntry* entry = entries[i + 2];
      ASSERT_EQ(std::string(name), std::string(entry->name)) << "entry " << i;
      if (i == 5700) {
        EXPECT_EQ(3, entry->sections.get_Length());
        EXPECT_EQ(3ull * kMaxSectionSize - 100, entry->size);
      } else {
        EXPECT_EQ(1u, entry->size) << name;
      }
    }
  }
}

}  // namespace
