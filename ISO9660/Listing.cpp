#include <cstring>
#include <new>
#include <vector>

#include "ChildIndex.h"
#include "DirectoryRecords.h"
#include "ISO9660.h"

using iso9660::AssignName;
using iso9660::CompareBytes;
using iso9660::PlainProperName;
using iso9660::ProperName;
using iso9660::ReadSections;
using iso9660::RecordWalk;
using iso9660::SetDetails;
using iso9660::SetSections;
using TarnAPI::CString;

System::Array<DirectoryEntry*> ISO9660::GetFileSystemEntries(const CString& path) {
  System::Array<DirectoryEntry*> none(0);
  DirectoryEntry* entry = FindDirectoryEntry(rootDirectory, path);
  if (entry == nullptr) return none;
  SetDetailInformation(entry);
  // A file node that a listing added can be reached by a path; its data holds no records.
  if (!entry->hasDetail || !entry->isDirectory) return none;
  dword readSize = 0;
  byte* buffer = ReadExtent(entry, &readSize);
  if (buffer == nullptr) return none;
  // Every entry listed takes one record at least, and a record is never shorter than its head.
  DirectoryEntry** collected =
      new (std::nothrow) DirectoryEntry*[readSize / ISO_DIRECTORY_RECORD_HEAD + 1];
  if (collected == nullptr) {
    delete[] buffer;
    lastError = ISO9660_ERROR_MEMORY;
    return none;
  }
  int count = 0;
  // Directories record their entries sorted by name, so the names a listing adds mostly come in
  // ascending byte order, and the last of them sorts after all the others. A record whose name
  // sorts after it can then bear no name added so far, and only the children from before the
  // listing need a search; the index is left to catch up with the added nodes when something
  // needs it. A name that comes out of order is searched for in full. Filling details can rename
  // a node the listing has added; from then on every record is searched for in full.
  const int existing = entry->children.size();
  IndexOf(entry, kIndexedChildren);
  const dword renamesBefore = renames;
  bool reserved = false;
  DirectoryEntry* lastAdded = nullptr;  // the node with the greatest name added so far
  char lastName[256];                   // its name, which has no zero byte
  int lastLength = 0;
  dword brokenRunEnd = 0;
  RecordWalk walk(buffer, readSize);
  for (const ISODirectoryEntry* record = walk.Next(); record != nullptr; record = walk.Next()) {
    // Most names are looked up straight from the record's bytes; the rest as strings.
    const char* plainText = nullptr;
    int plainLength = 0;
    bool plain = PlainProperName(record, &plainText, &plainLength);
    CString displayName;
    if (!plain) displayName = ProperName(record);
    // The records of a file in several sections list as one entry.
    std::vector<FileSection> sections;
    bool multiple =
        walk.Position() >= brokenRunEnd && ReadSections(record, &walk, &sections, &brokenRunEnd);
    const bool ordered = plain && renames == renamesBefore && !searchEveryRecord;
    int order = 1;  // how the name sorts against the greatest one added
    if (ordered && lastAdded != nullptr) {
      order = CompareBytes(plainText, plainLength, lastName, lastLength);
    }
    const bool searchedAll = !ordered || order < 0;
    DirectoryEntry* node = nullptr;
    if (!searchedAll) {
      // The index, when there is one, holds at least the children from before the listing.
      node = entry->childIndex != nullptr
                 ? entry->childIndex->First(plainText, plainLength)
                 : FindChildBefore(entry, existing, plainText, plainLength);
      if (node == nullptr && order == 0) node = lastAdded;
    } else {
      // The first full search for a plain name in a large directory makes the index room for
      // every record the extent can hold, so that it does not grow step by step for the rest of
      // the walk. (The directory's own "." and ".." come first and are searched for in full in
      // every listing; they do not make the index.)
      if (!reserved && plain && IndexOf(entry, kIndexedChildren) != nullptr) {
        entry->childIndex->Reserve(readSize / (ISO_DIRECTORY_RECORD_HEAD + 1));
        reserved = true;
      }
      node = plain ? FindChild(entry, plainText, plainLength) : FindChild(entry, displayName);
    }
    if (node != nullptr) {
      SetDetailInformation(node);
      // Loading can leave a subdirectory without details (the extent could not be read again, or
      // its record names it only after clean-up). The record in hand names it, so its details
      // come from there: a listed node never carries detail fields that hold no value.
      if (!node->hasDetail) FillChild(entry, node, record);
      collected[count++] = node;
      continue;
    }
    node = new (std::nothrow) DirectoryEntry;
    if (node == nullptr) {
      lastError = ISO9660_ERROR_MEMORY;
      break;
    }
    if (plain) {
      AssignName(&node->name, plainText, plainLength);
      SetDetails(node, record);
    } else {
      SetDetailInformation(node, record, displayName);
    }
    if (multiple) SetSections(node, sections);
    node->parent = entry;
    collected[count++] = node;
    if (!searchedAll) {
      // Added in order: the index is not told yet.
      entry->children.add(node);
      lastAdded = node;
      memcpy(lastName, plainText, size_t(plainLength));
      lastLength = plainLength;
      continue;
    }
    // The search above found no child of this name.
    AddUniqueChild(entry, node);
    // A name out of order sorts before the greatest one, which stays the greatest. A name that
    // holds a zero byte, or none at all, can never equal one made of a record's plain bytes.
    const char* name = node->name;
    int length = node->name.getLength();
    if (name != nullptr && length < int(sizeof(lastName)) &&
        memchr(name, '\0', size_t(length)) == nullptr &&
        (lastAdded == nullptr || CompareBytes(name, length, lastName, lastLength) > 0)) {
      lastAdded = node;
      memcpy(lastName, name, size_t(length));
      lastLength = length;
    }
  }
  delete[] buffer;
  return System::Array<DirectoryEntry*>(collected, count, true);
}
