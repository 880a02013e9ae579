// The steps a hostile image goes through, shared by the fuzz targets and the replay of their
// finds, so that a find replays exactly as it was found: every reachable directory is listed,
// breadth first from the root, and every file met is then opened and read in pieces. Bounded so
// that one input's work stays small whatever its tree holds. A transcript of the listings lets
// a volume that relies on the order of records be compared with one that searches every record.
#ifndef ISO9660_TESTS_SUPPORT_EXPLORE_H_
#define ISO9660_TESTS_SUPPORT_EXPLORE_H_

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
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
// Kept as numbers and names, which compare quickly; Text() spells it out for a message.
class Transcript {
 public:
  void Listing(const System::Array<DirectoryEntry*>& entries, int error) {
    words_.push_back(kListing);
    words_.push_back(uint64_t(uint32_t(error)));
    for (int i = 0; i < entries.get_Length(); ++i) Node(entries.GetValue(i), 0);
  }

  // The tree below root, depth first, children in list order.
  void Tree(const DirectoryEntry* root) {
    words_.push_back(kTree);
    std::vector<std::pair<const DirectoryEntry*, int>> pending(1, {root, 0});
    while (!pending.empty()) {
      const DirectoryEntry* node = pending.back().first;
      int depth = pending.back().second;
      pending.pop_back();
      Node(node, depth);
      for (int i = node->children.size() - 1; i >= 0; --i) {
        pending.push_back({node->children[i], depth + 1});
      }
    }
  }

  bool operator==(const Transcript& other) const {
    return words_ == other.words_ && names_ == other.names_;
  }
  bool operator!=(const Transcript& other) const { return !(*this == other); }

  // One line for each listing, tree and node.
  std::string Text() const {
    std::string text;
    size_t name = 0;
    char line[160];
    for (size_t at = 0; at < words_.size();) {
      const uint64_t tag = words_[at++];
      if (tag == kListing) {
        text += "listing, error " + std::to_string(words_[at++]) + "\n";
        continue;
      }
      if (tag == kTree) {
        text += "tree\n";
        continue;
      }
      text += std::string(size_t(words_[at++]), ' ');
      text += "#" + std::to_string(words_[at++]) + " ";
      const uint64_t length = words_[at++];
      if (length == kNull) {
        text += "<null>";
      } else {
        text += names_.substr(name, size_t(length));
        name += size_t(length);
      }
      if (words_[at++] != 0) {
        const uint64_t* w = &words_[at];
        snprintf(line, sizeof line,
                 " dir %llu size %llu extent %llu date %llu-%llu-%llu %llu:%llu:%llu", Ull(w[0]),
                 Ull(w[1]), Ull(w[2]), Ull(w[3]), Ull(w[4]), Ull(w[5]), Ull(w[6]), Ull(w[7]),
                 Ull(w[8]));
        text += line;
        at += 9;
        for (uint64_t sections = words_[at++]; sections > 0; --sections, at += 2) {
          text += " section " + std::to_string(words_[at]) + "+" + std::to_string(words_[at + 1]);
        }
      }
      text += " children " + std::to_string(words_[at++]) + "\n";
    }
    return text;
  }

 private:
  static constexpr uint64_t kListing = ~uint64_t(0);
  static constexpr uint64_t kTree = ~uint64_t(0) - 1;
  static constexpr uint64_t kNode = 0;
  static constexpr uint64_t kNull = ~uint64_t(0);

  static unsigned long long Ull(uint64_t value) { return static_cast<unsigned long long>(value); }

  void Node(const DirectoryEntry* node, int depth) {
    auto known = ids_.emplace(node, int(ids_.size()));
    words_.push_back(kNode);
    words_.push_back(uint64_t(depth));
    words_.push_back(uint64_t(known.first->second));
    const char* name = node->name;
    if (name == nullptr) {
      words_.push_back(kNull);
    } else {
      words_.push_back(uint64_t(node->name.getLength()));
      names_.append(name, size_t(node->name.getLength()));
    }
    words_.push_back(node->hasDetail ? 1 : 0);
    if (node->hasDetail) {
      const int date[] = {node->year, node->month, node->day, node->hour, node->min, node->sec};
      words_.push_back(node->isDirectory ? 1 : 0);
      words_.push_back(node->size);
      words_.push_back(node->extent);
      for (int part : date) words_.push_back(uint64_t(uint32_t(part)));
      words_.push_back(uint64_t(node->sections.get_Length()));
      for (int i = 0; i < node->sections.get_Length(); ++i) {
        const FileSection& section = node->sections.GetValue(i);
        words_.push_back(section.extent);
        words_.push_back(section.size);
      }
    }
    words_.push_back(uint64_t(node->children.size()));
  }

  std::unordered_map<const DirectoryEntry*, int> ids_;
  std::vector<uint64_t> words_;
  std::string names_;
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

// The names a names-only walk gives, in order.
class NameList : public ISO9660::NameSink {
 public:
  void Name(const char* text, int length) override { names.emplace_back(text, size_t(length)); }
  std::vector<std::string> names;
};

// Whether the names-only walk of `path`, on a fresh volume of device with names from source,
// gives what a listing on another fresh volume gives, name for name and failure for failure,
// wherever it walks at all.
inline bool NamesAgreeWithListing(IStorageDevice* device, const std::string& path,
                                  ISO9660NameSource source = ISO9660_NAMES_PRIMARY) {
  ISO9660 walked(device, TarnAPI::CString("", -1));
  ISO9660 listed(device, TarnAPI::CString("", -1));
  if (!walked.Initialize(source)) return true;
  if (!listed.Initialize(source)) return false;
  NameList collect;
  bool walkFailed = false;
  if (!walked.ListNames(TarnAPI::CString(path.c_str()), &collect, &walkFailed)) return true;
  bool listFailed = false;
  System::Array<DirectoryEntry*> entries =
      listed.GetFileSystemEntries(TarnAPI::CString(path.c_str()), &listFailed);
  if (walkFailed != listFailed) return false;
  if (walkFailed) return entries.get_Length() == 0;
  if (size_t(entries.get_Length()) != collect.names.size()) return false;
  for (int i = 0; i < entries.get_Length(); ++i) {
    const TarnAPI::CString& name = entries[i]->name;
    if (collect.names[size_t(i)] != std::string(name.getText(), size_t(name.getLength()))) {
      return false;
    }
  }
  return true;
}

// Whether the scan of `path` (ISO9660::ScanEntries), on a fresh volume of device with names from
// source, gives the entries and attributes a listing on another fresh volume gives, failure for
// failure, wherever it scans at all.
inline bool EntriesAgreeWithListing(IStorageDevice* device, const std::string& path,
                                    ISO9660NameSource source) {
  ISO9660 scanned(device, TarnAPI::CString("", -1));
  ISO9660 listed(device, TarnAPI::CString("", -1));
  if (!scanned.Initialize(source)) return true;
  if (!listed.Initialize(source)) return false;
  struct Line {
    std::string name;
    bool directory;
    uint64_t size;
    dword extent;
    int sections;
    bool link;
    std::string target;
    dword mode;
    bool operator!=(const Line& o) const {
      return name != o.name || directory != o.directory || size != o.size || extent != o.extent ||
             sections != o.sections || link != o.link || target != o.target || mode != o.mode;
    }
  };
  auto line = [](const DirectoryEntry* e, const EntryAttributes* a) {
    const TarnAPI::CString& name = e->name;
    Line l{std::string(name.getText() != nullptr ? name.getText() : "", size_t(name.getLength())),
           e->isDirectory,
           e->size,
           e->extent,
           e->sections.get_Length(),
           a != nullptr && a->isLink,
           "",
           a != nullptr && a->hasMode ? a->mode : 0};
    if (a != nullptr && a->linkTarget.getText() != nullptr) {
      l.target.assign(a->linkTarget.getText(), size_t(a->linkTarget.getLength()));
    }
    return l;
  };
  class Lines : public ISO9660::EntrySink {
   public:
    explicit Lines(decltype(line)& make) : make_(make) {}
    void Entry(const DirectoryEntry* entry, const EntryAttributes* attributes) override {
      lines.push_back(make_(entry, attributes));
    }
    std::vector<Line> lines;

   private:
    decltype(line)& make_;
  } collect(line);
  bool scanFailed = false;
  if (!scanned.ScanEntries(TarnAPI::CString(path.c_str()), &collect, &scanFailed)) return true;
  bool listFailed = false;
  System::Array<DirectoryEntry*> entries =
      listed.GetFileSystemEntries(TarnAPI::CString(path.c_str()), &listFailed);
  if (scanFailed != listFailed) return false;
  if (scanFailed) return entries.get_Length() == 0;
  if (size_t(entries.get_Length()) != collect.lines.size()) return false;
  for (int i = 0; i < entries.get_Length(); ++i) {
    if (line(entries[i], listed.GetAttributes(entries[i])) != collect.lines[size_t(i)]) {
      return false;
    }
  }
  return true;
}

// Whether the tree below root is a tree: every node is reached from the root exactly once, the
// root is its own parent and no child of any node, and every child names its directory as its
// parent.
inline bool TreeIsSound(DirectoryEntry* root) {
  if (root == nullptr || root->parent != root) return false;
  std::unordered_set<const DirectoryEntry*> reached;
  std::vector<DirectoryEntry*> pending(1, root);
  while (!pending.empty()) {
    DirectoryEntry* node = pending.back();
    pending.pop_back();
    if (!reached.insert(node).second) return false;
    for (int i = 0; i < node->children.size(); ++i) {
      DirectoryEntry* child = node->children[i];
      if (child == root || child->parent != node) return false;
      pending.push_back(child);
    }
  }
  return true;
}

}  // namespace explore

#endif  // ISO9660_TESTS_SUPPORT_EXPLORE_H_
