// The steps a hostile image goes through, shared by the fuzz targets and the replay of their
// finds, so that a find replays exactly as it was found: every reachable directory is listed,
// breadth first from the root, and every file met is then opened and read in pieces. Bounded so
// that one input's work stays small whatever its tree holds.
#ifndef ISO9660_TESTS_SUPPORT_EXPLORE_H_
#define ISO9660_TESTS_SUPPORT_EXPLORE_H_

#include <cstring>
#include <string>
#include <vector>

#include "File.h"
#include "ISO9660.h"

namespace explore {

const int kMaxListings = 64;
const int kMaxFiles = 64;
const dword kPiece = 4096;
const int kMaxPieces = 8;

// Hands every directory path, "." first, to listDirectory(path, index), which returns the
// directory's entries. Returns the paths of the files met, at most kMaxFiles of them.
template <typename List>
std::vector<std::string> Walk(List listDirectory) {
  std::vector<std::string> directories(1, ".");
  std::vector<std::string> files;
  int seen = 0;
  for (size_t d = 0; d < directories.size() && int(d) < kMaxListings; ++d) {
    const std::string path = directories[d];
    System::Array<DirectoryEntry*> entries = listDirectory(path, d);
    for (int i = 0; i < entries.get_Length(); ++i) {
      const DirectoryEntry* entry = entries[i];
      const char* name = entry->name;
      if (name == nullptr || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
      const std::string child = path == "." ? std::string(name) : path + "/" + name;
      if (entry->isDirectory) {
        directories.push_back(child);
      } else if (seen++ < kMaxFiles) {
        files.push_back(child);
      }
    }
  }
  return files;
}

// Reads the file in pieces from the start, then its tail, then once past a clamped end; returns
// what that last read gave, which is 0 for a sound file.
inline dword ReadInPieces(File* file) {
  static byte buffer[kPiece];
  file->Seek(0, 0);
  for (int i = 0; i < kMaxPieces; ++i) {
    dword got = file->Read(buffer, kPiece);
    if (got == 0) break;
    file->Seek(int(got), 1);
  }
  file->Seek(0, 2);
  file->Seek(-int(kPiece), 1);
  file->Read(buffer, kPiece);
  file->Seek(int(kPiece) * 2, 1);
  return file->Read(buffer, 1);
}

}  // namespace explore

#endif  // ISO9660_TESTS_SUPPORT_EXPLORE_H_
