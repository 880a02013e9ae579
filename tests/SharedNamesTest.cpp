// Records whose cleaned names collide, in the modes where every record is an entry of its own:
// Rock Ridge (with NM names, and with the primary names standing in) and Joliet. A directory and
// a file of one name, versions of one file, associated files, and a file recorded in several
// sections, each read through the public operations of a volume over an ImageBuilder image.
#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "ISO9660.h"
#include "gtest/gtest.h"
#include "support/ImageBuilder.h"
#include "support/NamedVolume.h"
#include "support/SuspEntries.h"

namespace {

typedef ImageBuilder::Dir Dir;

enum Mode { kRockRidgeNames, kRockRidgePrimaryNames, kJolietNames };

const IsoDate kDirDate = {101, 2, 3, 4, 5, 6, 0};
const IsoDate kFileDate = {102, 7, 8, 9, 10, 11, 0};
const std::string kSection(kSectorSize, 's');

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); });
  return text;
}

// Makes the tree of every test below `root`. `raw` makes a record's identifier from the primary
// form ("V.;3"), `systemUse` its system use area from the name the entry should show.
void AddTree(ImageBuilder* b, Dir root, const std::function<std::string(const std::string&)>& raw,
             const std::function<std::string(const std::string&)>& systemUse) {
  Dir dir = b->AddDirectory(root, raw("12345678")).WithDate(kDirDate);
  dir.WithSystemUse(systemUse("12345678"));
  b->AddFile(dir, raw("IN.;1"), "inside").WithSystemUse(systemUse("IN"));
  b->AddFile(root, raw("12345678.;1"), "file bytes")
      .WithDate(kFileDate)
      .WithSystemUse(systemUse("12345678"));
  b->AddFile(root, raw("V.;3"), "third").WithSystemUse(systemUse("V"));
  b->AddFile(root, raw("V.;2"), "second").WithSystemUse(systemUse("V"));
  b->AddFile(root, raw("V.;1"), "first").WithSystemUse(systemUse("V"));
  // A resource fork in front of its data file, and one with no data file at all.
  b->AddFile(root, raw("RES.;1"), "resource fork")
      .WithFlags(kFlagAssociatedFile)
      .WithSystemUse(systemUse("RES"));
  b->AddFile(root, raw("RES.;1"), "data fork").WithSystemUse(systemUse("RES"));
  b->AddFile(root, raw("FORK.;1"), "lonely fork")
      .WithFlags(kFlagAssociatedFile)
      .WithSystemUse(systemUse("FORK"));
  // Three sections: two whole sectors and five bytes.
  b->AddFile(root, raw("BIG.;1"), kSection)
      .WithFlags(kFlagLastRecord)
      .WithSystemUse(systemUse("BIG"));
  b->AddFile(root, raw("BIG.;1"), std::string(kSectorSize, 't'))
      .WithFlags(kFlagLastRecord)
      .WithSystemUse(systemUse("BIG"));
  b->AddFile(root, raw("BIG.;1"), "tail.").WithSystemUse(systemUse("BIG"));
}

class SharedNamesTest : public NamedVolume, public testing::WithParamInterface<Mode> {
 protected:
  // The tree in the primary records (Rock Ridge) or the Joliet ones, and the volume on it.
  void MountTree() {
    const Mode mode = GetParam();
    ImageBuilder b;
    auto same = [](const std::string& name) { return name; };
    auto none = [](const std::string&) { return std::string(); };
    if (mode == kJolietNames) {
      // The primary records hold another tree, so that a name taken from them shows.
      b.AddFile(b.Root(), "PRIMARY.;1", "primary");
      // A Joliet writer records a name without extension as it stands ("V;3"), and a final dot
      // would stay in the name.
      auto joliet = [](const std::string& name) {
        std::string recorded = name;
        const size_t dot = recorded.find(".;");
        if (dot != std::string::npos) recorded.erase(dot, 1);
        return Ucs2(recorded);
      };
      AddTree(&b, b.JolietRoot(), joliet, none);
    } else if (mode == kRockRidgeNames) {
      MarkRockRidge(&b);
      AddTree(&b, b.Root(), same, [](const std::string& name) { return susp::NM(0, Lower(name)); });
    } else {
      MarkRockRidge(&b);
      AddTree(&b, b.Root(), same, none);
    }
    const ISO9660NameSource source =
        mode == kJolietNames ? ISO9660_NAMES_JOLIET : ISO9660_NAMES_ROCK_RIDGE;
    ASSERT_TRUE(Mount(b.Build(), source));
    ASSERT_EQ(source, iso_->GetNameSource());
  }

  // The name an entry of the tree shows in this mode.
  std::string Shown(const std::string& name) const {
    return GetParam() == kRockRidgeNames ? Lower(name) : name;
  }
};

TEST_P(SharedNamesTest, EveryRecordButAssociatedFilesIsAnEntryOfItsOwn) {
  MountTree();
  const std::string n = Shown("12345678");
  const std::string v = Shown("V");
  EXPECT_EQ((Strings{n, n, v, v, v, Shown("RES"), Shown("BIG")}), Names("."));
  const std::vector<DirectoryEntry*> listed = List(".");
  ASSERT_EQ(9u, listed.size());
  // The directory and the file of one name, each with its own details.
  EXPECT_TRUE(listed[2]->isDirectory);
  EXPECT_EQ(kSectorSize, listed[2]->size);
  ExpectDate(listed[2], kDirDate);
  EXPECT_FALSE(listed[3]->isDirectory);
  EXPECT_EQ(10u, listed[3]->size);
  ExpectDate(listed[3], kFileDate);
  // The versions in record order, each with its size.
  EXPECT_EQ(5u, listed[4]->size);
  EXPECT_EQ(6u, listed[5]->size);
  EXPECT_EQ(5u, listed[6]->size);
  EXPECT_NE(listed[4]->extent, listed[5]->extent);
  // The data file, not the fork in front of it; the sections as one file.
  EXPECT_EQ(9u, listed[7]->size);
  EXPECT_FALSE(listed[8]->isDirectory);
  EXPECT_EQ(2 * kSectorSize + 5, listed[8]->size);
}

TEST_P(SharedNamesTest, ReadTakesTheFileAndListTheDirectory) {
  MountTree();
  const std::string n = Shown("12345678");
  EXPECT_EQ(Strings{Shown("IN")}, Names(n));
  EXPECT_EQ("inside", Read(n + "/" + Shown("IN")).bytes);
  const FileRead file = Read(n);
  EXPECT_TRUE(file.found);
  EXPECT_EQ(10u, file.size);
  EXPECT_EQ("file bytes", file.bytes);
  // The file is no directory on the way to anything.
  EXPECT_FALSE(Read(n + "/" + Shown("IN") + "/x").found);
  EXPECT_TRUE(Names(n + "/" + Shown("IN")).empty());
}

TEST_P(SharedNamesTest, VersionsReadAsTheFirstInRecordOrder) {
  MountTree();
  const FileRead read = Read(Shown("V"));
  EXPECT_TRUE(read.whole);
  EXPECT_EQ("third", read.bytes);
}

TEST_P(SharedNamesTest, AssociatedFilesAreNeverReturned) {
  MountTree();
  EXPECT_EQ("data fork", Read(Shown("RES")).bytes);
  for (const std::string& path : {Shown("FORK"), std::string("FORK"), std::string("FORK.;1")}) {
    SCOPED_TRACE(path);
    const FileRead read = Read(path);
    EXPECT_FALSE(read.found);
    EXPECT_FALSE(read.failed);
  }
}

TEST_P(SharedNamesTest, SectionsReadAsOneWholeFile) {
  MountTree();
  const std::string whole = kSection + std::string(kSectorSize, 't') + "tail.";
  // Pieces that end inside a section, on a section's end, and that cross into the next one.
  for (dword piece : {dword(1000), kSectorSize, dword(3 * kSectorSize)}) {
    SCOPED_TRACE(piece);
    const FileRead read = Read(Shown("BIG"), piece);
    EXPECT_EQ(whole.size(), read.size);
    EXPECT_TRUE(read.whole);
    EXPECT_TRUE(read.bytes == whole);
  }
}

std::string ModeName(const testing::TestParamInfo<Mode>& info) {
  switch (info.param) {
    case kRockRidgeNames:
      return "RockRidge";
    case kRockRidgePrimaryNames:
      return "RockRidgePrimaryNames";
    default:
      return "Joliet";
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, SharedNamesTest,
                         testing::Values(kRockRidgeNames, kRockRidgePrimaryNames, kJolietNames),
                         ModeName);

}  // namespace
