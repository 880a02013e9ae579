// Command-line tests: each case writes an image made by ImageBuilder into a scratch directory,
// runs the built tool on it as a separate process and compares what it prints on standard output,
// byte for byte, and its exit status. RunTool also runs the copy linked with the allocation
// tracer, when the build has one, and fails a case whose traced run leaks or prints otherwise.
//
// Most cases share one small volume (Sample below). Failures of the host side are made real: an
// image cut short inside a file or a directory, /dev/full as destination or standard output, a
// reader that closes its pipe early, and a tmpfs that runs out of space. Files of several
// gigabytes live in sparse image files, so they cost next to no disk.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/ImageBuilder.h"
#include "support/RunTool.h"

namespace {

const char kUsage[] =
    "usage: ISO9660.exe isoImage comand [option|file|directory|\n"
    "command: read, ls, cp\n";

const uint64_t kMiB = 1 << 20;

// The commands move files in pieces of this size; a read that fails inside a piece prints the
// pieces before it.
const uint64_t kPieceSize = kMiB;

const IsoDate kJan5th2005 = {105, 1, 5, 10, 20, 30, 0};
const IsoDate kDec31st1999 = {99, 12, 31, 23, 59, 59, 0};

// The content of a generated file, as the builder's default pattern makes it.
std::string PatternBytes(uint64_t size) {
  std::string bytes(size, '\0');
  for (uint64_t i = 0; i < size; ++i) bytes[i] = char(DefaultPattern(i));
  return bytes;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string Quoted(const std::string& word) { return "'" + word + "'"; }

// The content of the sample volume's files. The 2048-byte README holds zero bytes and line feeds.
const std::string kReadme = PatternBytes(2048);
const std::string kDocsReadme = "docs/readme\n";
const std::string kZeros("\0a\0\0b\n\0", 7);
const uint64_t kBigSize = 3 * kMiB + 5;  // four pieces, the last one partial
const std::string kBig = PatternBytes(kBigSize);

// The sample volume, every record dated 5 January 2005 unless said otherwise:
//   README.TXT;1  2048 bytes
//   DOCS/         README.TXT;1 (12 bytes), OLD/ (dated 31 December 1999, recorded size 6144)
//   ZEROS.BIN;1   7 bytes, four of them zero
//   EMPTY.;1      0 bytes
//   BIG.BIN;1     3 MiB + 5 bytes
Image Sample() {
  ImageBuilder b;
  b.SetDefaultDate(kJan5th2005);
  b.AddFile(b.Root(), "README.TXT;1", kReadme);
  auto docs = b.AddDirectory(b.Root(), "DOCS");
  b.AddFile(docs, "README.TXT;1", kDocsReadme);
  b.AddDirectory(docs, "OLD").WithDate(kDec31st1999).WithSize(3 * kSectorSize);
  b.AddFile(b.Root(), "ZEROS.BIN;1", kZeros);
  b.AddFile(b.Root(), "EMPTY.;1", "");
  b.AddGeneratedFile(b.Root(), "BIG.BIN;1", dword(kBigSize));
  return b.Build();
}

const char kSampleRootLong[] =
    "0 Jan 5 2005 ./\n"
    "0 Jan 5 2005 ../\n"
    "2048 Jan 5 2005 README.TXT\n"
    "0 Jan 5 2005 DOCS/\n"
    "7 Jan 5 2005 ZEROS.BIN\n"
    "0 Jan 5 2005 EMPTY\n"
    "3145733 Jan 5 2005 BIG.BIN\n";
const char kSampleRootPlain[] = ".\n..\nREADME.TXT\nDOCS\nZEROS.BIN\nEMPTY\nBIG.BIN\n";

class CliTest : public ::testing::Test {
 protected:
  // Writes `image` into the scratch directory and returns its host path.
  std::string Write(const Image& image, const std::string& name = "image.iso") {
    std::string path = scratch_.File(name);
    if (!image.WriteTo(path)) ADD_FAILURE() << "cannot write " << path;
    return path;
  }

  std::string WriteSample() { return Write(Sample()); }

  std::string Host(const std::string& name) const { return scratch_.File(name); }

  // Runs the tool and its traced copy with standard output sent to `stdoutPath`; checks that
  // both end with the same status and write nothing on standard error. Returns the status.
  int RunToFile(const std::vector<std::string>& args, const std::string& stdoutPath) {
    ToolRun run = RunProgram(ToolPath(), args, {}, stdoutPath);
    EXPECT_EQ("", run.err);
    if (!LeakTracedToolPath().empty()) {
      TempDir reportDir;
      ToolRun traced = RunProgram(LeakTracedToolPath(), args,
                                  {"LEAKTRACE_FILE=" + reportDir.File("leak.out")}, stdoutPath);
      EXPECT_EQ("", traced.err);
      EXPECT_EQ(run.status, traced.status) << "the traced tool ended otherwise";
      // The tracer lists each allocation still held at exit on a line starting with "L ".
      std::string report;
      EXPECT_TRUE(ReadHostFile(reportDir.File("leak.out"), &report)) << "no leak report";
      EXPECT_TRUE(std::regex_search(report, std::regex("# leak +0 Bytes")) &&
                  !std::regex_search(report, std::regex("(^|\n)L ")))
          << report;
    }
    return run.status;
  }

  TempDir scratch_;
};

struct Case {
  std::vector<std::string> args;
  std::string out;
  int status;
};

// Runs each case with the image path prepended.
void ExpectCases(const std::string& image, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), image);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ToolRun run = RunTool(args);
    EXPECT_TRUE(SameBytes(c.out, run.out)) << "printed:\n" << run.out.substr(0, 400);
    EXPECT_EQ(c.status, run.status);
  }
}

// --- Start-up and dispatch -------------------------------------------------------------------

TEST_F(CliTest, FewerThanThreeArgumentsPrintUsageAndFail) {
  const std::string image = WriteSample();
  const std::vector<std::vector<std::string>> cases = {
      {},
      {image},
      {image, "ls"},
      {image, "read"},
      {Host("missing.iso"), "ls"},  // the image is not even opened
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    ToolRun run = RunTool(args);
    EXPECT_EQ(kUsage, run.out);
    EXPECT_EQ(1, run.status);
  }
}

TEST_F(CliTest, UnusableImagePrintsItsReasonAndFailsWhateverTheCommand) {
  ImageBuilder b;
  b.AddFile(b.Root(), "A.TXT;1", "a");
  Image cutAfterPrimary = b.Build();
  cutAfterPrimary.Resize(17 * kSectorSize);  // the terminator at sector 17 is gone
  Image emptyPathTable = b.Build();
  emptyPathTable.SetPathTableSizeL(0);

  const std::string zeros = Write(Image::Zeros(100 * kSectorSize), "zeros.iso");
  const std::string tiny = Write(Image::Zeros(2049), "tiny.iso");
  const std::string cut = Write(cutAfterPrimary, "cut.iso");
  const std::string empty = Write(emptyPathTable, "empty.iso");
  const std::string missing = Host("missing.iso");

  const std::vector<Case> cases = {
      {{missing, "ls", "."}, "file " + missing + " can not read\n", 1},
      {{missing, "read", "A.TXT", "extra"}, "file " + missing + " can not read\n", 1},
      {{"", "ls", "."}, "file  can not read\n", 1},
      {{zeros, "ls", "."}, "Initialize Error = 2\n", 1},
      {{zeros, "LS", "."}, "Initialize Error = 2\n", 1},
      {{tiny, "read", "A.TXT"}, "Initialize Error = 2049\n", 1},
      {{cut, "ls", "."}, "Initialize Error = 2049\n", 1},
      {{empty, "ls", "."}, "Initialize Error = 3\n", 1},
      {{empty, "nonsense", "."}, "Initialize Error = 3\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ToolRun run = RunTool(c.args);
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ(c.status, run.status);
  }
}

TEST_F(CliTest, UnknownCommandIsNamedAsTypedAndFails) {
  ExpectCases(WriteSample(),
              {
                  {{"LS", "."}, "command LS not supported\n", 1},
                  {{"Read", "README.TXT"}, "command Read not supported\n", 1},
                  {{"CP", "README.TXT", Host("copy")}, "command CP not supported\n", 1},
                  {{"", "."}, "command  not supported\n", 1},
                  {{"ls ", "."}, "command ls  not supported\n", 1},
                  {{"-l", "ls", "."}, "command -l not supported\n", 1},
              });
  EXPECT_FALSE(Exists(Host("copy")));
}

TEST_F(CliTest, ArgumentsAfterTheFourthChangeNothing) {
  const std::string image = WriteSample();
  ExpectCases(image, {
                         {{"read", "ZEROS.BIN", "extra"}, kZeros, 0},
                         {{"read", "ZEROS.BIN", "extra", "more"}, kZeros, 0},
                         {{"ls", "-l", ".", "extra"}, kSampleRootLong, 0},
                         {{"ls", ".", "-l", "extra"}, kSampleRootPlain, 0},
                         {{"cp", "ZEROS.BIN", Host("copy"), Host("other")}, "", 0},
                         {{"LS", ".", "x", "y"}, "command LS not supported\n", 1},
                     });
  std::string copied;
  ASSERT_TRUE(ReadHostFile(Host("copy"), &copied));
  EXPECT_EQ(kZeros, copied);
  EXPECT_FALSE(Exists(Host("other")));
}

TEST_F(CliTest, DashLIsAnOrdinaryFileNameToReadAndCp) {
  // The option is recognised for ls only; to read and cp it names a root file whose record says
  // "-l", with or without a version suffix.
  for (const char* raw : {"-l;1", "-l"}) {
    SCOPED_TRACE(raw);
    ImageBuilder b;
    b.AddFile(b.Root(), "L.TXT;1", "not this one");
    b.AddFile(b.Root(), raw, "the file named -l\n");
    const std::string image = Write(b.Build());
    ExpectCases(image, {
                           {{"read", "-l"}, "the file named -l\n", 0},
                           {{"cp", "-l", Host("copy")}, "", 0},
                           {{"ls", "-l", "."},
                            "0 Jan 2 2000 ./\n0 Jan 2 2000 ../\n12 Jan 2 2000 L.TXT\n"
                            "18 Jan 2 2000 -l\n",
                            0},
                       });
    std::string copied;
    ASSERT_TRUE(ReadHostFile(Host("copy"), &copied));
    EXPECT_EQ("the file named -l\n", copied);
    ASSERT_EQ(0, ::unlink(Host("copy").c_str()));
  }
}

// --- Listing ---------------------------------------------------------------------------------

TEST_F(CliTest, ListingPrintsDotEntriesFirstThenEveryRecordInOrder) {
  ExpectCases(WriteSample(),
              {
                  {{"ls", "-l", "."}, kSampleRootLong, 0},
                  {{"ls", "-l", "DOCS"},
                   "0 Jan 5 2005 ./\n0 Jan 5 2005 ../\n12 Jan 5 2005 README.TXT\n"
                   "0 Dec 31 1999 OLD/\n",
                   0},
                  // OLD's record gives a size of three sectors; a directory prints 0.
                  {{"ls", "-l", "DOCS/OLD"}, "0 Dec 31 1999 ./\n0 Jan 5 2005 ../\n", 0},
                  {{"ls", "."}, kSampleRootPlain, 0},
                  {{"ls", "DOCS"}, ".\n..\nREADME.TXT\nOLD\n", 0},
                  {{"ls", "DOCS/OLD"}, ".\n..\n", 0},
                  {{"ls", "DOCS/OLD/.."}, ".\n..\nREADME.TXT\nOLD\n", 0},
              });
}

TEST_F(CliTest, ListingOfNoDirectoryPrintsNothingAndFails) {
  ExpectCases(WriteSample(), {
                                 {{"ls", "-l"}, "", 1},  // no path at all
                                 {{"ls", "/"}, "", 1},
                                 {{"ls", "-l", "/"}, "", 1},
                                 {{"ls", "/DOCS"}, "", 1},
                                 {{"ls", "NOPE"}, "", 1},
                                 {{"ls", "docs"}, "", 1},
                                 {{"ls", "README.TXT"}, "", 1},  // a file is no directory
                                 {{"ls", "-l", "DOCS/README.TXT"}, "", 1},
                                 {{"ls", "-L", "."}, "", 1},
                                 {{"ls", "-la", "."}, "", 1},
                                 // What does name a directory still succeeds.
                                 {{"ls", "DOCS/OLD"}, ".\n..\n", 0},
                             });
}

TEST_F(CliTest, OnlyAnExactLeadingDashLSelectsTheLongListing) {
  // Directories named like options show that anything else is taken as the path to list.
  ImageBuilder b;
  b.SetDefaultDate(kJan5th2005);
  b.AddFile(b.AddDirectory(b.Root(), "-L"), "A.TXT;1", "a");
  b.AddFile(b.AddDirectory(b.Root(), "-la"), "B.TXT;1", "bb");
  ExpectCases(
      Write(b.Build()),
      {
          {{"ls", "-L", "."}, ".\n..\nA.TXT\n", 0},
          {{"ls", "-la", "."}, ".\n..\nB.TXT\n", 0},
          {{"ls", ".", "-l"}, ".\n..\n-L\n-la\n", 0},
          {{"ls", "-l", "-la"}, "0 Jan 5 2005 ./\n0 Jan 5 2005 ../\n2 Jan 5 2005 B.TXT\n", 0},
      });
}

TEST_F(CliTest, LongListingPrintsMonthsOutsideTheCalendarLikeMonthZero) {
  struct MonthCase {
    byte month;
    const char* text;
  };
  const MonthCase months[] = {{0, ""}, {1, "Jan"}, {12, "Dec"}, {13, ""}, {99, ""}, {255, ""}};
  ImageBuilder b;
  b.SetDefaultDate(kJan5th2005);
  for (const MonthCase& m : months) {
    b.AddFile(b.Root(), "M" + std::to_string(m.month) + ".TXT;1", "12345")
        .WithDate({105, m.month, 5, 0, 0, 0, 0});
  }
  ToolRun run = RunTool({Write(b.Build()), "ls", "-l", "."});
  EXPECT_EQ(0, run.status);
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = run.out.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(run.out.substr(at, end - at));
  }
  ASSERT_EQ(2 + std::size(months), lines.size()) << run.out;
  for (size_t i = 0; i < std::size(months); ++i) {
    SCOPED_TRACE("month " + std::to_string(months[i].month));
    EXPECT_EQ(
        "5 " + std::string(months[i].text) + " 5 2005 M" + std::to_string(months[i].month) + ".TXT",
        lines[2 + i]);
  }
}

TEST_F(CliTest, LongListingPrintsSizesOfTwoGiBAndMoreUnsigned) {
  // Holes: the three records share one extent past the builder's area and no data is written.
  ImageBuilder b;
  b.SetDefaultDate(kJan5th2005);
  b.AddFileAt(b.Root(), "TWO.BIN;1", 1000, 0x80000000u);
  b.AddFileAt(b.Root(), "THREE.BIN;1", 1000, 0xC0000000u);
  b.AddFileAt(b.Root(), "FOUR.BIN;1", 1000, 0xFFFFFFFFu);
  ExpectCases(Write(b.Build()), {
                                    {{"ls", "-l", "."},
                                     "0 Jan 5 2005 ./\n0 Jan 5 2005 ../\n"
                                     "2147483648 Jan 5 2005 TWO.BIN\n"
                                     "3221225472 Jan 5 2005 THREE.BIN\n"
                                     "4294967295 Jan 5 2005 FOUR.BIN\n",
                                     0},
                                });
}

// --- read and cp -----------------------------------------------------------------------------

struct FileCase {
  const char* path;
  const std::string* content;
};

const std::string kEmpty;

const FileCase kSampleFiles[] = {
    {"README.TXT", &kReadme},           // the record says README.TXT;1
    {"DOCS/README.TXT", &kDocsReadme},  // the same name in a subdirectory
    {"ZEROS.BIN", &kZeros},
    {"EMPTY", &kEmpty},  // the record says EMPTY.;1
    {"BIG.BIN", &kBig},
};

TEST_F(CliTest, ReadPrintsExactlyTheFileBytes) {
  const std::string image = WriteSample();
  for (const FileCase& c : kSampleFiles) {
    SCOPED_TRACE(c.path);
    ToolRun run = RunTool({image, "read", c.path});
    EXPECT_TRUE(SameBytes(*c.content, run.out));
    EXPECT_EQ(0, run.status);
  }
}

TEST_F(CliTest, CpWritesExactlyTheFileBytesAndPrintsNothing) {
  const std::string image = WriteSample();
  for (const FileCase& c : kSampleFiles) {
    SCOPED_TRACE(c.path);
    const std::string copy = Host("copy");
    ToolRun run = RunTool({image, "cp", c.path, copy});
    EXPECT_EQ("", run.out);
    EXPECT_EQ(0, run.status);
    std::string copied;
    ASSERT_TRUE(ReadHostFile(copy, &copied));
    EXPECT_TRUE(SameBytes(*c.content, copied));
    ASSERT_EQ(0, ::unlink(copy.c_str()));
  }
}

TEST_F(CliTest, CpReplacesAnExistingHostFileCompletely) {
  const std::string image = WriteSample();
  for (const FileCase& c : kSampleFiles) {
    SCOPED_TRACE(c.path);
    const std::string copy = Host("copy");
    // Longer than any source, so bytes left over from it would show.
    ASSERT_TRUE(WriteHostFile(copy, std::string(kBigSize + 4096, 'x')));
    ToolRun run = RunTool({image, "cp", c.path, copy});
    EXPECT_EQ("", run.out);
    EXPECT_EQ(0, run.status);
    std::string copied;
    ASSERT_TRUE(ReadHostFile(copy, &copied));
    EXPECT_TRUE(SameBytes(*c.content, copied));
  }
}

TEST_F(CliTest, MissingFilePrintsNotFoundFailsAndCreatesNoDestination) {
  const std::string image = WriteSample();
  const char* const paths[] = {
      "MISSING.TXT",
      "DOCS/MISSING.TXT",
      "NOPE/README.TXT",
      "readme.txt",
      "README.TXT;1",
      "/README.TXT",
      "DOCS",
      "DOCS/OLD",
      "DOCS/",
      "",
      "README.TXT/X",
  };
  for (const char* path : paths) {
    SCOPED_TRACE(std::string("\"") + path + "\"");
    ToolRun read = RunTool({image, "read", path});
    EXPECT_EQ("read:file not found\n", read.out);
    EXPECT_EQ(1, read.status);
    ToolRun copy = RunTool({image, "cp", path, Host("copy")});
    EXPECT_EQ("cp:file not found\n", copy.out);
    EXPECT_EQ(1, copy.status);
    EXPECT_FALSE(Exists(Host("copy"))) << "cp created its destination";
  }
}

TEST_F(CliTest, CpWithoutDestinationPrintsUsageAndFails) {
  // Whether or not the file is there: the command line is incomplete.
  const std::string image = WriteSample();
  for (const char* path : {"ZEROS.BIN", "MISSING.TXT"}) {
    SCOPED_TRACE(path);
    ToolRun run = RunTool({image, "cp", path});
    EXPECT_EQ(kUsage, run.out);
    EXPECT_EQ(1, run.status);
  }
}

TEST_F(CliTest, CpToADestinationThatCannotBeOpenedPrintsWriteErrorAndFails) {
  const std::string image = WriteSample();
  ASSERT_EQ(0, ::mkdir(Host("dir").c_str(), 0755));
  const std::vector<std::vector<std::string>> cases = {
      {image, "cp", "ZEROS.BIN", Host("missing/copy")},    // the host directory does not exist
      {image, "cp", "ZEROS.BIN", Host("dir")},             // a directory
      {image, "cp", "ZEROS.BIN", Host("dir/")},            // the same, named with a '/'
      {image, "cp", "ZEROS.BIN", Host("image.iso/copy")},  // under a regular file
      {image, "cp", "ZEROS.BIN", Host("new/")},            // a directory that does not exist
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    ToolRun run = RunTool(args);
    EXPECT_EQ("cp:write error\n", run.out);
    EXPECT_EQ(1, run.status);
  }
  EXPECT_FALSE(Exists(Host("missing")));
  EXPECT_FALSE(Exists(Host("new")));
  std::string untouched;
  ASSERT_TRUE(ReadHostFile(image, &untouched));
  EXPECT_EQ(Sample().Size(), untouched.size());
  struct stat st;
  ASSERT_EQ(0, ::stat(Host("dir").c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(CliTest, CpIntoADirectoryWithoutWritePermissionPrintsWriteErrorAndFails) {
  // Root may write anywhere, so then the tool runs as an unprivileged user, who can read the
  // image but not write into the directory.
  const std::string image = WriteSample();
  const std::string locked = Host("locked");
  ASSERT_EQ(0, ::mkdir(locked.c_str(), 0755));
  ASSERT_TRUE(WriteHostFile(locked + "/old", "old content"));
  ASSERT_EQ(0, ::chmod(locked.c_str(), 0555));
  std::vector<std::string> prefix;
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to drop root";
    ASSERT_EQ(0, ::chmod(scratch_.path().c_str(), 0755));
    prefix = {"--reuid=65534", "--regid=65534", "--clear-groups", ToolPath()};
  }
  for (const char* name : {"copy", "old"}) {
    SCOPED_TRACE(name);
    std::vector<std::string> args = prefix;
    args.insert(args.end(), {image, "cp", "ZEROS.BIN", locked + "/" + name});
    ToolRun run = prefix.empty() ? RunTool(args) : RunProgram("/usr/bin/setpriv", args);
    EXPECT_EQ("cp:write error\n", run.out);
    EXPECT_EQ("", run.err);
    EXPECT_EQ(1, run.status);
  }
  EXPECT_FALSE(Exists(locked + "/copy"));
  std::string old;
  ASSERT_TRUE(ReadHostFile(locked + "/old", &old));
  EXPECT_EQ("old content", old);
  ::chmod(locked.c_str(), 0755);  // so that the scratch directory can be removed
}

// --- Failures the tool reports honestly ------------------------------------------------------

// A volume with one file of four pieces whose image ends `cut` bytes into the file's extent.
class TruncatedFileTest : public CliTest {
 protected:
  std::string WriteCut(uint64_t cut) {
    ImageBuilder b;
    b.AddGeneratedFile(b.Root(), "BIG.BIN;1", dword(kBigSize));
    Image image = b.Build();
    image.Resize(uint64_t(image.ExtentOf(b.Root(), "BIG.BIN;1")) * kSectorSize + cut);
    return Write(image);
  }
};

struct CutCase {
  uint64_t cut;     // bytes of the file's extent left in the image
  uint64_t prefix;  // whole pieces before the one that cannot be read
};

const CutCase kCuts[] = {
    {0, 0},
    {kPieceSize / 2, 0},
    {kPieceSize, kPieceSize},  // the second piece starts past the end
    {kPieceSize + kPieceSize / 2, kPieceSize},
    {2 * kPieceSize + 1, 2 * kPieceSize},
    {3 * kPieceSize, 3 * kPieceSize},  // only the last five bytes are missing
};

TEST_F(TruncatedFileTest, ReadPrintsTheWholePiecesBeforeTheUnreadableOneThenFails) {
  for (const CutCase& c : kCuts) {
    SCOPED_TRACE("cut " + std::to_string(c.cut));
    ToolRun run = RunTool({WriteCut(c.cut), "read", "BIG.BIN"});
    EXPECT_TRUE(SameBytes(kBig.substr(0, c.prefix) + "read:read error\n", run.out));
    EXPECT_EQ(1, run.status);
  }
}

TEST_F(TruncatedFileTest, CpPrintsReadErrorFailsAndKeepsTheDestinationAsItWas) {
  for (const CutCase& c : kCuts) {
    for (bool existed : {false, true}) {
      SCOPED_TRACE("cut " + std::to_string(c.cut) + (existed ? ", destination existed" : ""));
      const std::string copy = Host("copy");
      if (existed) {
        ASSERT_TRUE(WriteHostFile(copy, "old content"));
      }
      ToolRun run = RunTool({WriteCut(c.cut), "cp", "BIG.BIN", copy});
      EXPECT_EQ("cp:read error\n", run.out);
      EXPECT_EQ(1, run.status);
      if (existed) {
        std::string kept;
        ASSERT_TRUE(ReadHostFile(copy, &kept));
        EXPECT_EQ("old content", kept) << "the old destination was lost";
      } else {
        EXPECT_FALSE(Exists(copy)) << "a partial copy was left";
      }
      EXPECT_EQ(std::vector<std::string>(), HiddenFiles(scratch_.path()))
          << "a temporary file was left";
      ::unlink(copy.c_str());
    }
  }
}

// A file long enough to be copied by the kernel in two halves at once (16 MiB on), cut short
// in the near half and in the far half: cp and extract fail as a read and leave no partial file.
TEST_F(TruncatedFileTest, LongFileCutInEitherHalfLeavesNoPartialCopy) {
  const uint64_t size = 24 * kMiB;
  for (uint64_t cut : {8 * kMiB, 20 * kMiB}) {
    SCOPED_TRACE("cut " + std::to_string(cut));
    ImageBuilder b;
    b.AddGeneratedFile(b.Root(), "LONG.BIN;1", dword(size));
    Image image = b.Build();
    image.Resize(uint64_t(image.ExtentOf(b.Root(), "LONG.BIN;1")) * kSectorSize + cut);
    const std::string path = Write(image);

    const std::string copy = Host("copy");
    ToolRun cp = RunTool({path, "cp", "LONG.BIN", copy});
    EXPECT_EQ("cp:read error\n", cp.out);
    EXPECT_EQ(1, cp.status);
    EXPECT_FALSE(Exists(copy)) << "a partial copy was left";
    EXPECT_EQ(std::vector<std::string>(), HiddenFiles(scratch_.path()))
        << "a temporary file was left";

    const std::string target = Host("out");
    ASSERT_EQ(0, ::mkdir(target.c_str(), 0755));
    ToolRun extract = RunTool({path, "extract", ".", target});
    EXPECT_EQ("extract:LONG.BIN: read error\n", extract.out);
    EXPECT_EQ(1, extract.status);
    EXPECT_FALSE(Exists(target + "/LONG.BIN")) << "a partial file was left";
    EXPECT_EQ(std::vector<std::string>(), HiddenFiles(target)) << "a temporary file was left";
    ASSERT_EQ(0, ::rmdir(target.c_str()));
  }
}

TEST_F(CliTest, CpOntoAFullDeviceFailsAndLeavesTheDeviceAlone) {
  const std::string image = WriteSample();
  // The small file fails only when the stream is closed, the big one on its first write.
  for (const char* path : {"ZEROS.BIN", "BIG.BIN"}) {
    SCOPED_TRACE(path);
    ToolRun run = RunTool({image, "cp", path, "/dev/full"});
    EXPECT_EQ("cp:write error\n", run.out);
    EXPECT_EQ(1, run.status);
    struct stat st;
    ASSERT_EQ(0, ::stat("/dev/full", &st));
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/full was replaced";
  }
}

TEST_F(CliTest, OutputThatCannotBeWrittenFailsTheRun) {
  const std::string image = WriteSample();
  const std::vector<Case> cases = {
      {{"read", "ZEROS.BIN"}, "", 1},
      {{"read", "BIG.BIN"}, "", 1},
      {{"ls", "-l", "."}, "", 1},
      {{"ls", "DOCS"}, "", 1},
      {{"read", "MISSING.TXT"}, "", 1},  // even the not-found line is lost
      {{"LS", "."}, "", 1},
      {{"read", "EMPTY"}, "", 0},  // nothing to write, so nothing fails
      {{"cp", "ZEROS.BIN", Host("copy")}, "", 0},
      {{"ls", "NOPE"}, "", 1},  // nothing to write, but no directory either
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), image);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(c.status, RunToFile(args, "/dev/full"));
  }
}

TEST_F(CliTest, ListingADirectoryPastTheEndOfTheImagePrintsReadErrorAndFails) {
  ImageBuilder b;
  auto sub = b.AddDirectory(b.Root(), "SUB");
  b.AddDirectory(sub, "INNER");
  b.AddFile(sub, "A.TXT;1", "a");
  b.AddFile(b.Root(), "B.TXT;1", "b");
  Image image = b.Build();
  // The root's extent comes before SUB's, so the root and SUB's own record stay readable.
  image.Resize(uint64_t(image.DirectorySector(sub)) * kSectorSize);
  ExpectCases(Write(image), {
                                {{"ls", "SUB"}, "ls:read error\n", 1},
                                {{"ls", "-l", "SUB"}, "ls:read error\n", 1},
                                {{"ls", "SUB/INNER"}, "ls:read error\n", 1},
                                {{"ls", "."}, ".\n..\nSUB\nB.TXT\n", 0},
                                // An unreadable directory does not prove the file
                                // missing.
                                {{"read", "SUB/A.TXT"}, "read:read error\n", 1},
                                {{"cp", "SUB/A.TXT", "/dev/null"}, "cp:read error\n", 1},
                            });
}

TEST_F(CliTest, ReadIntoAPipeClosedEarlyEnds) {
  // A file of almost 4 GiB, all hole but its first bytes. The reader takes ten bytes and goes;
  // the tool must then stop instead of waiting on the pipe. RunProgram returns only when the
  // tool has ended, since the tool keeps the captured standard error open.
  ImageBuilder b;
  b.AddFileAt(b.Root(), "BIG.BIN;1", 100, kMaxSectionSize);
  Image image = b.Build();
  image.Poke(100 * uint64_t(kSectorSize), "0123456789abcdef");
  const std::string path = Write(image);
  ToolRun run = RunProgram(
      "/bin/sh", {"-c", Quoted(ToolPath()) + " " + Quoted(path) + " read BIG.BIN | head -c 10"});
  EXPECT_EQ("0123456789", run.out);
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("", run.err);
}

TEST_F(CliTest, CpOntoAFullFileSystemFailsAndLeavesNoPartialCopy) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  const std::string image = WriteSample();
  const std::string mountPoint = Host("small");
  ASSERT_EQ(0, ::mkdir(mountPoint.c_str(), 0755));
  if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs: " << strerror(errno);
  }
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{mountPoint};

  const std::string copy = mountPoint + "/copy";
  ToolRun run = RunTool({image, "cp", "BIG.BIN", copy});  // 3 MiB into 1 MiB
  EXPECT_EQ("cp:write error\n", run.out);
  EXPECT_EQ(1, run.status);
  EXPECT_FALSE(Exists(copy)) << "a partial copy was left";
  EXPECT_EQ(std::vector<std::string>(), HiddenFiles(mountPoint)) << "a temporary file was left";
  // An earlier copy stays as it was.
  ASSERT_TRUE(WriteHostFile(copy, "old content"));
  ToolRun again = RunTool({image, "cp", "BIG.BIN", copy});
  EXPECT_EQ("cp:write error\n", again.out);
  EXPECT_EQ(1, again.status);
  std::string kept;
  ASSERT_TRUE(ReadHostFile(copy, &kept));
  EXPECT_EQ("old content", kept);
  EXPECT_EQ(std::vector<std::string>(), HiddenFiles(mountPoint)) << "a temporary file was left";
  // The space is free again, so a file that fits still goes in.
  ToolRun small = RunTool({image, "cp", "README.TXT", copy});
  EXPECT_EQ("", small.out);
  EXPECT_EQ(0, small.status);
  std::string copied;
  ASSERT_TRUE(ReadHostFile(copy, &copied));
  EXPECT_EQ(kReadme, copied);
}

TEST_F(CliTest, LongFileOntoAFullFileSystemFailsAndLeavesNoPartialFile) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  const std::string mountPoint = Host("small");
  ASSERT_EQ(0, ::mkdir(mountPoint.c_str(), 0755));
  if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=16m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs: " << strerror(errno);
  }
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{mountPoint};
  // The image lies on the same file system, so the kernel copies the 40 MiB file (zeros in a
  // hole of the image, which take no room) in two halves at once, until the room runs out.
  ImageBuilder b;
  b.AddFileAt(b.Root(), "LONG.BIN;1", 64, dword(40 * kMiB));
  const std::string image = mountPoint + "/image.iso";
  ASSERT_TRUE(b.Build().WriteTo(image));

  const std::string copy = mountPoint + "/copy";
  ToolRun cp = RunTool({image, "cp", "LONG.BIN", copy});
  EXPECT_EQ("cp:write error\n", cp.out);
  EXPECT_EQ(1, cp.status);
  EXPECT_FALSE(Exists(copy)) << "a partial copy was left";
  EXPECT_EQ(std::vector<std::string>(), HiddenFiles(mountPoint)) << "a temporary file was left";

  const std::string target = mountPoint + "/out";
  ASSERT_EQ(0, ::mkdir(target.c_str(), 0755));
  ToolRun extract = RunTool({image, "extract", ".", target});
  EXPECT_EQ("extract:LONG.BIN: write error: " + std::string(strerror(ENOSPC)) + "\n", extract.out);
  EXPECT_EQ(1, extract.status);
  EXPECT_FALSE(Exists(target + "/LONG.BIN")) << "a partial file was left";
  EXPECT_EQ(std::vector<std::string>(), HiddenFiles(target)) << "a temporary file was left";
}

// --- Files past 4 GiB ------------------------------------------------------------------------

TEST_F(CliTest, FileBeyondFourGiBOfTheImageReadsIntact) {
  // Sector 3,000,000 starts about 5.7 GiB into the image, past any 32-bit byte offset.
  const dword size = dword(kPieceSize + 3000);
  ImageBuilder b;
  b.SetDefaultDate(kJan5th2005);
  b.AddFile(b.Root(), "NEAR.TXT;1", "near");
  b.AddFileAt(b.Root(), "FAR.BIN;1", 3000000, size, DefaultPattern);
  const std::string image = Write(b.Build());
  const std::string expected = PatternBytes(size);

  ExpectCases(image, {
                         {{"read", "FAR.BIN"}, expected, 0},
                         {{"read", "NEAR.TXT"}, "near", 0},
                         {{"ls", "-l", "."},
                          "0 Jan 5 2005 ./\n0 Jan 5 2005 ../\n4 Jan 5 2005 NEAR.TXT\n"
                          "1051576 Jan 5 2005 FAR.BIN\n",
                          0},
                         {{"cp", "FAR.BIN", Host("copy")}, "", 0},
                     });
  std::string copied;
  ASSERT_TRUE(ReadHostFile(Host("copy"), &copied));
  EXPECT_TRUE(SameBytes(expected, copied));
}

// A volume with one file of 4.5 GiB in two sections, all hole apart from marks at its start, at
// both sides of the section boundary and at its end, and a small file after it.
class MultiExtentTest : public CliTest {
 protected:
  static constexpr uint64_t kSize = 4 * 1024 * kMiB + 512 * kMiB;
  static constexpr dword kFirstExtent = 64;
  // The file offset where the first section ends and the second begins, in 64 bits.
  static constexpr uint64_t kBoundary = kMaxSectionSize;
  // File offsets of the eight-byte marks; the third one straddles the section boundary.
  static constexpr uint64_t kMarks[] = {0, kBoundary - 4096, kBoundary - 4, kBoundary + 2048,
                                        kSize - 8};

  void SetUp() override {
    ImageBuilder b;
    b.SetDefaultDate(kJan5th2005);
    b.AddSectionedFile(b.Root(), "HUGE.BIN;1", kSize, kFirstExtent);
    b.AddFile(b.Root(), "AFTER.TXT;1", "after");
    image_ = b.Build();
    const uint64_t start = uint64_t(kFirstExtent) * kSectorSize;
    for (size_t i = 0; i < std::size(kMarks); ++i) {
      image_.Poke(start + kMarks[i], "<mark " + std::to_string(i) + ">");
    }
    path_ = Write(image_);
  }

  Image image_;
  std::string path_;
};

TEST_F(MultiExtentTest, ListingShowsTheSectionsAsOneFileOfTheTotalSize) {
  ExpectCases(path_, {
                         {{"ls", "-l", "."},
                          "0 Jan 5 2005 ./\n0 Jan 5 2005 ../\n4831838208 Jan 5 2005 HUGE.BIN\n"
                          "5 Jan 5 2005 AFTER.TXT\n",
                          0},
                         {{"ls", "."}, ".\n..\nHUGE.BIN\nAFTER.TXT\n", 0},
                         {{"read", "AFTER.TXT"}, "after", 0},
                     });
}

TEST_F(MultiExtentTest, ReadStreamsEveryByteOfBothSections) {
  // 4.5 GiB neither fit in memory nor belong on the disc: the output is compared with the image
  // as it arrives through a pipe.
  const std::string errPath = Host("stderr");
  const std::string command =
      "exec " + Quoted(ToolPath()) + " " + Quoted(path_) + " read HUGE.BIN 2>" + Quoted(errPath);
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  ::fcntl(fileno(pipe), F_SETPIPE_SZ, int(kMiB));

  const uint64_t start = uint64_t(kFirstExtent) * kSectorSize;
  std::vector<char> got(kMiB), want(kMiB);
  uint64_t total = 0;
  uint64_t firstDifference = UINT64_MAX;
  for (size_t n; (n = fread(got.data(), 1, got.size(), pipe)) > 0; total += n) {
    if (firstDifference != UINT64_MAX) continue;  // drain the rest
    image_.ReadAt(start + total, reinterpret_cast<byte*>(want.data()), n);
    if (memcmp(got.data(), want.data(), n) != 0) {
      size_t at = 0;
      while (got[at] == want[at]) ++at;
      firstDifference = total + at;
    }
  }
  const int status = ::pclose(pipe);
  EXPECT_EQ(kSize, total);
  EXPECT_EQ(UINT64_MAX, firstDifference) << "first difference at byte " << firstDifference;
  // The stream matched the image, and the image holds the marks, so a stream of zeros cannot
  // pass for the file.
  for (size_t i = 0; i < std::size(kMarks); ++i) {
    EXPECT_EQ("<mark " + std::to_string(i) + ">", image_.PeekText(start + kMarks[i], 8));
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  std::string err;
  ASSERT_TRUE(ReadHostFile(errPath, &err));
  EXPECT_EQ("", err);
}

}  // namespace
