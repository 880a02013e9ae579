// The steps a hostile image goes through when its names come from Joliet or Rock Ridge (or the
// automatic choice), shared by those fuzz targets and the replay of their finds, so that a find
// replays exactly as it was found. Breadth first from the root, every directory reached is
// listed, its parent is listed again through "..", every symbolic link is listed as a directory,
// and every file met is opened (links followed) and read in pieces; the record tree is then
// checked to be a tree. Bounded as the primary steps are (Explore.h), so that one input's work
// stays small whatever its tree holds.
//
// WalkNames returns the first thing a sound volume never does, in words; empty when all held.
// With a log, it also writes down what it saw, line by line, for the replay to compare.
#ifndef ISO9660_TESTS_SUPPORT_EXPLORENAMES_H_
#define ISO9660_TESTS_SUPPORT_EXPLORENAMES_H_

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "File.h"
#include "ISO9660.h"
#include "RecordTree.h"
#include "support/Explore.h"
#include "support/Inspector.h"

namespace explore {

const int kMaxLinkListings = 16;

// Whether entry's name can stand as one piece of a path, so that a lookup of "directory/name"
// asks for exactly that name: not null or empty, not "." or "..", no '/' or zero byte.
inline bool IsPathPiece(const DirectoryEntry* entry) {
  const char* text = entry->name;
  const int length = entry->name.getLength();
  if (text == nullptr || length <= 0 || strlen(text) != size_t(length)) return false;
  if (strchr(text, '/') != nullptr) return false;
  return strcmp(text, ".") != 0 && strcmp(text, "..") != 0;
}

// Whether text[0, length) is well-formed UTF-8: no stray or missing continuation bytes, no
// overlong form, no surrogate, nothing past U+10FFFF.
inline bool IsUtf8(const char* text, int length) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  for (int i = 0; i < length;) {
    const unsigned c = p[i];
    int more = c < 0x80             ? 0
               : (c & 0xE0) == 0xC0 ? 1
               : (c & 0xF0) == 0xE0 ? 2
               : (c & 0xF8) == 0xF0 ? 3
                                    : -1;
    if (more < 0 || length - i <= more) return false;
    unsigned code = more == 0 ? c : c & (0x3F >> more);
    for (int k = 1; k <= more; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      code = code << 6 | (p[i + k] & 0x3F);
    }
    const unsigned least[] = {0, 0x80, 0x800, 0x10000};
    if (code < least[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += more + 1;
  }
  return true;
}

// Whether the record tree below root is sound: a tree (TreeIsSound), every node with its
// details, children only below a directory whose records were read, and attributes that suit
// the node (a link or a compressed file is no directory, a compressed file no link and in one
// section). Sets *why to the first fault.
inline bool RecordTreeIsSound(RecordNode* root, std::string* why) {
  if (!TreeIsSound(root)) {
    *why = "the record tree is no tree";
    return false;
  }
  std::vector<const RecordNode*> pending(1, root);
  while (!pending.empty()) {
    const RecordNode* node = pending.back();
    pending.pop_back();
    const EntryAttributes& a = node->attributes;
    const std::string name = node->name != nullptr ? static_cast<const char*>(node->name) : "";
    if (!node->hasDetail) *why = "a node without details: " + name;
    if (node->children.size() > 0 && !(node->isDirectory && node->listed)) {
      *why = "children below a node that is no listed directory: " + name;
    }
    if (node->isDirectory && (a.isLink || a.compressed)) *why = "a directory as a link: " + name;
    if (a.compressed && (a.isLink || node->sections.get_Length() != 0)) {
      *why = "a compressed link or multi-section file: " + name;
    }
    if (!why->empty()) return false;
    for (int i = 0; i < node->children.size(); ++i) {
      pending.push_back(static_cast<const RecordNode*>(node->children[i]));
    }
  }
  return true;
}

// Reads file in pieces as ReadInPieces does, and returns a hash of the bytes of the first pieces
// and of the tail; *last is what the read past the clamped end gave.
inline uint64_t HashInPieces(File* file, dword* last) {
  static byte buffer[kPiece];
  uint64_t hash = 14695981039346656037ull;
  auto mix = [&hash](dword got) {
    for (dword i = 0; i < got; ++i) hash = (hash ^ buffer[i]) * 1099511628211ull;
    hash = (hash ^ got) * 1099511628211ull;
  };
  file->Seek(0, 0);
  for (int i = 0; i < kMaxPieces; ++i) {
    dword got = file->Read(buffer, kPiece);
    mix(got);
    if (got == 0) break;
    file->Seek(int(got), 1);
  }
  file->Seek(0, 2);
  file->Seek(-int(kPiece), 1);
  mix(file->Read(buffer, kPiece));
  file->Seek(int(kPiece) * 2, 1);
  *last = file->Read(buffer, 1);
  return hash;
}

inline std::string WalkNames(ISO9660* iso, std::string* log) {
  struct Directory {
    std::string path;
    std::string parent;  // the path of the directory listed before it, for the ".." check
  };
  struct FileToRead {
    std::string path;
    bool mustOpen;  // a listed file that is no link, named by a path piece
    uint64_t size;  // its listed size
  };
  const ISO9660NameSource source = iso->GetNameSource();
  if (source != ISO9660_NAMES_JOLIET && source != ISO9660_NAMES_ROCK_RIDGE &&
      source != ISO9660_NAMES_PRIMARY) {
    return "the volume reports no name source of its own";
  }
  // The automatic choice may fall back to the primary names, whose entries carry no attributes
  // and whose records of one name share a node: only the listing and reading steps apply.
  const bool records = source != ISO9660_NAMES_PRIMARY;
  const EntryAttributes none;
  std::vector<Directory> directories(1, Directory{".", ""});
  std::vector<FileToRead> files;
  std::vector<std::string> links;
  std::string fault;
  auto fail = [&fault](const std::string& what) {
    if (fault.empty()) fault = what;
  };
  for (size_t d = 0; d < directories.size() && int(d) < kMaxListings && fault.empty(); ++d) {
    const Directory here = directories[d];
    bool failed = false;
    System::Array<DirectoryEntry*> entries =
        iso->GetFileSystemEntries(TarnAPI::CString(here.path.c_str()), &failed);
    if (failed && entries.get_Length() != 0) fail("a failed listing with entries: " + here.path);
    if (failed && iso->GetLastError() == ISO9660_ERROR_NONE) {
      fail("a failed listing without a code: " + here.path);
    }
    if (log != nullptr) *log += "ls " + here.path + (failed ? " failed\n" : "\n");
    std::unordered_set<std::string> namedFiles;
    for (int i = 0; i < entries.get_Length(); ++i) {
      const DirectoryEntry* entry = entries[i];
      const EntryAttributes* a = iso->GetAttributes(entry);
      if (a == nullptr && records) {
        fail("an entry without attributes in " + here.path);
        break;
      }
      if (a == nullptr) a = &none;
      const char* name = entry->name;
      if (log != nullptr) {
        *log += "  " + std::string(name != nullptr ? name : "<null>") +
                (entry->isDirectory ? " dir "
                 : a->isLink        ? " link "
                                    : " file ") +
                std::to_string(entry->isDirectory ? 0 : entry->size) +
                (a->isLink ? " -> " + std::string(a->linkTarget != nullptr ? a->linkTarget : "")
                           : std::string()) +
                (a->compressed ? " zisofs\n" : "\n");
      }
      // Joliet names are converted to UTF-8, whatever their units; Rock Ridge names and the
      // primary names standing in for them come from one record's bytes.
      const int length = entry->name.getLength();
      if (source == ISO9660_NAMES_JOLIET && name != nullptr && !IsUtf8(name, length)) {
        fail("a Joliet name that is no UTF-8 in " + here.path);
      }
      if (length > (source == ISO9660_NAMES_JOLIET ? 384 : 255)) {
        fail("a name longer than any record holds in " + here.path);
      }
      if (!IsPathPiece(entry)) continue;
      const std::string child = here.path == "." ? std::string(name) : here.path + "/" + name;
      if (entry->isDirectory) {
        directories.push_back(Directory{child, here.path});
        continue;
      }
      if (a->isLink && int(links.size()) < kMaxLinkListings) links.push_back(child);
      if (int(files.size()) >= kMaxFiles) continue;
      // The first file of a name that is no link is what a lookup of the name must open.
      const bool first = records && !a->isLink && namedFiles.insert(name).second;
      files.push_back(FileToRead{child, first, entry->size});
    }
    // A directory's ".." is the directory it was listed in.
    if (records && !here.parent.empty() && entries.get_Length() > 0) {
      System::Array<DirectoryEntry*> up =
          iso->GetFileSystemEntries(TarnAPI::CString((here.path + "/..").c_str()));
      System::Array<DirectoryEntry*> parent =
          iso->GetFileSystemEntries(TarnAPI::CString(here.parent.c_str()));
      bool same = up.get_Length() == parent.get_Length();
      for (int i = 0; same && i < up.get_Length(); ++i) same = up[i] == parent[i];
      if (!same) fail("\"..\" of " + here.path + " is not " + here.parent);
    }
  }
  for (const std::string& link : links) {
    System::Array<DirectoryEntry*> entries =
        iso->GetFileSystemEntries(TarnAPI::CString(link.c_str()));
    if (log != nullptr) {
      *log += "ls " + link + " gives " + std::to_string(entries.get_Length()) + " entries\n";
    }
  }
  for (const FileToRead& wanted : files) {
    if (!fault.empty()) break;
    bool failed = false;
    File* file = iso->GetFile(TarnAPI::CString(wanted.path.c_str()), &failed);
    if (file == nullptr) {
      if (wanted.mustOpen && !failed) fail("a listed file that does not open: " + wanted.path);
      if (log != nullptr) *log += "read " + wanted.path + (failed ? " failed\n" : " not found\n");
      continue;
    }
    if (wanted.mustOpen && file->GetSize() != wanted.size) {
      fail("a file that opens with another size than listed: " + wanted.path);
    }
    dword last = 0;
    const uint64_t hash = HashInPieces(file, &last);
    if (last != 0) fail("a read past the end of " + wanted.path + " gave bytes");
    if (log != nullptr) {
      *log += "read " + wanted.path + " size " + std::to_string(file->GetSize()) + " hash " +
              std::to_string(hash) + "\n";
    }
    delete file;
  }
  if (fault.empty() && records) {
    RecordTreeIsSound(ISO9660Inspector(iso).RecordRoot(), &fault);
  }
  return fault;
}

}  // namespace explore

#endif  // ISO9660_TESTS_SUPPORT_EXPLORENAMES_H_
