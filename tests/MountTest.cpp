// The mount command, mounted for real under /dev/fuse: the tree it shows against extract of the
// same image in every name mode, writes refused, attributes and node numbers, a directory of a
// hundred thousand entries, concurrent readers, damage, the ways a mount ends and the ways one
// fails. Where FUSE is missing every test says so and is skipped. Every mount is taken down by the
// test's objects, whatever the test did.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "support/FuseMount.h"
#include "support/ImageBuilder.h"
#include "support/RunTool.h"

namespace {

#define SKIP_WITHOUT_FUSE()                                                                     \
  do {                                                                                          \
    const std::string missing = FuseMissing();                                                  \
    if (!missing.empty()) GTEST_SKIP() << "no FUSE here (" << missing << "): mount not tested"; \
  } while (0)

// Bytes that differ at every offset of every file, so a misplaced stretch shows.
std::string Pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  uint32_t x = 2463534242u ^ seed;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes[i] = char(x);
  }
  return bytes;
}

void MakeDirs(const std::string& path) { RunProgram("/bin/mkdir", {"-p", path}); }

// The source tree the authoring tools make images of: nested directories, mixed-case names,
// files of sizes about sectors and reads, a large file that takes many reads, links, a directory
// deep enough to be relocated, and an empty one.
void WriteSource(const std::string& top) {
  MakeDirs(top + "/Docs/Notes/a/b/c/d/e/f/g/h/i");
  MakeDirs(top + "/Empty");
  MakeDirs(top + "/Packed");
  const struct {
    const char* path;
    size_t size;
  } files[] = {
      {"ReadMe.txt", 700},
      {"zero.bin", 0},
      {"Docs/s2047.bin", 2047},
      {"Docs/s2048.bin", 2048},
      {"Docs/s2049.bin", 2049},
      {"Docs/Notes/todo.txt", 4096},
      {"Docs/Notes/a/b/c/d/e/f/g/h/i/leaf.bin", 3000},
      {"big.bin", (5u << 20) + 123},
      {"Packed/guide.txt", 200000},
  };
  unsigned seed = 1;
  for (const auto& f : files) {
    std::string bytes = Pattern(f.size, seed++);
    // A compressible file for the zisofs image.
    if (std::string(f.path) == "Packed/guide.txt") bytes = std::string(f.size, 'g');
    ASSERT_TRUE(WriteHostFile(top + "/" + f.path, bytes));
  }
  ASSERT_EQ(0, symlink("ReadMe.txt", (top + "/link").c_str()));
  ASSERT_EQ(0, symlink("../Docs/Notes", (top + "/Empty/../Packed/notes").c_str()));
  ASSERT_EQ(0, symlink("/nowhere/at/all", (top + "/dangling").c_str()));
}

class MountTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new TempDir;
    WriteSource(scratch_->File("source"));
    image_ = scratch_->File("rj.iso");
    ToolRun made = RunProgram("/usr/bin/genisoimage",
                              {"-quiet", "-R", "-J", "-o", image_, scratch_->File("source")});
    ASSERT_EQ(0, made.status) << made.err;
    // The same tree with a UDF file system beside the ISO 9660 one.
    udf_ = scratch_->File("udf.iso");
    made = RunProgram("/usr/bin/genisoimage",
                      {"-quiet", "-udf", "-R", "-J", "-o", udf_, scratch_->File("source")});
    ASSERT_EQ(0, made.status) << made.err;
    zisofs_ = scratch_->File("zisofs.iso");
    made = RunProgram("/usr/bin/xorriso",
                      {"-outdev", zisofs_, "-map", scratch_->File("source"), "/", "-zisofs",
                       "level=6", "-set_filter_r", "--zisofs", "/Packed", "--"});
    ASSERT_EQ(0, made.status) << made.err;
  }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }

  // A fresh, empty mount point.
  std::string MountPoint(const std::string& name) {
    const std::string path = scratch_->File("mp-" + name);
    MakeDirs(path);
    return path;
  }

  static TempDir* scratch_;
  static std::string image_;
  static std::string zisofs_;
  static std::string udf_;
};

TempDir* MountTest::scratch_ = nullptr;
std::string MountTest::image_;
std::string MountTest::zisofs_;
std::string MountTest::udf_;

TEST_F(MountTest, TreeNamesSizesBytesAndTargetsAreExtractsInEveryMode) {
  SKIP_WITHOUT_FUSE();
  const struct {
    std::string image;
    const char* names;
  } cases[] = {
      {image_, "--names=iso"},  {image_, "--names=joliet"},     {image_, "--names=rockridge"},
      {image_, "--names=auto"}, {zisofs_, "--names=rockridge"}, {zisofs_, "--names=iso"},
      {udf_, "--names=udf"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.image + " " + c.names);
    const std::string extracted = scratch_->File("extract-" + std::to_string(n));
    MakeDirs(extracted);
    ToolRun run =
        RunProgram(ToolPath(), {c.names, c.image, "extract", ".", extracted}, {"TZ=Asia/Tokyo"});
    ASSERT_EQ(0, run.status) << run.out;
    const std::vector<std::string> expected = WalkTree(extracted);
    ASSERT_GT(expected.size(), 10u);
    FuseMount mount(c.image, MountPoint(std::to_string(n++)), {c.names});
    ASSERT_TRUE(mount.ok()) << mount.run().out;
    EXPECT_EQ(expected, WalkTree(mount.path()));
  }
}

TEST_F(MountTest, RockRidgeShowsRelocatedDirectoriesInPlaceAndLinksAsLinks) {
  SKIP_WITHOUT_FUSE();
  FuseMount mount(image_, MountPoint("rr"), {"--names=rockridge"});
  ASSERT_TRUE(mount.ok()) << mount.run().out;
  struct stat st;
  EXPECT_EQ(-1, lstat((mount.path() + "/rr_moved").c_str(), &st));
  EXPECT_EQ(ENOENT, errno);
  ASSERT_EQ(0, lstat((mount.path() + "/Docs/Notes/a/b/c/d/e/f/g/h/i/leaf.bin").c_str(), &st));
  EXPECT_EQ(3000, st.st_size);
  ASSERT_EQ(0, lstat((mount.path() + "/link").c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(off_t(strlen("ReadMe.txt")), st.st_size);
  std::string bytes;
  ASSERT_TRUE(ReadHostFile(mount.path() + "/link", &bytes));  // followed by the kernel
  EXPECT_EQ(700u, bytes.size());
}

TEST_F(MountTest, EveryWriteFailsWithReadOnlyAndChangesNothing) {
  SKIP_WITHOUT_FUSE();
  FuseMount mount(image_, MountPoint("ro"), {"--names=rockridge"});
  ASSERT_TRUE(mount.ok()) << mount.run().out;
  const std::string m = mount.path();
  const std::string file = m + "/ReadMe.txt";
  const std::vector<std::string> before = WalkTree(m);
  struct {
    const char* what;
    std::function<int()> call;
  } writes[] = {
      {"open O_RDWR", [&] { return open(file.c_str(), O_RDWR); }},
      {"open O_WRONLY", [&] { return open(file.c_str(), O_WRONLY); }},
      {"open O_TRUNC", [&] { return open(file.c_str(), O_RDONLY | O_TRUNC); }},
      {"create", [&] { return open((m + "/new").c_str(), O_CREAT | O_WRONLY, 0644); }},
      {"mkdir", [&] { return mkdir((m + "/newdir").c_str(), 0755); }},
      {"unlink", [&] { return unlink(file.c_str()); }},
      {"rmdir", [&] { return rmdir((m + "/Empty").c_str()); }},
      {"rename", [&] { return rename(file.c_str(), (m + "/moved").c_str()); }},
      {"link", [&] { return link(file.c_str(), (m + "/hard").c_str()); }},
      {"symlink", [&] { return symlink("x", (m + "/sym").c_str()); }},
      {"chmod", [&] { return chmod(file.c_str(), 0777); }},
      {"chown", [&] { return chown(file.c_str(), 1, 1); }},
      {"truncate", [&] { return truncate(file.c_str(), 0); }},
      {"utimes", [&] { return utimes(file.c_str(), nullptr); }},
      {"setxattr", [&] { return setxattr(file.c_str(), "user.x", "1", 1, 0); }},
      {"removexattr", [&] { return removexattr(file.c_str(), "user.x"); }},
  };
  for (const auto& w : writes) {
    errno = 0;
    const int result = w.call();
    EXPECT_EQ(-1, result) << w.what;
    EXPECT_EQ(EROFS, errno) << w.what << ": " << strerror(errno);
    if (result >= 0 && strncmp(w.what, "open", 4) == 0) close(result);
  }
  EXPECT_EQ(before, WalkTree(m));
  // The mount table says so too.
  std::string mounts;
  ASSERT_TRUE(ReadHostFile("/proc/self/mounts", &mounts));
  const size_t at = mounts.find(" " + m + " ");
  ASSERT_NE(std::string::npos, at);
  EXPECT_EQ(0u, mounts.substr(at).find(" " + m + " fuse.iso9660 ro,"));
}

TEST_F(MountTest, AttributesOwnersModesLinkCountsAndStatfs) {
  SKIP_WITHOUT_FUSE();
  // Without Rock Ridge: 0444 and 0555 for everyone, less the umask, owned as told.
  {
    FuseMount mount(image_, MountPoint("plain"), {"--names=joliet"},
                    {"-o", "uid=1234,gid=4321,umask=022"});
    ASSERT_TRUE(mount.ok()) << mount.run().out;
    struct stat st;
    ASSERT_EQ(0, stat((mount.path() + "/ReadMe.txt").c_str(), &st));
    EXPECT_EQ(S_IFREG | 0444u, st.st_mode);
    EXPECT_EQ(1234u, st.st_uid);
    EXPECT_EQ(4321u, st.st_gid);
    EXPECT_EQ(1u, st.st_nlink);
    EXPECT_EQ(700, st.st_size);
    EXPECT_EQ(2, st.st_blocks);
    ASSERT_EQ(0, stat((mount.path() + "/Docs").c_str(), &st));
    EXPECT_EQ(S_IFDIR | 0555u, st.st_mode);
    EXPECT_EQ(3u, st.st_nlink);  // 2 and Notes
    ASSERT_EQ(0, stat(mount.path().c_str(), &st));
    EXPECT_EQ(S_IFDIR | 0555u, st.st_mode);
    EXPECT_EQ(5u, st.st_nlink);  // 2 and Docs, Empty, Packed
    struct statvfs fs;
    ASSERT_EQ(0, statvfs(mount.path().c_str(), &fs));
    EXPECT_EQ(0u, fs.f_bfree);
    EXPECT_EQ(0u, fs.f_bavail);
    EXPECT_EQ(255u, fs.f_namemax);
    struct stat image;
    ASSERT_EQ(0, stat(image_.c_str(), &image));
    EXPECT_EQ(uint64_t(image.st_size), uint64_t(fs.f_blocks) * fs.f_frsize);
    EXPECT_NE(0u, fs.f_flag & ST_RDONLY);
  }
  // Rock Ridge: the recorded modes, write bits kept; the mounting user without uid=.
  {
    FuseMount mount(image_, MountPoint("modes"), {"--names=rockridge"});
    ASSERT_TRUE(mount.ok()) << mount.run().out;
    struct stat source, mounted;
    ASSERT_EQ(0, stat(scratch_->File("source/ReadMe.txt").c_str(), &source));
    ASSERT_EQ(0, stat((mount.path() + "/ReadMe.txt").c_str(), &mounted));
    EXPECT_EQ(source.st_mode, mounted.st_mode);
    EXPECT_EQ(getuid(), mounted.st_uid);
    EXPECT_EQ(source.st_mtime, mounted.st_mtime);
  }
}

TEST_F(MountTest, NodeNumbersAreUniqueAndStableAcrossWalksAndMounts) {
  SKIP_WITHOUT_FUSE();
  std::vector<std::string> first, second, third;
  {
    FuseMount mount(image_, MountPoint("ino1"), {"--names=rockridge"});
    ASSERT_TRUE(mount.ok()) << mount.run().out;
    first = InodeLines(mount.path());
    second = InodeLines(mount.path());
  }
  {
    FuseMount mount(image_, MountPoint("ino2"), {"--names=rockridge"});
    ASSERT_TRUE(mount.ok()) << mount.run().out;
    std::string sink;
    ReadHostFile(mount.path() + "/Docs/s2049.bin", &sink);  // a different first lookup
    third = InodeLines(mount.path());
  }
  ASSERT_GT(first.size(), 20u);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, third);
  std::set<std::string> numbers;
  for (const std::string& line : first) numbers.insert(line.substr(0, line.find(' ')));
  EXPECT_EQ(first.size(), numbers.size());
}

// A directory of 100,000 empty files, made once per run of the test binary: empty files in a
// tmpfs directory cost genisoimage next to nothing.
const std::string& HugeImage() {
  static std::string image;
  if (!image.empty()) return image;
  static TempDir scratch;
  const std::string source = "/dev/shm/iso9660-huge-" + std::to_string(getpid());
  MakeDirs(source + "/many");
  char name[32];
  for (int i = 0; i < 100000; ++i) {
    snprintf(name, sizeof(name), "/many/F%05d", i);
    const int fd = open((source + name).c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd >= 0) close(fd);
  }
  const std::string path = scratch.File("huge.iso");
  ToolRun made = RunProgram("/usr/bin/genisoimage", {"-quiet", "-R", "-o", path, source});
  RunProgram("/bin/rm", {"-rf", source});
  if (made.status == 0) image = path;
  return image;
}

std::vector<std::string> ReadNames(DIR* dir, size_t limit) {
  std::vector<std::string> names;
  while (names.size() < limit) {
    dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    names.push_back(entry->d_name);
  }
  return names;
}

TEST_F(MountTest, HugeDirectoryListsWholeWithOffsetsThatStayValid) {
  SKIP_WITHOUT_FUSE();
  const std::string& image = HugeImage();
  ASSERT_FALSE(image.empty());
  for (const char* names : {"--names=rockridge", "--names=iso"}) {
    SCOPED_TRACE(names);
    FuseMount mount(image, MountPoint(std::string("huge") + names[8]), {names});
    ASSERT_TRUE(mount.ok()) << mount.run().out;
    const std::string many = mount.path() + (names[8] == 'r' ? "/many" : "/MANY");
    DIR* dir = opendir(many.c_str());
    ASSERT_NE(nullptr, dir);
    // Offsets told part of the way, and what follows each.
    std::vector<std::string> all;
    std::map<long, std::vector<std::string>> after;
    for (;;) {
      if (all.size() % 25013 == 7) {
        const long offset = telldir(dir);
        after[offset] = ReadNames(dir, 50);
        seekdir(dir, offset);
      }
      dirent* entry = readdir(dir);
      if (entry == nullptr) break;
      all.push_back(entry->d_name);
    }
    // A second listing runs beside the first, going back to each offset.
    DIR* other = opendir(many.c_str());
    ASSERT_NE(nullptr, other);
    EXPECT_EQ(100002u, ReadNames(other, 200000).size());
    for (const auto& told : after) {
      seekdir(dir, told.first);
      EXPECT_EQ(told.second, ReadNames(dir, 50)) << "at offset " << told.first;
    }
    closedir(other);
    closedir(dir);
    ASSERT_EQ(100002u, all.size());
    const std::set<std::string> unique(all.begin(), all.end());
    EXPECT_EQ(all.size(), unique.size());
    EXPECT_EQ(1u, unique.count("."));
    EXPECT_EQ(1u, unique.count(".."));
    EXPECT_EQ(1u, unique.count("F00000"));
    EXPECT_EQ(1u, unique.count("F99999"));
    struct stat st;
    EXPECT_EQ(0, stat((many + "/F54321").c_str(), &st));
    EXPECT_EQ(1u, st.st_nlink);
    EXPECT_EQ(0, st.st_size);
  }
}

TEST_F(MountTest, ConcurrentReadersGetTheImagesBytes) {
  SKIP_WITHOUT_FUSE();
  for (const std::string& image : {image_, zisofs_}) {
    SCOPED_TRACE(image);
    FuseMount mount(image, MountPoint("conc"), {"--names=rockridge"});
    ASSERT_TRUE(mount.ok()) << mount.run().out;
    const std::vector<std::string> paths = {
        "big.bin",        "big.bin",          "big.bin",    "big.bin",
        "Docs/s2049.bin", "Packed/guide.txt", "ReadMe.txt", "Docs/Notes/todo.txt"};
    std::map<std::string, std::string> expected;
    for (const std::string& p : paths) ReadHostFile(scratch_->File("source/" + p), &expected[p]);
    std::atomic<int> wrong(0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < paths.size(); ++t) {
      threads.emplace_back([&, t] {
        const std::string& want = expected[paths[t]];
        const int fd = open((mount.path() + "/" + paths[t]).c_str(), O_RDONLY);
        if (fd < 0) {
          ++wrong;
          return;
        }
        // Reads of many sizes at many offsets, each against the source's bytes.
        uint32_t x = 12345u + uint32_t(t);
        std::string buffer(300000, '\0');
        for (int i = 0; i < 200; ++i) {
          x = x * 1103515245u + 12345u;
          const size_t offset = want.empty() ? 0 : x % want.size();
          const size_t size = 1 + (x >> 8) % buffer.size();
          const ssize_t got = pread(fd, &buffer[0], size, off_t(offset));
          const size_t expect = std::min(size, want.size() - offset);
          if (got != ssize_t(expect) || buffer.compare(0, expect, want, offset, expect) != 0) {
            ++wrong;
          }
        }
        close(fd);
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(0, wrong.load());
  }
}

// The CPU time a process has used so far, in clock ticks (user and system), or -1.
long CpuTicks(pid_t pid) {
  std::string stat;
  if (!ReadHostFile("/proc/" + std::to_string(pid) + "/stat", &stat)) return -1;
  // The fields after the command's name, which ends at the last ')'.
  const size_t end = stat.rfind(')');
  if (end == std::string::npos) return -1;
  std::istringstream fields(stat.substr(end + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && (fields >> field); ++i) {
    if (i == 14 || i == 15) ticks += std::stol(field);
  }
  return ticks;
}

TEST_F(MountTest, AnIdleDaemonSleepsAfterABurstOfRequests) {
  SKIP_WITHOUT_FUSE();
  FuseMount mount(image_, MountPoint("idle"), {"--names=rockridge"});
  ASSERT_TRUE(mount.ok()) << mount.run().out;
  const pid_t daemon = MountDaemon(mount.path());
  ASSERT_GT(daemon, 0);
  // Requests one after another, as a walk makes them, then reads on several threads at once.
  EXPECT_FALSE(WalkTree(mount.path()).empty());
  std::vector<std::thread> readers;
  for (const char* name : {"big.bin", "big.bin", "Docs/s2049.bin", "ReadMe.txt"}) {
    readers.emplace_back([&mount, name] {
      std::string bytes;
      ReadHostFile(mount.path() + "/" + name, &bytes);
    });
  }
  for (std::thread& reader : readers) reader.join();
  usleep(100 * 1000);
  const long before = CpuTicks(daemon);
  ASSERT_GE(before, 0);
  usleep(1000 * 1000);
  // A second of nothing to answer costs the daemon next to nothing: no thread spins on.
  EXPECT_LE(CpuTicks(daemon) - before, 2L);
  // And it still answers at once.
  struct stat st;
  EXPECT_EQ(0, stat((mount.path() + "/ReadMe.txt").c_str(), &st));
}

// Where `bytes` begin in the image file, or npos.
size_t OffsetIn(const std::string& image, const std::string& bytes) {
  std::string contents;
  if (!ReadHostFile(image, &contents)) return std::string::npos;
  return contents.find(bytes.substr(0, 4096));
}

TEST_F(MountTest, DamageIsEioAfterTheBytesBeforeItAndTheDaemonGoesOn) {
  SKIP_WITHOUT_FUSE();
  std::string big;
  ASSERT_TRUE(ReadHostFile(scratch_->File("source/big.bin"), &big));
  const size_t start = OffsetIn(image_, big);
  ASSERT_NE(std::string::npos, start);
  // The image ends inside the file, in the middle of a sector.
  const size_t cut = start + (1u << 20) + 5 * 2048 + 1000;
  std::string bytes;
  ASSERT_TRUE(ReadHostFile(image_, &bytes));
  const std::string damaged = scratch_->File("cut.iso");
  ASSERT_TRUE(WriteHostFile(damaged, bytes.substr(0, cut)));
  const size_t good = cut / 2048 * 2048 - start;

  FuseMount mount(damaged, MountPoint("damaged"), {"--names=rockridge"});
  ASSERT_TRUE(mount.ok()) << mount.run().out;
  const int fd = open((mount.path() + "/big.bin").c_str(), O_RDONLY);
  ASSERT_LE(0, fd);
  std::string got;
  char buffer[65536];
  ssize_t n = 0;
  while ((n = read(fd, buffer, sizeof(buffer))) > 0) got.append(buffer, size_t(n));
  EXPECT_EQ(-1, n);
  EXPECT_EQ(EIO, errno);
  EXPECT_EQ(good, got.size());
  EXPECT_TRUE(SameBytes(big.substr(0, good), got));
  // Reads at and past the damage fail the same; before it they still arrive.
  EXPECT_EQ(-1, pread(fd, buffer, 100, off_t(good + 10)));
  EXPECT_EQ(EIO, errno);
  EXPECT_EQ(100, pread(fd, buffer, 100, 1000));
  close(fd);
  // The daemon still answers: listings, attributes, other files.
  struct stat st;
  EXPECT_EQ(0, stat((mount.path() + "/Docs/Notes/todo.txt").c_str(), &st));
  EXPECT_EQ(off_t(big.size()), (stat((mount.path() + "/big.bin").c_str(), &st), st.st_size));
  EXPECT_EQ(InodeLines(scratch_->File("source/Docs")).size(),
            InodeLines(mount.path() + "/Docs").size());
  EXPECT_TRUE(mount.Unmount());
}

TEST_F(MountTest, AFileInSeveralSectionsReadsWholeAndAnUnreadableDirectoryIsEio) {
  SKIP_WITHOUT_FUSE();
  // Three sections in extents of their own, apart from one another: reads that cross from one
  // to the next, and the file's end in the middle of a sector.
  ImageBuilder b;
  const std::string parts[] = {Pattern(3 * 2048, 1), Pattern(2 * 2048, 2), Pattern(1000, 3)};
  b.AddFile(b.Root(), "MULTI.BIN;1", parts[0]).WithFlags(0x80);
  b.AddFile(b.Root(), "MULTI.BIN;1", parts[1]).WithFlags(0x80).WithExtent(600);
  b.AddFile(b.Root(), "MULTI.BIN;1", parts[2]);
  b.AddFile(b.Root(), "PAD.BIN;1", Pattern(5000, 4));
  const ImageBuilder::Dir kept = b.AddDirectory(b.Root(), "KEPT");
  b.AddDirectory(kept, "INSIDE");
  const ImageBuilder::Dir gone = b.AddDirectory(b.Root(), "GONE");
  b.AddDirectory(gone, "LOST");
  const Image image = b.Build();
  const std::string sections = scratch_->File("sections.iso");
  ASSERT_TRUE(image.WriteTo(sections));
  // The same image cut short where GONE's records begin (the files' data lies after the
  // directories, so they go too).
  const std::string cut = scratch_->File("no-gone.iso");
  ASSERT_TRUE(image.WriteTo(cut));
  ASSERT_EQ(0, truncate(cut.c_str(), off_t(image.DirectorySector(gone)) * 2048));
  ASSERT_LT(image.DirectorySector(kept), image.DirectorySector(gone));

  const std::string whole = parts[0] + parts[1] + parts[2];
  {
    FuseMount mount(sections, MountPoint("sections"));
    ASSERT_TRUE(mount.ok()) << mount.run().out;
    std::string bytes;
    ASSERT_TRUE(ReadHostFile(mount.path() + "/MULTI.BIN", &bytes));
    EXPECT_TRUE(SameBytes(whole, bytes));
    const int fd = open((mount.path() + "/MULTI.BIN").c_str(), O_RDONLY);
    ASSERT_LE(0, fd);
    for (size_t at : {size_t(0), size_t(6000), size_t(6143), size_t(10239), size_t(10000)}) {
      char buffer[4000];
      const ssize_t got = pread(fd, buffer, sizeof(buffer), off_t(at));
      const size_t expect = std::min(sizeof(buffer), whole.size() - at);
      ASSERT_EQ(ssize_t(expect), got) << "at " << at;
      EXPECT_EQ(whole.substr(at, expect), std::string(buffer, expect)) << "at " << at;
    }
    close(fd);
    struct stat st;
    ASSERT_EQ(0, stat((mount.path() + "/MULTI.BIN").c_str(), &st));
    EXPECT_EQ(off_t(whole.size()), st.st_size);
  }
  {
    FuseMount mount(cut, MountPoint("no-gone"));
    ASSERT_TRUE(mount.ok()) << mount.run().out;
    struct stat st;
    EXPECT_EQ(0, stat((mount.path() + "/GONE").c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    DIR* dir = opendir((mount.path() + "/GONE").c_str());
    if (dir != nullptr) {
      errno = 0;
      EXPECT_EQ(nullptr, readdir(dir));
      EXPECT_EQ(EIO, errno);
      closedir(dir);
    } else {
      EXPECT_EQ(EIO, errno);
    }
    EXPECT_NE(0, stat((mount.path() + "/GONE/LOST").c_str(), &st));
    // The daemon goes on: the directory before the damage lists, the root still answers.
    EXPECT_EQ(0, stat((mount.path() + "/KEPT/INSIDE").c_str(), &st));
    DIR* root = opendir(mount.path().c_str());
    ASSERT_NE(nullptr, root);
    EXPECT_GE(ReadNames(root, 100).size(), 5u);
    closedir(root);
    EXPECT_TRUE(mount.Unmount());
  }
}

// Runs the tool in the foreground (-f) in a child process; returns its pid. With `blocked` the
// tool starts with SIGTERM and SIGINT blocked, as a parent may leave them.
pid_t StartForeground(const std::vector<std::string>& args, bool blocked = false) {
  const pid_t pid = fork();
  if (pid == 0) {
    // The signals the test sends take their default course, however the suite was started (a
    // shell starts a background job with SIGINT ignored, and the tool keeps an ignored signal
    // ignored).
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    if (blocked) {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, SIGTERM);
      sigaddset(&set, SIGINT);
      sigprocmask(SIG_BLOCK, &set, nullptr);
    }
    std::vector<char*> argv;
    std::string tool = ToolPath();
    argv.push_back(&tool[0]);
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// The exit status of child pid, waited for at most `seconds`; -1 when it did not end.
int WaitExit(pid_t pid, double seconds) {
  for (int i = 0; i < int(seconds * 100); ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

TEST_F(MountTest, UnmountSignalsAndALostConnectionEndTheDaemonCleanly) {
  SKIP_WITHOUT_FUSE();
  {
    FuseMount mount(image_, MountPoint("end-u"));
    ASSERT_TRUE(mount.ok()) << mount.run().out;
    EXPECT_GT(MountDaemon(mount.path()), 0);
    EXPECT_TRUE(mount.Unmount());
  }
  {
    // Given by a relative path, which the daemon, leaving the working directory, cannot use.
    const std::string m = MountPoint("end-relative");
    const std::string parent = m.substr(0, m.rfind('/'));
    char here[4096];
    ASSERT_NE(nullptr, getcwd(here, sizeof(here)));
    ASSERT_EQ(0, chdir(parent.c_str()));
    const ToolRun run = RunProgram(ToolPath(), {image_, "mount", m.substr(m.rfind('/') + 1)});
    ASSERT_EQ(0, chdir(here));
    ASSERT_EQ(0, run.status) << run.out;
    EXPECT_TRUE(IsMounted(m));
    const pid_t daemon = MountDaemon(m.substr(m.rfind('/') + 1));
    ASSERT_GT(daemon, 0);
    ASSERT_EQ(0, kill(daemon, SIGTERM));
    EXPECT_TRUE(WaitFor(10, IsMounted, m, false));
    ForceUnmount(m);
  }
  {
    FuseMount mount(image_, MountPoint("end-term"));
    ASSERT_TRUE(mount.ok()) << mount.run().out;
    const pid_t daemon = MountDaemon(mount.path());
    ASSERT_GT(daemon, 0);
    ASSERT_EQ(0, kill(daemon, SIGTERM));
    EXPECT_TRUE(WaitFor(10, IsMounted, mount.path(), false));
    EXPECT_TRUE(WaitFor(
        10, [](const std::string& m) { return MountDaemon(m) > 0; }, mount.path(), false));
  }
  {
    // The kernel's connection aborted under the daemon.
    FuseMount mount(image_, MountPoint("end-abort"));
    ASSERT_TRUE(mount.ok()) << mount.run().out;
    struct stat st;
    ASSERT_EQ(0, stat(mount.path().c_str(), &st));
    const std::string abort =
        "/sys/fs/fuse/connections/" + std::to_string(minor(st.st_dev)) + "/abort";
    // The kernel's control file system, where the machine has not mounted it and root may.
    bool mountedControl = false;
    if (access(abort.c_str(), F_OK) != 0 && geteuid() == 0 &&
        access("/sys/fs/fuse/connections", F_OK) == 0) {
      mountedControl =
          RunProgram("/bin/mount", {"-t", "fusectl", "fusectl", "/sys/fs/fuse/connections"})
              .status == 0;
    }
    if (access(abort.c_str(), W_OK) == 0) {
      ASSERT_TRUE(WriteHostFile(abort, "1"));
      EXPECT_TRUE(WaitFor(
          10, [](const std::string& m) { return MountDaemon(m) > 0; }, mount.path(), false));
      EXPECT_TRUE(WaitFor(10, IsMounted, mount.path(), false));
    } else {
      std::printf("no %s: the lost connection is not tested\n", abort.c_str());
    }
    if (mountedControl) RunProgram("/bin/umount", {"/sys/fs/fuse/connections"});
  }
  for (int signal : {SIGTERM, SIGINT, -SIGTERM}) {
    // In the foreground the command itself ends, with status 0; also when it was started with
    // the signal blocked (a negative one here).
    const std::string m = MountPoint("end-f" + std::to_string(signal));
    const pid_t pid = StartForeground({image_, "mount", "-f", m}, signal < 0);
    if (signal < 0) signal = -signal;
    ASSERT_GT(pid, 0);
    const bool mounted = WaitFor(10, IsMounted, m, true);
    EXPECT_TRUE(mounted);
    std::string bytes;
    EXPECT_TRUE(ReadHostFile(m + "/README.TXT", &bytes));
    EXPECT_EQ(700u, bytes.size());
    kill(pid, signal);
    EXPECT_EQ(0, WaitExit(pid, 10));
    EXPECT_FALSE(IsMounted(m));
    ForceUnmount(m);
  }
}

TEST_F(MountTest, AMountThatCannotBeMadeSaysWhyAndLeavesNothingMounted) {
  SKIP_WITHOUT_FUSE();
  const std::string plain = scratch_->File("plain.iso");
  ToolRun made =
      RunProgram("/usr/bin/genisoimage", {"-quiet", "-o", plain, scratch_->File("source/Docs")});
  ASSERT_EQ(0, made.status) << made.err;
  const std::string m = MountPoint("fail");
  const std::string file = scratch_->File("source/ReadMe.txt");
  const struct {
    std::vector<std::string> args;
    std::string line;  // the line printed, or its start
  } cases[] = {
      {{image_, "mount", scratch_->File("absent")},
       "mount:" + scratch_->File("absent") + ": No such file or directory\n"},
      {{image_, "mount", file}, "mount:" + file + ": not a directory\n"},
      {{image_, "mount", "-o", "uid=abc", m}, "mount:uid=abc: unknown option\n"},
      {{image_, "mount", "-o", "umask=999", m}, "mount:umask=999: unknown option\n"},
      {{image_, "mount", "-o", "rw", m}, "mount:rw: unknown option\n"},
      {{image_, "mount", "-o", "no_such_option", m}, "mount:" + m + ": "},
      {{"--names=joliet", plain, "mount", m}, "no Joliet names on this image\n"},
      {{"--names=rockridge", plain, "mount", m}, "no Rock Ridge names on this image\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    ToolRun run = RunProgram(ToolPath(), c.args);
    EXPECT_EQ(1, run.status);
    EXPECT_EQ(0u, run.out.find(c.line)) << run.out;
    EXPECT_EQ(1, std::count(run.out.begin(), run.out.end(), '\n')) << run.out;
    EXPECT_FALSE(IsMounted(m));
    EXPECT_FALSE(IsMounted(file));
    EXPECT_EQ(-1, MountDaemon(m));
  }
}

}  // namespace
