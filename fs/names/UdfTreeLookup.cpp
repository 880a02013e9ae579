// The UDF tree's lookups: paths walked piece by piece (symbolic links followed inside the image),
// the release of a directory's nodes, and the opening of a file.
#include <algorithm>
#include <cstring>
#include <new>

#include "RecordNodeStore.h"
#include "UdfEntries.h"
#include "UdfFile.h"
#include "UdfTree.h"

using TarnAPI::CString;
using namespace udf;

namespace {

// Symbolic links followed on the way to one path at most; a longer chain is taken for a loop.
const int kMaxLinks = 40;

struct Piece {
  const char* text;
  int length;
};

void PushPieces(const char* text, int length, bool keepEmpty, System::Vector<Piece>* pending) {
  size_t first = pending->size();
  int start = 0;
  for (int i = 0; i <= length; ++i) {
    if (i < length && text[i] != '/') continue;
    if (i > start || keepEmpty) pending->push_back(Piece{text + start, i - start});
    start = i + 1;
  }
  std::reverse(pending->begin() + long(first), pending->end());
}

bool Is(const Piece& piece, const char* text) {
  return size_t(piece.length) == strlen(text) && memcmp(piece.text, text, piece.length) == 0;
}

LongAd IcbOf(const RecordNode* node) { return LongAd{0, 0, node->id, word(node->parentID)}; }

}  // namespace

RecordNode* UdfTree::Child(RecordNode* directory, const char* name, int length, Want want,
                           bool* failed) {
  const int count = directory->children.size();
  RecordNode* link = nullptr;
  for (int i = 2; i < count; ++i) {
    RecordNode* child = static_cast<RecordNode*>(directory->children[i]);
    if (child->name.getLength() != length) continue;
    const char* text = child->name;
    if (text == nullptr || memcmp(text, name, size_t(length)) != 0) continue;
    if (!Detail(child)) {
      *lastError_ = ISO9660_ERROR_READ;
      *failed = true;
      return nullptr;
    }
    if (child->attributes.isLink) {
      if (link == nullptr) link = child;
      continue;
    }
    if (child->isDirectory == (want == kDirectory)) return child;
  }
  return link;
}

RecordNode* UdfTree::Resolve(const CString& path, Want want, bool* failed) {
  const char* text = path;
  if (text == nullptr || root_ == nullptr) return nullptr;
  System::Vector<Piece> pending;
  PushPieces(text, path.getLength(), true, &pending);
  RecordNode* current = root_;
  int links = 0;
  while (!pending.empty()) {
    const Piece piece = pending.back();
    pending.pop_back();
    if (piece.length == 0) return nullptr;
    if (Is(piece, ".")) continue;
    if (Is(piece, "..")) {
      current = static_cast<RecordNode*>(current->parent);
      continue;
    }
    if (!Load(current, failed)) return nullptr;
    const Want wanted = pending.empty() ? want : kDirectory;
    RecordNode* child = Child(current, piece.text, piece.length, wanted, failed);
    if (child == nullptr) return nullptr;
    if (!child->attributes.isLink) {
      if (child->isDirectory != (wanted == kDirectory)) return nullptr;
      current = child;
      continue;
    }
    // A link is walked as its target from the link's directory, or from the root for an
    // absolute one; ".." at the root stays there, so no link leads out of the image.
    if (++links > kMaxLinks) return nullptr;
    const CString& target = child->attributes.linkTarget;
    const char* targetText = target;
    if (targetText == nullptr || target.getLength() == 0) return nullptr;
    if (targetText[0] == '/') current = root_;
    PushPieces(targetText, target.getLength(), false, &pending);
  }
  if (current->isDirectory != (want == kDirectory)) return nullptr;
  return current;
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
  RecordNode* directory = Resolve(path, kDirectory, &failed);
  if (directory != nullptr) Release(directory);
}

void UdfTree::Release(RecordNode* directory) {
  System::Vector<DirectoryEntry*> pending;
  for (int i = directory->children.size() - 1; i >= 0; --i) {
    pending.push_back(directory->children.removeAt(i));
  }
  while (!pending.empty()) {
    RecordNode* node = static_cast<RecordNode*>(pending.back());
    pending.pop_back();
    for (int i = node->children.size() - 1; i >= 0; --i) pending.push_back(node->children[i]);
    store_->Recycle(node);
  }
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
  if (opened == nullptr) {
    *lastError_ = ISO9660_ERROR_MEMORY;
    *failed = true;
  }
  return opened;
}
