#include <cstring>
#include <new>

#include "ChildIndex.h"
#include "DirectoryRecords.h"
#include "ISO9660.h"
#include "ListingShortcut.h"
#include "RecordTree.h"

using iso9660::AssignName;
using iso9660::PlainProperName;
using iso9660::ProperName;
using iso9660::ReadSections;
using iso9660::RecordWalk;
using iso9660::SetDetails;
using iso9660::SetSections;
using TarnAPI::CString;

System::Array<DirectoryEntry*> ISO9660::GetFileSystemEntries(const CString& path) {
  bool failed = false;
  return GetFileSystemEntries(path, &failed);
}

System::Array<DirectoryEntry*> ISO9660::GetFileSystemEntries(const CString& path, bool* failed) {
  *failed = false;
  if (recordTree != nullptr) return recordTree->List(path, failed);
  System::Array<DirectoryEntry*> none(0);
  DirectoryEntry* entry = FindDirectoryEntry(rootDirectory, path);
  if (entry == nullptr) return none;
  if (!SetDetailInformation(entry)) {
    *failed = true;
    return none;
  }
  // A file node that a listing added can be reached by a path; its data holds no records.
  if (!entry->hasDetail || !entry->isDirectory) return none;
  dword readSize = 0;
  byte* buffer = ReadExtent(entry, &readSize);
  if (buffer == nullptr) {
    *failed = true;
    return none;
  }
  // Every entry listed takes one record at least, and a record is never shorter than its head.
  DirectoryEntry** collected =
      new (std::nothrow) DirectoryEntry*[readSize / ISO_DIRECTORY_RECORD_HEAD + 1];
  if (collected == nullptr) {
    delete[] buffer;
    lastError = ISO9660_ERROR_MEMORY;
    *failed = true;
    return none;
  }
  int count = 0;
  // The index, once there is one, is left to catch up with the nodes added in order until
  // something needs it.
  const int existing = entry->children.size();
  IndexOf(entry, kIndexedChildren);
  ListingShortcut shortcut(renames, searchEveryRecord);
  bool reserved = false;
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
    System::Vector<FileSection> sections;
    bool multiple =
        walk.Position() >= brokenRunEnd && ReadSections(record, &walk, &sections, &brokenRunEnd);

    // Find the record's node.
    bool same = false;
    const bool inOrder = shortcut.SortsAfterAdded(plain, plainText, plainLength, &same);
    DirectoryEntry* node = nullptr;
    if (inOrder) {
      // The index, when there is one, holds at least the children from before the listing.
      node = entry->childIndex != nullptr
                 ? entry->childIndex->First(plainText, plainLength)
                 : FindChildBefore(entry, existing, plainText, plainLength);
      if (node == nullptr && same) node = shortcut.Greatest();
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
      // A subdirectory whose details cannot be loaded is still listed (see below); the listing
      // as a whole has failed.
      if (!SetDetailInformation(node)) *failed = true;
      // Loading can leave a subdirectory without details (the extent could not be read again, or
      // its record names it only after clean-up). The record in hand names it, so its details
      // come from there: a listed node never carries detail fields that hold no value.
      if (!node->hasDetail) FillChild(entry, node, record);
      collected[count++] = node;
      continue;
    }

    // Add a node for it.
    node = new (std::nothrow) DirectoryEntry;
    if (node == nullptr) {
      lastError = ISO9660_ERROR_MEMORY;
      *failed = true;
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
    if (inOrder) {
      // Added in order: the index is not told yet.
      entry->children.add(node);
      shortcut.AddedInOrder(node, plainText, plainLength);
    } else {
      // The search above found no child of this name.
      AddUniqueChild(entry, node);
      shortcut.AddedAfterSearch(node);
    }

    // Collect it.
    collected[count++] = node;
  }
  delete[] buffer;
  return System::Array<DirectoryEntry*>(collected, count, true);
}
