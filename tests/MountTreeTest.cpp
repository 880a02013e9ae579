// The mount's tree without FUSE: what the kernel's first requests cost the volume, pinned by the
// sectors they ask of the device. A directory's link count comes from Rock Ridge where an author
// counted it, without listing the directory; where none did, from the directory's own listing.
// A listing shows each name once, in record order, whatever order the names were recorded in.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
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

// Every entry a listing gives: its name, number, type and offset, and whether it came held.
class EntryLines : public MountTree::EntrySink {
 public:
  bool Entry(const char* name, const struct stat& st, off_t offset, bool held) override {
    lines.push_back(std::string(name) + " " + std::to_string(st.st_ino) + " " +
                    std::to_string(st.st_mode & S_IFMT) + " " + std::to_string(offset));
    if (held) ++heldCount;
    return true;
  }
  std::vector<std::string> lines;
  int heldCount = 0;
};

// A Rock Ridge directory BIG whose records fill more than the mount scans from: files, one name
// recorded twice (a link first, then the file that is shown), a link, a subdirectory, names out
// of order.
// *extent and *sectors tell where BIG's records lie.
Image LargeDirectory(dword* extent, dword* sectors) {
  ImageBuilder b;
  MarkRockRidge(&b);
  const Dir big =
      b.AddDirectory(b.Root(), "BIG").WithSystemUse(susp::NM(0, "big") + susp::PX(040755, 3));
  b.AddDirectory(big, "SUB").WithSystemUse(susp::NM(0, "sub") + susp::PX(040755, 2));
  b.AddFile(big, "TWICE1.;1", "link")
      .WithSystemUse(susp::NM(0, "twice") + susp::PX(0120777, 1) + susp::SL(0, {{0, "a"}}));
  b.AddFile(big, "TWICE2.;1", "file").WithSystemUse(susp::NM(0, "twice") + susp::PX(0100644, 1));
  b.AddFile(big, "LINK.;1", "")
      .WithSystemUse(susp::NM(0, "link") + susp::PX(0120777, 1) + susp::SL(0, {{0, "sub"}}));
  for (int i = 3999; i >= 0; --i) {
    const std::string name = "file-with-a-longer-name-" + std::to_string(10000 + i);
    b.AddFile(big, "F" + std::to_string(10000 + i) + ".;1", std::to_string(i))
        .WithSystemUse(susp::NM(0, name) + susp::PX(0100644, 1));
  }
  const Image image = b.Build();
  *extent = image.DirectorySector(big);
  *sectors = dword((image.DirectorySize(big) + kSectorSize - 1) / kSectorSize);
  return image;
}

TEST_F(MountTreeTest, ALargeDirectoryIsScannedAndReadWholeOnlyWhenACallNeedsItsNodes) {
  dword extent = 0;
  dword sectors = 0;
  const Image image = LargeDirectory(&extent, &sectors);
  ASSERT_GE(uint64_t(sectors) * kSectorSize, MountTree::kScanFrom);

  // The same directory listed whole: the volume holds its nodes before the mount asks.
  ASSERT_TRUE(Mount(image, ISO9660_NAMES_ROCK_RIDGE));
  bool failed = false;
  ASSERT_GT(iso_->GetFileSystemEntries(TarnAPI::CString("big"), &failed).get_Length(), 4000);
  MountTree whole(iso_.get(), -1, image.Size(), MountIdentity());
  ASSERT_EQ(0, whole.Start());
  struct stat wholeBig;
  ASSERT_EQ(0, whole.Lookup(1, "big", &wholeBig));
  EntryLines wholeLines;
  ASSERT_EQ(0, whole.ReadDirectory(wholeBig.st_ino, 0, false, &wholeLines));
  EXPECT_EQ(4005u, wholeLines.lines.size());
  struct stat wholeFile;
  ASSERT_EQ(0, whole.Lookup(wholeBig.st_ino, "file-with-a-longer-name-12345", &wholeFile));
  struct stat wholeTwice;
  ASSERT_EQ(0, whole.Lookup(wholeBig.st_ino, "twice", &wholeTwice));

  // A fresh volume: the mount scans.
  ASSERT_TRUE(Mount(image, ISO9660_NAMES_ROCK_RIDGE));
  MountTree tree(iso_.get(), -1, image.Size(), MountIdentity());
  ASSERT_EQ(0, tree.Start());
  struct stat st;
  ASSERT_EQ(0, tree.Lookup(1, "big", &st));
  EXPECT_EQ(wholeBig.st_ino, st.st_ino);
  EntryLines plain;
  ASSERT_EQ(0, tree.ReadDirectory(st.st_ino, 0, false, &plain));
  EXPECT_EQ(wholeLines.lines, plain.lines);
  // A listing with attributes gives none of a scanned directory: the kernel looks up instead.
  EntryLines plus;
  ASSERT_EQ(0, tree.ReadDirectory(st.st_ino, 2, true, &plus));
  EXPECT_EQ(0, plus.heldCount);
  EXPECT_EQ(std::vector<std::string>(wholeLines.lines.begin() + 2, wholeLines.lines.end()),
            plus.lines);
  // The extent was read once, by the scan; the listings after it come from the mount.
  EXPECT_TRUE(ReadAny(extent, sectors));
  device_->clearLog();
  ASSERT_EQ(0, tree.ReadDirectory(st.st_ino, 1000, false, &plain));
  EXPECT_FALSE(ReadAny(extent, sectors));

  // A lookup needs the volume's nodes: the records are read again, and give what they gave.
  struct stat file;
  ASSERT_EQ(0, tree.Lookup(st.st_ino, "file-with-a-longer-name-12345", &file));
  EXPECT_TRUE(ReadAny(extent, sectors));
  EXPECT_EQ(wholeFile.st_ino, file.st_ino);
  EXPECT_EQ(wholeFile.st_size, file.st_size);
  EXPECT_EQ(wholeFile.st_mode, file.st_mode);
  ASSERT_EQ(0, tree.Lookup(st.st_ino, "twice", &file));
  EXPECT_EQ(wholeTwice.st_ino, file.st_ino);
  EXPECT_TRUE(S_ISREG(file.st_mode));
  uint64_t handle = 0;
  bool damaged = false;
  ASSERT_EQ(0, tree.Open(file.st_ino, &handle, &damaged));
  HostStretch stretches[MountTree::kMaxStretches];
  int count = 0;
  char* buffer = nullptr;
  size_t bytes = 0;
  ASSERT_EQ(0, tree.Read(handle, 0, 100, stretches, &count, &buffer, &bytes));
  EXPECT_EQ("file", std::string(buffer, bytes));
  free(buffer);
  tree.Release(handle);
  EntryLines after;
  ASSERT_EQ(0, tree.ReadDirectory(st.st_ino, 0, false, &after));
  EXPECT_EQ(wholeLines.lines, after.lines);
}

TEST_F(MountTreeTest, AScannedDirectoryThatCannotBeReadAgainFailsItsLookupsAlone) {
  dword extent = 0;
  dword sectors = 0;
  const Image image = LargeDirectory(&extent, &sectors);
  const dword last = extent + sectors - 1;
  ASSERT_TRUE(Mount(image, ISO9660_NAMES_ROCK_RIDGE));
  MountTree tree(iso_.get(), -1, image.Size(), MountIdentity());
  ASSERT_EQ(0, tree.Start());
  struct stat st;
  ASSERT_EQ(0, tree.Lookup(1, "big", &st));
  EntryLines plain;
  ASSERT_EQ(0, tree.ReadDirectory(st.st_ino, 0, false, &plain));
  ASSERT_EQ(4005u, plain.lines.size());
  // The last sector fails from now on: the records cannot be read whole again.
  device_->failReadAt(last);
  struct stat file;
  EXPECT_EQ(EIO, tree.Lookup(st.st_ino, "link", &file));
  EXPECT_EQ(EIO, tree.Lookup(st.st_ino, "file-with-a-longer-name-10000", &file));
  // What was scanned is still listed, and a name that is not there is still not there.
  EntryLines again;
  ASSERT_EQ(0, tree.ReadDirectory(st.st_ino, 0, false, &again));
  EXPECT_EQ(plain.lines, again.lines);
  EXPECT_EQ(ENOENT, tree.Lookup(st.st_ino, "none", &file));
  // A fresh mount whose scan meets the damage lists nothing of the directory, as before.
  ASSERT_TRUE(Mount(image, ISO9660_NAMES_ROCK_RIDGE));
  device_->failReadAt(last);
  MountTree damaged(iso_.get(), -1, image.Size(), MountIdentity());
  ASSERT_EQ(0, damaged.Start());
  ASSERT_EQ(0, damaged.Lookup(1, "big", &st));
  EntryLines none;
  EXPECT_EQ(EIO, damaged.ReadDirectory(st.st_ino, 0, false, &none));
}

}  // namespace
