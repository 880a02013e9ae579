// The names of a listing without its nodes, for a plain `ls` of a directory the tree holds
// nothing of yet (the record tree's own walk for them is RecordTree::ListNames), and the entries
// of one with their details, for a long `ls` in the UDF mode (UdfTree::ListEntries) and for the
// mount's listings of large directories (ScanEntries).
#include "DirectoryRecords.h"
#include "ExtentRecords.h"
#include "ISO9660.h"
#include "RecordTree.h"
#include "UdfTree.h"

using iso9660::PlainProperName;
using iso9660::ProperName;
using TarnAPI::CString;

bool ISO9660::ListEntries(const CString& path, EntrySink* entries, bool* failed) {
  *failed = false;
  if (udfTree != nullptr) return udfTree->ListEntries(path, entries, failed);
  return false;
}

bool ISO9660::ScanEntries(const CString& path, EntrySink* entries, bool* failed) {
  *failed = false;
  if (recordTree != nullptr) return recordTree->ScanEntries(path, entries, failed);
  // The UDF listing gives all or nothing, which is more than asked.
  return ListEntries(path, entries, failed);
}

bool ISO9660::ListNames(const CString& path, NameSink* names, bool* failed) {
  *failed = false;
  if (recordTree != nullptr) return recordTree->ListNames(path, names, failed);
  if (udfTree != nullptr) return udfTree->ListNames(path, names, failed);
  DirectoryEntry* entry = FindDirectoryEntry(rootDirectory, path);
  if (entry == nullptr) return true;
  // A listing gives a record the node of the first child that bears its proper name. With no
  // child before it, that is the node of an earlier record of the same listing, named by the
  // same proper name: each entry bears its own record's proper name.
  ExpandTableChildren(entry);
  if (!entry->children.isEmpty()) return false;
  dword readSize = 0;
  if (!ListableExtent(entry, &readSize, failed)) return true;
  ExtentRecords records(device, entry->extent, readSize, &lastError);
  if (!records.Start()) {
    *failed = true;
    return true;
  }
  // The same walk as the listing's: a file in several sections is one entry, named by the record
  // that the run leaves in hand.
  dword brokenRunEnd = 0;
  System::Vector<FileSection> sections;
  for (const ISODirectoryEntry* record = records.Next(); record != nullptr;
       record = records.Next()) {
    if (records.Position() >= brokenRunEnd) records.Sections(&record, &sections, &brokenRunEnd);
    if (records.Failed()) break;
    const char* text = nullptr;
    int length = 0;
    if (PlainProperName(record, &text, &length)) {
      names->Name(text, length);
    } else {
      const CString proper = ProperName(record);
      names->Name(proper.getText(), proper.getLength());
    }
  }
  if (records.Failed()) *failed = true;
  return true;
}
