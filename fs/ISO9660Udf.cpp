// The volume in the UDF mode: opening the UDF file system and the files of its tree.
#include <new>

#include "DirectoryRecords.h"
#include "ISO9660.h"
#include "UdfTree.h"
#include "UdfVolume.h"

using TarnAPI::CString;

// Opens the UDF file system and makes files from its nodes. SetUdfTree opens the volume first,
// because the tree is built on it, and deletes the two in reverse order. A failure leaves both
// pointers null, so SetRecordTree can fall back to the ISO 9660 names. GetUdfFile finds a node by
// path and shares OpenUdfNode with OpenEntry.
bool ISO9660::SetUdfTree() {
  udfVolume = new (std::nothrow) UdfVolume(device);
  if (udfVolume == nullptr) {
    lastError = ISO9660_ERROR_MEMORY;
    return false;
  }
  if (!udfVolume->Open()) {
    const UdfVolume::Failure failure = udfVolume->GetFailure();
    lastError = failure == UdfVolume::kNoUdf    ? ISO9660_ERROR_NO_UDF
                : failure == UdfVolume::kMemory ? ISO9660_ERROR_MEMORY
                                                : ISO9660_ERROR_UDF_DAMAGED;
    delete udfVolume;
    udfVolume = nullptr;
    return false;
  }
  udfTree = new (std::nothrow) UdfTree(udfVolume, &lastError);
  if (udfTree == nullptr || !udfTree->SetRoot()) {
    if (udfTree == nullptr) lastError = ISO9660_ERROR_MEMORY;
    // A read error met while loading the root is reported as a damaged UDF file system; a memory
    // error keeps its own code.
    if (lastError == ISO9660_ERROR_READ) lastError = ISO9660_ERROR_UDF_DAMAGED;
    delete udfTree;
    udfTree = nullptr;
    delete udfVolume;
    udfVolume = nullptr;
    return false;
  }
  nameSource = ISO9660_NAMES_UDF;
  return true;
}

File* ISO9660::OpenUdfNode(const DirectoryEntry* node, bool* failed) {
  File* file = udfTree->Open(node, failed);
  if (file != nullptr) iso9660::SetFileDate(file, node);
  return file;
}

File* ISO9660::GetUdfFile(const CString& path, bool* failed) {
  RecordNode* node = udfTree->FindFile(path, failed);
  if (node == nullptr) return nullptr;
  return OpenUdfNode(node, failed);
}
