#include "ISO9660.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "DescriptorScan.h"
#include "DirectoryRecords.h"
#include "Joliet.h"
#include "NodeArena.h"
#include "PathTable.h"
#include "RecordTree.h"
#include "SectorReads.h"
#include "UdfTree.h"
#include "UdfVolume.h"

using iso9660::ReadSectors;
using iso9660::RoundToSectors;
using TarnAPI::CString;

ISO9660::ISO9660(IStorageDevice* device, const CString& mountPath)
    : device(device),
      mountPath(mountPath),
      nodes(nullptr),
      table(nullptr),
      rootDirectory(nullptr),
      primaryVolumeDescriptorFound(false),
      jolietFound(false),
      nameSource(ISO9660_NAMES_PRIMARY),
      recordTree(nullptr),
      udfVolume(nullptr),
      udfTree(nullptr),
      lastError(ISO9660_ERROR_NONE),
      renames(0),
      searchEveryRecord(false) {
  memset(&pdescriptor, 0, sizeof(pdescriptor));
  memset(jolietRoot, 0, sizeof(jolietRoot));
}

ISO9660::~ISO9660() {
  delete recordTree;
  delete udfTree;
  delete udfVolume;
  delete nodes;
  delete table;
}

bool ISO9660::Initialize() { return Initialize(ISO9660_NAMES_PRIMARY); }

bool ISO9660::Initialize(ISO9660NameSource source) {
  if (source == ISO9660_NAMES_UDF) return SetUdfTree();
  if (!ReadVolumeDescriptor()) {
    // An image whose only file system is UDF opens under its names when any may be chosen.
    if (source != ISO9660_NAMES_AUTO) return false;
    const int error = lastError;
    if (SetUdfTree()) return true;
    lastError = error;
    return false;
  }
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
  DescriptorScan scan(device);
  int jolietLevel = 0;
  while (scan.Next()) {
    const byte* descriptor = scan.Bytes();
    if (scan.Type() == kPrimaryDescriptor) {
      // A later primary descriptor replaces an earlier one: the last before the terminator counts.
      memcpy(&pdescriptor, descriptor, sizeof(pdescriptor));
      primaryVolumeDescriptorFound = true;
    } else if (!jolietFound && IsJolietDescriptor(descriptor, &jolietLevel)) {
      // The first Joliet descriptor counts; its root record sits where the primary's does.
      const ISOPrimaryVolumeDescriptor* joliet =
          reinterpret_cast<const ISOPrimaryVolumeDescriptor*>(descriptor);
      memcpy(jolietRoot, joliet->root_directory_record, sizeof(jolietRoot));
      jolietFound = true;
    }
  }
  if (scan.ReadFailed()) {
    lastError = ISO9660_ERROR_READ;
    return false;
  }
  if (!scan.Terminated() || !primaryVolumeDescriptorFound) {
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
  byte* bytes = ReadSectors(device, pdescriptor.type_l_path_table, readSize, &lastError);
  if (bytes == nullptr) return false;
  table = new (std::nothrow) PathTable;
  if (table == nullptr) {
    delete[] bytes;
    lastError = ISO9660_ERROR_MEMORY;
    return false;
  }
  if (!table->Decode(bytes, pdescriptor.path_table_size_l)) {
    lastError = ISO9660_ERROR_MEMORY;
    return false;
  }
  // Without storage for nodes no node can be had, and the table yields none.
  if (nodes == nullptr) nodes = new (std::nothrow) NodeArena;
  rootDirectory = table->Count() > 0 && nodes != nullptr ? MakeTableNode(0) : nullptr;
  if (rootDirectory == nullptr) {
    lastError = ISO9660_ERROR_PATH_TABLE_EMPTY;
    return false;
  }
  SetDetailInformation(
      rootDirectory, reinterpret_cast<const ISODirectoryEntry*>(pdescriptor.root_directory_record));
  rootDirectory->parent = rootDirectory;
  return true;
}

DirectoryEntry* ISO9660::MakeTableNode(dword index) {
  DirectoryEntry* node = nodes->NewNode();
  if (node == nullptr) return nullptr;
  const ISOPathTableEntry* record = table->Record(index);
  node->id = index + 1;
  node->extent = record->extent;
  node->parentID = record->parentDirectory;
  const char* identifier = record->identifier();
  if (record->length == 1 && identifier[0] == 0) {
    node->name.Refer(".", 1);
  } else if (record->length == 1 && identifier[0] == 1) {
    node->name.Refer("..", 2);
  } else {
    nodes->Name(node, identifier, record->length);
  }
  node->tableChildrenPending = table->FirstChild(index) != PathTable::kNone;
  return node;
}

void ISO9660::ExpandTableChildren(DirectoryEntry* directory) {
  if (!directory->tableChildrenPending) return;
  directory->tableChildrenPending = false;
  // Nothing else has added a child yet: the table's come first, in table order, and no directory
  // has a name index before its children are there.
  const dword index = directory->id - 1;
  int count = 0;
  for (dword c = table->FirstChild(index); c != PathTable::kNone; c = table->NextSibling(c)) {
    ++count;
  }
  nodes->Reserve(size_t(count));
  directory->children.Reserve(count);
  for (dword c = table->FirstChild(index); c != PathTable::kNone; c = table->NextSibling(c)) {
    // A node that cannot be had ends the children here, as a damaged record ends the table.
    DirectoryEntry* child = MakeTableNode(c);
    if (child == nullptr) break;
    child->parent = directory;
    directory->children.add(child);
  }
}

void ISO9660::PrintDirectory(DirectoryEntry* entry) {
  // Depth first, children in list order: the same output as printing each child in turn right
  // after its directory's name, without recursion.
  if (entry == nullptr) return;
  System::Vector<DirectoryEntry*> pending(1, entry);
  while (!pending.empty()) {
    DirectoryEntry* node = pending.back();
    pending.pop_back();
    ExpandTableChildren(node);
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
