// Command-line tests of --help and --version: what they print, that they stand alone, and that
// output they cannot write is a failure like any other.

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/RunTool.h"

namespace {

// The short text expected after an "unknown option" line. It is compared byte for byte and is
// separate from the longer text that --help prints.
const char kUsage[] =
    "usage: ISO9660.exe isoImage comand [option|file|directory|\n"
    "command: read, ls, cp\n";

TEST(HelpCliTest, HelpListsEveryCommandAndOptionOnALineOfItsOwn) {
  ToolRun run = RunTool({"--help"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("", run.err);
  // A find result of 0 means the output begins with this text; what follows it is left to the
  // checks below.
  EXPECT_EQ(0u, run.out.find("usage: ISO9660 [--names=iso|joliet|rockridge|udf|auto] [--json] "
                             "isoImage command [arguments]\n       ISO9660 --help | --version\n"));
  // Each item opens an indented line and is followed by its description.
  const char* const items[] = {"read file",
                               "cp file hostFile",
                               "ls directory",
                               "ls -l directory",
                               "ls -R directory",
                               "ls -lR directory",
                               "ls -0 directory",
                               "ls -R0 directory",
                               "info",
                               "boot",
                               "boot hostDir",
                               "boot -k hostDir",
                               "--names=iso",
                               "--names=joliet",
                               "--names=rockridge",
                               "--names=udf",
                               "--names=auto",
                               "--json",
                               "--help",
                               "--version",
                               "0",
                               "1"};
  for (const char* item : items) {
    SCOPED_TRACE(item);
    // The two spaces on each side keep one item from matching inside another: "boot" is not found
    // in "boot hostDir", where a single space follows, nor "0" in "ls -0 directory".
    const std::string line = "\n  " + std::string(item) + "  ";
    const size_t at = run.out.find(line);
    ASSERT_NE(std::string::npos, at);
    EXPECT_EQ(std::string::npos, run.out.find(line, at + 1)) << "listed twice";
    // at is the newline before the item, so the search for the line's end has to start one past
    // it.
    const size_t end = run.out.find('\n', at + 1);
    // Both lengths count that leading newline. For "info" line is 9 characters, so the whole must
    // exceed 19, which leaves more than 10 for the description.
    EXPECT_GT(end - at, line.size() + 10) << "no description";
  }
  EXPECT_NE(std::string::npos, run.out.find("\nexit status:\n"));
  EXPECT_NE(std::string::npos, run.out.find("man ISO9660"));
}

TEST(HelpCliTest, VersionIsTheProjectVersion) {
  ToolRun run = RunTool({"--version"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("", run.err);
  // The macro must expand to a string literal, since it is joined to its neighbours by literal
  // concatenation.
  EXPECT_EQ("ISO9660 " ISO9660_PROJECT_VERSION "\n", run.out);
}

TEST(HelpCliTest, HelpAndVersionStandAlone) {
  const std::vector<std::vector<std::string>> cases = {
      {"--help", "image.iso"},
      {"--version", "image.iso", "info"},
      {"--names=iso", "--help"},
      {"--help", "--version"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    ToolRun run = RunTool(args);
    // The first argument is the one blamed, except after --names=iso, which is valid before a
    // command: there --help at index 1 is named.
    EXPECT_EQ("unknown option " + args[args[0] == "--names=iso" ? 1 : 0] + "\n" + kUsage, run.out);
    EXPECT_EQ(1, run.status);
  }
}

TEST(HelpCliTest, TextThatCannotBeWrittenFails) {
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    // On Linux every write to /dev/full fails with ENOSPC. Text this short can sit in a buffer
    // until it is flushed, so the status also depends on that last flush.
    ToolRun run = RunProgram(ToolPath(), {option}, {}, "/dev/full");
    EXPECT_EQ(1, run.status);
    EXPECT_EQ("", run.err);
  }
}

}  // namespace
