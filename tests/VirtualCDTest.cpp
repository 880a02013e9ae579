// Tests of the image-file device over real temporary files: which bytes a read delivers, what it
// returns, how it treats the end of the image and sectors beyond 4 GiB, and that it never closes
// the stream it was given.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ISO9660.h"
#include "VirtualCD.h"
#include "gtest/gtest.h"
#include "support/ImageBuilder.h"
#include "support/RunTool.h"

namespace {

using TarnAPI::CString;

// Bytes that differ within a sector and from sector to sector, so a read from the wrong offset
// shows up in a comparison.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = char(DefaultPattern(i));
  return bytes;
}

class VirtualCDTest : public testing::Test {
 protected:
  ~VirtualCDTest() override {
    if (fp_ != nullptr) fclose(fp_);
  }

  // Writes contents to a fresh image file and opens it the way the tool does.
  FILE* Open(const std::string& contents) {
    const std::string path = dir_.File("image.iso");
    EXPECT_TRUE(WriteHostFile(path, contents));
    return OpenPath(path);
  }
  FILE* OpenPath(const std::string& path) {
    if (fp_ != nullptr) fclose(fp_);
    fp_ = fopen(path.c_str(), "rb");
    EXPECT_NE(nullptr, fp_) << path;
    return fp_;
  }

  TempDir dir_;
  FILE* fp_ = nullptr;
};

TEST_F(VirtualCDTest, ReadDeliversBytesFromSectorStart) {
  const std::string image = Pattern(20 * 2048);
  VirtualCD cd(Open(image));
  struct Case {
    dword lba;
    int size;
  };
  // In this order: each read positions the stream itself, wherever the last one left it.
  const Case cases[] = {{16, 2048}, {0, 2048},  {19, 2048},    {2, 3 * 2048},
                        {5, 100},   {16, 2048}, {0, 20 * 2048}};
  for (const Case& c : cases) {
    SCOPED_TRACE("sector " + std::to_string(c.lba) + ", " + std::to_string(c.size) + " bytes");
    std::string buffer(size_t(c.size) + 16, '\xAA');
    EXPECT_EQ(0, cd.read(c.lba, &buffer[0], c.size));
    EXPECT_EQ(image.substr(size_t(c.lba) * 2048, size_t(c.size)), buffer.substr(0, size_t(c.size)));
    EXPECT_EQ(std::string(16, '\xAA'), buffer.substr(size_t(c.size))) << "written past size";
  }
}

TEST_F(VirtualCDTest, ReadOfSector16GivesBytesAtOffset32768) {
  std::string image(17 * 2048, '\0');
  image.replace(32768, 6,
                "\x01"
                "CD001");
  image[32768 + 2047] = '\x7E';
  VirtualCD cd(Open(image));
  std::vector<char> buffer(2048, '\x55');
  ASSERT_EQ(0, cd.read(16, buffer.data(), 2048));
  EXPECT_EQ(image.substr(32768), std::string(buffer.begin(), buffer.end()));
}

TEST_F(VirtualCDTest, ReadOfZeroBytesReturnsZeroAndWritesNothing) {
  VirtualCD cd(Open(Pattern(4 * 2048)));
  const dword sectors[] = {0, 3, 4, 1000, 0xFFFFFFFFu};  // inside, at and past the end
  for (dword lba : sectors) {
    SCOPED_TRACE("sector " + std::to_string(lba));
    std::string buffer(64, '\xAA');
    EXPECT_EQ(0, cd.read(lba, &buffer[0], 0));
    EXPECT_EQ(std::string(64, '\xAA'), buffer);
  }
}

TEST_F(VirtualCDTest, ReadPastEndZeroFillsAndReportsFailure) {
  // An image of 4 whole sectors and 100 bytes of a fifth.
  const std::string image = Pattern(4 * 2048 + 100);
  VirtualCD cd(Open(image));
  struct Case {
    const char* name;
    dword lba;
    int size;
    size_t inside;  // bytes that lie in the image
  };
  const Case cases[] = {
      {"last whole sector and the partial one", 3, 2 * 2048, 2048 + 100},
      {"partial sector", 4, 2048, 100},
      {"sector after the end", 5, 2048, 0},
      {"far past the end", 100000, 4096, 0},
      {"last sector of the dword range", 0xFFFFFFFFu, 2048, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string buffer(size_t(c.size) + 16, '\xAA');
    EXPECT_NE(0, cd.read(c.lba, &buffer[0], c.size));
    const size_t start = size_t(c.lba) * 2048;
    EXPECT_EQ(c.inside > 0 ? image.substr(start, c.inside) : std::string(),
              buffer.substr(0, c.inside));
    EXPECT_EQ(std::string(size_t(c.size) - c.inside, '\0'),
              buffer.substr(c.inside, size_t(c.size) - c.inside))
        << "the rest is zero-filled";
    EXPECT_EQ(std::string(16, '\xAA'), buffer.substr(size_t(c.size))) << "written past size";
  }
  // A failed read leaves the device usable.
  std::string buffer(2048, '\xAA');
  EXPECT_EQ(0, cd.read(1, &buffer[0], 2048));
  EXPECT_EQ(image.substr(2048, 2048), buffer);
}

TEST_F(VirtualCDTest, SectorBeyond4GiBOfSparseFileReadsCorrectly) {
  // Sector 3,000,000 starts at byte 6,144,000,000. The file is sparse, so it costs no disc space;
  // a device that computed the offset in 32 bits would read the zeros at 1,849,032,704 instead.
  const dword marked = 3000000;
  const std::string path = dir_.File("sparse.iso");
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const off_t size = off_t(marked + 2) * 2048;
  ASSERT_GT(size, off_t(5) << 30);
  ASSERT_EQ(0, ftruncate(fd, size));
  const std::string marker = Pattern(2048);
  ASSERT_EQ(ssize_t(marker.size()), pwrite(fd, marker.data(), marker.size(), off_t(marked) * 2048));
  ASSERT_EQ(0, ::close(fd));

  VirtualCD cd(OpenPath(path));
  std::string buffer(2048, '\xAA');
  EXPECT_EQ(0, cd.read(marked, &buffer[0], 2048));
  EXPECT_EQ(marker, buffer);
  // The sector before and the one after are zeros of the hole; the one after that is past the end.
  const struct {
    dword lba;
    int result;
  } around[] = {{marked - 1, 0}, {marked + 1, 0}, {marked + 2, 1}};
  for (const auto& a : around) {
    SCOPED_TRACE("sector " + std::to_string(a.lba));
    buffer.assign(2048, '\xAA');
    EXPECT_EQ(a.result, cd.read(a.lba, &buffer[0], 2048) != 0 ? 1 : 0);
    EXPECT_EQ(std::string(2048, '\0'), buffer);
  }
  // Reading the marker together with its neighbours puts it in the middle.
  std::string three(3 * 2048, '\xAA');
  EXPECT_EQ(0, cd.read(marked - 1, &three[0], 3 * 2048));
  EXPECT_EQ(std::string(2048, '\0') + marker + std::string(2048, '\0'), three);
}

TEST_F(VirtualCDTest, OtherOperationsReturnTheirFixedResults) {
  VirtualCD cd(Open(Pattern(2048)));
  EXPECT_EQ(2048, cd.getLogicalBlockSize());
  EXPECT_EQ(0, cd.open());
  EXPECT_EQ(0, cd.close());
  int request = 7;
  EXPECT_EQ(0, cd.ioctl(nullptr));
  EXPECT_EQ(0, cd.ioctl(&request));
  EXPECT_EQ(7, request);
  // open() and close() have no effect: the device still reads.
  std::string buffer(2048, '\xAA');
  EXPECT_EQ(0, cd.read(0, &buffer[0], 2048));
  EXPECT_EQ(Pattern(2048), buffer);
}

TEST_F(VirtualCDTest, DestroyingDeviceLeavesStreamOpenAndReadable) {
  const std::string image = Pattern(3 * 2048);
  FILE* fp = Open(image);
  {
    // Destroyed through its own type: the interface has no destructor of its own.
    std::unique_ptr<VirtualCD> cd(new VirtualCD(fp));
    std::string buffer(2048, '\0');
    EXPECT_EQ(0, cd->read(2, &buffer[0], 2048));
  }
  ASSERT_EQ(0, fseek(fp, 2048, SEEK_SET));
  std::string buffer(2048, '\0');
  EXPECT_EQ(2048u, fread(&buffer[0], 1, 2048, fp));
  EXPECT_EQ(image.substr(2048, 2048), buffer);
  // A second device on the same stream serves it as before.
  VirtualCD again(fp);
  std::string sector(2048, '\0');
  EXPECT_EQ(0, again.read(0, &sector[0], 2048));
  EXPECT_EQ(image.substr(0, 2048), sector);
}

TEST_F(VirtualCDTest, VolumeOnTruncatedImageFileReportsReadErrorOrMissingTerminator) {
  // The device tells an incomplete sector from a whole one, so a volume on an image cut short
  // fails with a read error instead of scanning zeros the file does not hold.
  ImageBuilder builder;
  const Image full = builder.Build();
  struct Case {
    const char* name;
    uint64_t size;
    bool terminatorAt16;
    int code;
  };
  const Case cases[] = {
      {"shorter than sector 16", 10 * 2048, false, ISO9660_ERROR_READ},
      {"primary in 16 and nothing after it", 17 * 2048, false, ISO9660_ERROR_READ},
      {"terminator sector cut short", 17 * 2048 + 10, false, ISO9660_ERROR_READ},
      {"terminator in 16, image ends with it", 17 * 2048, true, ISO9660_ERROR_VOLUME_DESCRIPTOR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image = full;
    if (c.terminatorAt16) image.Poke(16 * 2048, {255});
    image.Resize(c.size);
    const std::string path = dir_.File("cut.iso");
    ASSERT_TRUE(image.WriteTo(path));
    VirtualCD cd(OpenPath(path));
    ISO9660 iso(&cd, CString("", -1));
    EXPECT_FALSE(iso.Initialize());
    EXPECT_EQ(c.code, iso.GetLastError());
  }
  // The whole image initialises.
  const std::string path = dir_.File("whole.iso");
  ASSERT_TRUE(full.WriteTo(path));
  VirtualCD cd(OpenPath(path));
  ISO9660 iso(&cd, CString("", -1));
  EXPECT_TRUE(iso.Initialize());
  EXPECT_EQ(ISO9660_ERROR_NONE, iso.GetLastError());
}

}  // namespace
