// The lists a node of the directory tree holds: its children and the sections of its data. Each
// is one pointer wide, null while the list is empty, so that the files of a large directory (no
// children, one section) cost nothing for them. Internal to the file-system layer's nodes; their
// readers use them as they would HList and System::Array.
//
// A list owns its block, never the nodes its elements point to. Indexes are 0-based; an index
// out of range gives null (children) or is a fault of the caller (sections). A block that cannot
// be allocated ends the process through the fatal check (Fatal.h). Never copied, except sections,
// whose copies are deep.
#ifndef ISO9660_NODELISTS_H_
#define ISO9660_NODELISTS_H_

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "Fatal.h"
#include "types.h"

struct DirectoryEntry;

// One section of a file's data: its first sector and its length in bytes.
struct FileSection {
  dword extent;
  dword size;
};

// The children of a node, in the order they were added.
class ChildList {
 public:
  ChildList() : block_(nullptr) {}
  ~ChildList() { std::free(block_); }
  ChildList(const ChildList&) = delete;
  ChildList& operator=(const ChildList&) = delete;

  int size() const { return block_ == nullptr ? 0 : block_->count; }
  // Whether the list holds a block, which its destruction releases.
  bool HoldsBlock() const { return block_ != nullptr; }
  // Makes room for `capacity` children in all, so that adding that many allocates no more.
  void Reserve(int capacity) {
    if (capacity <= (block_ == nullptr ? 0 : block_->capacity)) return;
    Grow(capacity);
  }
  bool isEmpty() const { return size() == 0; }
  DirectoryEntry* get(int index) const {
    if (index < 0 || index >= size()) return nullptr;
    return Items()[index];
  }
  DirectoryEntry* operator[](int index) const { return get(index); }
  bool hasElement(const DirectoryEntry* element) const {
    for (int i = 0; i < size(); ++i) {
      if (Items()[i] == element) return true;
    }
    return false;
  }

  void add(DirectoryEntry* element) {
    if (block_ == nullptr || block_->count == block_->capacity) {
      // Growing by half the capacity keeps n appends at O(n) copies.
      Grow(block_ == nullptr ? 4 : block_->capacity + block_->capacity / 2 + 4);
    }
    Items()[block_->count++] = element;
  }
  // Keeps the first `count` children and lets go of the rest. REQUIRES: 0 <= count <= size().
  void Truncate(int count) {
    assert(count >= 0 && count <= size());
    if (block_ != nullptr) block_->count = count;
  }
  // Removes and returns the child at index, the later ones moving up; null out of range.
  DirectoryEntry* removeAt(int index) {
    if (index < 0 || index >= size()) return nullptr;
    DirectoryEntry** items = Items();
    DirectoryEntry* kept = items[index];
    memmove(&items[index], &items[index + 1],
            sizeof(DirectoryEntry*) * size_t(block_->count - index - 1));
    --block_->count;
    return kept;
  }

 private:
  // The head of the block; `capacity` element slots follow it.
  struct Block {
    int count;
    int capacity;
  };
  void Grow(int capacity) {
    Block* grown = static_cast<Block*>(std::realloc(
        static_cast<void*>(block_), sizeof(Block) + sizeof(DirectoryEntry*) * size_t(capacity)));
    SYSTEM_CHECK(grown != nullptr);
    if (block_ == nullptr) grown->count = 0;
    grown->capacity = capacity;
    block_ = grown;
  }
  DirectoryEntry** Items() const { return reinterpret_cast<DirectoryEntry**>(block_ + 1); }
  Block* block_;
};

// The sections of a file recorded in several; empty for data in one extent.
class SectionList {
 public:
  SectionList() : block_(nullptr) {}
  ~SectionList() { std::free(block_); }
  SectionList(const SectionList& other) : block_(nullptr) { *this = other; }
  SectionList& operator=(const SectionList& other) {
    if (&other == this) return *this;
    Alloc(other.get_Length());
    for (int i = 0; i < other.get_Length(); ++i) (*this)[i] = other.GetValue(i);
    return *this;
  }

  // Replaces the list by `length` sections, each {0, 0}. REQUIRES: length >= 0.
  void Alloc(int length) {
    assert(length >= 0);
    std::free(block_);
    block_ = nullptr;
    if (length == 0) return;
    block_ =
        static_cast<Block*>(std::calloc(1, sizeof(Block) + sizeof(FileSection) * size_t(length)));
    SYSTEM_CHECK(block_ != nullptr);
    block_->length = length;
  }

  int get_Length() const { return block_ == nullptr ? 0 : block_->length; }
  // Whether the list holds a block, which its destruction releases.
  bool HoldsBlock() const { return block_ != nullptr; }
  // REQUIRES: 0 <= index < get_Length().
  FileSection& operator[](int index) {
    assert(index >= 0 && index < get_Length());
    return Items()[index];
  }
  FileSection GetValue(int index) const {
    assert(index >= 0 && index < get_Length());
    return Items()[index];
  }

 private:
  // The head of the block; `length` sections follow it.
  struct Block {
    int length;
  };
  FileSection* Items() const { return reinterpret_cast<FileSection*>(block_ + 1); }
  Block* block_;
};

#endif  // ISO9660_NODELISTS_H_
