// Tests of ISO9660::ReleaseListing: the nodes a listing added go, the path table's stay, and a
// later listing gives the same entries again, under the primary names (with a directory large
// enough for a name index) and under the names that read every record.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "VirtualCD.h"
#include "gtest/gtest.h"
#include "support/Inspector.h"
#include "support/MountedVolume.h"
#include "support/RunTool.h"

namespace {

// Copies the text of each entry into a std::string, so the result can be compared after
// ReleaseListing has dropped the nodes it came from. A failed listing is recorded with EXPECT and
// the function still returns, leaving the caller to go on.
std::vector<std::string> Names(ISO9660* iso, const char* path) {
  bool failed = false;
  System::Array<DirectoryEntry*> entries = iso->GetFileSystemEntries(path, &failed);
  EXPECT_FALSE(failed) << path;
  std::vector<std::string> names;
  for (int i = 0; i < entries.get_Length(); ++i) names.push_back(entries[i]->name.getText());
  return names;
}

class ListingReleaseTest : public MountedVolume {};

TEST_F(ListingReleaseTest, ListingNodesGoPathTableNodesStayAndListingsRepeat) {
  ImageBuilder b;
  auto docs = b.AddDirectory(b.Root(), "DOCS");
  auto sub = b.AddDirectory(docs, "SUB");
  for (int i = 0; i < 300; ++i) b.AddFile(docs, "F" + std::to_string(1000 + i) + ".TXT;1", "x");
  for (int i = 0; i < 20; ++i) b.AddFile(sub, "G" + std::to_string(10 + i) + ".TXT;1", "y");
  b.AddFile(b.Root(), "TOP.TXT;1", "top");
  ASSERT_TRUE(Mount(b.Build()));
  ISO9660Inspector inspector(iso_.get());

  const std::vector<std::string> root = Names(iso_.get(), ".");
  // Taken after the root is listed but before DOCS is, so it counts the path table's nodes and the
  // root's own listing. The count must come back to this number once DOCS and DOCS/SUB are
  // released.
  const int rootListed = CountNodes(inspector.Root());
  const std::vector<std::string> docsNames = Names(iso_.get(), "DOCS");
  const std::vector<std::string> subNames = Names(iso_.get(), "DOCS/SUB");
  const int allListed = CountNodes(inspector.Root());
  // The files below DOCS number 300 + 20 = 320. The strict comparison asks for still more nodes
  // than that.
  EXPECT_LT(rootListed + 320, allListed);

  iso_->ReleaseListing("DOCS/SUB");
  iso_->ReleaseListing("DOCS");
  // A path that names nothing must change nothing; the exact count that follows would show a node
  // lost here.
  iso_->ReleaseListing("NO/SUCH");
  EXPECT_EQ(rootListed, CountNodes(inspector.Root()));
  EXPECT_NE(nullptr, inspector.Resolve("DOCS/SUB"));

  EXPECT_EQ(docsNames, Names(iso_.get(), "DOCS"));
  EXPECT_EQ(subNames, Names(iso_.get(), "DOCS/SUB"));
  // The same total as after the first listings, so listing again neither loses entries nor leaves
  // duplicates.
  EXPECT_EQ(allListed, CountNodes(inspector.Root()));
  EXPECT_EQ(root, Names(iso_.get(), "."));
}

TEST(ListingReleaseRecordTest, RecordTreeListsTheSameAfterARelease) {
  TempDir dir;
  ASSERT_EQ(0, ::mkdir(dir.File("tree").c_str(), 0755));
  ASSERT_EQ(0, ::mkdir(dir.File("tree/sub").c_str(), 0755));
  ASSERT_EQ(0, ::mkdir(dir.File("tree/sub/deeper").c_str(), 0755));
  ASSERT_TRUE(WriteHostFile(dir.File("tree/sub/a.txt"), "a"));
  ASSERT_TRUE(WriteHostFile(dir.File("tree/sub/deeper/b.txt"), "b"));
  const std::string image = dir.File("image.iso");
  ToolRun made =
      RunProgram("/usr/bin/genisoimage", {"-quiet", "-R", "-J", "-o", image, dir.File("tree")});
  ASSERT_EQ(0, made.status) << made.err;
  for (ISO9660NameSource source : {ISO9660_NAMES_JOLIET, ISO9660_NAMES_ROCK_RIDGE}) {
    SCOPED_TRACE(int(source));
    FILE* fp = fopen(image.c_str(), "rb");
    ASSERT_NE(nullptr, fp);
    {
      VirtualCD cd(fp);
      ISO9660 iso(&cd, TarnAPI::CString(""));
      ASSERT_TRUE(iso.Initialize(source));
      const std::vector<std::string> sub = Names(&iso, "sub");
      const std::vector<std::string> deeper = Names(&iso, "sub/deeper");
      // ".", "..", a.txt and deeper.
      EXPECT_EQ(4u, sub.size());
      iso.ReleaseListing("sub");
      // Asked before "sub" is listed again: the path through a released directory must still
      // resolve.
      EXPECT_EQ(deeper, Names(&iso, "sub/deeper"));
      EXPECT_EQ(sub, Names(&iso, "sub"));
      iso.ReleaseListing(".");
      EXPECT_EQ(deeper, Names(&iso, "sub/deeper"));
    }
    fclose(fp);
  }
}

}  // namespace
