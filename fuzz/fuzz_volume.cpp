// Fuzz target: the input is an image behind an in-memory device, starting at sector 16 (the
// sectors before the descriptor set are zeros), so that short inputs reach every structure.
//
// Built twice. FUZZ_COMMANDS unset: initializes the volume, lists every directory it can reach,
// opens every file it finds and reads it in pieces, and prints the tree. FUZZ_COMMANDS set: runs
// the tool's ls, read and cp on the same paths, with their output sent to scratch files.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Commands.h"
#include "ISO9660.h"
#include "support/Inspector.h"

namespace {

const uint64_t kSkipped = 16 * 2048;

class FuzzDevice : public IStorageDevice {
 public:
  FuzzDevice(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int open() override { return 0; }
  int close() override { return 0; }
  int read(dword lba, void* buf, int size) override {
    if (size < 0) return 1;
    uint8_t* out = static_cast<uint8_t*>(buf);
    uint64_t offset = uint64_t(lba) * 2048;
    bool complete = true;
    for (int i = 0; i < size;) {
      uint64_t at = offset + uint64_t(i);
      if (at < kSkipped) {
        out[i++] = 0;
        continue;
      }
      uint64_t inData = at - kSkipped;
      if (inData >= size_) {
        memset(out + i, 0, size_t(size - i));
        complete = false;
        break;
      }
      size_t n = size_t(size - i);
      if (n > size_ - inData) n = size_t(size_ - inData);
      memcpy(out + i, data_ + inData, n);
      i += int(n);
    }
    return complete ? 0 : 1;
  }
  int write(dword, void*, int) override { return 1; }
  int ioctl(void*) override { return 0; }
  int getLogicalBlockSize() const override { return 2048; }

 private:
  const uint8_t* data_;
  size_t size_;
};

// Bounds that keep one input's work small whatever its tree holds.
const int kMaxListings = 64;
const int kMaxFiles = 64;

#ifdef FUZZ_COMMANDS
FILE* Sink() {
  static FILE* sink = fopen("/dev/null", "w");
  return sink;
}

std::string ScratchFile() {
  static std::string path = "/tmp/iso9660-fuzz-cp-" + std::to_string(getpid());
  return path;
}
#else
const dword kPiece = 4096;
const int kMaxPieces = 8;

void ReadInPieces(File* file) {
  static byte buffer[kPiece];
  file->Seek(0, 0);
  for (int i = 0; i < kMaxPieces; ++i) {
    dword got = file->Read(buffer, kPiece);
    if (got == 0) break;
    file->Seek(int(got), 1);
  }
  // The tail, and a position clamped past the end.
  file->Seek(0, 2);
  file->Seek(-int(kPiece), 1);
  file->Read(buffer, kPiece);
  file->Seek(int(kPiece) * 2, 1);
  file->Read(buffer, 1);
  (void)static_cast<ISO9660File*>(file)->GetName();
}
#endif

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // PrintDirectory writes on standard output.
  if (freopen("/dev/null", "w", stdout) == nullptr) return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzDevice device(data, size);
  ISO9660 iso(&device, TarnAPI::CString("", -1));
  if (!iso.Initialize()) return 0;

  std::vector<std::string> directories(1, ".");
  int files = 0;
  for (size_t d = 0; d < directories.size() && int(d) < kMaxListings; ++d) {
    const std::string& path = directories[d];
#ifdef FUZZ_COMMANDS
    bool failed = false;
    ls(&iso, path.c_str(), d % 2 == 0, Sink(), &failed);
#endif
    System::Array<DirectoryEntry*> entries =
        iso.GetFileSystemEntries(TarnAPI::CString(path.c_str()));
    for (int i = 0; i < entries.get_Length(); ++i) {
      const DirectoryEntry* entry = entries[i];
      const char* name = entry->name;
      if (name == nullptr || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
      std::string child = path == "." ? std::string(name) : path + "/" + name;
      if (entry->isDirectory) {
        directories.push_back(child);
        continue;
      }
      if (files++ >= kMaxFiles) continue;
#ifdef FUZZ_COMMANDS
      read(&iso, child.c_str(), Sink(), &failed);
      cp(&iso, child.c_str(), ScratchFile().c_str(), Sink(), &failed);
#else
      File* file = iso.GetFile(TarnAPI::CString(child.c_str()));
      if (file != nullptr) {
        ReadInPieces(file);
        delete file;
      }
#endif
    }
  }
#ifndef FUZZ_COMMANDS
  ISO9660Inspector inspector(&iso);
  iso.PrintDirectory(inspector.Root());
#else
  unlink(ScratchFile().c_str());
#endif
  return 0;
}
