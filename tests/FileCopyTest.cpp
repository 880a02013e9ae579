// Tests of the copy of a file's bytes to a host descriptor: the runs that a file says lie in a
// host file are copied from there, long ones in two halves at once where the descriptor can be
// written at offsets (not a pipe, not one that appends), the pieces take over wherever that stops
// (the end of a short image, a limit on the size of the files written, in either half), and the
// result tells a failed read from a failed write either way.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "File.h"
#include "FileCopy.h"
#include "gtest/gtest.h"
#include "support/RunTool.h"

namespace {

// One stretch of a file's bytes in the host file: where it starts there, and how long it is.
struct Stretch {
  uint64_t offset;
  uint64_t length;
};

// A file whose bytes lie in runs of a host file, read with pread. With `readable` false every
// Read fails, so that a copy can only succeed by reading the host file itself.
class RunFile : public File {
 public:
  RunFile(int fd, std::vector<Stretch> runs, bool readable)
      : fd_(fd), runs_(std::move(runs)), readable_(readable) {}

  dword Read(void* buffer, dword size) override {
    if (!readable_ || position_ >= GetSize() || size == 0) return 0;
    if (GetSize() - position_ < size) size = dword(GetSize() - position_);
    dword copied = 0;
    while (copied < size) {
      uint64_t offset = 0;
      uint64_t length = 0;
      if (!RunAt(position_ + copied, &offset, &length)) return 0;
      const size_t n = length < size - copied ? size_t(length) : size_t(size - copied);
      if (pread(fd_, static_cast<char*>(buffer) + copied, n, off_t(offset)) != ssize_t(n)) {
        return 0;
      }
      copied += dword(n);
    }
    return copied;
  }
  bool Seek(int position, int flag) override {
    int64_t next = int64_t(position_);
    if (flag == FILE_SEEK_BEGIN) next = position;
    if (flag == FILE_SEEK_CURRENT) next += position;
    if (flag == FILE_SEEK_END) next = int64_t(GetSize());
    if (next < 0) next = 0;
    position_ = uint64_t(next) > GetSize() ? GetSize() : uint64_t(next);
    return true;
  }
  uint64_t GetSize() const override {
    uint64_t size = 0;
    for (const Stretch& run : runs_) size += run.length;
    return size;
  }
  bool HostRun(int* fd, uint64_t* offset, uint64_t* length) const override {
    *fd = fd_;
    return RunAt(position_, offset, length);
  }

 private:
  bool RunAt(uint64_t position, uint64_t* offset, uint64_t* length) const {
    uint64_t start = 0;
    for (const Stretch& run : runs_) {
      if (position < start + run.length) {
        *offset = run.offset + (position - start);
        *length = start + run.length - position;
        return true;
      }
      start += run.length;
    }
    return false;
  }

  int fd_;
  std::vector<Stretch> runs_;
  bool readable_;
  uint64_t position_ = 0;
};

// Bytes that differ from position to position.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// The bytes of the runs, in order, as they lie in `host`.
std::string Expected(const std::string& host, const std::vector<Stretch>& runs) {
  std::string bytes;
  for (const Stretch& run : runs) bytes += host.substr(size_t(run.offset), size_t(run.length));
  return bytes;
}

class FileCopyTest : public testing::Test {
 protected:
  void SetUp() override {
    host_ = Pattern(3 << 20);
    ASSERT_TRUE(WriteHostFile(dir_.File("image"), host_));
    image_ = open(dir_.File("image").c_str(), O_RDONLY);
    ASSERT_GE(image_, 0);
  }
  void TearDown() override { close(image_); }

  TempDir dir_;
  std::string host_;
  int image_ = -1;
};

const std::vector<Stretch> kOneRun = {{4096, (2 << 20) + 123}};
const std::vector<Stretch> kScattered = {{2 << 20, 5000}, {10, 1 << 20}, {(1 << 20) + 77, 3}};

TEST_F(FileCopyTest, CopyIntoAHostFileDeliversEveryRunInOrder) {
  struct Case {
    const char* name;
    std::vector<Stretch> runs;
    bool readable;  // false: only the copy from the host file can have moved the bytes
  };
  const Case cases[] = {{"one run, read refused", kOneRun, false},
                        {"scattered runs, read refused", kScattered, false},
                        {"scattered runs", kScattered, true},
                        {"no bytes", {}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.File("copy");
    const int to = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(to, 0);
    RunFile file(image_, c.runs, c.readable);
    EXPECT_EQ(kCopied, CopyToDescriptor(&file, to));
    close(to);
    std::string copied;
    ASSERT_TRUE(ReadHostFile(path, &copied));
    EXPECT_TRUE(copied == Expected(host_, c.runs)) << copied.size() << " bytes";
  }
}

TEST_F(FileCopyTest, ShortImageAndFullDiskFailAsTheyDoThroughThePieces) {
  struct Case {
    const char* name;
    std::vector<Stretch> runs;
    const char* to;  // null: a fresh host file
    CopyResult result;
  };
  const uint64_t end = uint64_t(3 << 20);
  const Case cases[] = {
      // The last run goes on past the end of the host file: the copy from it stops there and
      // the piece that follows cannot be read.
      {"run past the end of the image", {{0, 1000}, {end - 500, 2000}}, nullptr, kReadFailed},
      {"run wholly past the end of the image", {{end + 4096, 10}}, nullptr, kReadFailed},
      {"a device that is always full", kOneRun, "/dev/full", kWriteFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.to != nullptr ? std::string(c.to) : dir_.File("copy");
    const int to = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(to, 0);
    RunFile file(image_, c.runs, true);
    EXPECT_EQ(c.result, CopyToDescriptor(&file, to));
    close(to);
  }
}

// Runs long enough to be copied in two halves at once (from 16 MiB on) lie in a host file of
// their own.
const uint64_t kMiB = 1 << 20;
const uint64_t kLongHost = 48 * kMiB;

class LongRunCopyTest : public testing::Test {
 protected:
  void SetUp() override {
    host_ = Pattern(size_t(kLongHost));
    ASSERT_TRUE(WriteHostFile(dir_.File("image"), host_));
    image_ = open(dir_.File("image").c_str(), O_RDONLY);
    ASSERT_GE(image_, 0);
  }
  void TearDown() override { close(image_); }

  // Copies the runs into a fresh host file after `prefix`, which is written there first; the
  // file's bytes, the descriptor's offset after the copy and errno as the copy left it are
  // returned.
  CopyResult Copy(const std::vector<Stretch>& runs, bool readable, const std::string& prefix,
                  std::string* copied, off_t* end, int* error = nullptr) {
    const std::string path = dir_.File("copy");
    const int to = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(to, 0);
    EXPECT_EQ(ssize_t(prefix.size()), write(to, prefix.data(), prefix.size()));
    RunFile file(image_, runs, readable);
    errno = 0;
    const CopyResult result = CopyToDescriptor(&file, to);
    if (error != nullptr) *error = errno;
    *end = lseek(to, 0, SEEK_CUR);
    close(to);
    EXPECT_TRUE(ReadHostFile(path, copied));
    return result;
  }

  TempDir dir_;
  std::string host_;
  int image_ = -1;
};

TEST_F(LongRunCopyTest, LongRunsArriveWholeInOrderAfterWhatTheDescriptorHeld) {
  struct Case {
    const char* name;
    std::vector<Stretch> runs;
    std::string prefix;
  };
  const Case cases[] = {
      {"one long run at an odd offset", {{2048 * 3 + 5, 40 * kMiB + 4097}}, ""},
      {"two long runs, the second before the first",
       {{24 * kMiB, 20 * kMiB + 1}, {2048, 17 * kMiB + 7}},
       ""},
      {"a long run after bytes already there", {{4096, 30 * kMiB}}, std::string(12345, 'p')},
      {"just long enough for the halves", {{0, 17 * kMiB}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With reads refused only the copy from the host file can have moved the bytes.
    std::string copied;
    off_t end = -1;
    EXPECT_EQ(kCopied, Copy(c.runs, false, c.prefix, &copied, &end));
    EXPECT_TRUE(SameBytes(c.prefix + Expected(host_, c.runs), copied));
    EXPECT_EQ(off_t(copied.size()), end) << "the descriptor does not stand after the copy";
  }
}

TEST_F(LongRunCopyTest, IntoAPipeTheRunsArriveInOrder) {
  // A pipe has no offsets: the runs go one after another at its end, read from the host file
  // whether or not the file's own reads are allowed.
  for (bool readable : {false, true}) {
    SCOPED_TRACE(readable ? "readable" : "read refused");
    int pipeFds[2];
    ASSERT_EQ(0, pipe(pipeFds));
    std::string copied;
    std::thread reader([&copied, &pipeFds] {
      char block[65536];
      for (ssize_t n; (n = read(pipeFds[0], block, sizeof(block))) > 0;) {
        copied.append(block, size_t(n));
      }
    });
    const std::vector<Stretch> runs = {{5, 1000}, {4096, 20 * kMiB + 3}, {77, 3}};
    RunFile file(image_, runs, readable);
    EXPECT_EQ(kCopied, CopyToDescriptor(&file, pipeFds[1]));
    close(pipeFds[1]);
    reader.join();
    close(pipeFds[0]);
    EXPECT_TRUE(copied == Expected(host_, runs)) << copied.size() << " bytes";
  }
}

TEST_F(LongRunCopyTest, IntoADescriptorThatAppendsTheBytesArriveInOrder) {
  // Every write to such a descriptor lands at the end, whatever offset it names, so halves
  // written at once would arrive out of order: the pieces copy it, one after another.
  const std::vector<Stretch> runs = {{2048, 20 * kMiB + 5}, {4096, 3000}};
  const std::string path = dir_.File("appended");
  ASSERT_TRUE(WriteHostFile(path, "head"));
  const int to = open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(to, 0);
  RunFile file(image_, runs, true);
  EXPECT_EQ(kCopied, CopyToDescriptor(&file, to));
  close(to);
  std::string copied;
  ASSERT_TRUE(ReadHostFile(path, &copied));
  EXPECT_TRUE(SameBytes("head" + Expected(host_, runs), copied));
}

TEST_F(LongRunCopyTest, AShortImageInEitherHalfFailsTheCopyAsARead) {
  // One run of 24 MiB from the start of the host file, which is cut short: the halves split at
  // 12 MiB.
  const std::vector<Stretch> run = {{0, 24 * kMiB}};
  for (uint64_t cut : {8 * kMiB, 20 * kMiB, 24 * kMiB - 1}) {
    SCOPED_TRACE("image cut at " + std::to_string(cut));
    ASSERT_EQ(0, truncate(dir_.File("image").c_str(), off_t(cut)));
    for (bool readable : {true, false}) {
      SCOPED_TRACE(readable ? "readable" : "read refused");
      std::string copied;
      off_t end = -1;
      EXPECT_EQ(kReadFailed, Copy(run, readable, "", &copied, &end));
    }
  }
}

// Limits the size of the files this process writes for the life of the object, the signal that
// a write past the limit raises ignored, so that the write fails with EFBIG as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    struct rlimit limit = saved_;
    limit.rlim_cur = rlim_t(bytes);
    set_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    previous_ = signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool set() const { return set_; }

 private:
  struct rlimit saved_;
  bool set_ = false;
  void (*previous_)(int) = SIG_DFL;
};

TEST_F(LongRunCopyTest, AWriteThatFailsInEitherHalfFailsTheCopyAsAWrite) {
  const std::vector<Stretch> run = {{4096, 24 * kMiB}};
  for (uint64_t limit : {6 * kMiB, 18 * kMiB}) {
    SCOPED_TRACE("files limited to " + std::to_string(limit) + " bytes");
    std::string copied;
    off_t end = -1;
    CopyResult result = kCopied;
    int error = 0;
    {
      FileSizeLimit limited(limit);
      ASSERT_TRUE(limited.set());
      result = Copy(run, true, "", &copied, &end, &error);
    }
    EXPECT_EQ(kWriteFailed, result);
    EXPECT_EQ(EFBIG, error) << "the reason of the failed write was lost";
    EXPECT_LE(copied.size(), limit);
  }
}

}  // namespace
