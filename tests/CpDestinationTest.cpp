// Command-line tests of what cp does to its destination: a regular file is replaced only by a
// whole copy, keeps its permission bits, and is found through symbolic links that stay links; a
// device, a pipe or standard output is written directly and left in place; and neither a failure
// nor an interrupt leaves a temporary file behind. The interrupts are sent at a moment the
// program reaches, not after a delay (support/Interrupt.h).

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/ImageBuilder.h"
#include "support/Interrupt.h"
#include "support/RunTool.h"

namespace {

const uint64_t kMiB = 1 << 20;
const dword kDataSize = dword(3 * kMiB + 5);  // several pieces, the last one partial
const std::string kSmall = "small file\n";

std::string PatternBytes(uint64_t size) {
  std::string bytes(size, '\0');
  for (uint64_t i = 0; i < size; ++i) bytes[i] = char(DefaultPattern(i));
  return bytes;
}

const std::string kData = PatternBytes(kDataSize);

mode_t ModeOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

bool IsLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string Contents(const std::string& path) {
  std::string text;
  if (!ReadHostFile(path, &text)) ADD_FAILURE() << "cannot read " << path;
  return text;
}

class CpDestinationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ImageBuilder b;
    b.AddFile(b.Root(), "SMALL.TXT;1", kSmall);  // its data comes first
    b.AddGeneratedFile(b.Root(), "DATA.BIN;1", kDataSize);
    Image image = b.Build();
    image_ = scratch_.File("image.iso");
    ASSERT_TRUE(image.WriteTo(image_));
    // The same volume cut short one piece into DATA.BIN: its copy always fails, SMALL.TXT's not.
    image.Resize(uint64_t(image.ExtentOf(b.Root(), "DATA.BIN;1")) * kSectorSize + kMiB);
    cut_ = scratch_.File("cut.iso");
    ASSERT_TRUE(image.WriteTo(cut_));
    ASSERT_EQ(0, ::mkdir(Host("out").c_str(), 0755));
  }

  // A path in the scratch directory "out", where the copies go.
  std::string Host(const std::string& name) const { return scratch_.File(name); }
  std::string Out(const std::string& name) const { return scratch_.File("out/" + name); }

  // Runs cp of DATA.BIN (or SMALL.TXT) from the whole or the cut image and expects its result.
  void ExpectCopy(const std::string& image, const char* file, const std::string& destination,
                  const std::string& out, int status) {
    ToolRun run = RunTool({image, "cp", file, destination});
    EXPECT_TRUE(SameBytes(out, run.out)) << run.out.substr(0, 200);
    EXPECT_EQ(status, run.status);
  }

  TempDir scratch_;
  std::string image_;
  std::string cut_;
};

TEST_F(CpDestinationTest, ExistingFileIsReplacedWholeAndKeepsItsPermissionBits) {
  const mode_t modes[] = {0600, 0640, 0644, 0751, 0700};
  for (mode_t mode : modes) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    const std::string copy = Out("copy");
    ASSERT_TRUE(WriteHostFile(copy, std::string(kDataSize + 100, 'x')));
    ASSERT_EQ(0, ::chmod(copy.c_str(), mode));
    ExpectCopy(image_, "DATA.BIN", copy, "", 0);
    EXPECT_TRUE(SameBytes(kData, Contents(copy)));
    EXPECT_EQ(mode, ModeOf(copy));
    EXPECT_EQ(std::vector<std::string>(), HiddenFiles(Host("out")));
  }
}

TEST_F(CpDestinationTest, NewFileGetsTheModeTheUmaskAllows) {
  const struct {
    mode_t umask;
    mode_t mode;
  } cases[] = {{022, 0644}, {027, 0640}, {077, 0600}, {0, 0666}};
  for (const auto& c : cases) {
    SCOPED_TRACE("umask " + std::to_string(c.umask));
    const mode_t saved = ::umask(c.umask);
    ExpectCopy(image_, "SMALL.TXT", Out("new"), "", 0);
    ::umask(saved);
    EXPECT_EQ(kSmall, Contents(Out("new")));
    EXPECT_EQ(c.mode, ModeOf(Out("new")));
    ASSERT_EQ(0, ::unlink(Out("new").c_str()));
  }
}

TEST_F(CpDestinationTest, FailedCopyKeepsTheOldFileItsModeAndLeavesNoTemporaryFile) {
  const std::string copy = Out("copy");
  ASSERT_TRUE(WriteHostFile(copy, "old content"));
  ASSERT_EQ(0, ::chmod(copy.c_str(), 0640));
  ExpectCopy(cut_, "DATA.BIN", copy, "cp:read error\n", 1);
  EXPECT_EQ("old content", Contents(copy));
  EXPECT_EQ(mode_t(0640), ModeOf(copy));
  EXPECT_EQ(std::vector<std::string>(), HiddenFiles(Host("out")));
  // The copy of a file that the cut image still holds whole goes through.
  ExpectCopy(cut_, "SMALL.TXT", copy, "", 0);
  EXPECT_EQ(kSmall, Contents(copy));
}

TEST_F(CpDestinationTest, SymbolicLinkLeadsToTheFileThatIsReplacedAndStaysALink) {
  ASSERT_EQ(0, ::mkdir(Host("other").c_str(), 0755));
  struct Case {
    const char* link;    // in out/
    std::string target;  // what the link says
    std::string file;    // the file it leads to
    bool fileExists;
  };
  const Case cases[] = {
      {"relative", "target", Out("target"), true},
      {"absolute", Host("other/target"), Host("other/target"), true},
      {"up", "../other/target", Host("other/target"), true},
      {"dangling", "../other/new", Host("other/new"), false},
      {"chain", "relative", Out("target"), true},  // a link to the first link
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    if (c.fileExists) {
      ASSERT_TRUE(WriteHostFile(c.file, "old content"));
      ASSERT_EQ(0, ::chmod(c.file.c_str(), 0604));
    }
    const std::string link = Out(c.link);
    if (!IsLink(link)) {
      ASSERT_EQ(0, ::symlink(c.target.c_str(), link.c_str()));
    }
    // A failing copy leaves the file as it was.
    ExpectCopy(cut_, "DATA.BIN", link, "cp:read error\n", 1);
    EXPECT_EQ(c.fileExists, Exists(c.file));
    if (c.fileExists) {
      EXPECT_EQ("old content", Contents(c.file));
    }
    ExpectCopy(image_, "SMALL.TXT", link, "", 0);
    EXPECT_TRUE(IsLink(link)) << "the link was replaced";
    char said[4096];
    const ssize_t n = ::readlink(link.c_str(), said, sizeof(said));
    EXPECT_EQ(c.target, std::string(said, n > 0 ? size_t(n) : 0));
    EXPECT_EQ(kSmall, Contents(c.file));
    if (c.fileExists) {
      EXPECT_EQ(mode_t(0604), ModeOf(c.file));
    }
    EXPECT_EQ(std::vector<std::string>(), HiddenFiles(Host("out")));
    EXPECT_EQ(std::vector<std::string>(), HiddenFiles(Host("other")));
  }
}

TEST_F(CpDestinationTest, StandardOutputIsWrittenDirectlyAndNeverRemoved) {
  // Into the captured pipe: the whole file; on a failure the pieces before it, as it goes.
  ExpectCopy(image_, "DATA.BIN", "/dev/stdout", kData, 0);
  ExpectCopy(cut_, "DATA.BIN", "/dev/stdout", kData.substr(0, kMiB) + "cp:read error\n", 1);
  EXPECT_TRUE(IsLink("/dev/stdout")) << "/dev/stdout was replaced";
  // Into a regular file that standard output is: written through it, not renamed over it.
  const std::string shell = "'" + ToolPath() + "' '" + image_ + "' cp SMALL.TXT /dev/stdout";
  ToolRun run = RunProgram("/bin/sh", {"-c", "exec " + shell + " > '" + Out("stdout") + "'"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("", run.err);
  EXPECT_EQ(kSmall, Contents(Out("stdout")));
  EXPECT_TRUE(IsLink("/dev/stdout"));
  EXPECT_EQ(std::vector<std::string>(), HiddenFiles(Host("out")));
}

TEST_F(CpDestinationTest, FifoAndDevicesAreWrittenDirectlyAndStayWhatTheyAre) {
  const std::string fifo = Out("fifo");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0644));
  // A reader drains the FIFO into a file while the tool writes into it.
  const std::string script = "cat '" + fifo + "' > '" + Out("drained") + "' & '" + ToolPath() +
                             "' '" + image_ + "' cp DATA.BIN '" + fifo +
                             "'; status=$?; wait; exit $status";
  ToolRun run = RunProgram("/bin/sh", {"-c", script});
  EXPECT_EQ("", run.out);
  EXPECT_EQ("", run.err);
  EXPECT_EQ(0, run.status);
  EXPECT_TRUE(SameBytes(kData, Contents(Out("drained"))));
  struct stat st;
  ASSERT_EQ(0, ::lstat(fifo.c_str(), &st));
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ExpectCopy(image_, "DATA.BIN", "/dev/null", "", 0);
  ExpectCopy(cut_, "DATA.BIN", "/dev/null", "cp:read error\n", 1);
  ASSERT_EQ(0, ::stat("/dev/null", &st));
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/null was replaced";
  EXPECT_EQ(std::vector<std::string>(), HiddenFiles(Host("out")));
}

TEST_F(CpDestinationTest, InterruptDuringTheCopyLeavesNoTemporaryFileAndTheOldFile) {
  for (int signal : TerminatingSignals()) {
    for (bool existed : {false, true}) {
      SCOPED_TRACE(std::string(strsignal(signal)) + (existed ? ", destination existed" : ""));
      const std::string copy = Out("copy");
      ::unlink(copy.c_str());
      if (existed) {
        ASSERT_TRUE(WriteHostFile(copy, "old content"));
      }
      std::vector<std::string> during;
      InterruptedRun interrupted =
          RunInterrupted(ToolPath(), {image_, "cp", "DATA.BIN", copy}, signal, {},
                         [&] { during = HiddenFiles(Host("out")); });
      if (!interrupted.traced) GTEST_SKIP() << "the system does not allow tracing the tool";
      ASSERT_TRUE(interrupted.stopped) << "the copy never began";
      // The moment came while the temporary file existed, beside the destination.
      ASSERT_EQ(1u, during.size());
      EXPECT_EQ(0u, during[0].rfind(".copy.", 0)) << during[0];
      EXPECT_EQ(128 + signal, interrupted.run.status);
      EXPECT_EQ("", interrupted.run.out);
      EXPECT_EQ("", interrupted.run.err);
      EXPECT_EQ(std::vector<std::string>(), HiddenFiles(Host("out")));
      EXPECT_EQ(existed, Exists(copy));
      if (existed) {
        EXPECT_EQ("old content", Contents(copy));
      }
    }
  }
}

TEST_F(CpDestinationTest, IgnoredHangupStaysIgnoredAndTheCopyGoesThrough) {
  // As under nohup: the signal that the tool started with ignored changes nothing.
  const std::string copy = Out("copy");
  InterruptedRun interrupted =
      RunInterrupted(ToolPath(), {image_, "cp", "DATA.BIN", copy}, SIGHUP, {SIGHUP}, [] {});
  if (!interrupted.traced) GTEST_SKIP() << "the system does not allow tracing the tool";
  ASSERT_TRUE(interrupted.stopped);
  EXPECT_EQ(0, interrupted.run.status);
  EXPECT_TRUE(SameBytes(kData, Contents(copy)));
  EXPECT_EQ(std::vector<std::string>(), HiddenFiles(Host("out")));
}

}  // namespace
