#include "ISO9660.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "DirectoryRecords.h"
#include "Joliet.h"
#include "LargeBlock.h"
#include "NodeArena.h"
#include "RecordTree.h"
#include "SectorReads.h"

using iso9660::DeleteLargeBlock;
using iso9660::NewLargeBlock;
using iso9660::ProbeSectors;
using iso9660::ReadSectors;
using iso9660::ReadSectorsInto;
using iso9660::RoundToSectors;
using TarnAPI::CString;

namespace {

const dword kFirstDescriptorSector = 16;
const dword kLastDescriptorSector = 99;
const byte kPrimaryDescriptor = 1;
const byte kSetTerminator = 255;
const dword kPathTableRecordHead = offsetof(ISOPathTableEntry, name);
// The path table's working memory is laid on huge pages from this size on.
const size_t kHugeWork = 512 << 10;

}  // namespace

ISO9660::ISO9660(IStorageDevice* device, const CString& mountPath)
    : device(device),
      mountPath(mountPath),
      nodes(nullptr),
      rootDirectory(nullptr),
      primaryVolumeDescriptorFound(false),
      jolietFound(false),
      nameSource(ISO9660_NAMES_PRIMARY),
      recordTree(nullptr),
      lastError(ISO9660_ERROR_NONE),
      renames(0),
      searchEveryRecord(false) {
  memset(&pdescriptor, 0, sizeof(pdescriptor));
  memset(jolietRoot, 0, sizeof(jolietRoot));
}

ISO9660::~ISO9660() {
  delete recordTree;
  delete nodes;
}

bool ISO9660::Initialize() { return Initialize(ISO9660_NAMES_PRIMARY); }

bool ISO9660::Initialize(ISO9660NameSource source) {
  if (!ReadVolumeDescriptor()) return false;
  if (!SetDirectoryCache()) return false;
  return source == ISO9660_NAMES_PRIMARY || SetRecordTree(source);
}

int ISO9660::GetLastError() const { return lastError; }

bool ISO9660::Read(dword lba, byte* buffer, dword size) {
  // The device counts bytes in an int; a larger request cannot be passed on.
  if (size > dword(INT_MAX)) return false;
  return device->read(lba, buffer, int(size)) == 0;
}

int ISO9660::HostDescriptor() const { return device->hostDescriptor(); }

bool ISO9660::ReadVolumeDescriptor() {
  byte* descriptor = new (std::nothrow) byte[ISO9660_SECTOR_SIZE];
  if (descriptor == nullptr) {
    lastError = ISO9660_ERROR_MEMORY;
    return false;
  }
  const ISOBaseVolumeDescriptor* head =
      reinterpret_cast<const ISOBaseVolumeDescriptor*>(descriptor);
  bool terminated = false;
  int jolietLevel = 0;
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
    } else if (!jolietFound && IsJolietDescriptor(descriptor, &jolietLevel)) {
      // The first Joliet descriptor counts; its root record sits where the primary's does.
      const ISOPrimaryVolumeDescriptor* joliet =
          reinterpret_cast<const ISOPrimaryVolumeDescriptor*>(descriptor);
      memcpy(jolietRoot, joliet->root_directory_record, sizeof(jolietRoot));
      jolietFound = true;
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
  dword readSize = 0;
  if (!RoundToSectors(pdescriptor.path_table_size_l, &readSize)) {
    lastError = ISO9660_ERROR_MEMORY;
    return false;
  }
  const dword lba = pdescriptor.type_l_path_table;
  if (!ProbeSectors(device, lba, readSize, &lastError)) return false;
  // One block of working memory holds the table's sectors, then a node and a child count for as
  // many records as the table can hold (a record takes its head at least).
  const size_t most = readSize / kPathTableRecordHead + 1;
  const size_t bytes = readSize + most * (sizeof(DirectoryEntry*) + sizeof(int));
  byte* work = static_cast<byte*>(NewLargeBlock(bytes, kHugeWork));
  if (work == nullptr) {
    lastError = ISO9660_ERROR_MEMORY;
    return false;
  }
  if (!ReadSectorsInto(device, lba, readSize, work, &lastError)) {
    DeleteLargeBlock(work, bytes, kHugeWork);
    return false;
  }
  DirectoryEntry** directoryList = reinterpret_cast<DirectoryEntry**>(work + readSize);
  int* childCounts = reinterpret_cast<int*>(directoryList + most);
  // Without storage for nodes no node can be had, and the table yields none.
  if (nodes == nullptr) nodes = new (std::nothrow) NodeArena;
  const size_t count = nodes != nullptr ? CreateDirectoryListFromPathTable(work, directoryList) : 0;
  if (count > 0) LinkDirectories(directoryList, count, childCounts);
  DeleteLargeBlock(work, bytes, kHugeWork);
  if (count == 0) {
    lastError = ISO9660_ERROR_PATH_TABLE_EMPTY;
    return false;
  }
  return true;
}

void ISO9660::LinkDirectories(DirectoryEntry** directoryList, size_t count, int* childCounts) {
  rootDirectory = directoryList[0];
  SetDetailInformation(
      rootDirectory, reinterpret_cast<const ISODirectoryEntry*>(pdescriptor.root_directory_record));
  // Each directory's parent is found once; the child lists are given their final sizes before
  // they are filled, so that linking allocates each of them once.
  for (size_t i = 0; i < count; ++i) childCounts[i] = 0;
  for (size_t i = 0; i < count; ++i) {
    DirectoryEntry* directory = directoryList[i];
    directory->parent = ParentInList(directoryList, count, directory);
    if (directory->parent != nullptr) ++childCounts[directory->parentID - 1];
  }
  for (size_t i = 0; i < count; ++i) {
    if (childCounts[i] > 0) directoryList[i]->children.Reserve(childCounts[i]);
  }
  // Visiting directories in table order gives every directory its children in table order. No
  // directory has a name index yet, so appending is all it takes.
  for (size_t i = 0; i < count; ++i) {
    DirectoryEntry* directory = directoryList[i];
    if (directory->parent != nullptr) directory->parent->children.add(directory);
  }
  rootDirectory->parent = rootDirectory;
  // Only what the root reaches is the tree. A record whose parent number names no directory, or
  // whose parent chain runs into a ring (a record naming itself, records naming each other)
  // rather than up to the root, is reached by nothing: its node stays in the node storage, out of
  // every walk, until the volume goes.
}

size_t ISO9660::CreateDirectoryListFromPathTable(const byte* buffer, DirectoryEntry** list) {
  const dword tableSize = pdescriptor.path_table_size_l;
  // The records are counted first, so that their nodes come from one block of their number.
  size_t records = 0;
  for (dword position = 0; position < tableSize;) {
    const dword rest = tableSize - position;
    if (rest < kPathTableRecordHead) break;
    const byte length = reinterpret_cast<const ISOPathTableEntry*>(buffer + position)->length;
    if (rest - kPathTableRecordHead < length) break;
    const dword advance = kPathTableRecordHead + length + (length & 1);
    position = advance >= rest ? tableSize : position + advance;
    ++records;
  }
  nodes->Reserve(records);
  size_t made = 0;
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
    // A node that cannot be had ends the table here, as a damaged record does.
    DirectoryEntry* node = nodes->NewNode();
    if (node == nullptr) break;
    node->id = id;
    node->extent = pathEntry->extent;
    node->parentID = pathEntry->parentDirectory;
    const char* identifier = pathEntry->identifier();
    if (pathEntry->length == 1 && identifier[0] == 0) {
      node->name.Refer(".", 1);
    } else if (pathEntry->length == 1 && identifier[0] == 1) {
      node->name.Refer("..", 2);
    } else {
      nodes->Name(node, identifier, pathEntry->length);
    }
    list[made++] = node;
    // The fill byte after an odd identifier may lie past the end of the table's last record.
    dword advance = kPathTableRecordHead + pathEntry->length + (pathEntry->length & 1);
    position = advance >= rest ? tableSize : position + advance;
    ++id;
  }
  return made;
}

DirectoryEntry* ISO9660::ParentInList(DirectoryEntry* const* list, size_t count,
                                      const DirectoryEntry* directory) {
  // Each directory is adopted by the directory whose number is its parent number, wherever the
  // two stand in the table. The root (number 1) is adopted by none, so it cannot become its own
  // child, and neither can a record that names itself; rings of records that name each other are
  // reached by nothing from the root. The list holds directory n at position n - 1, so the parent
  // is found without a search.
  if (directory->id == 1 || directory->parentID == 0 || directory->parentID == directory->id) {
    return nullptr;
  }
  if (directory->parentID > count) return nullptr;
  return list[directory->parentID - 1];
}

void ISO9660::PrintDirectory(DirectoryEntry* entry) {
  // Depth first, children in list order: the same output as printing each child in turn right
  // after its directory's name, without recursion.
  if (entry == nullptr) return;
  System::Vector<DirectoryEntry*> pending(1, entry);
  while (!pending.empty()) {
    DirectoryEntry* node = pending.back();
    pending.pop_back();
    printf("%s/", node->name.getText());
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
