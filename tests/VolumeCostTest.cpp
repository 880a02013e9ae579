// What the volume's work costs, pinned without a clock: the sectors that opening an image and
// reading one file deep in its tree ask of the device, and the number of blocks that a listing
// and the release of its tree allocate as the directory grows.
#include <memory>
#include <string>
#include <vector>

#include "File.h"
#include "ISO9660.h"
#include "gtest/gtest.h"
#include "support/AllocationCount.h"
#include "support/ImageBuilder.h"
#include "support/MemoryDevice.h"

namespace {

using TarnAPI::CString;
typedef ImageBuilder::Dir Dir;
typedef MemoryDevice::ReadCall ReadCall;

dword SectorsOf(uint64_t bytes) { return dword((bytes + kSectorSize - 1) / kSectorSize); }

// A range of sectors [first, first + count) and what it holds.
struct Area {
  std::string what;
  dword first;
  dword count;
};

TEST(VolumeCostTest, DeepReadAsksForThePathTableTheDirectoriesOnThePathAndTheFileOnly) {
  // 40 directories of 25 subdirectories each, with a file in every subdirectory: a path table of
  // over a thousand records, of which the read needs three directories.
  ImageBuilder b;
  std::vector<Dir> tops;
  Dir wantedTop = b.Root();
  Dir wantedSub = b.Root();
  for (int t = 0; t < 40; ++t) {
    const Dir top = b.AddDirectory(b.Root(), "T" + std::to_string(100 + t));
    for (int s = 0; s < 25; ++s) {
      const Dir sub = b.AddDirectory(top, "S" + std::to_string(100 + s));
      b.AddFile(sub, "SMALL.TXT;1", "small file " + std::to_string(t) + " " + std::to_string(s));
      if (t == 17 && s == 9) {
        wantedTop = top;
        wantedSub = sub;
      }
    }
  }
  const Image image = b.Build();
  ASSERT_GT(image.PathTableSize(), 2 * kSectorSize);
  const std::vector<Area> areas = {
      {"descriptor set", 16, 2},
      {"path table", image.PathTableLSector(), SectorsOf(image.PathTableSize())},
      {"root", image.DirectorySector(b.Root()), SectorsOf(image.DirectorySize(b.Root()))},
      {"T117", image.DirectorySector(wantedTop), SectorsOf(image.DirectorySize(wantedTop))},
      {"T117/S109", image.DirectorySector(wantedSub), SectorsOf(image.DirectorySize(wantedSub))},
      {"SMALL.TXT", image.ExtentOf(wantedSub, "SMALL.TXT;1"), 1},
  };

  MemoryDevice device(image);
  std::string content;
  {
    ISO9660 iso(&device, CString("/cdrom"));
    ASSERT_TRUE(iso.Initialize());
    std::unique_ptr<File> file(iso.GetFile(CString("T117/S109/SMALL.TXT")));
    ASSERT_NE(nullptr, file);
    content.resize(size_t(file->GetSize()));
    ASSERT_EQ(dword(content.size()), file->Read(&content[0], dword(content.size())));
  }
  EXPECT_EQ("small file 17 9", content);

  // Every read lies inside one of the areas, and no area is read twice over.
  std::vector<uint64_t> bytesRead(areas.size(), 0);
  for (const ReadCall& call : device.reads()) {
    SCOPED_TRACE("read of sector " + std::to_string(call.lba) + ", " + std::to_string(call.size) +
                 " bytes");
    const dword sectors = SectorsOf(dword(call.size));
    bool inside = false;
    for (size_t a = 0; a < areas.size() && !inside; ++a) {
      if (call.lba >= areas[a].first && call.lba + sectors <= areas[a].first + areas[a].count) {
        bytesRead[a] += dword(call.size);
        inside = true;
      }
    }
    EXPECT_TRUE(inside) << "outside the path table, the directories on the path and the file";
  }
  for (size_t a = 0; a < areas.size(); ++a) {
    EXPECT_LE(bytesRead[a], uint64_t(areas[a].count) * kSectorSize) << areas[a].what;
  }
}

// The bytes allocated by opening a volume of `tops` x 50 directories and reading a file from the
// last of them, beyond the path table's own bytes (*table receives their size).
long BytesToOpenAndReadDeep(int tops, long* table) {
  ImageBuilder b;
  Dir wanted = b.Root();
  for (int t = 0; t < tops; ++t) {
    const Dir top = b.AddDirectory(b.Root(), "T" + std::to_string(1000 + t));
    for (int s = 0; s < 50; ++s) wanted = b.AddDirectory(top, "S" + std::to_string(100 + s));
  }
  b.AddFile(wanted, "SMALL.TXT;1", "deep");
  const Image image = b.Build();
  *table = long(SectorsOf(image.PathTableSize())) * long(kSectorSize);
  MemoryDevice device(image);
  const long before = AllocatedBytes();
  {
    ISO9660 iso(&device, CString("/cdrom"));
    if (!iso.Initialize()) return -1;
    const std::string path = "T" + std::to_string(1000 + tops - 1) + "/S149/SMALL.TXT";
    std::unique_ptr<File> file(iso.GetFile(CString(path.c_str())));
    if (file == nullptr) return -1;
  }
  return AllocatedBytes() - before - *table;
}

TEST(VolumeCostTest, OpeningAVolumeMakesNodesOnlyForTheDirectoriesAReadReaches) {
  if (!Counting()) GTEST_SKIP() << "the allocation operators are the sanitizer's or valgrind's";
  long smallTable = 0;
  long largeTable = 0;
  const long small = BytesToOpenAndReadDeep(20, &smallTable);
  const long large = BytesToOpenAndReadDeep(80, &largeTable);
  ASSERT_GE(small, 0);
  ASSERT_GE(large, 0);
  // Three thousand more directories, of which the read reaches the same number: a node for each
  // would add far more than the few numbers per record that finding the children takes.
  const long moreDirectories = 60 * 51;
  SCOPED_TRACE(std::to_string(small) + " -> " + std::to_string(large) + " bytes");
  EXPECT_LT(large - small, 32 * moreDirectories);
}

// The blocks allocated by opening a volume, listing a directory of `files` files and releasing
// it all again; *listed receives the listing's length.
long BlocksToListAndRelease(int files, int* listed) {
  ImageBuilder b;
  const Dir wide = b.AddDirectory(b.Root(), "WIDE");
  char name[32];
  for (int i = 0; i < files; ++i) {
    snprintf(name, sizeof(name), "F%06d.TXT;1", i);
    b.AddFile(wide, name, "");
  }
  MemoryDevice device(b.Build());
  const long before = AllocatedBlocks();
  {
    ISO9660 iso(&device, CString("/cdrom"));
    if (!iso.Initialize()) return -1;
    bool failed = false;
    System::Array<DirectoryEntry*> entries = iso.GetFileSystemEntries(CString("WIDE"), &failed);
    *listed = failed ? -1 : entries.get_Length();
  }
  return AllocatedBlocks() - before;
}

TEST(VolumeCostTest, ListingAndReleaseAllocateByTheBlockNotByTheEntry) {
  if (!Counting()) GTEST_SKIP() << "the allocation operators are the sanitizer's or valgrind's";
  struct Case {
    int files;
    int listed;
    long blocks;
  };
  Case cases[] = {{500, 0, 0}, {2000, 0, 0}, {8000, 0, 0}};
  for (Case& c : cases) {
    c.blocks = BlocksToListAndRelease(c.files, &c.listed);
    EXPECT_EQ(c.files + 2, c.listed) << c.files << " files, with . and ..";
  }
  // A block per entry would add thousands; the blocks of nodes and names add a few each time
  // the directory grows fourfold.
  for (size_t i = 1; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    const long added = cases[i].blocks - cases[i - 1].blocks;
    const int moreFiles = cases[i].files - cases[i - 1].files;
    SCOPED_TRACE(std::to_string(cases[i - 1].files) + " -> " + std::to_string(cases[i].files) +
                 " files: " + std::to_string(cases[i - 1].blocks) + " -> " +
                 std::to_string(cases[i].blocks) + " blocks");
    EXPECT_LT(added * 100, long(moreFiles));
  }
}

}  // namespace
