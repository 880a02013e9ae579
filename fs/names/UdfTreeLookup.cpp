// The UDF tree's lookups: paths walked piece by piece (symbolic links followed inside the image),
// the release of a directory's nodes, and the opening of a file.
#include <cstring>
#include <new>

#include "PathWalk.h"
#include "RecordNodeStore.h"
#include "UdfEntries.h"
#include "UdfFile.h"
#include "UdfTree.h"

using TarnAPI::CString;
using namespace udf;

namespace {

LongAd IcbOf(const RecordNode* node) { return LongAd{0, 0, node->id, word(node->parentID)}; }

}  // namespace

RecordNode* UdfTree::Child(RecordNode* directory, const char* name, int length, Want want,
                           bool* failed) {
  const int count = directory->children.size();
  RecordNode* link = nullptr;
  // Starts at 2 because children 0 and 1 are "." and ".."; a directory with no children loaded
  // gives no match.
  for (int i = 2; i < count; ++i) {
    RecordNode* child = static_cast<RecordNode*>(directory->children[i]);
    // Lengths are compared first, so memcmp stays inside both names and one that holds a zero byte
    // is compared whole.
    if (child->name.getLength() != length) continue;
    const char* text = child->name;
    if (text == nullptr || memcmp(text, name, size_t(length)) != 0) continue;
    // The entry must be read before isLink is tested; a failure here ends the search, even if a
    // later child has the same name.
    if (!Detail(child)) {
      *lastError_ = ISO9660_ERROR_READ;
      *failed = true;
      return nullptr;
    }
    // A link is only remembered, since its target's kind is unknown here: with a link "a" recorded
    // before a directory "a", a search for a directory returns the directory.
    if (child->attributes.isLink) {
      if (link == nullptr) link = child;
      continue;
    }
    if (child->isDirectory == (want == kDirectory)) return child;
  }
  // Null here with *failed untouched means no such name, unlike the null for an unreadable entry.
  return link;
}

RecordNode* UdfTree::Resolve(const CString& path, Want want, bool* failed) {
  return iso9660::WalkPath(
      root_, path, want == kDirectory,
      [&](RecordNode* directory) { return Load(directory, failed); },
      [&](RecordNode* directory, const char* name, int length, bool wantDirectory) {
        return Child(directory, name, length, wantDirectory ? kDirectory : kFile, failed);
      });
}

RecordNode* UdfTree::FindFile(const CString& path, bool* failed) {
  *failed = false;
  return Resolve(path, kFile, failed);
}

RecordNode* UdfTree::FindDirectory(const CString& path, bool* failed) {
  *failed = false;
  return Resolve(path, kDirectory, failed);
}

void UdfTree::Release(const CString& path) {
  bool failed = false;
  // The local flag is dropped: a path that does not resolve releases nothing, though the walk may
  // have set *lastError_.
  RecordNode* directory = Resolve(path, kDirectory, &failed);
  if (directory != nullptr) Release(directory);
}

void UdfTree::Release(RecordNode* directory) {
  store_->RecycleBelow(directory);
  // While this stays set, ListEntries declines the directory.
  directory->listed = false;
}

File* UdfTree::Open(const DirectoryEntry* node, bool* failed) {
  const RecordNode* file = static_cast<const RecordNode*>(node);
  UdfEntry entry;
  if (!ReadUdfEntry(*volume_, IcbOf(file), true, &entry)) {
    *lastError_ = ISO9660_ERROR_READ;
    *failed = true;
    return nullptr;
  }
  UdfFile* opened = new (std::nothrow) UdfFile(volume_, &entry, node->name);
  // Falls through to return the null pointer, with the memory code telling it from a read failure.
  if (opened == nullptr) {
    *lastError_ = ISO9660_ERROR_MEMORY;
    *failed = true;
  }
  return opened;
}
