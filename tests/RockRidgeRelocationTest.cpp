// Relocated directories of the Rock Ridge names at the volume, laid out as authoring tools do for
// a tree deeper than the primary records allow: the directory moved into a relocation directory
// of the root and marked RE there, a CL record standing in its original parent, a PL entry in its
// ".." record. The directory appears where it came from; the relocation directory shows only when
// something but moved directories is left in it; child links that lead nowhere or back up the
// tree leave the record as it is recorded.
#include <optional>
#include <string>
#include <vector>

#include "ISO9660.h"
#include "gtest/gtest.h"
#include "support/Explore.h"
#include "support/ImageBuilder.h"
#include "support/NamedVolume.h"
#include "support/SuspEntries.h"

namespace {

typedef ImageBuilder::Dir Dir;
typedef ImageBuilder::Record Record;

class RockRidgeRelocationTest : public NamedVolume {
 protected:
  // root/a holds the CL record "deep"; root/<moved> holds the moved directory DEEP, which holds
  // file.txt and inner/.
  explicit RockRidgeRelocationTest(const std::string& movedSystemUse = susp::NM(0, "rr_moved")) {
    MarkRockRidge(&b_);
    a_ = b_.AddDirectory(b_.Root(), "A").WithSystemUse(susp::NM(0, "a"));
    b_.AddFile(a_, "BEFORE.;1", "before").WithSystemUse(susp::NM(0, "before"));
    link_ = b_.AddFile(a_, "DEEP", "");
    moved_ = b_.AddDirectory(b_.Root(), "RR_MOVED").WithSystemUse(movedSystemUse);
    deep_ = b_.AddDirectory(moved_, "DEEP").WithSystemUse(susp::NM(0, "deep") + susp::RE());
    b_.AddFile(deep_, "FILE.TXT;1", "moved file").WithSystemUse(susp::NM(0, "file.txt"));
    b_.AddDirectory(deep_, "INNER").WithSystemUse(susp::NM(0, "inner"));
  }

  // The image with the CL record pointing at `target`, or at the moved directory without one.
  Image Build(std::optional<dword> target = std::nullopt) {
    const Image first = b_.Build();
    deep_.WithParentSystemUse(susp::PL(first.DirectorySector(a_)));
    link_->WithSystemUse(susp::NM(0, "deep") +
                         susp::CL(target ? *target : first.DirectorySector(deep_)));
    Image image = b_.Build();
    EXPECT_EQ(first.DirectorySector(deep_), image.DirectorySector(deep_));
    return image;
  }

  ImageBuilder b_;
  Dir a_ = b_.Root();
  Dir moved_ = b_.Root();
  Dir deep_ = b_.Root();
  std::optional<Record> link_;
};

TEST_F(RockRidgeRelocationTest, MovedDirectoryAppearsWhereItCameFrom) {
  const Image image = Build();
  ASSERT_TRUE(Mount(image, ISO9660_NAMES_ROCK_RIDGE));
  EXPECT_EQ(Strings{"a"}, Names("."));
  EXPECT_EQ((Strings{"before", "deep"}), Names("a"));
  DirectoryEntry* deep = Entry("a", "deep", true);
  ASSERT_NE(nullptr, deep);
  EXPECT_EQ(image.DirectorySector(deep_), deep->extent);
  EXPECT_EQ(image.DirectorySize(deep_), deep->size);
  const EntryAttributes* attributes = iso_->GetAttributes(deep);
  ASSERT_NE(nullptr, attributes);
  EXPECT_EQ(0040000u, attributes->mode & 0170000);
  EXPECT_EQ((Strings{"file.txt", "inner"}), Names("a/deep"));
  EXPECT_EQ("moved file", Read("a/deep/file.txt").bytes);
  EXPECT_EQ("before", Read("a/deep/../before").bytes);
  EXPECT_EQ((Strings{"before", "deep"}), Names("a/deep/inner/../.."));
  // Nothing is found where it was moved to.
  for (const char* path : {"rr_moved", "RR_MOVED", "rr_moved/deep", "RR_MOVED/DEEP"}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(List(path).empty());
    EXPECT_FALSE(Read(std::string(path) + "/file.txt").found);
  }
  // The primary mode shows the records as they are.
  ASSERT_TRUE(Mount(image, ISO9660_NAMES_PRIMARY));
  EXPECT_EQ((Strings{"A", "RR_MOVED"}), Names("."));
  EXPECT_EQ((Strings{"FILE.TXT", "INNER"}), Names("RR_MOVED/DEEP"));
}

// The relocation directory with other names and contents.
class RelocationDirectoryTest : public RockRidgeRelocationTest,
                                public testing::WithParamInterface<int> {
 protected:
  RelocationDirectoryTest() : RockRidgeRelocationTest(Cases()[GetParam()].systemUse) {}

  struct Case {
    const char* what;
    std::string systemUse;  // of its record in the root
    bool keepsAFile;        // holds a file of its own besides the moved directory
    std::string name;       // its name in the root listing
    bool listed;
  };
  static const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"rr_moved left empty", susp::NM(0, "rr_moved"), false, "rr_moved", false},
        {".rr_moved left empty", susp::NM(0, ".rr_moved"), false, ".rr_moved", false},
        {"the primary name left empty", "", false, "RR_MOVED", false},
        {"rr_moved holding a file", susp::NM(0, "rr_moved"), true, "rr_moved", true},
        {"another name", susp::NM(0, "moved"), false, "moved", true},
    };
    return cases;
  }
};

TEST_P(RelocationDirectoryTest, ListedOnlyWhenItHoldsMoreThanMovedDirectories) {
  const Case& c = Cases()[GetParam()];
  SCOPED_TRACE(c.what);
  if (c.keepsAFile) b_.AddFile(moved_, "KEEP.;1", "kept").WithSystemUse(susp::NM(0, "keep"));
  ASSERT_TRUE(Mount(Build(), ISO9660_NAMES_ROCK_RIDGE));
  const Strings listed = c.listed ? Strings{"a", c.name} : Strings{"a"};
  EXPECT_EQ(listed, Names("."));
  const Strings inside = c.keepsAFile ? Strings{"keep"} : Strings{};
  EXPECT_EQ(inside, Names(c.name));
  EXPECT_EQ(c.keepsAFile, Read(c.name + "/keep").found);
  // The moved directory is where it came from in every case.
  EXPECT_EQ("moved file", Read("a/deep/file.txt").bytes);
}

INSTANTIATE_TEST_SUITE_P(Names, RelocationDirectoryTest, testing::Range(0, 5));

TEST_F(RockRidgeRelocationTest, ChildLinksThatLeadNowhereOrBackUpLeaveTheRecordAsRecorded) {
  const Image plain = b_.Build();
  struct Case {
    const char* what;
    dword target;
  } cases[] = {
      {"sector 0", 0},
      {"a file's data", plain.ExtentOf(a_, "BEFORE.;1")},
      {"past the image", 0x00FFFFF0u},
      {"the directory holding the record", plain.DirectorySector(a_)},
      {"the root", plain.DirectorySector(b_.Root())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Mount(Build(c.target), ISO9660_NAMES_ROCK_RIDGE));
    EXPECT_EQ((Strings{"before", "deep"}), Names("a"));
    DirectoryEntry* deep = Entry("a", "deep", false);
    ASSERT_NE(nullptr, deep);
    EXPECT_EQ(0u, deep->size);
    bool failed = true;
    EXPECT_TRUE(List("a/deep", &failed).empty());
    EXPECT_FALSE(failed);
    EXPECT_TRUE(Read("a/deep").found);
    EXPECT_FALSE(Read("a/deep/before").found);
    EXPECT_FALSE(Read("a/deep/a/before").found);
  }
}

TEST_F(RockRidgeRelocationTest, ParentLinkChangesNothingOfTheWayUp) {
  // ".." of a moved directory is the directory it appears in, wherever its PL entry points.
  for (dword parent : {dword(0), dword(0x00FFFFF0u)}) {
    SCOPED_TRACE(parent);
    Image image = Build();
    deep_.WithParentSystemUse(susp::PL(parent));
    image = b_.Build();
    ASSERT_TRUE(Mount(image, ISO9660_NAMES_ROCK_RIDGE));
    EXPECT_EQ((Strings{"before", "deep"}), Names("a/deep/.."));
    EXPECT_EQ((Strings{"file.txt", "inner"}), Names("a/deep/inner/.."));
  }
}

TEST_F(RockRidgeRelocationTest, RelocationDirectoryNamedManyTimesIsReadOnce) {
  // Thirty more records of the root name the relocation directory, as its own record does.
  const int kMore = 30;
  for (int i = 0; i < kMore; ++i) {
    std::string record = ImageBuilder::DirectoryRecord("RR_MOVED", 0, kSectorSize, 2);
    record += susp::NM(0, "rr_moved");
    if (record.size() % 2 != 0) record += '\0';
    record[0] = char(record.size());
    b_.AddRawBytes(b_.Root(), record);
  }
  Image image = Build();
  const dword moved = image.DirectorySector(moved_);
  for (int i = 1; i <= kMore; ++i) {
    image.SetRecordExtent(image.RecordOffset(b_.Root(), "RR_MOVED", i), moved);
  }
  MemoryDevice device(image);
  ISO9660 iso(&device, TarnAPI::CString("/cdrom"));
  ASSERT_TRUE(iso.Initialize(ISO9660_NAMES_ROCK_RIDGE));
  // Every one of them is left empty; listed, released and listed again, and its names told.
  for (int pass = 0; pass < 2; ++pass) {
    System::Array<DirectoryEntry*> root = iso.GetFileSystemEntries(TarnAPI::CString("."));
    ASSERT_EQ(3, root.get_Length());
    EXPECT_EQ("a", NameOf(root[2]));
    iso.ReleaseListing(TarnAPI::CString("."));
  }
  bool failed = false;
  explore::NameList names;
  ASSERT_TRUE(iso.ListNames(TarnAPI::CString("."), &names, &failed));
  EXPECT_FALSE(failed);
  EXPECT_EQ((Strings{".", "..", "a"}), names.names);
  // Its extent was read once, to see that it holds only moved directories.
  int reads = 0;
  for (const MemoryDevice::ReadCall& call : device.reads()) reads += call.lba == moved ? 1 : 0;
  EXPECT_EQ(1, reads);
}

}  // namespace
