#include "ListingShortcut.h"

#include <cstring>

#include "DirectoryRecords.h"

using iso9660::CompareBytes;

ListingShortcut::ListingShortcut(const dword& renames, bool disabled)
    : renames_(renames),
      renamesBefore_(renames),
      disabled_(disabled),
      greatest_(nullptr),
      text_(nullptr),
      length_(0) {}

bool ListingShortcut::SortsAfterAdded(bool plain, const char* text, int length, bool* same) const {
  *same = false;
  if (!plain || disabled_ || renames_ != renamesBefore_) return false;
  if (greatest_ == nullptr) return true;
  int order = CompareBytes(text, length, text_, length_);
  *same = order == 0;
  return order >= 0;
}

void ListingShortcut::AddedInOrder(DirectoryEntry* node, int length) {
  // The node's characters stay where they are for the whole listing: nothing is copied.
  greatest_ = node;
  text_ = node->name;
  length_ = length;
}

void ListingShortcut::AddedAfterSearch(DirectoryEntry* node) {
  // A name out of order sorts before the greatest one, which stays the greatest. A name that
  // holds a zero byte, or none at all, can never equal one made of a record's plain bytes.
  const char* name = node->name;
  int length = node->name.getLength();
  if (name == nullptr || length >= int(sizeof(name_)) ||
      memchr(name, '\0', size_t(length)) != nullptr) {
    return;
  }
  if (greatest_ == nullptr || CompareBytes(name, length, text_, length_) > 0) {
    Remember(node, name, length);
  }
}

void ListingShortcut::Remember(DirectoryEntry* node, const char* text, int length) {
  // A plain name is at most 255 bytes: it is a part of one record's identifier.
  greatest_ = node;
  memcpy(name_, text, size_t(length));
  text_ = name_;
  length_ = length;
}
