#include "RecordTree.h"

#include <cstring>
#include <new>

#include "ChildIndex.h"
#include "DirectoryRecords.h"
#include "ExtentRecords.h"
#include "Fatal.h"
#include "NameSources.h"
#include "PathWalk.h"
#include "RecordNodeStore.h"
#include "SectorReads.h"

using iso9660::RoundToSectors;
using iso9660::SetDetails;
using iso9660::SetSections;
using TarnAPI::CString;

namespace {

// Directories that can hold this many records or more make room for them at once, their child
// lists for this many at most (8 MiB of pointers); a longer list grows as it is filled.
const dword kReservedListing = 4096;
const dword kMostReservedChildren = 1u << 20;

}  // namespace

RecordTree::RecordTree(IStorageDevice* device, RecordNames* names, int* lastError)
    : device_(device),
      names_(names),
      lastError_(lastError),
      root_(nullptr),
      store_(new (std::nothrow) RecordNodeStore) {
  SYSTEM_CHECK(store_ != nullptr);
  names_->SetStore(store_);
}

// The store destroys every node, however deep the tree.
RecordTree::~RecordTree() {
  delete names_;
  delete store_;
}

void RecordNames::SetName(RecordNode* node, const char* text, int length) {
  if (store_ != nullptr) {
    store_->Name(node, text, length);
  } else {
    SetRecordName(&node->name, text, length);
  }
}

void RecordNames::SetPlainName(RecordNode* node, const char* text, int length) {
  if (namesOnly_ && length < int(sizeof(passing_))) {
    memcpy(passing_, text, size_t(length));
    passing_[length] = '\0';
    node->name.Refer(passing_, length);
    return;
  }
  if (store_ != nullptr) {
    store_->PlainName(node, text, length);
  } else {
    SetRecordName(&node->name, text, length);
  }
}

bool RecordTree::SetRoot(const ISODirectoryEntry* rootRecord) {
  root_ = store_->New();
  if (root_ == nullptr) {
    *lastError_ = ISO9660_ERROR_MEMORY;
    return false;
  }
  SetDetails(root_, rootRecord);
  store_->PlainName(root_, ".", 1);
  root_->parent = root_;
  root_->isDirectory = true;
  store_->Settled(root_);
  bool failed = false;
  return Load(root_, &failed);
}

bool RecordTree::ExtentSize(const RecordNode* directory, dword* readSize, dword* recorded,
                            bool* failed) {
  if (!RoundToSectors(directory->size, readSize)) {
    *lastError_ = ISO9660_ERROR_MEMORY;
    *failed = true;
    return false;
  }
  // The extent is read as whole sectors, but only its recorded size holds records.
  *recorded = directory->size < *readSize ? dword(directory->size) : *readSize;
  return true;
}

const ISODirectoryEntry* RecordTree::NextRecord(ExtentRecords* records, dword recorded,
                                                RecordRun* run) {
  for (const ISODirectoryEntry* record = records->Next(); record != nullptr;
       record = records->Next()) {
    if (records->Position() > recorded) return nullptr;
    run->sections.clear();
    run->multiple = records->Position() >= run->brokenEnd &&
                    records->Sections(&record, &run->sections, &run->brokenEnd);
    // An associated file (a resource fork) belongs to the data file of its name; it is never
    // an entry of its own.
    if (record->flags.associetedFile) continue;
    return record;
  }
  return nullptr;
}

RecordNames::Outcome RecordTree::DescribeRecord(const ISODirectoryEntry* record,
                                                const RecordRun& run, RecordNode* directory,
                                                RecordNode* node) {
  SetDetails(node, record);
  if (run.multiple) SetSections(node, run.sections);
  node->parent = directory;
  const RecordNames::Outcome outcome = names_->Describe(record, directory, node);
  if (outcome == RecordNames::kUnreadable) *lastError_ = ISO9660_ERROR_READ;
  return outcome;
}

bool RecordTree::Load(RecordNode* directory, bool* failed) {
  if (directory->listed) return true;
  dword readSize = 0;
  dword recorded = 0;
  if (!ExtentSize(directory, &readSize, &recorded, failed)) return false;
  // The records come through a window that moves along the extent: a large directory needs no
  // buffer of its whole extent.
  ExtentRecords records(device_, directory->extent, readSize, lastError_);
  if (!records.Start()) {
    *failed = true;
    return false;
  }
  // A large directory has its nodes, their names and its child list made room for at once, for as
  // many records as its extent can hold (a record is never shorter than its head and a byte of
  // name), as the primary listing does: what is not used is never touched. The store gives up
  // softly on room it cannot have; the child list, which cannot, is made room for up to a bound,
  // so that the size a damaged record claims makes no demand that could end the run.
  const dword mostRecords = recorded / (ISO_DIRECTORY_RECORD_HEAD + 1);
  if (mostRecords >= kReservedListing) {
    store_->Reserve(mostRecords, recorded);
    const int children =
        mostRecords < kMostReservedChildren ? int(mostRecords) : int(kMostReservedChildren);
    directory->children.Reserve(directory->children.size() + children);
  }
  RecordRun run;
  bool sound = true;
  for (const ISODirectoryEntry* record = NextRecord(&records, recorded, &run); record != nullptr;
       record = NextRecord(&records, recorded, &run)) {
    RecordNode* node = store_->New();
    if (node == nullptr) {
      *lastError_ = ISO9660_ERROR_MEMORY;
      *failed = true;
      sound = false;
      break;
    }
    const RecordNames::Outcome outcome = DescribeRecord(record, run, directory, node);
    if (outcome == RecordNames::kUnreadable) {
      store_->Recycle(node);
      *failed = true;
      sound = false;
      break;
    }
    if (outcome == RecordNames::kNotListed) {
      store_->Recycle(node);
      continue;
    }
    store_->Settled(node);
    directory->children.add(node);
  }
  store_->Settled(directory);
  if (records.Failed()) {
    *failed = true;
    sound = false;
  }
  // A directory that ran out of memory or could not be read half-way keeps nothing of it and is
  // read again next time.
  if (!sound) {
    for (int i = directory->children.size() - 1; i >= 0; --i) {
      store_->Recycle(static_cast<RecordNode*>(directory->children.removeAt(i)));
    }
    return false;
  }
  directory->listed = true;
  return true;
}

template <typename Visit>
void RecordTree::WalkRecords(RecordNode* directory, bool* failed, Visit visit) {
  dword readSize = 0;
  dword recorded = 0;
  if (!ExtentSize(directory, &readSize, &recorded, failed)) return;
  ExtentRecords records(device_, directory->extent, readSize, lastError_);
  if (!records.Start()) {
    *failed = true;
    return;
  }
  RecordRun run;
  for (const ISODirectoryEntry* record = NextRecord(&records, recorded, &run); record != nullptr;
       record = NextRecord(&records, recorded, &run)) {
    if (!visit(record, run)) break;
  }
  if (records.Failed()) *failed = true;
}

bool RecordTree::ListNames(const CString& path, NameSink* names, bool* failed) {
  *failed = false;
  RecordNode* directory = Resolve(path, kDirectory, failed);
  if (directory == nullptr) return true;
  if (directory->listed) {
    for (int i = 0; i < directory->children.size(); ++i) {
      const CString& name = directory->children[i]->name;
      names->Name(name.getText(), name.getLength());
    }
    return true;
  }
  // The records as Load takes them, each described (its name and outcome only) into the one node
  // of this walk; a name too long for the name source's own room came from the store and goes
  // at once.
  RecordNode node;
  names_->SetNamesOnly(true);
  WalkRecords(directory, failed, [&](const ISODirectoryEntry* record, const RecordRun& run) {
    const RecordNames::Outcome outcome = DescribeRecord(record, run, directory, &node);
    if (outcome == RecordNames::kListed) names->Name(node.name.getText(), node.name.getLength());
    store_->ForgetName(&node);
    if (outcome != RecordNames::kUnreadable) return true;
    *failed = true;
    return false;
  });
  names_->SetNamesOnly(false);
  return true;
}

bool RecordTree::ScanEntries(const CString& path, EntrySink* entries, bool* failed) {
  *failed = false;
  RecordNode* directory = Resolve(path, kDirectory, failed);
  if (directory == nullptr) return true;
  if (directory->listed) return false;
  WalkRecords(directory, failed, [&](const ISODirectoryEntry* record, const RecordRun& run) {
    // A node of its own for each record: what a description adds (sections, a link target) goes
    // with it.
    RecordNode node;
    const RecordNames::Outcome outcome = DescribeRecord(record, run, directory, &node);
    if (outcome == RecordNames::kListed) entries->Entry(&node, &node.attributes);
    store_->ForgetName(&node);
    if (outcome != RecordNames::kUnreadable) return true;
    *failed = true;
    return false;
  });
  return true;
}

RecordNode* RecordTree::Child(RecordNode* directory, const char* name, int length, Want want) {
  RecordNode* link = nullptr;
  // A link serves as either kind, but a record of the kind asked for that comes later in the
  // directory still goes before it.
  auto serves = [&link, want](DirectoryEntry* entry) {
    RecordNode* child = static_cast<RecordNode*>(entry);
    if (child->attributes.isLink) {
      if (link == nullptr) link = child;
      return false;
    }
    return child->isDirectory == (want == kDirectory);
  };
  // A large directory is searched through the name index the primary names use too, made on the
  // first search; the directory then holds a block of its own, which the store must know of.
  const bool indexed = directory->childIndex != nullptr;
  if (ChildIndex* index = IndexOf(directory, kIndexedChildren)) {
    if (!indexed) store_->Settled(directory);
    RecordNode* found = static_cast<RecordNode*>(index->FirstAccepted(name, length, serves));
    return found != nullptr ? found : link;
  }
  const int count = directory->children.size();
  for (int i = 0; i < count; ++i) {
    RecordNode* child = static_cast<RecordNode*>(directory->children[i]);
    if (child->name.getLength() != length) continue;
    const char* text = child->name;
    if (text == nullptr || memcmp(text, name, size_t(length)) != 0) continue;
    if (serves(child)) return child;
  }
  return link;
}

RecordNode* RecordTree::Resolve(const CString& path, Want want, bool* failed) {
  return iso9660::WalkPath(
      root_, path, want == kDirectory,
      [&](RecordNode* directory) { return Load(directory, failed); },
      [&](RecordNode* directory, const char* name, int length, bool wantDirectory) {
        return Child(directory, name, length, wantDirectory ? kDirectory : kFile);
      });
}

System::Array<DirectoryEntry*> RecordTree::List(const CString& path, bool* failed) {
  *failed = false;
  RecordNode* directory = Resolve(path, kDirectory, failed);
  if (directory == nullptr) return System::Array<DirectoryEntry*>(0);
  return List(directory, failed);
}

System::Array<DirectoryEntry*> RecordTree::List(RecordNode* directory, bool* failed) {
  System::Array<DirectoryEntry*> none(0);
  if (!directory->isDirectory || !Load(directory, failed)) return none;
  const int count = directory->children.size();
  System::Array<DirectoryEntry*> entries(count);
  for (int i = 0; i < count; ++i) entries[i] = directory->children[i];
  return entries;
}

RecordNode* RecordTree::FindFile(const CString& path, bool* failed) {
  *failed = false;
  return Resolve(path, kFile, failed);
}

RecordNode* RecordTree::FindDirectory(const CString& path, bool* failed) {
  *failed = false;
  return Resolve(path, kDirectory, failed);
}
