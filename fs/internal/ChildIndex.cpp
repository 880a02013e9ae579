/*
 * Gives a large directory its name index on first request and catches it up on later ones; the
 * directory entry owns the index.
 */
#include "ChildIndex.h"

#include <new>

DirectoryEntry::~DirectoryEntry() { delete childIndex; }

ChildIndex* IndexOf(DirectoryEntry* directory, int atMost) {
  if (directory->childIndex != nullptr) {
    directory->childIndex->CatchUp(directory->children);
  } else if (directory->children.size() > atMost) {
    directory->childIndex = new (std::nothrow) ChildIndex(directory->children);
    SYSTEM_CHECK(directory->childIndex != nullptr);
  }
  return directory->childIndex;
}
