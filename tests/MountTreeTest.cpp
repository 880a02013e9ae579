// The mount's tree without FUSE: what the kernel's first requests cost the volume, pinned by the
// sectors they ask of the device. A directory's link count comes from Rock Ridge where an author
// counted it, without listing the directory; where none did, from the directory's own listing.
// A listing shows each name once, in record order, whatever order the names were recorded in.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "MountTree.h"
#include "gtest/gtest.h"
#include "support/ImageBuilder.h"
#include "support/NamedVolume.h"
#include "support/SuspEntries.h"

namespace {

typedef ImageBuilder::Dir Dir;

class MountTreeTest : public NamedVolume {
 protected:
  // Whether some read of the device's log touched sectors [first, first + count).
  bool ReadAny(dword first, dword count) const {
    for (const MemoryDevice::ReadCall& call : device_->reads()) {
      const dword sectors = dword((call.size + kSectorSize - 1) / kSectorSize);
      if (call.lba < first + count && first < call.lba + sectors) return true;
    }
    return false;
  }
};

TEST_F(MountTreeTest, DirectoryLinkCountsComeFromRockRidgeWithoutAListingWhereCounted) {
  struct Case {
    const char* what;
    dword recorded;  // the PX link count of BIG; 0 for no PX entry
    bool listed;     // BIG's extent is read for its link count
    nlink_t nlink;
  } cases[] = {
      {"counted by the author", 5, false, 5},
      {"not counted (1)", 1, true, 4},
      {"no PX entry", 0, true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageBuilder b;
    MarkRockRidge(&b);
    const std::string px = c.recorded != 0 ? susp::PX(040755, c.recorded) : std::string();
    const Dir big = b.AddDirectory(b.Root(), "BIG").WithSystemUse(susp::NM(0, "big") + px);
    for (int i = 0; i < 2; ++i) {
      b.AddDirectory(big, "SUB" + std::to_string(i))
          .WithSystemUse(susp::NM(0, "sub" + std::to_string(i)) + susp::PX(040755, 2));
    }
    // Enough files that the extent is many sectors long.
    for (int i = 0; i < 200; ++i) {
      const std::string name = "F" + std::to_string(1000 + i);
      b.AddFile(big, name + ".;1", "x").WithSystemUse(susp::NM(0, name) + susp::PX(0100644, 3));
    }
    const Image image = b.Build();
    ASSERT_TRUE(Mount(image, ISO9660_NAMES_ROCK_RIDGE));
    const dword extent = image.DirectorySector(big);
    const dword sectors = dword((image.DirectorySize(big) + kSectorSize - 1) / kSectorSize);
    ASSERT_GT(sectors, 3u);

    MountTree tree(iso_.get(), -1, image.Size(), MountIdentity());
    ASSERT_EQ(0, tree.Start());
    struct stat st;
    ASSERT_EQ(0, tree.Lookup(1, "big", &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(c.nlink, st.st_nlink);
    EXPECT_EQ(c.listed, ReadAny(extent, sectors));
    ASSERT_EQ(0, tree.GetAttributes(st.st_ino, &st));
    EXPECT_EQ(c.nlink, st.st_nlink);
    // A file's count is the recorded one too, once its directory is listed.
    ASSERT_EQ(0, tree.Lookup(st.st_ino, "F1000", &st));
    EXPECT_EQ(3u, st.st_nlink);
    EXPECT_TRUE(ReadAny(extent, sectors));
  }
}

// Collects the names a listing gives.
class NameSink : public MountTree::EntrySink {
 public:
  bool Entry(const char* name, const struct stat&, off_t, bool) override {
    names.push_back(name);
    return true;
  }
  std::vector<std::string> names;
};

TEST_F(MountTreeTest, ListingsShowEachNameOnceInRecordOrderWhateverTheNamesOrder) {
  struct Case {
    const char* what;
    std::vector<std::string> names;  // the Rock Ridge names of the records, in record order
    std::vector<std::string> shown;  // what a listing gives after "." and ".."
  } cases[] = {
      {"in name order", {"a", "b", "b", "c"}, {"a", "b", "c"}},
      {"out of name order", {"c", "b", "a", "b", "d"}, {"c", "b", "a", "d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageBuilder b;
    MarkRockRidge(&b);
    for (size_t i = 0; i < c.names.size(); ++i) {
      // The primary names keep the records in this order; the Rock Ridge ones are the test's.
      const std::string primary = "F" + std::to_string(100 + i) + ".;1";
      // Each record's size tells which it is.
      b.AddFile(b.Root(), primary, std::string(i + 1, 'x'))
          .WithSystemUse(susp::NM(0, c.names[i]) + susp::PX(0100644, 1));
    }
    const Image image = b.Build();
    ASSERT_TRUE(Mount(image, ISO9660_NAMES_ROCK_RIDGE));
    MountTree tree(iso_.get(), -1, image.Size(), MountIdentity());
    ASSERT_EQ(0, tree.Start());
    for (bool attributes : {false, true}) {
      NameSink sink;
      ASSERT_EQ(0, tree.ReadDirectory(1, 0, attributes, &sink));
      std::vector<std::string> expected = {".", ".."};
      expected.insert(expected.end(), c.shown.begin(), c.shown.end());
      EXPECT_EQ(expected, sink.names);
    }
    // Every shown name is found by a lookup, a repeated name as its first record.
    for (const std::string& name : c.shown) {
      struct stat st;
      EXPECT_EQ(0, tree.Lookup(1, name.c_str(), &st)) << name;
      const size_t first =
          size_t(std::find(c.names.begin(), c.names.end(), name) - c.names.begin());
      EXPECT_EQ(off_t(first + 1), st.st_size) << name;
    }
    struct stat st;
    EXPECT_EQ(ENOENT, tree.Lookup(1, "e", &st));
  }
}

}  // namespace
