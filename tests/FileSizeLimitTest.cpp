// Command-line tests of cp and extract under a limit on the size of the files they make (as under
// `ulimit -f`): the write past the limit fails like any failed write, the failure is told, and
// no file is left cut short under its own name or under a temporary one.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/HostTree.h"
#include "support/ImageBuilder.h"
#include "support/RunTool.h"

namespace {

const long long kLimit = 1024;

// Every name under root, at any depth, that starts with a '.': what a temporary file is called.
std::vector<std::string> HiddenNames(const HostTree& tree) {
  std::vector<std::string> hidden;
  for (const auto& [path, entry] : tree) {
    const size_t slash = path.rfind('/');
    if (path[slash == std::string::npos ? 0 : slash + 1] == '.') hidden.push_back(path);
  }
  return hidden;
}

class FileSizeLimitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ImageBuilder b;
    auto docs = b.AddDirectory(b.Root(), "DOCS");
    b.AddGeneratedFile(docs, "README.TXT;1", 3000);
    b.AddGeneratedFile(docs, "SMALL.TXT;1", 700);
    b.AddGeneratedFile(b.Root(), "LARGE.BIN;1", 3 * 1048576 + 5);
    image_ = dir_.File("image.iso");
    ASSERT_TRUE(b.Build().WriteTo(image_));
  }

  TempDir dir_;
  std::string image_;
};

TEST_F(FileSizeLimitTest, CpPastTheLimitFailsAsAWriteAndLeavesNothing) {
  struct Case {
    const char* file;
    bool existed;  // the destination holds a file already, which stays as it was
  } cases[] = {{"DOCS/README.TXT", false}, {"LARGE.BIN", false}, {"LARGE.BIN", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.existed ? ", destination existed" : ""));
    TempDir out;
    const std::string copy = out.File("copy");
    if (c.existed) {
      ASSERT_TRUE(WriteHostFile(copy, "old content"));
    }
    ToolRun run = RunProgram(ToolPath(), {image_, "cp", c.file, copy}, {}, "", kLimit);
    EXPECT_EQ("cp:write error\n", run.out);
    EXPECT_EQ("", run.err);
    EXPECT_EQ(1, run.status);
    EXPECT_EQ(std::vector<std::string>(), HiddenFiles(out.path()));
    std::string left;
    EXPECT_EQ(c.existed, ReadHostFile(copy, &left));
    if (c.existed) {
      EXPECT_EQ("old content", left);
    }
  }
  // A file within the limit is copied whole.
  TempDir out;
  ToolRun run =
      RunProgram(ToolPath(), {image_, "cp", "DOCS/SMALL.TXT", out.File("small")}, {}, "", kLimit);
  EXPECT_EQ("", run.out);
  EXPECT_EQ(0, run.status);
  struct stat st;
  ASSERT_EQ(0, ::stat(out.File("small").c_str(), &st));
  EXPECT_EQ(700, st.st_size);
}

TEST_F(FileSizeLimitTest, ExtractTellsEachFileOverTheLimitAndGoesOnWithTheRest) {
  const std::string tooLarge = std::string(": write error: ") + strerror(EFBIG) + "\n";
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "extract -k over a README.TXT of the user's" : "extract");
    TempDir out;
    const std::string target = out.File("out");
    std::vector<std::string> args = {image_, "extract", ".", target};
    std::string expected = "extract:DOCS/README.TXT" + tooLarge + "extract:LARGE.BIN" + tooLarge;
    if (keep) {
      ASSERT_EQ(0, ::mkdir(target.c_str(), 0755));
      ASSERT_EQ(0, ::mkdir((target + "/DOCS").c_str(), 0755));
      ASSERT_TRUE(WriteHostFile(target + "/DOCS/README.TXT", "mine"));
      args.insert(args.begin() + 2, "-k");
      expected = "extract:LARGE.BIN" + tooLarge;
    }
    ToolRun run = RunProgram(ToolPath(), args, {}, "", kLimit);
    EXPECT_EQ(expected, run.out);
    EXPECT_EQ("", run.err);
    EXPECT_EQ(1, run.status);
    const HostTree after = ReadHostTree(target);
    EXPECT_EQ(std::vector<std::string>(), HiddenNames(after));
    EXPECT_EQ(keep, after.count("DOCS/README.TXT") == 1);
    if (keep) {
      EXPECT_EQ("mine", after.at("DOCS/README.TXT").content);
    }
    EXPECT_EQ(0u, after.count("LARGE.BIN"));
    ASSERT_EQ(1u, after.count("DOCS/SMALL.TXT"));
    EXPECT_EQ(700u, after.at("DOCS/SMALL.TXT").content.size());
  }
}

}  // namespace
