// The name sources that read every directory record, as the record tree uses them, and how the
// volume finds out which of them an image carries. Internal to the file-system layer.
#ifndef ISO9660_NAMESOURCES_H_
#define ISO9660_NAMESOURCES_H_

#include <cstring>

#include "IStorageDevice.h"
#include "Vocabulary.h"
#include "VolumeRecords.h"
#include "RecordTree.h"

// Gives name (a CString or a node's NodeName) the string CString(text, length) makes (bytes after
// a zero byte become zeros), its characters copied once.
template <typename Name>
void SetRecordName(Name* name, const char* text, int length) {
  char terminated[256];
  if (length >= 0 && length < int(sizeof(terminated)) &&
      memchr(text, '\0', size_t(length)) == nullptr) {
    memcpy(terminated, text, size_t(length));
    terminated[length] = '\0';
    *name = terminated;
    return;
  }
  *name = TarnAPI::CString(text, length);
}

// Joliet names: each identifier is UCS-2 (or UTF-16) big-endian text, turned into UTF-8 and
// cleaned up as primary names are. Returns a new source owned by the caller; null without memory.
RecordNames* NewJolietNames();

// Rock Ridge names, modes, links, times and compression from each record's system use area,
// read through device (kept, not owned), every area skipping `skip` bytes (the root's SP entry
// says how many). A record without a usable Rock Ridge name keeps its primary name. Returns a
// new source owned by the caller; null without memory.
RecordNames* NewRockRidgeNames(IStorageDevice* device, byte skip);

// Whether the volume whose root directory record is rootRecord carries Rock Ridge: its root's
// "." record opens with the protocol's indicator, and Rock Ridge entries or an extension
// identifier follow. Sets *skip. False, with *error set, when the root's first sector cannot be
// read; false without it when there is no Rock Ridge.
bool FindRockRidge(IStorageDevice* device, const ISODirectoryEntry* rootRecord, byte* skip,
                   int* error);

#endif  // ISO9660_NAMESOURCES_H_
