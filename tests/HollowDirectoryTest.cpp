// Directories that exist but hold no records: an extent of zero bytes, or a recorded size of 0.
// Such a directory lists nothing, not even "." and "..", and still is a directory: `ls` prints
// nothing and succeeds, `ls -R` prints its section line, `extract` makes it. Only a path that
// names no directory fails. Every name mode is run on one builder image that holds both kinds in
// the primary tree (with Rock Ridge names) and in the Joliet tree.
#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/ImageBuilder.h"
#include "support/RunTool.h"
#include "support/SuspEntries.h"

namespace {

const dword kFileMode = 0100644;
const dword kDirectoryMode = 040755;

// The primary tree: ZEROS (its extent overwritten with zeros), NOTHING (recorded size 0), a file
// and a directory that holds a file; the Joliet tree the same under lower-case names. Rock Ridge
// names are the Joliet ones.
Image HollowImage() {
  ImageBuilder b;
  b.Root().WithSelfSystemUse(susp::SP() + susp::RockRidgeER());
  struct Tree {
    ImageBuilder::Dir root;
    bool joliet;
  };
  std::vector<ImageBuilder::Dir> zeroed;
  for (const Tree& tree : {Tree{b.Root(), false}, Tree{b.JolietRoot(), true}}) {
    auto name = [&](const std::string& primary, const std::string& lower) {
      return tree.joliet ? Ucs2(lower) : primary;
    };
    auto directory = [&](ImageBuilder::Dir parent, const std::string& primary,
                         const std::string& lower) {
      ImageBuilder::Dir dir = b.AddDirectory(parent, name(primary, lower));
      if (!tree.joliet) dir.WithSystemUse(susp::NM(0, lower) + susp::PX(kDirectoryMode));
      return dir;
    };
    auto file = [&](ImageBuilder::Dir parent, const std::string& primary,
                    const std::string& lower) {
      ImageBuilder::Record record =
          b.AddFile(parent, name(primary + ";1", lower + ";1"), "bytes of " + lower);
      if (!tree.joliet) record.WithSystemUse(susp::NM(0, lower) + susp::PX(kFileMode));
    };
    ImageBuilder::Dir full = directory(tree.root, "FULL", "full");
    file(full, "A.TXT", "a.txt");
    zeroed.push_back(directory(tree.root, "ZEROS", "zeros"));
    directory(tree.root, "NOTHING", "nothing").WithSize(0);
    file(tree.root, "FILE.TXT", "file.txt");
  }
  Image image = b.Build();
  for (ImageBuilder::Dir dir : zeroed) {
    image.Poke(uint64_t(image.DirectorySector(dir)) * kSectorSize, std::string(kSectorSize, '\0'));
  }
  return image;
}

struct Mode {
  const char* option;
  const char* zeros;
  const char* nothing;
  const char* full;
  const char* file;
};

const Mode kModes[] = {
    {"--names=iso", "ZEROS", "NOTHING", "FULL", "FILE.TXT"},
    {"--names=rockridge", "zeros", "nothing", "full", "file.txt"},
    {"--names=joliet", "zeros", "nothing", "full", "file.txt"},
};

// Whether path is a directory with nothing in it.
bool IsEmptyDirectory(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return false;
  int entries = 0;
  while (const dirent* entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) ++entries;
  }
  closedir(dir);
  return entries == 0;
}

TEST(HollowDirectoryTest, DirectoryWithoutRecordsListsNothingAndSucceedsInEveryMode) {
  TempDir scratch;
  const std::string image = scratch.File("hollow.iso");
  ASSERT_TRUE(HollowImage().WriteTo(image));
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.option);
    const std::string full = mode.full;
    struct Case {
      std::vector<std::string> args;
      std::string out;
      int status;
    };
    const std::vector<Case> cases = {
        {{"ls", mode.zeros}, "", 0},
        {{"ls", mode.nothing}, "", 0},
        {{"ls", "-l", mode.zeros}, "", 0},
        {{"ls", "-l", mode.nothing}, "", 0},
        {{"ls", std::string(mode.full) + "/../" + mode.zeros}, "", 0},
        {{"ls", "-R", mode.zeros}, std::string(mode.zeros) + ":\n", 0},
        {{"ls", "-lR", mode.nothing}, std::string(mode.nothing) + ":\n", 0},
        // What names no directory still fails, printing nothing.
        {{"ls", "NOPE"}, "", 1},
        {{"ls", mode.file}, "", 1},
        {{"ls", "-l", std::string(mode.zeros) + "/x"}, "", 1},
        {{"ls", "-R", "NOPE"}, "", 1},
        // A directory that does list still lists.
        {{"ls", full},
         ".\n..\n" + std::string(mode.option[8] == 'i' ? "A.TXT" : "a.txt") + "\n",
         0},
    };
    for (const Case& c : cases) {
      std::vector<std::string> args = {mode.option, image};
      args.insert(args.end(), c.args.begin(), c.args.end());
      SCOPED_TRACE(::testing::PrintToString(c.args));
      ToolRun run = RunTool(args);
      EXPECT_EQ(c.out, run.out);
      EXPECT_EQ(c.status, run.status);
    }
  }
}

TEST(HollowDirectoryTest, TreeWalksTakeHollowDirectoriesAsEmpty) {
  TempDir scratch;
  const std::string image = scratch.File("hollow.iso");
  ASSERT_TRUE(HollowImage().WriteTo(image));
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.option);
    // Below the root they are sections without lines; the walk is whole.
    ToolRun walk = RunTool({mode.option, image, "ls", "-R", "."});
    EXPECT_NE(std::string::npos, walk.out.find("\n\n" + std::string(mode.zeros) + ":\n\n"))
        << walk.out;
    EXPECT_NE(std::string::npos, walk.out.find("\n\n" + std::string(mode.nothing) + ":\n"))
        << walk.out;
    EXPECT_EQ(0, walk.status) << walk.out;
    // Extracted as empty directories, below the root and as the directory asked for.
    const std::string whole = scratch.File(std::string("whole") + mode.option);
    ToolRun all = RunTool({mode.option, image, "extract", ".", whole});
    EXPECT_EQ("", all.out);
    EXPECT_EQ(0, all.status);
    for (const char* name : {mode.zeros, mode.nothing}) {
      EXPECT_TRUE(IsEmptyDirectory(whole + "/" + name)) << name;
    }
    const std::string alone = scratch.File(std::string("alone") + mode.option);
    ToolRun one = RunTool({mode.option, image, "extract", mode.zeros, alone});
    EXPECT_EQ("", one.out);
    EXPECT_EQ(0, one.status);
    EXPECT_TRUE(IsEmptyDirectory(alone));
    // A path that names nothing is still not found, and makes no target.
    const std::string none = scratch.File(std::string("none") + mode.option);
    ToolRun missing = RunTool({mode.option, image, "extract", "NOPE", none});
    EXPECT_EQ("extract:NOPE: not found\n", missing.out);
    EXPECT_EQ(1, missing.status);
    struct stat st;
    EXPECT_NE(0, lstat(none.c_str(), &st));
  }
}

}  // namespace
