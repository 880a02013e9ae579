// The failures whose line on standard output is only a number, or nothing, said in words on
// standard error when it is a terminal: each case runs the tool once with standard error on a
// pseudo-terminal and once in a pipe, and in both standard output must be exactly the specified
// line. On the terminal one line says it in words; in the pipe nothing reaches standard error.
// Failures that print their own words already add nothing, and a run that ends well writes
// nothing on the terminal.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/ImageBuilder.h"
#include "support/RunTool.h"
#include "support/TerminalRun.h"
#include "support/UdfBuilder.h"

namespace {

const char kNotIso[] = "not an ISO 9660 image (no volume descriptor at sector 16)";

class FailureWordsTest : public ::testing::Test {
 protected:
  std::string Write(const Image& image, const std::string& name) {
    const std::string path = scratch_.File(name);
    if (!image.WriteTo(path)) ADD_FAILURE() << "cannot write " << path;
    return path;
  }

  std::string Sample() {
    ImageBuilder b;
    b.AddFile(b.Root(), "README.TXT;1", "readme\n");
    b.AddDirectory(b.Root(), "DOCS");
    return Write(b.Build(), "sample.iso");
  }

  struct Case {
    std::vector<std::string> args;
    std::string out;    // on standard output, terminal or not
    std::string words;  // the one line on the terminal, "" for none
    int status;
    std::string stdoutPath = std::string();  // standard output goes there when set
  };

  void Expect(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::PrintToString(c.args) + " > " + c.stdoutPath);
      const TerminalRun terminal = RunWithTerminalError(c.args, c.stdoutPath);
      EXPECT_EQ(c.out, terminal.out);
      EXPECT_EQ(c.words.empty() ? "" : "ISO9660: " + c.words + "\n", terminal.terminal);
      EXPECT_EQ(c.status, terminal.status);
      // In a pipe nothing changes: the same output and status, nothing on standard error.
      const ToolRun pipe = RunProgram(ToolPath(), c.args, {}, c.stdoutPath);
      EXPECT_EQ(c.out, pipe.out);
      EXPECT_EQ("", pipe.err);
      EXPECT_EQ(c.status, pipe.status);
    }
  }

  TempDir scratch_;
};

TEST_F(FailureWordsTest, ImagesThatCannotBeOpenedAreSaidByTheirCode) {
  // A photograph: bytes of no ISO 9660 image, long enough to hold every descriptor sector.
  std::string photo = "\xFF\xD8\xFF\xE0JFIF";
  while (photo.size() < 100 * kSectorSize) photo += char(photo.size() * 7 % 251);
  const std::string jpeg = scratch_.File("photo.jpg");
  ASSERT_TRUE(WriteHostFile(jpeg, photo));

  ImageBuilder b;
  b.AddFile(b.Root(), "A.TXT;1", "a");
  Image cut = b.Build();
  cut.Resize(17 * kSectorSize);  // the terminator and the path table are gone
  Image emptyTable = b.Build();
  emptyTable.SetPathTableSizeL(0);
  ImageBuilder unterminated;
  unterminated.SetDescriptors({Descriptor::Primary()});
  unterminated.SetMinimumSectors(100);
  ImageBuilder noPrimary;
  noPrimary.SetDescriptors({Descriptor::Supplementary(), Descriptor::Terminator()});
  ImageBuilder late;  // the set starts a sector late: nothing at 16, and no primary
  late.SetDescriptors({Descriptor::Terminator().At(17)});

  const std::string zeros = Write(Image::Zeros(100 * kSectorSize), "zeros.iso");
  const std::string tiny = Write(Image::Zeros(2049), "tiny.iso");
  const std::string cutPath = Write(cut, "cut.iso");
  const std::string emptyPath = Write(emptyTable, "empty.iso");
  const std::string unterminatedPath = Write(unterminated.Build(), "unterminated.iso");
  const std::string noPrimaryPath = Write(noPrimary.Build(), "noprimary.iso");
  const std::string latePath = Write(late.Build(), "late.iso");
  const std::string control = Write(Image::Zeros(100 * kSectorSize), "a\x1b]0;x\x07.iso");
  // UDF and no ISO 9660 descriptors (a Blu-ray image, mkudffs).
  UdfBuilder udf;
  udf.File(udf.Root(), "movie.m2ts", "m");
  const std::vector<byte> udfBytes = udf.Build();
  const std::string udfOnly = scratch_.File("udf-only.img");
  ASSERT_TRUE(WriteHostFile(udfOnly, std::string(udfBytes.begin(), udfBytes.end())));
  Expect({
      {{udfOnly, "ls", "."},
       "Initialize Error = 2\n",
       udfOnly + ": no ISO 9660 volume; the image holds a UDF file system (--names=udf)",
       1},
      {{"--names=udf", Sample(), "ls", "."}, "no UDF file system on this image\n", "", 1},
      {{jpeg, "ls", "."}, "Initialize Error = 2\n", jpeg + ": " + kNotIso, 1},
      {{zeros, "read", "A.TXT"}, "Initialize Error = 2\n", zeros + ": " + kNotIso, 1},
      {{latePath, "ls", "."}, "Initialize Error = 2\n", latePath + ": " + kNotIso, 1},
      {{noPrimaryPath, "ls", "."},
       "Initialize Error = 2\n",
       noPrimaryPath + ": not an ISO 9660 image (no primary volume descriptor)",
       1},
      {{unterminatedPath, "ls", "."},
       "Initialize Error = 2\n",
       unterminatedPath +
           ": damaged image (no volume descriptor set terminator in sectors 16 to 99)",
       1},
      {{tiny, "cp", "A.TXT", scratch_.File("copy")},
       "Initialize Error = 2049\n",
       tiny + ": not an ISO 9660 image (too short for a volume descriptor at sector 16)",
       1},
      {{"--names=joliet", cutPath, "ls", "."},
       "Initialize Error = 2049\n",
       cutPath + ": read error (a sector the volume needs lies past the end of the image, or "
                 "could not be read)",
       1},
      {{emptyPath, "extract", ".", scratch_.File("out")},
       "Initialize Error = 3\n",
       emptyPath + ": damaged image (its path table is empty)",
       1},
      // A name from the command line reaches the terminal as messages show names.
      {{control, "ls", "."},
       "Initialize Error = 2\n",
       scratch_.File("a\\x1b]0;x\\x07.iso") + ": " + kNotIso,
       1},
      // Failures said in words already add nothing.
      {{scratch_.File("missing.iso"), "ls", "."},
       "file " + scratch_.File("missing.iso") + " can not read\n",
       "",
       1},
      {{"--names=rockridge", Sample(), "ls", "."}, "no Rock Ridge names on this image\n", "", 1},
      {{zeros, "info"}, "info:read error\n", "", 1},
  });
}

TEST_F(FailureWordsTest, ListingOfNoDirectorySaysSo) {
  const std::string image = Sample();
  Expect({
      {{image, "ls", "NOPE"}, "", "ls: NOPE: no such directory", 1},
      {{image, "ls", "README.TXT"}, "", "ls: README.TXT: no such directory", 1},
      {{image, "ls", "-l", "/"}, "", "ls: /: no such directory", 1},
      {{image, "ls", "-R", "DOCS/NOPE"}, "", "ls: DOCS/NOPE: no such directory", 1},
      {{"--names=auto", image, "ls", "-lR", "NOPE"}, "", "ls: NOPE: no such directory", 1},
      {{image, "ls", "-l"}, "", "ls: no directory given", 1},
      {{image, "ls", "a\x1b[2Jb"}, "", "ls: a\\x1b[2Jb: no such directory", 1},
      // A directory, empty or not, lists without a word.
      {{image, "ls", "DOCS"}, ".\n..\n", "", 0},
      {{image, "ls", "-R", "."}, ".:\n.\n..\nREADME.TXT\nDOCS\n\nDOCS:\n.\n..\n", "", 0},
  });
}

TEST_F(FailureWordsTest, OutputThatCannotBeWrittenIsSaidOnce) {
  const std::string image = Sample();
  const std::string full = "/dev/full";
  const std::string words = "standard output: cannot write: No space left on device";
  Expect({
      {{image, "read", "README.TXT"}, "", words, 1, full},
      {{image, "ls", "-l", "."}, "", words, 1, full},
      {{image, "read", "NOPE"}, "", words, 1, full},  // its own line could not be written either
      {{"--help"}, "", words, 1, full},
      {{"--version"}, "", words, 1, full},
      // One line a run: the first failure said.
      {{Write(Image::Zeros(100 * kSectorSize), "zeros.iso"), "ls", "."},
       "",
       scratch_.File("zeros.iso") + ": " + kNotIso,
       1,
       full},
      {{image, "ls", "NOPE"}, "", "ls: NOPE: no such directory", 1, full},
  });
}

TEST_F(FailureWordsTest, FailuresWithTheirOwnWordsAndGoodRunsWriteNothingOnTheTerminal) {
  const std::string image = Sample();
  Expect({
      {{image, "read", "README.TXT"}, "readme\n", "", 0},
      {{image, "read", "NOPE"}, "read:file not found\n", "", 1},
      {{image, "cp", "NOPE", scratch_.File("copy")}, "cp:file not found\n", "", 1},
      {{image, "cp", "README.TXT", scratch_.File("no/such/dir")}, "cp:write error\n", "", 1},
      {{image, "extract", "NOPE", scratch_.File("out")}, "extract:NOPE: not found\n", "", 1},
      {{image, "frobnicate", "."}, "command frobnicate not supported\n", "", 1},
      {{image, "extract"},
       "usage: ISO9660 [--names=...] isoImage extract [-k] path hostDir\n",
       "",
       1},
  });
}

}  // namespace
