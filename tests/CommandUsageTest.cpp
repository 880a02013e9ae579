// Wrong use of the newer commands and options prints the command's own usage line, with status 1
// and before the image is even opened; the first three commands keep their generic two lines
// and their specified silences byte for byte.
#include <unistd.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/ImageBuilder.h"
#include "support/RunTool.h"

namespace {

const char kGenericUsage[] =
    "usage: ISO9660.exe isoImage comand [option|file|directory|\n"
    "command: read, ls, cp\n";
const char kExtractUsage[] = "usage: ISO9660 [--names=...] isoImage extract [-k] path hostDir\n";
const char kRecursiveUsage[] = "usage: ISO9660 [--names=...] isoImage ls -R|-lR|-Rl directory\n";

TEST(CommandUsageTest, EachNewerCommandPrintsItsOwnUsageLine) {
  TempDir scratch;
  ImageBuilder b;
  b.AddFile(b.Root(), "A.TXT;1", "a");
  const std::string image = scratch.File("image.iso");
  ASSERT_TRUE(b.Build().WriteTo(image));
  const std::string missing = scratch.File("missing.iso");
  const std::string out = scratch.File("out");
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int status;
  } cases[] = {
      {{image, "extract"}, kExtractUsage, 1},
      {{missing, "extract"}, kExtractUsage, 1},  // the image is not opened for a usage error
      {{"--names=joliet", image, "extract"}, kExtractUsage, 1},
      {{image, "extract", "A.TXT"}, kExtractUsage, 1},
      {{image, "extract", "-k"}, kExtractUsage, 1},
      {{image, "extract", "-k", "A.TXT"}, kExtractUsage, 1},
      {{image, "extract", "A.TXT", out, "extra"}, kExtractUsage, 1},
      {{image, "extract", "-k", "A.TXT", out, "extra"}, kExtractUsage, 1},
      {{missing, "extract", "A.TXT", out}, "file " + missing + " can not read\n", 1},
      {{image, "ls", "-R"}, kRecursiveUsage, 1},
      {{image, "ls", "-lR"}, kRecursiveUsage, 1},
      {{missing, "ls", "-Rl"}, kRecursiveUsage, 1},
      {{image, "ls", "-R", "."}, ".:\n.\n..\nA.TXT\n", 0},
      // The first commands as they always were.
      {{image, "ls"}, kGenericUsage, 1},
      {{image, "read"}, kGenericUsage, 1},
      {{image, "cp", "A.TXT"}, kGenericUsage, 1},
      {{image, "ls", "-l"}, "", 1},
      {{image, "info", "extra"}, "", 0},  // compared below: info ignores what follows
  };
  const ToolRun info = RunTool({image, "info"});
  ASSERT_EQ(0, info.status);
  for (Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    if (c.args[1] == "info") c.out = info.out;
    const ToolRun run = RunTool(c.args);
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ(c.status, run.status);
  }
  EXPECT_NE(0, access(out.c_str(), F_OK));
}

}  // namespace
