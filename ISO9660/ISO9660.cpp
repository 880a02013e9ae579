#include "ISO9660.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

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

// The raw identifier of a directory record, version suffix and all.
CString RawName(const ISODirectoryEntry* record) {
  return CString(record->identifier(), record->name_len);
}

// Walks the directory records in buffer[0, readSize) in order and hands each to step, until step
// returns false. A zero length byte means that the rest of the sector holds no record, so the walk
// goes on at the start of the next sector. A record whose head or name would run past the buffer,
// or whose length is too short for its head and name, cannot be trusted either, and neither can
// anything after it in its sector: it is treated like the zero length byte. Every record handed
// to step therefore lies wholly inside the buffer.
template <typename Step>
void WalkRecords(const byte* buffer, dword readSize, Step step) {
  dword position = 0;
  while (position < readSize) {
    dword rest = readSize - position;
    const ISODirectoryEntry* record = reinterpret_cast<const ISODirectoryEntry*>(buffer + position);
    bool sound = record->length != 0 && rest >= ISO_DIRECTORY_RECORD_HEAD &&
                 record->length >= ISO_DIRECTORY_RECORD_HEAD + record->name_len &&
                 record->length <= rest;
    if (!sound) {
      position = (position / ISO9660_SECTOR_SIZE + 1) * ISO9660_SECTOR_SIZE;
      continue;
    }
    if (!step(record)) return;
    position += record->length;
  }
}

// A name for printing: the null string prints as nothing.
const char* Printable(const CString& text) {
  const char* p = text;
  return p != nullptr ? p : "";
}

}  // namespace

ISO9660::ISO9660(IStorageDevice* device, const CString& mountPath)
    : device(device),
      mountPath(mountPath),
      rootDirectory(nullptr),
      primaryVolumeDescriptorFound(false),
      lastError(ISO9660_ERROR_NONE) {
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
  for (int i = 1; i < count; ++i) {
    if (directoryList[i]->parent == nullptr) DeleteDirectoryEntry(directoryList[i]);
  }
  return true;
}

byte* ISO9660::ReadPathTableIntoBuffer() {
  dword readSize = 0;
  if (!RoundToSectors(pdescriptor.path_table_size_l, &readSize)) {
    lastError = ISO9660_ERROR_MEMORY;
    return nullptr;
  }
  byte* buffer = new (std::nothrow) byte[readSize];
  if (buffer == nullptr) {
    lastError = ISO9660_ERROR_MEMORY;
    return nullptr;
  }
  if (readSize > 0 && device->read(pdescriptor.type_l_path_table, buffer, int(readSize)) != 0) {
    lastError = ISO9660_ERROR_READ;
    delete[] buffer;
    return nullptr;
  }
  return buffer;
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
      node->name = CString(identifier, pathEntry->length);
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
  parent->children.add(directory);
  directory->parent = parent;
}

void ISO9660::SetDetailInformation(DirectoryEntry* to, const ISODirectoryEntry* from) {
  to->name = GetProperName(RawName(from));
  to->extent = from->extent_l;
  to->size = from->size_l;
  to->year = 1900 + from->date[0];
  to->month = from->date[1];
  to->day = from->date[2];
  to->hour = from->date[3];
  to->min = from->date[4];
  to->sec = from->date[5];
  to->isDirectory = from->flags.directory != 0;
  to->hasDetail = true;
}

CString ISO9660::GetProperName(const CString& name) {
  // A record without identifier bytes has nothing to clean up; its name stays empty.
  if (name.getLength() == 0) return name;
  if (name[0] == 0) return CString(".");
  if (name[0] == 1) return CString("..");
  CString proper = name;
  int semicolon = proper.indexOf(';', 0);
  if (semicolon != -1) proper = name.substring(0, semicolon);
  if (proper.endsWith(CString(".")) && proper != "." && proper != "..") {
    proper = proper.substring(0, proper.getLength() - 1);
  }
  return proper;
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
  byte* buffer = new (std::nothrow) byte[*readSize];
  if (buffer == nullptr) {
    lastError = ISO9660_ERROR_MEMORY;
    return nullptr;
  }
  if (*readSize > 0 && device->read(directory->extent, buffer, int(*readSize)) != 0) {
    lastError = ISO9660_ERROR_READ;
    delete[] buffer;
    return nullptr;
  }
  return buffer;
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
    dword readSize = 0;
    byte* buffer = ReadExtent(parent, &readSize);
    if (buffer == nullptr) return false;
    // Every child named by a record gets that record's details, and the last such record wins.
    // Subdirectories carry no version suffix, so the raw name is compared; one pass serves all
    // of the parent's subdirectories.
    WalkRecords(buffer, readSize, [this, parent](const ISODirectoryEntry* record) {
      CString raw = RawName(record);
      int count = parent->children.size();
      for (int c = 0; c < count; ++c) {
        DirectoryEntry* child = parent->children[c];
        if (child->name == raw) SetDetailInformation(child, record);
      }
      return true;
    });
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
  WalkRecords(buffer, readSize, [&](const ISODirectoryEntry* record) {
    if (record->flags.directory || fileName != GetProperName(RawName(record))) return true;
    found = new (std::nothrow) DirectoryEntry;
    if (found == nullptr) {
      lastError = ISO9660_ERROR_MEMORY;
      return false;
    }
    SetDetailInformation(found, record);
    return false;
  });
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
    DirectoryEntry* next = nullptr;
    int count = current->children.size();
    for (int c = 0; c < count && next == nullptr; ++c) {
      if (current->children[c]->name == piece) next = current->children[c];
    }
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
  HList<DirectoryEntry*> collected;
  WalkRecords(buffer, readSize, [&](const ISODirectoryEntry* record) {
    CString displayName = GetProperName(RawName(record));
    DirectoryEntry* node = nullptr;
    int count = entry->children.size();
    for (int c = 0; c < count && node == nullptr; ++c) {
      if (entry->children[c]->name == displayName) node = entry->children[c];
    }
    if (node != nullptr) {
      SetDetailInformation(node);
      // Loading can leave a subdirectory without details (the extent could not be read again, or
      // its record names it only after clean-up). The record in hand names it, so its details
      // come from there: a listed node never carries detail fields that hold no value.
      if (!node->hasDetail) SetDetailInformation(node, record);
      collected.add(node);
      return true;
    }
    node = new (std::nothrow) DirectoryEntry;
    if (node == nullptr) {
      lastError = ISO9660_ERROR_MEMORY;
      return false;
    }
    SetDetailInformation(node, record);
    node->parent = entry;
    entry->children.add(node);
    collected.add(node);
    return true;
  });
  delete[] buffer;
  System::Array<DirectoryEntry*> result(collected.size());
  for (int i = 0; i < collected.size(); ++i) result[i] = collected[i];
  return result;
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

ISO9660File::ISO9660File(ISO9660* iso, DirectoryEntry* fileEntry)
    : iso(iso), fileEntry(fileEntry), pointer(0) {}

ISO9660File::~ISO9660File() { delete fileEntry; }

dword ISO9660File::Read(void* buffer, dword size) {
  const uint64_t fileSize = GetSize();
  const uint64_t position = pointer;
  if (position >= fileSize || size == 0) return 0;
  if (fileSize - position < size) size = dword(fileSize - position);
  uint64_t firstSector = position / ISO9660_SECTOR_SIZE;
  uint64_t endSector = (position + size + ISO9660_SECTOR_SIZE - 1) / ISO9660_SECTOR_SIZE;
  uint64_t lba = fileEntry->extent + firstSector;
  uint64_t readSize = (endSector - firstSector) * ISO9660_SECTOR_SIZE;
  // Sectors beyond the 32-bit sector numbers of a volume, or more than one request can carry,
  // cannot be read.
  if (lba > UINT32_MAX || readSize > uint64_t(INT_MAX)) return 0;
  byte* temp = new (std::nothrow) byte[readSize];
  if (temp == nullptr) return 0;
  if (!iso->Read(dword(lba), temp, dword(readSize))) {
    delete[] temp;
    return 0;
  }
  memcpy(buffer, temp + position % ISO9660_SECTOR_SIZE, size);
  delete[] temp;
  return size;
}

bool ISO9660File::Seek(int position, int flag) {
  const int64_t fileSize = GetSize();
  int64_t next = pointer;
  switch (flag) {
    case 0:
      next = position < 0 ? 0 : position;
      break;
    case 1:
      next = int64_t(pointer) + position;
      if (next < 0) next = 0;
      break;
    case 2:
      next = fileSize;
      break;
    default:
      return true;
  }
  if (next > fileSize) next = fileSize;
  pointer = dword(next);
  return true;
}

dword ISO9660File::GetSize() const { return fileEntry->size; }

const char* ISO9660File::GetName() { return fileEntry->name; }
