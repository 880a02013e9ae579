// Command-line tests of extract on sound images: trees made by the authoring tools from a host
// tree (empty directories, files of 0, 1, 2049 and several MiB, a deep and a wide directory,
// Rock Ridge modes, times and symbolic links, Joliet names) come out as that tree under Rock
// Ridge and Joliet names; a builder tree comes out under the primary names with the records'
// dates, files in several sections whole; resource forks never come out, their data files do; a
// file on its own goes into the target; -k keeps what exists; and the progress line appears on a
// terminal only.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/HostTree.h"
#include "support/ImageBuilder.h"
#include "support/Interrupt.h"
#include "support/RunTool.h"
#include "support/UtcTime.h"

namespace {

mode_t Umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

std::string Pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 131 + seed * 7 + i / 2048) % 251);
  return bytes;
}

void SetTime(const std::string& path, time_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW)) << path;
}

// The host tree the authoring tools turn into images.
const int kDepth = 60;  // deep enough for relocations; short enough for every tool's Joliet tree
const int kWide = 300;  // several sectors of records

void MakeSourceTree(const std::string& top) {
  ASSERT_EQ(0, ::mkdir(top.c_str(), 0755));
  auto file = [&](const std::string& path, const std::string& bytes, mode_t mode) {
    ASSERT_TRUE(WriteHostFile(top + "/" + path, bytes));
    ASSERT_EQ(0, ::chmod((top + "/" + path).c_str(), mode));
  };
  auto dir = [&](const std::string& path, mode_t mode) {
    ASSERT_EQ(0, ::mkdir((top + "/" + path).c_str(), mode));
  };
  dir("empty", 0755);
  file("zero", "", 0644);
  file("one", "1", 0600);
  file("s2049.bin", Pattern(2049, 1), 0640);
  file("big.bin", Pattern(3 * 1048576 + 5, 2), 0755);
  file("Mixed Case na\xc3\xafve.txt", "joliet", 0604);
  dir("modes", 0751);
  file("modes/setuid", "s", 04755);  // setuid is never given
  std::string deep = "deep";
  dir(deep, 0755);
  for (int i = 1; i < kDepth; ++i) {
    deep += "/d";
    dir(deep, 0700);
  }
  file(deep + "/leaf.txt", "leaf", 0644);
  dir("wide", 0755);
  for (int i = 0; i < kWide; ++i) file("wide/f" + std::to_string(1000 + i), Pattern(i, 3), 0644);
  ASSERT_EQ(0, ::symlink("../one", (top + "/modes/up").c_str()));
  ASSERT_EQ(0, ::symlink("/etc/passwd", (top + "/absolute").c_str()));
  ASSERT_EQ(0, ::symlink("nowhere/at/all", (top + "/dangling").c_str()));
  // Times last, deepest first, each its own.
  HostTree tree = ReadHostNames(top);
  time_t t = 1300000000;
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) SetTime(top + "/" + it->first, t += 3607);
}

bool IsLinkIn(const HostTree& source, const std::string& path) {
  auto it = source.find(path);
  return it != source.end() && it->second.kind == 'l';
}

class ExtractTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new TempDir;
    MakeSourceTree(scratch_->File("source"));
    const std::vector<std::vector<std::string>> makers = {
        {"/usr/bin/genisoimage", "-quiet", "-R", "-J", "-o", scratch_->File("genisoimage.iso")},
        {"/usr/bin/xorriso", "-as", "mkisofs", "-quiet", "-R", "-J", "-o",
         scratch_->File("xorriso.iso")},
    };
    for (std::vector<std::string> maker : makers) {
      maker.push_back(scratch_->File("source"));
      const std::string program = maker[0];
      maker.erase(maker.begin());
      maker.insert(maker.begin(), {"TZ=UTC", program});
      ToolRun made = RunProgram("/usr/bin/env", maker);
      ASSERT_EQ(0, made.status) << made.err;
    }
  }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }

  static TempDir* scratch_;
  TempDir out_;
};

TempDir* ExtractTest::scratch_ = nullptr;

TEST_F(ExtractTest, AuthoredTreesComeOutAsTheirSource) {
  const HostTree source = ReadHostTree(scratch_->File("source"));
  const mode_t mask = Umask();
  for (const char* image : {"genisoimage.iso", "xorriso.iso"}) {
    for (const char* names : {"--names=rockridge", "--names=joliet"}) {
      SCOPED_TRACE(std::string(image) + " " + names);
      const bool rockRidge = std::string(names) == "--names=rockridge";
      const std::string target = out_.File(std::string(image) + names);
      ToolRun run = RunTool({names, scratch_->File(image), "extract", ".", target});
      EXPECT_EQ("", run.out);
      EXPECT_EQ("", run.err);
      EXPECT_EQ(0, run.status);
      HostTree expected;
      for (const auto& [path, entry] : source) {
        HostEntry want = entry;
        if (rockRidge) {
          want.mode = entry.kind == 'l' ? 0777 : (entry.mode & 0777 & ~mask);
        } else {
          // Joliet records no modes and no links (a tool may record a link as an empty file).
          if (entry.kind == 'l') continue;
          want.mode = (entry.kind == 'd' ? 0777 : 0666) & ~mask;
        }
        expected[path] = want;
      }
      HostTree got = ReadHostTree(target);
      if (!rockRidge) {
        for (auto it = got.begin(); it != got.end();) {
          it = IsLinkIn(source, it->first) ? got.erase(it) : std::next(it);
        }
      }
      for (auto& [path, entry] : got) {
        if (entry.kind == 'l') entry.mode = 0777;  // a link's own bits say nothing
      }
      EXPECT_EQ(expected.size(), got.size());
      for (const auto& [path, want] : expected) {
        auto it = got.find(path);
        if (it == got.end()) {
          ADD_FAILURE() << "missing " << path;
          continue;
        }
        EXPECT_EQ(want, it->second) << path;
      }
    }
  }
}

// Seconds since 1970 of a record date, taken as UTC as the tool takes it.
time_t Seconds(int year, int month, int day, int hour, int minute, int second) {
  return time_t(Utc(year, month, day, hour, minute, second));
}

TEST_F(ExtractTest, PrimaryNamesComeOutWithTheRecordsDatesAndWholeFiles) {
  const mode_t mask = Umask();
  ImageBuilder b;
  auto docs = b.AddDirectory(b.Root(), "DOCS").WithDate({110, 6, 7, 8, 9, 10, 0});
  b.AddDirectory(b.Root(), "EMPTY").WithDate({99, 12, 31, 23, 59, 58, 0});
  b.AddFile(b.Root(), "ZERO.;1", "").WithDate({100, 1, 1, 0, 0, 0, 0});
  b.AddFile(docs, "ONE.TXT;1", "1").WithDate({101, 2, 3, 4, 5, 6, 0});
  b.AddFile(docs, "ODD.BIN;1", Pattern(2049, 4)).WithDate({102, 3, 4, 5, 6, 7, 0});
  // Two sections: a whole sector, then five bytes elsewhere.
  b.AddFileAt(b.Root(), "TWO.BIN;1", 300, 2048, DefaultPattern)
      .WithFlags(kFlagLastRecord)
      .WithDate({103, 4, 5, 6, 7, 8, 0});
  b.AddFileAt(b.Root(), "TWO.BIN;1", 400, 5, [](uint64_t offset) {
     return byte('a' + offset);
   }).WithDate({103, 4, 5, 6, 7, 8, 0});
  // A deep chain, deeper than the directories the walk keeps open.
  auto deep = b.AddDirectory(b.Root(), "DEEP");
  for (int i = 0; i < 230; ++i) deep = b.AddDirectory(deep, "D");
  b.AddFile(deep, "LEAF.TXT;1", "leaf");
  const std::string image = out_.File("image.iso");
  ASSERT_TRUE(b.Build().WriteTo(image));

  const std::string target = out_.File("out");
  ToolRun run = RunTool({image, "extract", ".", target});
  EXPECT_EQ("", run.out);
  EXPECT_EQ(0, run.status);
  HostTree got = ReadHostTree(target);
  const mode_t file = 0666 & ~mask;
  const mode_t dir = 0777 & ~mask;
  std::string two(2048, '\0');
  for (size_t i = 0; i < two.size(); ++i) two[i] = char(DefaultPattern(i));
  two += "abcde";
  const HostTree expected = {
      {"DOCS", {'d', dir, Seconds(2010, 6, 7, 8, 9, 10), ""}},
      {"DOCS/ONE.TXT", {'f', file, Seconds(2001, 2, 3, 4, 5, 6), "1"}},
      {"DOCS/ODD.BIN", {'f', file, Seconds(2002, 3, 4, 5, 6, 7), Pattern(2049, 4)}},
      {"EMPTY", {'d', dir, Seconds(1999, 12, 31, 23, 59, 58), ""}},
      {"ZERO", {'f', file, Seconds(2000, 1, 1, 0, 0, 0), ""}},
      {"TWO.BIN", {'f', file, Seconds(2003, 4, 5, 6, 7, 8), two}},
  };
  for (const auto& [path, want] : expected) EXPECT_EQ(want, got[path]) << path;
  std::string leaf = "DEEP";
  for (int i = 0; i < 230; ++i) leaf += "/D";
  EXPECT_EQ("leaf", got[leaf + "/LEAF.TXT"].content);
  EXPECT_EQ(6u + 231 + 1, got.size());
}

TEST_F(ExtractTest, ResourceForksAreNeverExtractedAndTheirDataFilesComeOutWhole) {
  // The primary names give a fork and the data file after it one node, with the fork's details;
  // what is written is the data file, and the fork is no duplicate to report.
  ImageBuilder b;
  auto mac = b.AddDirectory(b.Root(), "MAC");
  b.AddFile(mac, "APP.;1", "fork of app")
      .WithFlags(kFlagAssociatedFile)
      .WithDate({90, 1, 2, 3, 4, 5, 0});
  b.AddFile(mac, "APP.;1", "the application's data").WithDate({111, 6, 7, 8, 9, 10, 0});
  b.AddFile(mac, "LONE.TXT;1", "a fork alone").WithFlags(kFlagAssociatedFile);
  b.AddFile(mac, "NOTE.TXT;2", "note, second version");
  b.AddFile(mac, "NOTE.TXT;1", "note, first version").WithFlags(kFlagAssociatedFile);
  b.AddFile(mac, "PLAIN.TXT;1", "plain");
  b.AddFile(mac, "TWICE.TXT;1", "twice's fork").WithFlags(kFlagAssociatedFile);
  b.AddFile(mac, "TWICE.TXT;2", "twice, newer");
  b.AddFile(mac, "TWICE.TXT;1", "twice, older");
  const std::string image = out_.File("forks.iso");
  ASSERT_TRUE(b.Build().WriteTo(image));

  const std::string tree = out_.File("tree");
  ToolRun run = RunTool({image, "extract", "MAC", tree});
  EXPECT_EQ("extract:MAC/TWICE.TXT: duplicate name, skipped\n", run.out);
  EXPECT_EQ(1, run.status);
  HostTree got = ReadHostTree(tree);
  EXPECT_EQ("the application's data", got["APP"].content);
  EXPECT_EQ(Seconds(2011, 6, 7, 8, 9, 10), got["APP"].mtime);  // the data file's, not the fork's
  EXPECT_EQ("note, second version", got["NOTE.TXT"].content);
  EXPECT_EQ("plain", got["PLAIN.TXT"].content);
  EXPECT_EQ("twice, newer", got["TWICE.TXT"].content);
  EXPECT_EQ(0u, got.count("LONE.TXT"));
  EXPECT_EQ(4u, got.size());

  // One file on its own is its data file too; a fork alone is nothing to extract.
  const std::string one = out_.File("one");
  run = RunTool({image, "extract", "MAC/APP", one});
  EXPECT_EQ("", run.out);
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("the application's data", ReadHostTree(one)["APP"].content);
  run = RunTool({image, "extract", "MAC/LONE.TXT", out_.File("lone")});
  EXPECT_EQ("extract:MAC/LONE.TXT: not found\n", run.out);
  EXPECT_EQ(1, run.status);

  // ls -R lists every record as ls does, forks included.
  run = RunTool({image, "ls", "-R", "MAC"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(RunTool({image, "ls", "MAC"}).out, run.out.substr(std::string("MAC:\n").size()));
}

TEST_F(ExtractTest, FileGoesIntoTheTargetUnderItsName) {
  const std::string image = scratch_->File("genisoimage.iso");
  struct Case {
    const char* names;
    const char* path;
    const char* host;  // below the target
    std::string bytes;
  } cases[] = {
      {"--names=rockridge", "modes/setuid", "setuid", "s"},
      {"--names=joliet", "wide/f1003", "f1003", Pattern(3, 3)},
      {"--names=iso", "S2049.BIN", "S2049.BIN", Pattern(2049, 1)},
      {"--names=rockridge", "deep/../one", "one", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string target = out_.File(std::string("file-") + c.host + "/new/parents");
    ToolRun run = RunTool({c.names, image, "extract", c.path, target});
    EXPECT_EQ("", run.out);
    EXPECT_EQ(0, run.status);
    HostTree got = ReadHostTree(target);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(c.bytes, got[c.host].content);
  }
  const std::string target = out_.File("missing");
  ToolRun run = RunTool({"--names=rockridge", image, "extract", "no/such", target});
  EXPECT_EQ("extract:no/such: not found\n", run.out);
  EXPECT_EQ(1, run.status);
  EXPECT_EQ(0u, ReadHostNames(out_.path()).count("missing"));  // nothing made for nothing
}

TEST_F(ExtractTest, ExistingFilesAreReplacedWholeOrKeptWithK) {
  const std::string image = scratch_->File("genisoimage.iso");
  const std::string target = out_.File("out");
  ASSERT_EQ(0, ::mkdir(target.c_str(), 0755));
  ASSERT_EQ(0, ::mkdir((target + "/modes").c_str(), 0700));  // an existing directory is entered
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "-k" : "replacing");
    ASSERT_TRUE(WriteHostFile(target + "/one", "old bytes"));
    ASSERT_TRUE(WriteHostFile(target + "/modes/setuid", "old too"));
    std::vector<std::string> args = {"--names=rockridge", image, "extract"};
    if (keep) args.push_back("-k");
    args.insert(args.end(), {"modes", target + "/modes"});
    ToolRun run = RunTool(args);
    EXPECT_EQ("", run.out);
    EXPECT_EQ(0, run.status);
    args.back() = target;
    args[args.size() - 2] = "one";
    run = RunTool(args);
    EXPECT_EQ(0, run.status);
    HostTree got = ReadHostTree(target);
    EXPECT_EQ(keep ? "old bytes" : "1", got["one"].content);
    EXPECT_EQ(keep ? "old too" : "s", got["modes/setuid"].content);
    EXPECT_EQ("../one", got["modes/up"].content);
    EXPECT_EQ(0700u, got["modes"].mode);  // a directory that existed keeps its mode
    EXPECT_EQ(std::vector<std::string>(), HiddenFiles(target));
  }
  // The same run again: a link that is already as recorded is no problem.
  ToolRun again = RunTool({"--names=rockridge", image, "extract", "modes", target + "/modes"});
  EXPECT_EQ("", again.out);
  EXPECT_EQ(0, again.status);
}

// Runs the tool with standard error on a pseudo-terminal; returns what the terminal received.
std::string RunOnTerminal(const std::vector<std::string>& args, int* status) {
  int master = -1;
  int slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "(no terminal)";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(slave, 2);
    std::vector<char*> argv;
    std::string tool = ToolPath();
    argv.push_back(&tool[0]);
    std::vector<std::string> copy = args;
    for (std::string& arg : copy) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    ::execv(tool.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(slave);
  std::string seen;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(master, buffer, sizeof(buffer));
    if (n <= 0) break;  // EIO once the child has closed its side
    seen.append(buffer, size_t(n));
  }
  ::close(master);
  int wait = 0;
  ::waitpid(pid, &wait, 0);
  *status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
  return seen;
}

TEST_F(ExtractTest, ProgressLineOnlyOnATerminalAndClearedAtTheEnd) {
  const std::string image = scratch_->File("genisoimage.iso");
  int status = -1;
  const std::string seen =
      RunOnTerminal({"--names=rockridge", image, "extract", ".", out_.File("tty")}, &status);
  EXPECT_EQ(0, status);
  size_t files = 0;
  for (const auto& [path, entry] : ReadHostNames(scratch_->File("source")))
    files += entry.kind == 'f';
  // Drawn with its totals, redrawn in place, and taken off at the end.
  EXPECT_NE(std::string::npos, seen.find("\rextract: ")) << seen;
  EXPECT_NE(std::string::npos, seen.find("/" + std::to_string(files) + " files, ")) << seen;
  EXPECT_NE(std::string::npos, seen.find(" MiB/s")) << seen;
  const std::string erase = "\r\033[K";
  ASSERT_GE(seen.size(), erase.size());
  EXPECT_EQ(erase, seen.substr(seen.size() - erase.size()));
  EXPECT_EQ(std::string::npos, seen.find('\n'));
  // Not a terminal: nothing at all.
  ToolRun run = RunTool({"--names=rockridge", image, "extract", ".", out_.File("pipe")});
  EXPECT_EQ("", run.err);
  EXPECT_EQ(0, run.status);
}

TEST_F(ExtractTest, InterruptLeavesNeitherAPartialNorATemporaryFile) {
  ImageBuilder b;
  b.AddGeneratedFile(b.Root(), "DATA.BIN;1", 3 * 1048576 + 5);
  const std::string image = out_.File("image.iso");
  ASSERT_TRUE(b.Build().WriteTo(image));
  const std::string target = out_.File("out");
  for (int signal : TerminatingSignals()) {
    for (bool existed : {false, true}) {
      SCOPED_TRACE(std::string(strsignal(signal)) + (existed ? ", the file existed" : ""));
      ::unlink((target + "/DATA.BIN").c_str());
      if (existed) {
        ASSERT_TRUE(WriteHostFile(target + "/DATA.BIN", "old content"));
      }
      HostTree during;
      InterruptedRun interrupted =
          RunInterrupted(ToolPath(), {image, "extract", ".", target}, signal, {},
                         [&] { during = ReadHostTree(target); });
      if (!interrupted.traced) GTEST_SKIP() << "the system does not allow tracing the tool";
      ASSERT_TRUE(interrupted.stopped) << "the extraction never began writing";
      // The moment came while the file was being written beside its name (a replacement, in a
      // temporary file) or without one (a new file, where the file system allows it): the name
      // holds what it held, or nothing.
      EXPECT_EQ(existed, during.count("DATA.BIN") == 1);
      if (existed) {
        EXPECT_EQ("old content", during["DATA.BIN"].content);
      }
      EXPECT_GE(existed ? 2u : 1u, during.size());
      EXPECT_EQ(128 + signal, interrupted.run.status);
      EXPECT_EQ(std::vector<std::string>(), HiddenFiles(target));
      HostTree after = ReadHostTree(target);
      if (existed) {
        EXPECT_EQ("old content", after["DATA.BIN"].content);
      } else {
        EXPECT_EQ(0u, after.size());
      }
    }
  }
}

}  // namespace
