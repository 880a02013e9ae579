// zisofs files at the volume: a file stored compressed, its record carrying a ZF entry, read
// inflated in the Rock Ridge mode and as stored in the primary mode; ZF entries that cannot apply
// leave the stored bytes; damaged stored bytes and device failures make the read fail, and
// whatever a read handed out before is the file's own. The reader on its own is ZisofsTest's.
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "ISO9660.h"
#include "gtest/gtest.h"
#include "support/ImageBuilder.h"
#include "support/NamedVolume.h"
#include "support/SuspEntries.h"

namespace {

const dword kBlock = 32768;  // 2^15

std::string LE32(dword v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = char((v >> (8 * i)) & 0xFF);
  return s;
}

// The file's bytes: three blocks, the last one short, that compress only a little.
std::string Content() {
  std::string s(2 * kBlock + 4464, '\0');
  uint32_t state = 99;
  for (char& c : s) {
    state = state * 1103515245 + 12345;
    c = char('a' + (state >> 16) % 26);
  }
  return s;
}

// The stored form of data: the header (magic, size, header size 4, block log2 15), the pointer
// table and each block deflated.
std::string Stored(const std::string& data) {
  static const char kMagic[] = "\x37\xE4\x53\x96\xC9\xDB\xD6\x07";
  std::vector<std::string> blocks;
  for (size_t at = 0; at < data.size(); at += kBlock) {
    const std::string block = data.substr(at, kBlock);
    uLongf length = compressBound(uLong(block.size()));
    std::string out(length, '\0');
    EXPECT_EQ(Z_OK,
              compress2(reinterpret_cast<Bytef*>(&out[0]), &length,
                        reinterpret_cast<const Bytef*>(block.data()), uLong(block.size()), 6));
    out.resize(length);
    blocks.push_back(out);
  }
  std::string file =
      std::string(kMagic, 8) + LE32(dword(data.size())) + "\x04\x0F" + std::string(2, '\0');
  dword at = dword(16 + 4 * (blocks.size() + 1));
  for (size_t i = 0; i <= blocks.size(); ++i) {
    file += LE32(at);
    if (i < blocks.size()) at += dword(blocks[i].size());
  }
  for (const std::string& b : blocks) file += b;
  return file;
}

class ZisofsVolumeTest : public NamedVolume {
 protected:
  ZisofsVolumeTest() : data_(Content()), stored_(Stored(data_)) {}

  // An image whose file z holds `stored` with `systemUse` after its name.
  Image Build(const std::string& stored, const std::string& systemUse) {
    ImageBuilder b;
    MarkRockRidge(&b);
    b.AddFile(b.Root(), "Z.;1", stored).WithSystemUse(susp::NM(0, "z") + systemUse);
    b.AddFile(b.Root(), "AFTER.;1", "after").WithSystemUse(susp::NM(0, "after"));
    Image image = b.Build();
    extent_ = image.ExtentOf(b.Root(), "Z.;1");
    return image;
  }
  Image Build() { return Build(stored_, susp::ZF(dword(data_.size()))); }

  // Whether bytes are the first bytes of data.
  static bool Prefix(const std::string& bytes, const std::string& data) {
    return bytes.size() <= data.size() && data.compare(0, bytes.size(), bytes) == 0;
  }

  const std::string data_;
  const std::string stored_;
  dword extent_ = 0;
};

TEST_F(ZisofsVolumeTest, InflatedInRockRidgeModesStoredInThePrimaryMode) {
  const Image image = Build();
  for (ISO9660NameSource source : {ISO9660_NAMES_ROCK_RIDGE, ISO9660_NAMES_AUTO}) {
    SCOPED_TRACE(source);
    ASSERT_TRUE(Mount(image, source));
    DirectoryEntry* entry = Entry(".", "z", false);
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(data_.size(), entry->size);
    const EntryAttributes* attributes = iso_->GetAttributes(entry);
    ASSERT_NE(nullptr, attributes);
    EXPECT_TRUE(attributes->compressed);
    EXPECT_EQ(stored_.size(), attributes->storedSize);
    // Pieces inside a block, of a block, across blocks, and the whole file at once.
    for (dword piece : {dword(1000), kBlock, dword(kBlock + 7), dword(data_.size())}) {
      SCOPED_TRACE(piece);
      const FileRead read = Read("z", piece);
      EXPECT_EQ(data_.size(), read.size);
      EXPECT_TRUE(read.whole);
      EXPECT_TRUE(read.bytes == data_);
    }
    File* file = iso_->GetFile(TarnAPI::CString("z"));
    ASSERT_NE(nullptr, file);
    std::vector<char> buffer(5000);
    file->Seek(int(kBlock) - 100, FILE_SEEK_BEGIN);
    ASSERT_EQ(5000u, file->Read(buffer.data(), 5000));
    EXPECT_EQ(data_.substr(kBlock - 100, 5000), std::string(buffer.data(), 5000));
    delete file;
    EXPECT_EQ("after", Read("after").bytes);
  }
  ASSERT_TRUE(Mount(image, ISO9660_NAMES_PRIMARY));
  const FileRead read = Read("Z");
  EXPECT_EQ(stored_.size(), read.size);
  EXPECT_TRUE(read.bytes == stored_);
}

TEST_F(ZisofsVolumeTest, EntriesThatCannotApplyLeaveTheStoredBytes) {
  const dword size = dword(data_.size());
  struct Case {
    const char* what;
    std::string entry;
  } cases[] = {
      {"another algorithm", susp::ZF(size, 15, 4, "xx")},
      {"blocks too small", susp::ZF(size, 14)},
      {"blocks too large", susp::ZF(size, 18)},
      {"a ZF of another version", susp::Entry("ZF", susp::ZF(size).substr(4), 2)},
      {"a ZF cut short", susp::Entry("ZF", susp::ZF(size).substr(4, 8))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Mount(Build(stored_, c.entry), ISO9660_NAMES_ROCK_RIDGE));
    const FileRead read = Read("z");
    EXPECT_EQ(stored_.size(), read.size);
    EXPECT_TRUE(read.bytes == stored_);
  }
}

TEST_F(ZisofsVolumeTest, DamagedStoredBytesFailTheReadAndHandOutNothingElse) {
  // Offsets into the stored form: the header is 16 bytes, the table four pointers.
  auto poke = [this](size_t at, const std::string& bytes) {
    std::string s = stored_;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  // Where the second block starts, as the table says.
  dword second = 0;
  for (int i = 3; i >= 0; --i) second = second << 8 | dword(byte(stored_[20 + i]));
  const dword size = dword(data_.size());
  struct Case {
    const char* what;
    std::string stored;
    std::string entry;
  } cases[] = {
      {"wrong magic", poke(0, std::string(1, '\0')), susp::ZF(size)},
      {"header of another size", poke(12, "\x05"), susp::ZF(size)},
      {"header of another block size", poke(13, "\x10"), susp::ZF(size)},
      {"the entry says another size", stored_, susp::ZF(size + 1)},
      {"a pointer past the stored bytes", poke(24, LE32(dword(stored_.size()) + 1)),
       susp::ZF(size)},
      {"pointers running backwards", poke(24, LE32(second - 1)), susp::ZF(size)},
      {"a damaged stream", poke(second + 200, std::string(64, '\xFF')), susp::ZF(size)},
      {"the stored bytes cut short", stored_.substr(0, stored_.size() - 10), susp::ZF(size)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Mount(Build(c.stored, c.entry), ISO9660_NAMES_ROCK_RIDGE));
    const FileRead read = Read("z", kBlock);
    EXPECT_TRUE(read.found);
    EXPECT_FALSE(read.whole);
    EXPECT_TRUE(Prefix(read.bytes, data_));
    EXPECT_EQ("after", Read("after").bytes);
  }
}

TEST_F(ZisofsVolumeTest, DeviceFailuresFailTheRead) {
  const Image image = Build();
  const dword sectors = dword((stored_.size() + kSectorSize - 1) / kSectorSize);
  for (dword sector : {dword(0), dword(1), sectors / 2, sectors - 1}) {
    SCOPED_TRACE(sector);
    ASSERT_TRUE(Mount(image, ISO9660_NAMES_ROCK_RIDGE));
    device_->failReadAt(extent_ + sector);
    const FileRead read = Read("z", kBlock);
    EXPECT_TRUE(read.found);
    EXPECT_FALSE(read.whole);
    EXPECT_TRUE(Prefix(read.bytes, data_));
    device_->clearFailures();
    // The failure stays with the file that met it; another opening reads it whole.
    EXPECT_TRUE(Read("z", kBlock).bytes == data_);
  }
}

}  // namespace
