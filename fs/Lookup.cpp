#include <climits>
#include <cstring>
#include <new>

#include "ChildIndex.h"
#include "DirectoryRecords.h"
#include "ISO9660.h"

using iso9660::NameIs;
using iso9660::PlainProperName;
using iso9660::ProperName;
using iso9660::RawName;
using iso9660::ReadSections;
using iso9660::RecordWalk;
using iso9660::SetDetails;
using iso9660::SetSections;
using TarnAPI::CString;

DirectoryEntry* ISO9660::FindChild(DirectoryEntry* directory, const CString& name) {
  ExpandTableChildren(directory);
  if (ChildIndex* index = IndexOf(directory, kIndexedChildren)) return index->First(name);
  int count = directory->children.size();
  for (int c = 0; c < count; ++c) {
    if (directory->children[c]->name == name) return directory->children[c];
  }
  return nullptr;
}

DirectoryEntry* ISO9660::FindChild(DirectoryEntry* directory, const char* text, int length) {
  ExpandTableChildren(directory);
  if (ChildIndex* index = IndexOf(directory, kIndexedChildren)) return index->First(text, length);
  return FindChildBefore(directory, directory->children.size(), text, length);
}

DirectoryEntry* ISO9660::FindChildBefore(DirectoryEntry* directory, int count, const char* text,
                                         int length) {
  for (int c = 0; c < count; ++c) {
    if (NameIs(directory->children[c]->name, text, length)) return directory->children[c];
  }
  return nullptr;
}

void ISO9660::AddChild(DirectoryEntry* directory, DirectoryEntry* node) {
  directory->children.add(node);
  if (directory->childIndex != nullptr) directory->childIndex->CatchUp(directory->children);
}

void ISO9660::AddUniqueChild(DirectoryEntry* directory, DirectoryEntry* node) {
  directory->children.add(node);
  if (directory->childIndex != nullptr) directory->childIndex->AppendedUnique(directory->children);
}

void ISO9660::FillChild(DirectoryEntry* parent, DirectoryEntry* child,
                        const ISODirectoryEntry* record) {
  ChildIndex* index = IndexOf(parent, INT_MAX);  // brought up to date, never made here
  // Mostly the record names the child as it is named already (a directory of the path table):
  // then only its details change, and no string is made.
  const char* plainText = nullptr;
  int plainLength = 0;
  if (PlainProperName(record, &plainText, &plainLength) &&
      NameIs(child->name, plainText, plainLength)) {
    SetDetails(child, record);
    return;
  }
  CString oldName = child->name;
  SetDetailInformation(child, record);
  if (child->name == oldName) return;
  ++renames;
  if (index != nullptr) index->Renamed(child, oldName);
}

void ISO9660::FillChildren(DirectoryEntry* parent, const byte* buffer, dword readSize) {
  ExpandTableChildren(parent);
  IndexOf(parent, kIndexedChildren);
  long spareFills = 16 * long(parent->children.size()) + long(readSize / 32);
  RecordWalk walk(buffer, readSize);
  for (const ISODirectoryEntry* record = walk.Next(); record != nullptr; record = walk.Next()) {
    // Most records name no child. An identifier without a zero byte is looked up as it stands;
    // the string of the raw name is made only for a record that names a child, or whose name
    // holds a zero byte.
    const char* text = record->identifier();
    const int length = record->name_len;
    const bool bytes = memchr(text, '\0', size_t(length)) == nullptr;
    if (parent->childIndex == nullptr) {
      int count = parent->children.size();
      if (bytes && FindChildBefore(parent, count, text, length) == nullptr) continue;
      CString raw = RawName(record);
      for (int c = 0; c < count; ++c) {
        DirectoryEntry* child = parent->children[c];
        if (child->name == raw) FillChild(parent, child, record);
      }
      continue;
    }
    if (bytes && parent->childIndex->First(text, length) == nullptr) continue;
    CString raw = RawName(record);
    DirectoryEntry* first = parent->childIndex->First(raw);
    if (first == nullptr) continue;
    // In a well-formed directory no two subdirectories share a name, so each record fills one
    // node. A damaged path table can give thousands of them one name, and thousands of records
    // could then fill every one of them in turn; past a budget of work proportional to the
    // directory's size, a record fills only the first of them.
    if (spareFills <= 0) {
      FillChild(parent, first, record);
      continue;
    }
    // Filling can rename a node and so change the index under the loop.
    System::Vector<DirectoryEntry*> nodes = parent->childIndex->All(raw);
    spareFills -= long(nodes.size()) - 1;
    for (DirectoryEntry* node : nodes) FillChild(parent, node, record);
  }
}

void ISO9660::SetDetailInformation(DirectoryEntry* to, const ISODirectoryEntry* from) {
  SetDetailInformation(to, from, ProperName(from));
}

void ISO9660::SetDetailInformation(DirectoryEntry* to, const ISODirectoryEntry* from,
                                   const CString& properName) {
  to->name = properName;
  SetDetails(to, from);
}

CString ISO9660::GetProperName(const CString& name) {
  // A record without identifier bytes has nothing to clean up; its name stays empty.
  if (name.getLength() == 0) return name;
  return ProperName(name, name.getLength());
}

bool ISO9660::SetDetailInformation(DirectoryEntry* entry) {
  // The ancestors without details are loaded from the top down: each one's details stand in its
  // parent's records. A loop rather than recursion, since the climb can be as deep as the tree.
  System::Vector<DirectoryEntry*> chain;
  for (DirectoryEntry* node = entry; !node->hasDetail; node = node->parent) {
    // Only the root is its own parent, and it always has its details; a node outside the tree
    // has no parent to ask.
    if (node->parent == nullptr || node->parent == node) return true;
    chain.push_back(node);
  }
  for (size_t i = chain.size(); i-- > 0;) {
    DirectoryEntry* node = chain[i];
    if (node->hasDetail) continue;  // filled by the pass that served a sibling
    DirectoryEntry* parent = node->parent;
    // A pass over the parent's records has been made and named no record for this node.
    if (parent->childrenDetailed) return true;
    dword readSize = 0;
    byte* buffer = ReadExtent(parent, &readSize);
    if (buffer == nullptr) return false;
    // Every child named by a record gets that record's details, and the last such record wins.
    // Subdirectories carry no version suffix, so the raw name is compared; one pass serves all
    // of the parent's subdirectories.
    FillChildren(parent, buffer, readSize);
    parent->childrenDetailed = true;
    delete[] buffer;
    // No record named this node: it stays without details, and so do the nodes below it.
    if (!node->hasDetail) return true;
  }
  return true;
}

DirectoryEntry* ISO9660::FindFileEntry(DirectoryEntry* directory, const CString& fileName) {
  bool failed = false;
  return FindFileEntry(directory, fileName, &failed);
}

DirectoryEntry* ISO9660::FindFileEntry(DirectoryEntry* directory, const CString& fileName,
                                       bool* failed) {
  return FindFileEntry(directory, fileName, failed, false);
}

DirectoryEntry* ISO9660::FindFileEntry(DirectoryEntry* directory, const CString& fileName,
                                       bool* failed, bool dataOnly) {
  if (!SetDetailInformation(directory)) {
    *failed = true;
    return nullptr;
  }
  // A file node that a listing added can be reached by a path; its data holds no records.
  if (!directory->hasDetail || !directory->isDirectory) return nullptr;
  dword readSize = 0;
  byte* buffer = ReadExtent(directory, &readSize);
  if (buffer == nullptr) {
    *failed = true;
    return nullptr;
  }
  DirectoryEntry* found = nullptr;
  RecordWalk walk(buffer, readSize);
  for (const ISODirectoryEntry* record = walk.Next(); record != nullptr; record = walk.Next()) {
    if (record->flags.directory || (dataOnly && record->flags.associetedFile)) continue;
    // Most names are compared straight from the record's bytes, without a string of their own.
    const char* plainText = nullptr;
    int plainLength = 0;
    if (PlainProperName(record, &plainText, &plainLength)
            ? !NameIs(fileName, plainText, plainLength)
            : fileName != ProperName(record)) {
      continue;
    }
    found = new (std::nothrow) DirectoryEntry;
    if (found == nullptr) {
      lastError = ISO9660_ERROR_MEMORY;
      *failed = true;
      break;
    }
    SetDetailInformation(found, record);
    System::Vector<FileSection> sections;
    dword brokenAt = 0;
    if (ReadSections(record, &walk, &sections, &brokenAt)) SetSections(found, sections);
    break;
  }
  delete[] buffer;
  return found;
}

DirectoryEntry* ISO9660::FindDirectoryEntry(DirectoryEntry* root, const CString& path) {
  System::Array<CString> pieces = path.split('/');
  DirectoryEntry* current = root;
  for (int i = 0; i < pieces.get_Length(); ++i) {
    const CString& piece = pieces[i];
    // An empty piece (a leading, trailing or doubled '/') names nothing, even where a damaged
    // image gave some node an empty name.
    if (piece.getLength() == 0) return nullptr;
    if (piece == ".") continue;
    if (piece == "..") {
      current = current->parent;
      continue;
    }
    DirectoryEntry* next = FindChild(current, piece);
    if (next == nullptr) return nullptr;
    current = next;
  }
  return current;
}

File* ISO9660::GetFile(const CString& path) {
  bool failed = false;
  return GetFile(path, &failed);
}

File* ISO9660::GetFile(const CString& path, bool* failed) { return GetFile(path, failed, false); }

File* ISO9660::GetDataFile(const CString& path, bool* failed) {
  return GetFile(path, failed, true);
}

File* ISO9660::GetFile(const CString& path, bool* failed, bool dataOnly) {
  *failed = false;
  if (recordTree != nullptr) return GetRecordFile(path, failed);
  if (udfTree != nullptr) return GetUdfFile(path, failed);
  int lastIndexOfSlash = path.lastIndexOf('/', -1);
  DirectoryEntry* directoryEntry = rootDirectory;
  CString fileName = path;
  if (lastIndexOfSlash != -1) {
    CString directoryPath = path.substring(0, lastIndexOfSlash);
    fileName = path.substring(lastIndexOfSlash + 1, path.getLength() - lastIndexOfSlash - 1);
    directoryEntry = FindDirectoryEntry(rootDirectory, directoryPath);
    if (directoryEntry == nullptr) return nullptr;
  }
  DirectoryEntry* fileEntry = FindFileEntry(directoryEntry, fileName, failed, dataOnly);
  if (fileEntry == nullptr) return nullptr;
  ISO9660File* file = new (std::nothrow) ISO9660File(this, fileEntry);
  if (file == nullptr) {
    delete fileEntry;
    lastError = ISO9660_ERROR_MEMORY;
    *failed = true;
    return nullptr;
  }
  iso9660::SetFileDate(file, fileEntry);
  return file;
}
