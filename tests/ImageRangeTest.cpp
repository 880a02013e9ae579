// ImageRange: a stretch of the image's bytes read as a file, from any offset and of any length,
// through a device without a host file (so every byte goes through Read); the last partial
// sector of an image, a failed read, and a copy through FileCopy.
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "FileCopy.h"
#include "ImageRange.h"
#include "gtest/gtest.h"
#include "support/MemoryDevice.h"

namespace {

std::vector<byte> Pattern(size_t size) {
  std::vector<byte> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = byte(i % 251 + i / 2048);
  return bytes;
}

// Reads the whole range in pieces of `piece` bytes, moving on as a copy does.
std::vector<byte> ReadAll(ImageRange* range, dword piece) {
  std::vector<byte> out;
  std::vector<byte> buffer(piece);
  while (true) {
    const dword got = range->Read(buffer.data(), piece);
    if (got == 0) break;
    out.insert(out.end(), buffer.begin(), buffer.begin() + got);
    range->Seek(int(got), FILE_SEEK_CURRENT);
  }
  return out;
}

TEST(ImageRangeTest, AnyStretchReadsAsTheImageHoldsIt) {
  const size_t imageSize = 20 * 2048 + 700;  // ends inside its last sector
  const std::vector<byte> image = Pattern(imageSize);
  struct Case {
    const char* what;
    uint64_t offset;
    uint64_t length;
    dword piece;
  } cases[] = {
      {"whole sectors", 2048, 4 * 2048, 2048},
      {"a partition of 512-byte blocks", 13 * 512, 29 * 512, 4096},
      {"odd offset and length, small pieces", 1000, 5000, 333},
      {"up to the image's last byte, in its partial sector", 18 * 2048 + 5, 2 * 2048 + 695,
       1 << 20},
      {"the partial sector alone", 20 * 2048, 700, 2048},
      {"nothing", 4096, 0, 2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDevice device(image);
    ImageRange range(&device, imageSize, c.offset, c.length);
    EXPECT_EQ(c.length, range.GetSize());
    int fd = -1;
    uint64_t at = 0;
    uint64_t run = 0;
    EXPECT_FALSE(range.HostRun(&fd, &at, &run));
    const std::vector<byte> expected(image.begin() + long(c.offset),
                                     image.begin() + long(c.offset + c.length));
    EXPECT_EQ(expected, ReadAll(&range, c.piece));
  }
}

TEST(ImageRangeTest, AFailedReadGivesNothingAndTheCopySaysSo) {
  const std::vector<byte> image = Pattern(10 * 2048);
  MemoryDevice device(image);
  device.failReadAt(5);
  ImageRange range(&device, image.size(), 3 * 2048 + 1, 4 * 2048);
  byte buffer[2048];
  EXPECT_EQ(2048u, range.Read(buffer, sizeof(buffer)));
  range.Seek(2048, FILE_SEEK_CURRENT);
  EXPECT_EQ(0u, range.Read(buffer, sizeof(buffer)));

  // A read that fails before the image's last partial sector is no short image.
  ImageRange early(&device, image.size() - 100, 5 * 2048, 2048);
  EXPECT_EQ(0u, early.Read(buffer, sizeof(buffer)));

  FILE* to = tmpfile();
  ASSERT_NE(nullptr, to);
  ImageRange copied(&device, image.size(), 0, image.size());
  EXPECT_EQ(kReadFailed, CopyToDescriptor(&copied, fileno(to)));
  fclose(to);
}

}  // namespace
