// Fuzz target for the UDF file system: the input is a folded image (UdfFuzzDevice.h), opened in
// the UDF mode. Each input is walked as a user would: every directory listed (a bounded number),
// its names told without nodes and compared with the listing, every file opened and read in
// pieces, links listed as directories, and the info lines read. What a sound volume never gives
// traps after printing what it was: a failed Initialize without a code, a listing without "."
// and "..", names that differ from the listing, a read past the end that gives bytes, a file
// whose size differs from the listing.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ISO9660.h"
#include "UdfFuzzDevice.h"
#include "UdfInfo.h"

namespace {

const size_t kMostDirectories = 64;
const size_t kMostFiles = 64;

void Fault(const std::string& what) {
  fprintf(stderr, "%s\n", what.c_str());
  __builtin_trap();
}

struct Names : ISO9660::NameSink {
  void Name(const char* text, int length) override { names.push_back(std::string(text, length)); }
  std::vector<std::string> names;
};

bool Piece(const DirectoryEntry* e) {
  const std::string name(e->name.getText() == nullptr ? "" : e->name.getText(),
                         size_t(e->name.getLength()));
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  UdfFuzzDevice device(data, size);
  UdfInfo info;
  ReadUdfInfo(&device, &info);
  ISO9660 iso(&device, TarnAPI::CString("", -1));
  if (!iso.Initialize(ISO9660_NAMES_UDF)) {
    if (iso.GetLastError() == ISO9660_ERROR_NONE) Fault("Initialize failed without a code");
    return 0;
  }
  std::vector<std::string> directories(1, ".");
  std::vector<std::pair<std::string, uint64_t>> files;
  for (size_t d = 0; d < directories.size() && d < kMostDirectories; ++d) {
    const std::string path = directories[d];
    Names told;
    bool namesFailed = false;
    iso.ListNames(TarnAPI::CString(path.c_str()), &told, &namesFailed);
    bool failed = false;
    System::Array<DirectoryEntry*> entries =
        iso.GetFileSystemEntries(TarnAPI::CString(path.c_str()), &failed);
    if (failed && iso.GetLastError() == ISO9660_ERROR_NONE) Fault("a failure without a code");
    if (entries.get_Length() == 0) continue;
    if (entries.get_Length() < 2) Fault("a listing without . and ..: " + path);
    std::vector<std::string> listed;
    for (int i = 0; i < entries.get_Length(); ++i) {
      listed.push_back(std::string(entries[i]->name.getText(), entries[i]->name.getLength()));
    }
    if (!failed && !namesFailed && listed != told.names) Fault("names differ from " + path);
    for (int i = 2; i < entries.get_Length(); ++i) {
      const DirectoryEntry* e = entries[i];
      if (!Piece(e)) continue;
      const std::string child = path == "." ? listed[size_t(i)] : path + "/" + listed[size_t(i)];
      const EntryAttributes* a = iso.GetAttributes(e);
      if (a == nullptr) Fault("an entry without attributes");
      if (e->isDirectory || a->isLink) {
        if (directories.size() < kMostDirectories) directories.push_back(child);
      }
      if (!e->isDirectory && !a->isLink && files.size() < kMostFiles) {
        files.push_back(std::make_pair(child, e->size));
      }
      if (!e->isDirectory) {
        bool openFailed = false;
        File* file = iso.OpenEntry(e, &openFailed);
        delete file;
      }
    }
  }
  for (const auto& wanted : files) {
    bool failed = false;
    File* file = iso.GetFile(TarnAPI::CString(wanted.first.c_str()), &failed);
    if (file == nullptr) continue;
    if (file->GetSize() != wanted.second) Fault("a file opens with another size: " + wanted.first);
    char buffer[4096];
    uint64_t at = 0;
    for (int pieces = 0; pieces < 64 && at < file->GetSize(); ++pieces) {
      const dword got = file->Read(buffer, sizeof(buffer));
      if (got == 0) break;
      at += got;
      file->Seek(int(got), FILE_SEEK_CURRENT);
    }
    file->Seek(0, FILE_SEEK_END);
    if (file->Read(buffer, sizeof(buffer)) != 0) Fault("a read past the end gave bytes");
    int fd = -1;
    uint64_t offset = 0;
    uint64_t length = 0;
    file->Seek(0, FILE_SEEK_BEGIN);
    if (file->HostRun(&fd, &offset, &length) && length > file->GetSize()) {
      Fault("a host run longer than the file");
    }
    delete file;
  }
  return 0;
}
