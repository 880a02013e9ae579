// Tests of the copy of a file's bytes to a host descriptor: the kernel copies the runs that a file
// says lie in a host file, the pieces take over wherever the kernel cannot (a pipe, a device) or
// stops (the end of a short image), and the result tells a failed read from a failed write
// either way.
#include <fcntl.h>
#include <unistd.h>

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
// Read fails, so that a copy can only succeed through the kernel.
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
    bool readable;  // false: only the kernel can have copied the bytes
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

TEST_F(FileCopyTest, PiecesTakeOverWhereTheKernelCannotCopy) {
  // Into a pipe the kernel copies nothing, so the bytes come through the pieces: with reads
  // refused the copy fails as a read, with reads allowed every byte arrives.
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
    RunFile file(image_, kScattered, readable);
    EXPECT_EQ(readable ? kCopied : kReadFailed, CopyToDescriptor(&file, pipeFds[1]));
    close(pipeFds[1]);
    reader.join();
    close(pipeFds[0]);
    EXPECT_TRUE(copied == (readable ? Expected(host_, kScattered) : std::string()))
        << copied.size() << " bytes";
  }
}

TEST_F(FileCopyTest, ShortImageAndFullDiskFailAsTheyDoWithoutTheKernel) {
  struct Case {
    const char* name;
    std::vector<Stretch> runs;
    const char* to;  // null: a fresh host file
    CopyResult result;
  };
  const uint64_t end = uint64_t(3 << 20);
  const Case cases[] = {
      // The last run goes on past the end of the host file: the kernel stops there and the
      // piece that follows cannot be read.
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

}  // namespace
