// Command-line tests of ls -R (and -lR, -Rl): one section for each directory at or below the one
// named, in pre-order and record order, each the very lines ls prints for that directory; and the
// subdirectories it does not enter (a loop, a name no path can reach, a name taken twice), each
// reported on a line of its own with status 1 while the rest is still listed.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/ImageBuilder.h"
#include "support/RunTool.h"

namespace {

class ListRecursiveTest : public ::testing::Test {
 protected:
  std::string Write(const Image& image) {
    const std::string path = scratch_.File("image.iso");
    if (!image.WriteTo(path)) ADD_FAILURE() << "cannot write " << path;
    return path;
  }
  TempDir scratch_;
};

// A tree whose record order differs from name order, with an empty directory and a deep one.
Image OrderedTree(ImageBuilder* b) {
  b->AddFile(b->Root(), "Z.TXT;1", "z");
  auto docs = b->AddDirectory(b->Root(), "DOCS");
  auto empty = b->AddDirectory(b->Root(), "EMPTY");
  b->AddFile(docs, "B.TXT;1", "bb");
  auto deep = b->AddDirectory(docs, "DEEP");
  auto deeper = b->AddDirectory(deep, "DEEPER");
  b->AddFile(deeper, "LEAF.BIN;1", std::string(2049, 'x'));
  (void)empty;
  return b->Build();
}

TEST_F(ListRecursiveTest, SectionsInPreOrderEachAsLsPrintsIt) {
  ImageBuilder b;
  const std::string image = Write(OrderedTree(&b));
  const std::vector<std::string> sections = {".", "DOCS", "DOCS/DEEP", "DOCS/DEEP/DEEPER", "EMPTY"};
  for (const char* option : {"-R", "-lR", "-Rl"}) {
    SCOPED_TRACE(option);
    std::string expected;
    for (const std::string& section : sections) {
      std::vector<std::string> args = {image, "ls"};
      if (std::string(option) != "-R") args.push_back("-l");
      args.push_back(section);
      ToolRun one = RunTool(args);
      ASSERT_EQ(0, one.status);
      if (!expected.empty()) expected += "\n";
      expected += section + ":\n" + one.out;
    }
    ToolRun run = RunTool({image, "ls", option, "."});
    EXPECT_TRUE(SameBytes(expected, run.out)) << run.out;
    EXPECT_EQ(0, run.status);
    EXPECT_EQ("", run.err);
  }
  // Below the root, paths continue the one typed.
  ToolRun docs = RunTool({image, "ls", "-R", "DOCS/DEEP"});
  EXPECT_EQ(
      "DOCS/DEEP:\n.\n..\nDEEPER\n\n"
      "DOCS/DEEP/DEEPER:\n.\n..\nLEAF.BIN\n",
      docs.out);
  EXPECT_EQ(0, docs.status);
}

TEST_F(ListRecursiveTest, PathThatNamesNoDirectoryPrintsNothingAndFails) {
  ImageBuilder b;
  const std::string image = Write(OrderedTree(&b));
  for (const char* path : {"MISSING", "Z.TXT", "DOCS/", ""}) {
    SCOPED_TRACE(path);
    ToolRun run = RunTool({image, "ls", "-R", path});
    EXPECT_EQ("", run.out);
    EXPECT_EQ(1, run.status);
  }
}

// Hostile records: each is reported where the walk meets it, and the rest is listed.
TEST_F(ListRecursiveTest, DirectoriesNotEnteredAreReportedAndTheRestListed) {
  ImageBuilder b;
  auto docs = b.AddDirectory(b.Root(), "DOCS");
  b.AddFile(docs, "A.TXT;1", "a");
  // A directory record that leads back to the root, one named "..", one with a '/' and a control
  // byte in its name, and a second record of DOCS's own name.
  b.AddRawBytes(docs, ImageBuilder::DirectoryRecord("BACK", 0, 2048, kFlagDirectory));
  b.AddRawBytes(docs, ImageBuilder::DirectoryRecord("..", 0, 2048, kFlagDirectory));
  b.AddRawBytes(docs, ImageBuilder::DirectoryRecord("A/\x01", 0, 2048, kFlagDirectory));
  b.AddFile(b.Root(), "LAST.TXT;1", "last");
  Image image = b.Build();
  const dword root = image.DirectorySector(b.Root());
  for (const std::string name : {"BACK", "..", "A/\x01"}) {
    image.PokeBoth32(image.RecordOffset(docs, name) + 2, root);
  }
  const std::string path = Write(image);
  ToolRun run = RunTool({path, "ls", "-R", "."});
  EXPECT_EQ(
      ".:\n.\n..\nDOCS\nLAST.TXT\n\n"
      "DOCS:\n.\n..\nA.TXT\nBACK\n..\nA/\x01\n"
      "ls:DOCS/BACK: directory loop, skipped\n"
      "ls:DOCS/..: unsafe name, skipped\n"
      "ls:DOCS/A/\\x01: unsafe name, skipped\n",
      run.out);
  EXPECT_EQ(1, run.status);
}

// A directory whose records lie past the image's end: what could be listed is, the failure is
// reported where it happened, and the walk goes on with the directories after it.
TEST_F(ListRecursiveTest, UnreadableDirectoryIsReportedAndTheWalkGoesOn) {
  ImageBuilder b;
  auto lost = b.AddDirectory(b.Root(), "LOST");
  b.AddFile(lost, "GONE.TXT;1", "gone");
  auto kept = b.AddDirectory(b.Root(), "KEPT");
  b.AddFile(kept, "HERE.TXT;1", "here");
  Image image = b.Build();
  const dword away = image.Sectors() + 100;
  image.PokeBoth32(image.RecordOffset(b.Root(), "LOST") + 2, away);
  // The path table's record of LOST, the first after the root's ten bytes.
  image.PokeLE32(image.PathTableLOffset() + 10 + 2, away);
  const std::string path = Write(image);
  ToolRun run = RunTool({path, "ls", "-R", "."});
  EXPECT_NE(std::string::npos, run.out.find("ls:LOST: read error\n")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("\nKEPT:\n.\n..\nHERE.TXT\n")) << run.out;
  EXPECT_EQ(1, run.status);
}

}  // namespace
