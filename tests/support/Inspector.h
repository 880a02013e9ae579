// Test access to a volume's tree and private operations. The volume names this class its friend;
// nothing but the tests uses it.
#ifndef ISO9660_TESTS_SUPPORT_INSPECTOR_H_
#define ISO9660_TESTS_SUPPORT_INSPECTOR_H_

#include "ISO9660.h"
#include "RecordTree.h"

class ISO9660Inspector {
 public:
  explicit ISO9660Inspector(ISO9660* iso) : iso_(iso) {}

  // The root of the primary names' tree, with a node for every directory of the path table that
  // it reaches, as the tests read the tree.
  DirectoryEntry* Root() const {
    if (iso_->rootDirectory == nullptr) return nullptr;
    System::Vector<DirectoryEntry*> pending(1, iso_->rootDirectory);
    while (!pending.empty()) {
      DirectoryEntry* node = pending.back();
      pending.pop_back();
      iso_->ExpandTableChildren(node);
      for (int i = node->children.size() - 1; i >= 0; --i) pending.push_back(node->children[i]);
    }
    return iso_->rootDirectory;
  }
  // The root of the Joliet or Rock Ridge names' tree; null in the primary mode.
  RecordNode* RecordRoot() const {
    return iso_->recordTree != nullptr ? iso_->recordTree->Root() : nullptr;
  }
  const ISOPrimaryVolumeDescriptor& Descriptor() const { return iso_->pdescriptor; }
  bool PrimaryFound() const { return iso_->primaryVolumeDescriptorFound; }

  DirectoryEntry* Resolve(const TarnAPI::CString& path) {
    return iso_->FindDirectoryEntry(Root(), path);
  }
  DirectoryEntry* Resolve(DirectoryEntry* from, const TarnAPI::CString& path) {
    Root();
    return iso_->FindDirectoryEntry(from, path);
  }
  bool LoadDetails(DirectoryEntry* entry) { return iso_->SetDetailInformation(entry); }
  // A new node owned by the caller, or null.
  DirectoryEntry* FindFile(DirectoryEntry* directory, const TarnAPI::CString& name) {
    return iso_->FindFileEntry(directory, name);
  }
  TarnAPI::CString ProperName(const TarnAPI::CString& raw) { return iso_->GetProperName(raw); }
  void Fill(DirectoryEntry* to, const ISODirectoryEntry* from) {
    iso_->SetDetailInformation(to, from);
  }
  // From now on, listings search for every record's name in full.
  void SearchEveryRecord() { iso_->searchEveryRecord = true; }

 private:
  ISO9660* iso_;
};

#endif  // ISO9660_TESTS_SUPPORT_INSPECTOR_H_
