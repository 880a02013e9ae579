#include "ISO9660.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "ChildIndex.h"
#include "DirectoryRecords.h"

using iso9660::AssignName;
using iso9660::CompareBytes;
using iso9660::NameIs;
using iso9660::PlainProperName;
using iso9660::ProperName;
using iso9660::RawName;
using iso9660::ReadSections;
using iso9660::RecordWalk;
using iso9660::SetDetails;
using iso9660::SetSections;
using TarnAPI::CString;

namespace {

const dword kFirstDescriptorSector = 16;
const dword kLastDescriptorSector = 99;
const byte kPrimaryDescriptor = 1;
const byte kSetTerminator = 255;
const dword kPathTableRecordHead = offsetof(ISOPathTableEntry, name);

// Rounds a byte count up to whole sectors. Counts that no single device read can carry give
// false.
bool RoundToSectors(uint64_t size, dword* readSize) {
  uint64_t rounded = (size + ISO9660_SECTOR_SIZE - 1) / ISO9660_SECTOR_SIZE * ISO9660_SECTOR_SIZE;
  if (rounded > uint64_t(INT_MAX)) return false;
  *readSize = dword(rounded);
  return true;
}

// A name for printing: the null string prints as nothing.
const char* Printable(const CString& text) {
  const char* p = text;
  return p != nullptr ? p : "";
}

// Working buffers above this size are allocated only once the last sector they are to hold has
// been read: a damaged record can claim gigabytes that the image does not have.
const dword kProbedSize = 1 << 20;

// Reads `readSize` bytes from sector lba into a new buffer owned by the caller; null with *error
// set when the buffer cannot be had or the device fails.
byte* ReadSectors(IStorageDevice* device, dword lba, dword readSize, int* error) {
  if (readSize > kProbedSize) {
    byte last[ISO9660_SECTOR_SIZE];
    uint64_t lastSector = uint64_t(lba) + readSize / ISO9660_SECTOR_SIZE - 1;
    if (lastSector > UINT32_MAX ||
        device->read(dword(lastSector), last, int(ISO9660_SECTOR_SIZE)) != 0) {
      *error = ISO9660_ERROR_READ;
      return nullptr;
    }
  }
  byte* buffer = new (std::nothrow) byte[readSize];
  if (buffer == nullptr) {
    *error = ISO9660_ERROR_MEMORY;
    return nullptr;
  }
  if (readSize > 0 && device->read(lba, buffer, int(readSize)) != 0) {
    *error = ISO9660_ERROR_READ;
    delete[] buffer;
    return nullptr;
  }
  return buffer;
}

}  // namespace

ISO9660::ISO9660(IStorageDevice* device, const CString& mountPath)
    : device(device),
      mountPath(mountPath),
      rootDirectory(nullptr),
      primaryVolumeDescriptorFound(false),
      lastError(ISO9660_ERROR_NONE),
      renames(0),
      searchEveryRecord(false) {
  memset(&pdescriptor, 0, sizeof(pdescriptor));
}

ISO9660::~ISO9660() { DeleteDirectoryEntry(rootDirectory); }

bool ISO9660::Initialize() {
  if (!ReadVolumeDescriptor()) return false;
  return SetDirectoryCache();
}

int ISO9660::GetLastError() const { return lastError; }

bool ISO9660::Read(dword lba, byte* buffer, dword size) {
  // The device counts bytes in an int; a larger request cannot be passed on.
  if (size > dword(INT_MAX)) return false;
  return device->read(lba, buffer, int(size)) == 0;
}

bool ISO9660::ReadVolumeDescriptor() {
  byte* descriptor = new (std::nothrow) byte[ISO9660_SECTOR_SIZE];
  if (descriptor == nullptr) {
    lastError = ISO9660_ERROR_MEMORY;
    return false;
  }
  const ISOBaseVolumeDescriptor* head =
      reinterpret_cast<const ISOBaseVolumeDescriptor*>(descriptor);
  bool terminated = false;
  for (dword block = kFirstDescriptorSector; block <= kLastDescriptorSector && !terminated;
       ++block) {
    if (device->read(block, descriptor, ISO9660_SECTOR_SIZE) != 0) {
      lastError = ISO9660_ERROR_READ;
      delete[] descriptor;
      return false;
    }
    if (head->type == kPrimaryDescriptor && memcmp(head->id, "CD001", 5) == 0) {
      // A later primary descriptor replaces an earlier one: the last before the terminator counts.
      memcpy(&pdescriptor, descriptor, sizeof(pdescriptor));
      primaryVolumeDescriptorFound = true;
    } else if (head->type == kSetTerminator) {
      terminated = true;
    }
  }
  delete[] descriptor;
  if (!terminated || !primaryVolumeDescriptorFound) {
    lastError = ISO9660_ERROR_VOLUME_DESCRIPTOR;
    return false;
  }
  return true;
}

bool ISO9660::SetDirectoryCache() {
  byte* buffer = ReadPathTableIntoBuffer();
  if (buffer == nullptr) return false;
  HList<DirectoryEntry*> directoryList;
  CreateDirectoryListFromPathTable(&directoryList, buffer);
  delete[] buffer;
  if (directoryList.isEmpty()) {
    lastError = ISO9660_ERROR_PATH_TABLE_EMPTY;
    return false;
  }
  rootDirectory = directoryList[0];
  SetDetailInformation(
      rootDirectory, reinterpret_cast<const ISODirectoryEntry*>(pdescriptor.root_directory_record));
  int count = directoryList.size();
  for (int i = 0; i < count; ++i) SetDirectoryRelation(&directoryList, directoryList[i]);
  rootDirectory->parent = rootDirectory;
  // Records whose parent number names no directory that precedes them are linked nowhere. Nothing
  // can reach them, so they are released now; each carries along what was linked below it.
  // Releasing one frees what hangs below it, later in the list, so they are all found first.
  std::vector<DirectoryEntry*> unlinked;
  for (int i = 1; i < count; ++i) {
    if (directoryList[i]->parent == nullptr) unlinked.push_back(directoryList[i]);
  }
  for (DirectoryEntry* node : unlinked) DeleteDirectoryEntry(node);
  return true;
}

byte* ISO9660::ReadPathTableIntoBuffer() {
  dword readSize = 0;
  if (!RoundToSectors(pdescriptor.path_table_size_l, &readSize)) {
    lastError = ISO9660_ERROR_MEMORY;
    return nullptr;
  }
  return ReadSectors(device, pdescriptor.type_l_path_table, readSize, &lastError);
}

void ISO9660::CreateDirectoryListFromPathTable(HList<DirectoryEntry*>* list, byte* buffer) {
  const dword tableSize = pdescriptor.path_table_size_l;
  dword id = 1;
  dword position = 0;
  while (position < tableSize) {
    // A record whose head or identifier would run past the table ends the list: the bytes there
    // are no record, and nothing after them can be located.
    dword rest = tableSize - position;
    if (rest < kPathTableRecordHead) break;
    const ISOPathTableEntry* pathEntry =
        reinterpret_cast<const ISOPathTableEntry*>(buffer + position);
    if (rest - kPathTableRecordHead < pathEntry->length) break;
    DirectoryEntry* node = new (std::nothrow) DirectoryEntry;
    if (node == nullptr) break;
    node->id = id;
    node->extent = pathEntry->extent;
    node->parentID = pathEntry->parentDirectory;
    const char* identifier = pathEntry->identifier();
    if (pathEntry->length == 1 && identifier[0] == 0) {
      node->name = ".";
    } else if (pathEntry->length == 1 && identifier[0] == 1) {
      node->name = "..";
    } else {
      AssignName(&node->name, identifier, pathEntry->length);
    }
    list->add(node);
    // The fill byte after an odd identifier may lie past the end of the table's last record.
    dword advance = kPathTableRecordHead + pathEntry->length + (pathEntry->length & 1);
    position = advance >= rest ? tableSize : position + advance;
    ++id;
  }
}

void ISO9660::SetDirectoryRelation(HList<DirectoryEntry*>* list, DirectoryEntry* directory) {
  // Each directory is adopted by the directory whose number is its parent number. Only a parent
  // that precedes the record in the table can adopt it, as in every well-formed table: this keeps
  // the root (parent number 1 and itself number 1) from becoming its own child, and it keeps the
  // tree free of cycles whatever the numbers say (a record naming itself, or rings of records).
  // The list holds directory n at position n - 1, so the parent is found without a search, and
  // visiting directories in table order gives every directory its children in table order.
  if (directory->parentID == 0 || directory->parentID >= directory->id) return;
  DirectoryEntry* parent = list->get(int(directory->parentID) - 1);
  if (parent == nullptr) return;
  AddChild(parent, directory);
  directory->parent = parent;
}

DirectoryEntry* ISO9660::FindChild(DirectoryEntry* directory, const CString& name) {
  if (ChildIndex* index = IndexOf(directory, kIndexedChildren)) return index->First(name);
  int count = directory->children.size();
  for (int c = 0; c < count; ++c) {
    if (directory->children[c]->name == name) return directory->children[c];
  }
  return nullptr;
}

DirectoryEntry* ISO9660::FindChild(DirectoryEntry* directory, const char* text, int length) {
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
  CString oldName = child->name;
  SetDetailInformation(child, record);
  if (child->name == oldName) return;
  ++renames;
  if (index != nullptr) index->Renamed(child, oldName);
}

void ISO9660::FillChildren(DirectoryEntry* parent, const byte* buffer, dword readSize) {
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
    std::vector<DirectoryEntry*> nodes = parent->childIndex->All(raw);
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

void ISO9660::DeleteDirectoryEntry(DirectoryEntry* entry) {
  // A chain of directories can be tens of thousands deep, so the tree is released with a stack of
  // its own rather than by recursion. Each node's children are taken before the node goes.
  if (entry == nullptr) return;
  std::vector<DirectoryEntry*> pending(1, entry);
  while (!pending.empty()) {
    DirectoryEntry* node = pending.back();
    pending.pop_back();
    int count = node->children.size();
    for (int i = count - 1; i >= 0; --i) pending.push_back(node->children[i]);
    delete node;
  }
}

void ISO9660::PrintDirectory(DirectoryEntry* entry) {
  // Depth first, children in list order: the same output as printing each child in turn right
  // after its directory's name, without recursion.
  if (entry == nullptr) return;
  std::vector<DirectoryEntry*> pending(1, entry);
  while (!pending.empty()) {
    DirectoryEntry* node = pending.back();
    pending.pop_back();
    printf("%s/", Printable(node->name));
    int count = node->children.size();
    if (count == 0) printf("\n");
    for (int i = count - 1; i >= 0; --i) pending.push_back(node->children[i]);
  }
}

byte* ISO9660::ReadExtent(const DirectoryEntry* directory, dword* readSize) {
  if (!RoundToSectors(directory->size, readSize)) {
    lastError = ISO9660_ERROR_MEMORY;
    return nullptr;
  }
  return ReadSectors(device, directory->extent, *readSize, &lastError);
}

bool ISO9660::SetDetailInformation(DirectoryEntry* entry) {
  // The ancestors without details are loaded from the top down: each one's details stand in its
  // parent's records. A loop rather than recursion, since the climb can be as deep as the tree.
  std::vector<DirectoryEntry*> chain;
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
  SetDetailInformation(directory);
  // A file node that a listing added can be reached by a path; its data holds no records.
  if (!directory->hasDetail || !directory->isDirectory) return nullptr;
  dword readSize = 0;
  byte* buffer = ReadExtent(directory, &readSize);
  if (buffer == nullptr) return nullptr;
  DirectoryEntry* found = nullptr;
  RecordWalk walk(buffer, readSize);
  for (const ISODirectoryEntry* record = walk.Next(); record != nullptr; record = walk.Next()) {
    if (record->flags.directory || fileName != ProperName(record)) continue;
    found = new (std::nothrow) DirectoryEntry;
    if (found == nullptr) {
      lastError = ISO9660_ERROR_MEMORY;
      break;
    }
    SetDetailInformation(found, record);
    std::vector<FileSection> sections;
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

File* ISO9660::GetFile(const CString& path) {
  int lastIndexOfSlash = path.lastIndexOf('/', -1);
  DirectoryEntry* directoryEntry = rootDirectory;
  CString fileName = path;
  if (lastIndexOfSlash != -1) {
    CString directoryPath = path.substring(0, lastIndexOfSlash);
    fileName = path.substring(lastIndexOfSlash + 1, path.getLength() - lastIndexOfSlash - 1);
    directoryEntry = FindDirectoryEntry(rootDirectory, directoryPath);
    if (directoryEntry == nullptr) return nullptr;
  }
  DirectoryEntry* fileEntry = FindFileEntry(directoryEntry, fileName);
  if (fileEntry == nullptr) return nullptr;
  ISO9660File* file = new (std::nothrow) ISO9660File(this, fileEntry);
  if (file == nullptr) {
    delete fileEntry;
    lastError = ISO9660_ERROR_MEMORY;
    return nullptr;
  }
  file->year = fileEntry->year;
  file->month = fileEntry->month;
  file->day = fileEntry->day;
  file->hour = fileEntry->hour;
  file->min = fileEntry->min;
  file->sec = fileEntry->sec;
  return file;
}
