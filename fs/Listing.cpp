#include <cstring>
#include <new>

#include "ChildIndex.h"
#include "DirectoryRecords.h"
#include "ExtentRecords.h"
#include "ISO9660.h"
#include "ListingShortcut.h"
#include "NodeArena.h"
#include "RecordTree.h"
#include "SectorReads.h"
#include "UdfTree.h"

using iso9660::PlainProperName;
using iso9660::ProperName;
using iso9660::RoundToSectors;
using iso9660::SetDetails;
using iso9660::SetSections;
using TarnAPI::CString;

namespace {

// Listings of directories that can hold this many records or more make room for them at once.
const dword kReservedListing = 4096;

}  // namespace

System::Array<DirectoryEntry*> ISO9660::GetFileSystemEntries(const CString& path) {
  bool failed = false;
  return GetFileSystemEntries(path, &failed);
}

bool ISO9660::ListableExtent(DirectoryEntry* entry, dword* readSize, bool* failed) {
  if (!SetDetailInformation(entry)) {
    *failed = true;
    return false;
  }
  // A file node that a listing added can be reached by a path; its data holds no records.
  if (!entry->hasDetail || !entry->isDirectory) return false;
  if (!RoundToSectors(entry->size, readSize)) {
    lastError = ISO9660_ERROR_MEMORY;
    *failed = true;
    return false;
  }
  return true;
}

bool ISO9660::NamesDirectory(const CString& path, bool* failed) {
  *failed = false;
  if (recordTree != nullptr) return recordTree->FindDirectory(path, failed) != nullptr;
  if (udfTree != nullptr) return udfTree->FindDirectory(path, failed) != nullptr;
  DirectoryEntry* entry = FindDirectoryEntry(rootDirectory, path);
  dword readSize = 0;
  return entry != nullptr && ListableExtent(entry, &readSize, failed);
}

System::Array<DirectoryEntry*> ISO9660::GetFileSystemEntries(const CString& path, bool* failed) {
  return GetFileSystemEntries(path, failed, nullptr);
}

System::Array<DirectoryEntry*> ISO9660::GetFileSystemEntries(const CString& path, bool* failed,
                                                             System::Vector<bool>* forks) {
  *failed = false;
  DirectoryEntry* entry = FindDirectory(path, failed);
  if (entry == nullptr) {
    if (forks != nullptr) forks->clear();
    return System::Array<DirectoryEntry*>(0);
  }
  return ListDirectory(entry, failed, forks);
}

DirectoryEntry* ISO9660::FindDirectory(const CString& path, bool* failed) {
  *failed = false;
  if (recordTree != nullptr) return recordTree->FindDirectory(path, failed);
  if (udfTree != nullptr) return udfTree->FindDirectory(path, failed);
  return FindDirectoryEntry(rootDirectory, path);
}

System::Array<DirectoryEntry*> ISO9660::ListDirectory(DirectoryEntry* entry, bool* failed,
                                                      System::Vector<bool>* forks) {
  if (forks != nullptr) forks->clear();
  if (recordTree != nullptr || udfTree != nullptr) {
    System::Array<DirectoryEntry*> entries =
        recordTree != nullptr ? recordTree->List(static_cast<RecordNode*>(entry), failed)
                              : udfTree->List(static_cast<RecordNode*>(entry), failed);
    if (forks != nullptr) forks->assign(size_t(entries.get_Length()), false);
    return entries;
  }
  System::Array<DirectoryEntry*> none(0);
  dword readSize = 0;
  if (!ListableExtent(entry, &readSize, failed)) return none;
  ExtentRecords records(device, entry->extent, readSize, &lastError);
  if (!records.Start()) {
    *failed = true;
    return none;
  }
  // Every entry listed takes one record at least, and a record is never shorter than its head.
  DirectoryEntry** collected =
      new (std::nothrow) DirectoryEntry*[readSize / ISO_DIRECTORY_RECORD_HEAD + 1];
  if (collected == nullptr) {
    lastError = ISO9660_ERROR_MEMORY;
    *failed = true;
    return none;
  }
  int count = 0;
  // The index, once there is one, is left to catch up with the nodes added in order until
  // something needs it.
  ExpandTableChildren(entry);
  const int existing = entry->children.size();
  IndexOf(entry, kIndexedChildren);
  // A large directory has its nodes, their names and its child list made room for at once, for as
  // many records as its extent can hold: what is not used is never touched, and the rest is laid
  // out in a few large blocks rather than grown into step by step.
  const dword mostRecords = readSize / (ISO_DIRECTORY_RECORD_HEAD + 1);
  if (mostRecords >= kReservedListing) {
    nodes->Reserve(mostRecords);
    // A record's name, and the zero byte after it, is shorter than the record.
    nodes->ReserveText(readSize);
    entry->children.Reserve(existing + int(mostRecords));
  }
  ListingShortcut shortcut(renames, searchEveryRecord);
  bool reserved = false;
  dword brokenRunEnd = 0;
  // Made once for the whole walk: most records need neither.
  System::Vector<FileSection> sections;
  CString displayName;
  for (const ISODirectoryEntry* record = records.Next(); record != nullptr;
       record = records.Next()) {
    // The records of a file in several sections list as one entry. (Looking up the run can move
    // the record.)
    bool multiple =
        records.Position() >= brokenRunEnd && records.Sections(&record, &sections, &brokenRunEnd);
    if (records.Failed()) break;
    // Most names are looked up straight from the record's bytes; the rest as strings.
    const char* plainText = nullptr;
    int plainLength = 0;
    bool plain = PlainProperName(record, &plainText, &plainLength);
    if (!plain) displayName = ProperName(record);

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
      if (forks != nullptr) forks->push_back(record->flags.associetedFile);
      continue;
    }

    // Add a node for it.
    node = nodes->NewNode();
    if (node == nullptr) {
      lastError = ISO9660_ERROR_MEMORY;
      *failed = true;
      break;
    }
    if (plain) {
      nodes->PlainName(node, plainText, plainLength);
      SetDetails(node, record);
    } else {
      SetDetailInformation(node, record, displayName);
    }
    if (multiple) SetSections(node, sections);
    node->parent = entry;
    if (inOrder) {
      // Added in order: the index is not told yet.
      entry->children.add(node);
      shortcut.AddedInOrder(node, plainLength);
    } else {
      // The search above found no child of this name.
      AddUniqueChild(entry, node);
      shortcut.AddedAfterSearch(node);
    }

    // Collect it.
    collected[count++] = node;
    if (forks != nullptr) forks->push_back(record->flags.associetedFile);
  }
  if (records.Failed()) {
    // A later stretch of the extent could not be read: nothing is listed, and the children this
    // listing added go again (they stay in the node storage, reached by nothing).
    delete[] collected;
    if (forks != nullptr) forks->clear();
    entry->children.Truncate(existing);
    delete entry->childIndex;
    entry->childIndex = nullptr;
    *failed = true;
    return none;
  }
  return System::Array<DirectoryEntry*>(collected, count, true);
}
