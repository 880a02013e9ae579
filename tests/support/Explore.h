// The steps a hostile image goes through, shared by the fuzz targets and the replay of their
// finds, so that a find replays exactly as it was found: every reachable directory is listed,
// breadth first from the root, and every file met is then opened and read in pieces. Bounded so
// that one input's work stays small whatever its tree holds. A transcript of the listings lets
// a volume that relies on the order of records be compared with one that searches every record.
#ifndef ISO9660_TESTS_SUPPORT_EXPLORE_H_
#define ISO9660_TESTS_SUPPORT_EXPLORE_H_

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "File.h"
#include "ISO9660.h"
#include "support/Inspector.h"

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

// A transcript of what listings give and what the tree holds afterwards: every entry's name and
// details, with the nodes numbered in the order the transcript first meets them, so that two
// volumes that give equal transcripts made the same nodes and repeated them in the same places.
class Transcript {
 public:
  void Listing(const System::Array<DirectoryEntry*>& entries, int error) {
    text_ += "listing, error " + std::to_string(error) + "\n";
    for (int i = 0; i < entries.get_Length(); ++i) Node(entries.GetValue(i));
  }

  // The tree below root, depth first, children in list order.
  void Tree(const DirectoryEntry* root) {
    text_ += "tree\n";
    std::vector<std::pair<const DirectoryEntry*, int>> pending(1, {root, 0});
    while (!pending.empty()) {
      const DirectoryEntry* node = pending.back().first;
      int depth = pending.back().second;
      pending.pop_back();
      text_ += std::string(size_t(depth), ' ');
      Node(node);
      for (int i = node->children.size() - 1; i >= 0; --i) {
        pending.push_back({node->children[i], depth + 1});
      }
    }
  }

  const std::string& Text() const { return text_; }

 private:
  void Node(const DirectoryEntry* node) {
    auto known = ids_.emplace(node, int(ids_.size()));
    const char* name = node->name;
    text_ += "#" + std::to_string(known.first->second) + " ";
    text_ +=
        name == nullptr ? std::string("<null>") : std::string(name, size_t(node->name.getLength()));
    if (node->hasDetail) {
      text_ += " dir " + std::to_string(node->isDirectory) + " size " + std::to_string(node->size) +
               " extent " + std::to_string(node->extent) + " date " + std::to_string(node->year) +
               "-" + std::to_string(node->month) + "-" + std::to_string(node->day) + " " +
               std::to_string(node->hour) + ":" + std::to_string(node->min) + ":" +
               std::to_string(node->sec);
      for (int i = 0; i < node->sections.get_Length(); ++i) {
        const FileSection& section = node->sections.GetValue(i);
        text_ += " section " + std::to_string(section.extent) + "+" + std::to_string(section.size);
      }
    }
    text_ += " children " + std::to_string(node->children.size()) + "\n";
  }

  std::map<const DirectoryEntry*, int> ids_;
  std::string text_;
};

// Walk over iso, with reference (a second volume on the same device that searches every
// record's name in full) listing the same paths alongside. Returns the files met; *seen and
// *expected get the two volumes' transcripts, the trees at the end included, which must be equal.
inline std::vector<std::string> WalkBoth(ISO9660* iso, ISO9660* reference, Transcript* seen,
                                         Transcript* expected) {
  ISO9660Inspector(reference).SearchEveryRecord();
  std::vector<std::string> files = Walk([&](const std::string& path, size_t) {
    System::Array<DirectoryEntry*> entries =
        iso->GetFileSystemEntries(TarnAPI::CString(path.c_str()));
    seen->Listing(entries, iso->GetLastError());
    System::Array<DirectoryEntry*> alongside =
        reference->GetFileSystemEntries(TarnAPI::CString(path.c_str()));
    expected->Listing(alongside, reference->GetLastError());
    return entries;
  });
  seen->Tree(ISO9660Inspector(iso).Root());
  expected->Tree(ISO9660Inspector(reference).Root());
  return files;
}

}  // namespace explore

#endif  // ISO9660_TESTS_SUPPORT_EXPLORE_H_
