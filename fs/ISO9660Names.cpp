// The volume's choice of name source, and the files of the record tree.
#include <new>

#include "CompressedFile.h"
#include "DirectoryRecords.h"
#include "ISO9660.h"
#include "NameSources.h"
#include "RecordTree.h"
#include "UdfVolume.h"

using TarnAPI::CString;

// Picks the directory tree that supplies a volume's names and opens files from that tree's nodes.
// SetRecordTree reads pdescriptor, jolietFound and jolietRoot, so those must be filled in first.
// It builds a RecordTree for Rock Ridge or Joliet names, leaves UDF to SetUdfTree, and makes no
// tree for primary names. GetAttributes and OpenEntry then go by which tree pointer is set.
bool ISO9660::SetRecordTree(ISO9660NameSource source) {
  const ISODirectoryEntry* primaryRoot =
      reinterpret_cast<const ISODirectoryEntry*>(pdescriptor.root_directory_record);
  ISO9660NameSource chosen = source;
  byte skip = 0;
  if (source == ISO9660_NAMES_ROCK_RIDGE || source == ISO9660_NAMES_AUTO) {
    int error = ISO9660_ERROR_NONE;
    const bool rockRidge = FindRockRidge(device, primaryRoot, &skip, &error);
    if (error != ISO9660_ERROR_NONE) {
      lastError = error;
      return false;
    }
    if (rockRidge) {
      chosen = ISO9660_NAMES_ROCK_RIDGE;
    } else if (source == ISO9660_NAMES_ROCK_RIDGE) {
      lastError = ISO9660_ERROR_NO_ROCK_RIDGE;
      return false;
    } else if (UdfVolume::Recognised(device) && SetUdfTree()) {
      // Only the automatic choice gets here, so its order is Rock Ridge, UDF, Joliet, primary.
      // SetUdfTree records the name source itself, which is why success returns at once.
      return true;
    } else {
      // A UDF file system that cannot be opened leaves the ISO 9660 names; its failure is none.
      lastError = error;
      chosen = jolietFound ? ISO9660_NAMES_JOLIET : ISO9660_NAMES_PRIMARY;
    }
  }
  if (chosen == ISO9660_NAMES_JOLIET && !jolietFound) {
    lastError = ISO9660_ERROR_NO_JOLIET;
    return false;
  }
  nameSource = chosen;
  if (chosen == ISO9660_NAMES_PRIMARY) return true;
  RecordNames* names =
      chosen == ISO9660_NAMES_JOLIET ? NewJolietNames() : NewRockRidgeNames(device, skip);
  // If either allocation fails, the null test below catches it, which needs recordTree to be null
  // on entry. Once a tree has been given names, they are no longer deleted here.
  if (names != nullptr) recordTree = new (std::nothrow) RecordTree(device, names, &lastError);
  if (recordTree == nullptr) {
    delete names;
    lastError = ISO9660_ERROR_MEMORY;
    return false;
  }
  const ISODirectoryEntry* root = chosen == ISO9660_NAMES_JOLIET
                                      ? reinterpret_cast<const ISODirectoryEntry*>(jolietRoot)
                                      : primaryRoot;
  return recordTree->SetRoot(root);
}

ISO9660NameSource ISO9660::GetNameSource() const { return nameSource; }

const EntryAttributes* ISO9660::GetAttributes(const DirectoryEntry* entry) const {
  // Nodes of the record and UDF trees are RecordNodes. With neither tree the entry is a plain
  // DirectoryEntry, for which the cast below would be invalid.
  if ((recordTree == nullptr && udfTree == nullptr) || entry == nullptr) return nullptr;
  return &static_cast<const RecordNode*>(entry)->attributes;
}

File* ISO9660::GetRecordFile(const CString& path, bool* failed) {
  RecordNode* node = recordTree->FindFile(path, failed);
  if (node == nullptr) return nullptr;
  return OpenNode(node, &node->attributes, failed);
}

File* ISO9660::OpenEntry(const DirectoryEntry* entry, bool* failed) {
  *failed = false;
  if (entry == nullptr || !entry->hasDetail || entry->isDirectory) return nullptr;
  if (udfTree != nullptr) return OpenUdfNode(entry, failed);
  return OpenNode(entry, GetAttributes(entry), failed);
}

File* ISO9660::OpenNode(const DirectoryEntry* node, const EntryAttributes* attributes,
                        bool* failed) {
  File* file = nullptr;
  if (attributes != nullptr && attributes->compressed) {
    ZisofsParameters parameters = {
        {'p', 'z'}, attributes->zisofsHeaderSize, attributes->zisofsBlockLog2, dword(node->size)};
    file = new (std::nothrow)
        CompressedFile(device, node->extent, attributes->storedSize, parameters, node->name);
  } else {
    // An open file owns a node of its own, as a primary lookup makes one.
    DirectoryEntry* copy = new (std::nothrow) DirectoryEntry;
    if (copy != nullptr) {
      copy->name = node->name;
      copy->extent = node->extent;
      copy->size = node->size;
      // Without its sections, a file split over several extents would be read as one run from the
      // first; ISO9660File takes an empty list to mean just that.
      copy->sections = node->sections;
      copy->isDirectory = false;
      copy->hasDetail = true;
      file = new (std::nothrow) ISO9660File(this, copy);
      // ISO9660File deletes its entry when destroyed, so copy is deleted here only when no file
      // took it over.
      if (file == nullptr) delete copy;
    }
  }
  if (file == nullptr) {
    lastError = ISO9660_ERROR_MEMORY;
    *failed = true;
    return nullptr;
  }
  iso9660::SetFileDate(file, node);
  return file;
}
