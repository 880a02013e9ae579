// Tests of HostFile, the host-file writer that puts a file in place only once it is whole: where
// its temporary file lies and what it is called, what Commit and Abandon leave, paths relative
// to a directory descriptor, the destinations it refuses, the ones it writes directly, and what
// an interrupt leaves (in a child process that interrupts itself, so the moment is exact).
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "HostFile.h"
#include "gtest/gtest.h"
#include "support/Interrupt.h"
#include "support/RunTool.h"

namespace {

bool WriteText(int fd, const std::string& text) {
  return ::write(fd, text.data(), text.size()) == ssize_t(text.size());
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string Contents(const std::string& path) {
  std::string text;
  if (!ReadHostFile(path, &text)) return "(unreadable)";
  return text;
}

class HostFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dirFd_ = ::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_LE(0, dirFd_);
  }
  void TearDown() override { ::close(dirFd_); }

  std::string Path(const std::string& name) const { return dir_.File(name); }

  TempDir dir_;
  int dirFd_ = -1;
};

TEST_F(HostFileTest, TemporaryFileBesideTheDestinationTakesItsPlaceOnCommit) {
  for (bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "destination existed" : "new destination");
    if (existed) {
      ASSERT_TRUE(WriteHostFile(Path("copy"), "old content"));
    }
    HostFile file;
    ASSERT_TRUE(file.Open(dirFd_, "copy")) << strerror(errno);
    EXPECT_TRUE(file.Replaces());
    ASSERT_LE(0, file.fd());
    const std::vector<std::string> hidden = HiddenFiles(dir_.path());
    ASSERT_EQ(1u, hidden.size());
    EXPECT_TRUE(std::regex_match(hidden[0], std::regex("\\.copy\\.[A-Za-z0-9]{6}"))) << hidden[0];
    ASSERT_TRUE(WriteText(file.fd(), "new content"));
    // Until the commit the destination is what it was.
    EXPECT_EQ(existed, Exists(Path("copy")));
    if (existed) {
      EXPECT_EQ("old content", Contents(Path("copy")));
    }
    ASSERT_TRUE(file.Commit()) << strerror(errno);
    EXPECT_EQ(-1, file.fd());
    EXPECT_EQ("new content", Contents(Path("copy")));
    EXPECT_EQ(std::vector<std::string>(), HiddenFiles(dir_.path()));
  }
}

TEST_F(HostFileTest, AbandonAndDestructionRemoveTheTemporaryFileAndKeepTheOldOne) {
  ASSERT_TRUE(WriteHostFile(Path("kept"), "old content"));
  for (bool explicitly : {true, false}) {
    SCOPED_TRACE(explicitly ? "Abandon" : "destructor");
    for (const char* name : {"kept", "absent"}) {
      SCOPED_TRACE(name);
      {
        HostFile file;
        ASSERT_TRUE(file.Open(dirFd_, name));
        ASSERT_TRUE(WriteText(file.fd(), "partial"));
        if (explicitly) {
          file.Abandon();
          EXPECT_EQ(-1, file.fd());
          file.Abandon();  // a second time does nothing
        }
      }
      EXPECT_EQ(std::vector<std::string>(), HiddenFiles(dir_.path()));
    }
  }
  EXPECT_EQ("old content", Contents(Path("kept")));
  EXPECT_FALSE(Exists(Path("absent")));
}

TEST_F(HostFileTest, PathsCountFromTheDirectoryDescriptor) {
  ASSERT_EQ(0, ::mkdir(Path("sub").c_str(), 0755));
  HostFile file;
  // The working directory is elsewhere; only the descriptor says where "sub" is.
  ASSERT_TRUE(file.Open(dirFd_, "sub/copy")) << strerror(errno);
  EXPECT_EQ(1u, HiddenFiles(Path("sub")).size());
  ASSERT_TRUE(WriteText(file.fd(), "in sub"));
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ("in sub", Contents(Path("sub/copy")));
  // An absolute path needs no descriptor.
  HostFile absolute;
  ASSERT_TRUE(absolute.Open(-1, Path("absolute").c_str())) << strerror(errno);
  ASSERT_TRUE(absolute.Commit());
  EXPECT_EQ("", Contents(Path("absolute")));
}

TEST_F(HostFileTest, DestinationsThatCannotBeWrittenFailWithTheirReason) {
  ASSERT_EQ(0, ::mkdir(Path("dir").c_str(), 0755));
  ASSERT_TRUE(WriteHostFile(Path("file"), "a file"));
  ASSERT_EQ(0, ::symlink("loop", Path("loop").c_str()));
  const struct {
    const char* path;
    int error;
  } cases[] = {
      {"dir", EISDIR},     {"dir/", EISDIR},         {".", EISDIR},
      {"new/", EISDIR},    {"missing/copy", ENOENT}, {"", ENOENT},
      {"file/x", ENOTDIR}, {"loop", ELOOP},          {"dir/../missing/x", ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.path + "\"");
    HostFile file;
    errno = 0;
    EXPECT_FALSE(file.Open(dirFd_, c.path));
    EXPECT_EQ(c.error, errno) << strerror(errno);
    EXPECT_EQ(-1, file.fd());
  }
  HostFile none;
  EXPECT_FALSE(none.Open(dirFd_, nullptr));
  EXPECT_FALSE(Exists(Path("new")));
  EXPECT_FALSE(Exists(Path("missing")));
  EXPECT_EQ("a file", Contents(Path("file")));
  EXPECT_EQ(std::vector<std::string>(), HiddenFiles(dir_.path()));
}

TEST_F(HostFileTest, FileThatMayNotBeWrittenIsNotReplaced) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  ASSERT_TRUE(WriteHostFile(Path("read-only"), "old content"));
  ASSERT_EQ(0, ::chmod(Path("read-only").c_str(), 0444));
  HostFile file;
  EXPECT_FALSE(file.Open(dirFd_, "read-only"));
  EXPECT_EQ(EACCES, errno);
  EXPECT_EQ("old content", Contents(Path("read-only")));
}

TEST_F(HostFileTest, LongestNameGetsATemporaryNameThatFits) {
  const std::string name(NAME_MAX, 'n');
  HostFile file;
  ASSERT_TRUE(file.Open(dirFd_, name.c_str())) << strerror(errno);
  const std::vector<std::string> hidden = HiddenFiles(dir_.path());
  ASSERT_EQ(1u, hidden.size());
  EXPECT_EQ(size_t(NAME_MAX), hidden[0].size());
  ASSERT_TRUE(file.Commit());
  EXPECT_TRUE(Exists(Path(name)));
}

TEST_F(HostFileTest, DeviceIsWrittenDirectlyAndStays) {
  HostFile file;
  ASSERT_TRUE(file.Open(dirFd_, "/dev/null"));
  EXPECT_FALSE(file.Replaces());
  ASSERT_TRUE(WriteText(file.fd(), "gone"));
  file.Abandon();
  struct stat st;
  ASSERT_EQ(0, ::stat("/dev/null", &st));
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  HostFile again;
  ASSERT_TRUE(again.Open(dirFd_, "/dev/null"));
  EXPECT_TRUE(again.Commit());
}

// Runs body in a child process that starts with `signal` at its default disposition (or ignored)
// and returns the child's wait status.
// Unless ignored, the signal keeps the disposition it has here, where HostFile may have taken it
// over already: setting it to the default behind HostFile's back would hide it from HostFile.
// No core is dumped.
template <typename Body>
int InChild(int signal, bool ignored, Body body) {
  const pid_t pid = fork();
  if (pid == 0) {
    const struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    struct sigaction now;
    if (ignored) {
      ::signal(signal, SIG_IGN);
    } else if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) {
      ::signal(signal, SIG_DFL);
    }
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST_F(HostFileTest, SignalsAreTakenOverWithATemporaryFileAndEndTheProcessAfterIt) {
  // In a child, since this process may have had them taken over already.
  for (int signal : {SIGTERM, SIGQUIT, SIGUSR1}) {
    SCOPED_TRACE(strsignal(signal));
    const int status = InChild(signal, false, [&] {
      struct sigaction before, seen;
      if (sigaction(signal, nullptr, &before) != 0) return 9;
      // A device written directly leaves no file to remove, and the dispositions alone.
      HostFile device;
      if (!device.Open(dirFd_, "/dev/null") || !device.Commit()) return 10;
      if (sigaction(signal, nullptr, &seen) != 0 || seen.sa_handler != before.sa_handler) return 11;
      HostFile file;
      if (!file.Open(dirFd_, "copy") || !WriteText(file.fd(), "whole")) return 12;
      if (sigaction(signal, nullptr, &seen) != 0 || seen.sa_handler == SIG_DFL) return 13;
      if (!file.Commit()) return 14;
      // Nothing left to remove: the signal ends the process as it would have.
      raise(signal);
      return 15;
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "wait status " << status;
    EXPECT_EQ("whole", Contents(Path("copy")));
    EXPECT_EQ(std::vector<std::string>(), HiddenFiles(dir_.path()));
    ::unlink(Path("copy").c_str());
  }
}

TEST_F(HostFileTest, InterruptRemovesEveryTemporaryFileAndEndsTheProcess) {
  ASSERT_TRUE(WriteHostFile(Path("old"), "old content"));
  for (int signal : TerminatingSignals()) {
    SCOPED_TRACE(strsignal(signal));
    const int status = InChild(signal, false, [&] {
      HostFile old, fresh, entry;
      if (!old.Open(dirFd_, "old") || !fresh.Open(dirFd_, "fresh") ||
          !entry.OpenEntry(dirFd_, "entry", false)) {
        return 10;
      }
      for (HostFile* file : {&old, &fresh, &entry}) {
        if (!WriteText(file->fd(), "partial")) return 11;
      }
      raise(signal);
      return 12;  // not reached: the signal ends the process
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "wait status " << status;
    EXPECT_EQ(std::vector<std::string>(), HiddenFiles(dir_.path()));
    EXPECT_EQ("old content", Contents(Path("old")));
    EXPECT_FALSE(Exists(Path("fresh")));
    EXPECT_FALSE(Exists(Path("entry")));
  }
}

TEST_F(HostFileTest, IgnoredInterruptStaysIgnored) {
  const int status = InChild(SIGHUP, true, [&] {
    HostFile file;
    if (!file.Open(dirFd_, "copy") || !WriteText(file.fd(), "whole")) return 10;
    raise(SIGHUP);
    return file.Commit() ? 0 : 11;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  EXPECT_EQ("whole", Contents(Path("copy")));
  EXPECT_EQ(std::vector<std::string>(), HiddenFiles(dir_.path()));
}

// OpenEntry, for extraction: a new file and a replacement alike are written beside their name and
// take it only whole, a new one only a name that nothing holds; nothing is followed, and a
// failure or interrupt leaves nothing.
// OpenEntry's two ways for a new file: without a name until Commit, and, where the file system
// cannot make such a file, a temporary file beside the name. Each test runs both, each in a
// directory of its own.
class HostEntryTest : public HostFileTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    HostFileTest::SetUp();
    HostFile::AllowUnnamed(GetParam());
  }
  void TearDown() override {
    HostFile::AllowUnnamed(true);
    HostFileTest::TearDown();
  }
};

INSTANTIATE_TEST_SUITE_P(Ways, HostEntryTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Unnamed" : "Temporary";
                         });

TEST_P(HostEntryTest, EntryIsWrittenBesideItsNameAndTakesItOnlyWhole) {
  ASSERT_TRUE(WriteHostFile(Path("old"), "old content"));
  ASSERT_EQ(0, ::symlink("old", Path("link").c_str()));
  enum End { kRefused, kAbandoned, kCommitted, kTaken };  // kTaken: Commit fails with EEXIST
  struct Case {
    const char* name;
    bool replace;
    End end;
    const char* expected;  // the entry's content afterwards; null: absent
  } cases[] = {
      {"fresh", false, kCommitted, "written"},
      {"abandoned", false, kAbandoned, nullptr},
      {"old", true, kAbandoned, "old content"},
      {"old", false, kTaken, "old content"},
      {"link", false, kTaken, "old content"},  // read through the link, which stays
      {"a/b", false, kRefused, nullptr},
      {"..", false, kRefused, ""},  // the directory above, which reads as no bytes
      {"old", true, kCommitted, "written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.replace ? " replaced" : " created"));
    HostFile file;
    const bool existed = Exists(Path(c.name));
    ASSERT_EQ(c.end != kRefused, file.OpenEntry(dirFd_, c.name, c.replace)) << strerror(errno);
    if (c.end != kRefused) {
      ASSERT_TRUE(WriteText(file.fd(), "written"));
      // Until Commit the name holds what it held, or nothing; the bytes are in a temporary file
      // beside it, or in a file without a name.
      EXPECT_EQ(existed, Exists(Path(c.name)));
      EXPECT_EQ(GetParam() && !c.replace ? 0u : 1u, HiddenFiles(dir_.path()).size());
      if (c.end == kAbandoned) {
        file.Abandon();
      } else {
        errno = 0;
        EXPECT_EQ(c.end == kCommitted, file.Commit()) << strerror(errno);
        if (c.end == kTaken) {
          EXPECT_EQ(EEXIST, errno);
        }
      }
    }
    if (c.expected == nullptr) {
      EXPECT_FALSE(Exists(Path(c.name)));
    } else {
      EXPECT_EQ(c.expected, Contents(Path(c.name)));
    }
    EXPECT_EQ(std::vector<std::string>(), HiddenFiles(dir_.path()));
  }
  struct stat st;
  ASSERT_EQ(0, ::lstat(Path("link").c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // A new file starts with 0666 limited by the umask, either way.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ASSERT_EQ(0, ::stat(Path("fresh").c_str(), &st));
  EXPECT_EQ(mode_t(0666) & ~mask, st.st_mode & 07777);
}

TEST_P(HostEntryTest, NewEntryLeavesANameTakenMeanwhileToWhatTookIt) {
  ASSERT_TRUE(WriteHostFile(Path("old"), "old content"));
  struct Case {
    const char* name;
    bool link;  // what takes the name: a symbolic link to "old", or a file
  } cases[] = {{"late-link", true}, {"late-file", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostFile file;
    ASSERT_TRUE(file.OpenEntry(dirFd_, c.name, false)) << strerror(errno);
    ASSERT_TRUE(WriteText(file.fd(), "written"));
    if (c.link) {
      ASSERT_EQ(0, ::symlink("old", Path(c.name).c_str()));
    } else {
      ASSERT_TRUE(WriteHostFile(Path(c.name), "theirs"));
    }
    errno = 0;
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(EEXIST, errno);
    struct stat st;
    ASSERT_EQ(0, ::lstat(Path(c.name).c_str(), &st));
    EXPECT_EQ(c.link, S_ISLNK(st.st_mode));
    EXPECT_EQ(c.link ? "old content" : "theirs", Contents(Path(c.name)));
    EXPECT_EQ("old content", Contents(Path("old")));
    EXPECT_EQ(std::vector<std::string>(), HiddenFiles(dir_.path()));
  }
}

TEST_P(HostEntryTest, InterruptLeavesNoNewEntry) {
  for (int signal : {SIGINT, SIGTERM, SIGQUIT, SIGUSR1}) {
    SCOPED_TRACE(strsignal(signal));
    const int status = InChild(signal, false, [&] {
      HostFile entry;
      if (!entry.OpenEntry(dirFd_, "partial", false) || !WriteText(entry.fd(), "part")) return 10;
      raise(signal);
      return 12;  // not reached: the signal ends the process
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "wait status " << status;
    EXPECT_FALSE(Exists(Path("partial")));
    EXPECT_EQ(std::vector<std::string>(), HiddenFiles(dir_.path()));
  }
}

}  // namespace
