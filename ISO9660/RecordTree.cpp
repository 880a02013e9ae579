#include "RecordTree.h"

#include <cstring>
#include <new>

#include "DirectoryRecords.h"
#include "Fatal.h"
#include "SectorReads.h"

using iso9660::ReadSections;
using iso9660::ReadSectors;
using iso9660::RecordWalk;
using iso9660::RoundToSectors;
using iso9660::SetDetails;
using iso9660::SetSections;
using TarnAPI::CString;

namespace {

// Symbolic links followed on the way to one path at most; a longer chain is taken for a loop.
const int kMaxLinks = 40;

// One piece of a path still to be walked.
struct Piece {
  const char* text;
  int length;
};

// Pushes the pieces of text[0, length), '/'-separated, onto pending so that the first piece comes
// off first. Empty pieces are pushed too when `keepEmpty` (a path the user typed: an empty piece
// names nothing); a link target's are dropped ("a//b" is "a/b").
void PushPieces(const char* text, int length, bool keepEmpty, System::Vector<Piece>* pending) {
  size_t first = pending->size();
  int start = 0;
  for (int i = 0; i <= length; ++i) {
    if (i < length && text[i] != '/') continue;
    if (i > start || keepEmpty) pending->push_back(Piece{text + start, i - start});
    start = i + 1;
  }
  // Reverse what was pushed, so that the stack hands the pieces out in order.
  for (size_t a = first, b = pending->size(); a + 1 < b; ++a, --b) {
    Piece kept = (*pending)[a];
    (*pending)[a] = (*pending)[b - 1];
    (*pending)[b - 1] = kept;
  }
}

bool Is(const Piece& piece, const char* text) {
  return size_t(piece.length) == strlen(text) && memcmp(piece.text, text, piece.length) == 0;
}

}  // namespace

RecordTree::RecordTree(IStorageDevice* device, RecordNames* names, int* lastError)
    : device_(device), names_(names), lastError_(lastError), root_(nullptr) {}

RecordTree::~RecordTree() {
  // A tree as deep as the image makes it is released with a stack of its own.
  System::Vector<DirectoryEntry*> pending;
  if (root_ != nullptr) pending.push_back(root_);
  while (!pending.empty()) {
    RecordNode* node = static_cast<RecordNode*>(pending.back());
    pending.pop_back();
    for (int i = node->children.size() - 1; i >= 0; --i) pending.push_back(node->children[i]);
    delete node;
  }
  delete names_;
}

bool RecordTree::SetRoot(const ISODirectoryEntry* rootRecord) {
  root_ = new (std::nothrow) RecordNode;
  if (root_ == nullptr) {
    *lastError_ = ISO9660_ERROR_MEMORY;
    return false;
  }
  SetDetails(root_, rootRecord);
  root_->name = ".";
  root_->parent = root_;
  root_->isDirectory = true;
  bool failed = false;
  return Load(root_, &failed);
}

bool RecordTree::Load(RecordNode* directory, bool* failed) {
  if (directory->listed) return true;
  dword readSize = 0;
  if (!RoundToSectors(directory->size, &readSize)) {
    *lastError_ = ISO9660_ERROR_MEMORY;
    *failed = true;
    return false;
  }
  byte* buffer = ReadSectors(device_, directory->extent, readSize, lastError_);
  if (buffer == nullptr) {
    *failed = true;
    return false;
  }
  // The extent is read as whole sectors, but only its recorded size holds records.
  const dword recorded = directory->size < readSize ? dword(directory->size) : readSize;
  RecordWalk walk(buffer, recorded);
  dword brokenRunEnd = 0;
  bool sound = true;
  for (const ISODirectoryEntry* record = walk.Next(); record != nullptr; record = walk.Next()) {
    System::Vector<FileSection> sections;
    bool multiple =
        walk.Position() >= brokenRunEnd && ReadSections(record, &walk, &sections, &brokenRunEnd);
    // An associated file (a resource fork) belongs to the data file of its name; it is never
    // an entry of its own.
    if (record->flags.associetedFile) continue;
    RecordNode* node = new (std::nothrow) RecordNode;
    if (node == nullptr) {
      *lastError_ = ISO9660_ERROR_MEMORY;
      *failed = true;
      sound = false;
      break;
    }
    SetDetails(node, record);
    if (multiple) SetSections(node, sections);
    node->parent = directory;
    const RecordNames::Outcome outcome = names_->Describe(record, directory, node);
    if (outcome == RecordNames::kUnreadable) {
      delete node;
      *lastError_ = ISO9660_ERROR_READ;
      *failed = true;
      sound = false;
      break;
    }
    if (outcome == RecordNames::kNotListed) {
      delete node;
      continue;
    }
    directory->children.add(node);
  }
  delete[] buffer;
  // A directory that ran out of memory or could not be read half-way keeps nothing of it and is
  // read again next time.
  if (!sound) {
    for (int i = directory->children.size() - 1; i >= 0; --i) {
      delete static_cast<RecordNode*>(directory->children.removeAt(i));
    }
    return false;
  }
  directory->listed = true;
  return true;
}

RecordNode* RecordTree::Child(RecordNode* directory, const char* name, int length, Want want) {
  const int count = directory->children.size();
  RecordNode* link = nullptr;
  for (int i = 0; i < count; ++i) {
    RecordNode* child = static_cast<RecordNode*>(directory->children[i]);
    if (child->name.getLength() != length) continue;
    const char* text = child->name;
    if (text == nullptr || memcmp(text, name, size_t(length)) != 0) continue;
    if (child->attributes.isLink) {
      if (link == nullptr) link = child;
      continue;
    }
    if (child->isDirectory == (want == kDirectory)) return child;
  }
  return link;
}

RecordNode* RecordTree::Resolve(const CString& path, Want want, bool* failed) {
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
    RecordNode* child = Child(current, piece.text, piece.length, wanted);
    if (child == nullptr) return nullptr;
    if (!child->attributes.isLink) {
      if (child->isDirectory != (wanted == kDirectory)) return nullptr;
      current = child;
      continue;
    }
    // A link is walked as its target, from the link's directory, or from the root of the image
    // for an absolute target: ".." at the root stays there, so no link leads out of the image.
    if (++links > kMaxLinks) return nullptr;
    const CString& target = child->attributes.linkTarget;
    const char* targetText = target;
    if (targetText == nullptr || target.getLength() == 0) return nullptr;
    if (targetText[0] == '/') current = root_;
    PushPieces(targetText, target.getLength(), false, &pending);
  }
  // A path that ends on a directory names a file only when it was the directory asked for.
  if (current->isDirectory != (want == kDirectory)) return nullptr;
  return current;
}

System::Array<DirectoryEntry*> RecordTree::List(const CString& path, bool* failed) {
  *failed = false;
  System::Array<DirectoryEntry*> none(0);
  RecordNode* directory = Resolve(path, kDirectory, failed);
  if (directory == nullptr || !Load(directory, failed)) return none;
  const int count = directory->children.size();
  System::Array<DirectoryEntry*> entries(count);
  for (int i = 0; i < count; ++i) entries[i] = directory->children[i];
  return entries;
}

RecordNode* RecordTree::FindFile(const CString& path, bool* failed) {
  *failed = false;
  return Resolve(path, kFile, failed);
}

RecordNode* RecordTree::FindDirectory(const CString& path, bool* failed) {
  *failed = false;
  return Resolve(path, kDirectory, failed);
}
