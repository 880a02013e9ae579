// The fixture base of the tests of the Rock Ridge and Joliet names at the volume: a volume
// initialised with a chosen name source over an in-memory image, and plain views of what its
// public operations return (names of a listing, the bytes of a file and whether they all came).
#ifndef ISO9660_TESTS_SUPPORT_NAMEDVOLUME_H_
#define ISO9660_TESTS_SUPPORT_NAMEDVOLUME_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CString.h"
#include "ISO9660.h"
#include "support/ImageBuilder.h"
#include "support/MemoryDevice.h"
#include "support/MountedVolume.h"
#include "support/SuspEntries.h"

// What opening and reading a file whole came to.
struct FileRead {
  bool found = false;   // GetFile returned a file
  bool failed = false;  // GetFile said the lookup failed
  uint64_t size = 0;    // GetSize() of the file
  bool whole = false;   // every byte up to the size was read
  std::string bytes;    // what Read() handed out, up to the first read that gave nothing
};

// Marks the builder's image as carrying Rock Ridge: the root's "." record opens with the
// indicator (every other area skipping `skip` bytes) and the extension's identifier.
inline void MarkRockRidge(ImageBuilder* b, byte skip = 0) {
  b->Root().WithSelfSystemUse(susp::SP(skip) + susp::RockRidgeER());
}

// A sector that no test image built here reaches, for continuation areas and other bytes placed
// by hand.
const dword kSpareSector = 120;

// Writes bytes at `offset` of the spare sector (or past it) and makes the image end on a whole
// sector after them, so that the device serves their sectors whole.
inline void PokeSpare(Image* image, dword offset, const std::string& bytes) {
  // The volume's size as built, which later pokes leave alone.
  EXPECT_LT(image->PeekLE32(image->PvdOffset() + 80), kSpareSector) << "the volume reaches it";
  const uint64_t at = uint64_t(kSpareSector) * kSectorSize + offset;
  image->Poke(at, bytes);
  const uint64_t end = (at + bytes.size() + kSectorSize - 1) / kSectorSize * kSectorSize;
  if (image->Size() < end) image->Resize(end);
}

class NamedVolume : public testing::Test {
 protected:
  // Serves image and initialises a volume on it with names from source; the device's log is
  // empty afterwards.
  bool Mount(const Image& image, ISO9660NameSource source) {
    iso_.reset();
    device_.reset(new MemoryDevice(image));
    iso_.reset(new ISO9660(device_.get(), TarnAPI::CString("/cdrom")));
    if (!iso_->Initialize(source)) return false;
    device_->clearLog();
    return true;
  }

  // The listing of path in result order.
  std::vector<DirectoryEntry*> List(const std::string& path, bool* failed = nullptr) {
    bool listFailed = false;
    System::Array<DirectoryEntry*> entries =
        iso_->GetFileSystemEntries(TarnAPI::CString(path.c_str()), &listFailed);
    if (failed != nullptr) *failed = listFailed;
    std::vector<DirectoryEntry*> nodes;
    for (int i = 0; i < entries.get_Length(); ++i) nodes.push_back(entries[i]);
    return nodes;
  }

  // The names of path's listing, its own "." and ".." left out.
  std::vector<std::string> Names(const std::string& path, bool* failed = nullptr) {
    std::vector<std::string> names;
    for (const DirectoryEntry* e : List(path, failed)) {
      const std::string name = NameOf(e);
      if (name != "." && name != "..") names.push_back(name);
    }
    return names;
  }

  // The entry of path's listing named name that is a directory (or not), or null.
  DirectoryEntry* Entry(const std::string& path, const std::string& name, bool directory) {
    for (DirectoryEntry* e : List(path)) {
      if (NameOf(e) == name && e->isDirectory == directory) return e;
    }
    return nullptr;
  }

  // Opens path and reads it whole, in pieces of `piece` bytes.
  FileRead Read(const std::string& path, dword piece = 1000) {
    FileRead result;
    File* file = iso_->GetFile(TarnAPI::CString(path.c_str()), &result.failed);
    if (file == nullptr) return result;
    result.found = true;
    result.size = file->GetSize();
    std::vector<char> buffer(piece);
    for (;;) {
      const dword got = file->Read(buffer.data(), piece);
      if (got == 0) break;
      result.bytes.append(buffer.data(), got);
      file->Seek(int(got), FILE_SEEK_CURRENT);
    }
    result.whole = result.bytes.size() == result.size;
    delete file;
    return result;
  }

  // Declared in this order so that the volume goes before its device.
  std::unique_ptr<MemoryDevice> device_;
  std::unique_ptr<ISO9660> iso_;
};

typedef std::vector<std::string> Strings;

#endif  // ISO9660_TESTS_SUPPORT_NAMEDVOLUME_H_
