/*
 * Builds a directory tree over a UDF volume on demand. Load turns a directory's identifiers into
 * child nodes, while a child's file entry is read later, by Detail or DetailAll, when its
 * attributes are wanted. SetRoot comes first, as it makes the node where every way up ends. A
 * node's id and parentID hold the address of its file entry, and later reads start from them. In a
 * loaded directory children 0 and 1 are "." and "..", which DetailAll and List count on.
 */
#include "UdfTree.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Fatal.h"
#include "RecordNodeStore.h"
#include "UdfCs0.h"
#include "UdfEntries.h"
#include "UdfFile.h"
#include "UdfTime.h"
#include "UdfTreeWalk.h"

using TarnAPI::CString;
using namespace udf;

namespace {

// Link targets longer than this are no link this tree follows.
const uint64_t kMostLinkBytes = 1 << 16;

// Block number and partition are kept in id and parentID, so changing either makes later reads go
// to another file entry.
LongAd IcbOf(const RecordNode* node) { return LongAd{0, 0, node->id, word(node->parentID)}; }

void SetDate(RecordNode* node, int64_t seconds) {
  const CivilTime t = UtcCivil(seconds);
  node->year = int16_t(t.year);
  node->month = byte(t.month);
  node->day = byte(t.day);
  node->hour = byte(t.hour);
  node->min = byte(t.minute);
  node->sec = byte(t.second);
}

}  // namespace

UdfTree::UdfTree(const UdfVolume* volume, int* lastError)
    : volume_(volume),
      lastError_(lastError),
      root_(nullptr),
      store_(new (std::nothrow) RecordNodeStore) {
  SYSTEM_CHECK(store_ != nullptr);
}

UdfTree::~UdfTree() { delete store_; }

bool UdfTree::SetRoot() {
  root_ = store_->New();
  if (root_ == nullptr) {
    *lastError_ = ISO9660_ERROR_MEMORY;
    return false;
  }
  store_->PlainName(root_, ".", 1);
  // The root is its own parent, so Load can build its ".." like that of any other directory.
  root_->parent = root_;
  root_->isDirectory = true;
  root_->id = volume_->Root().lbn;
  root_->parentID = volume_->Root().partition;
  uint64_t block = 0;
  dword run = 0;
  // When the partition block cannot be mapped, extent falls back to the unmapped number. File
  // entries are still found through id and parentID, not extent.
  root_->extent =
      volume_->MapRun(word(root_->parentID), root_->id, 1, &block, &run) ? dword(block) : root_->id;
  // Describe, called by Detail, sets isDirectory again from the file entry, so the flag set above
  // has to be tested once more.
  if (!Detail(root_) || !root_->isDirectory) {
    *lastError_ = ISO9660_ERROR_READ;
    return false;
  }
  store_->Settled(root_);
  return true;
}

bool UdfTree::Describe(RecordNode* node, const UdfEntry& entry) {
  const FileEntry& fe = entry.fe;
  node->isDirectory = fe.fileType == kFileDirectory;
  node->size = node->isDirectory ? 0 : fe.size;
  EntryAttributes& a = node->attributes;
  a.hasMode = true;
  // 0xFFFFFFFF: not recorded (bridge images' writers leave both so).
  a.hasOwner = fe.uid != 0xFFFFFFFF && fe.gid != 0xFFFFFFFF;
  a.uid = fe.uid;
  a.gid = fe.gid;
  a.mode = PosixMode(fe);
  a.hasModifyTime = fe.hasModifyTime;
  if (fe.hasModifyTime) {
    a.modifyTime = fe.modifyTime;
    SetDate(node, fe.modifyTime);
  }
  // hasDetail is set only once nothing more can fail; for a link that is after its target has been
  // decoded.
  if (fe.fileType != kFileSymlink) {
    node->hasDetail = true;
    return true;
  }
  // A link's target is its data: path components.
  if (fe.size > kMostLinkBytes) return false;
  UdfEntry whole;
  if (!ReadUdfEntry(*volume_, IcbOf(node), true, &whole)) return false;
  UdfFile data(volume_, &whole, CString("", 0));
  // The extra byte keeps the buffer from being empty for a link of size 0, for which nothing is
  // read. A link of exactly 65536 bytes is still accepted and takes 65537.
  System::Vector<byte> bytes(size_t(fe.size) + 1);
  if (fe.size > 0 && data.Read(bytes.data(), dword(fe.size)) != dword(fe.size)) return false;
  CString target;
  if (!SymlinkTarget(bytes.data(), size_t(fe.size), &target)) return false;
  a.isLink = true;
  a.linkTarget = target;
  node->hasDetail = true;
  return true;
}

// Reads the file entry once. After a failure hasDetail stays false, so a later call tries again,
// though Describe may already have changed the type, size and mode.
bool UdfTree::Detail(RecordNode* child, bool settle) {
  if (child->hasDetail) return true;
  UdfEntry entry;
  if (!ReadUdfEntry(*volume_, IcbOf(child), false, &entry) || !Describe(child, entry)) {
    child->hasDetail = false;
    return false;
  }
  if (settle) store_->Settled(child);
  return true;
}

// Needs a loaded directory. With 5 children, indexes 0 to 2 are handed out and stand for children
// 2 to 4; the two own entries are skipped.
bool UdfTree::DetailAll(RecordNode* directory) {
  const int count = directory->children.size();
  return DetailNodes(
      count - 2,
      [directory](int i) { return static_cast<RecordNode*>(directory->children[i + 2]); }, true);
}

RecordNode* UdfTree::OwnEntry(const RecordNode* of, const char* name, int length) {
  RecordNode* node = store_->New();
  if (node == nullptr) return nullptr;
  store_->PlainName(node, name, length);
  CopyOwnEntry(node, of);
  return node;
}

// Copies a snapshot: if the source has no detail yet, neither has the copy. Size and owner are not
// carried over.
void UdfTree::CopyOwnEntry(RecordNode* node, const RecordNode* of) {
  node->isDirectory = true;
  node->hasDetail = of->hasDetail;
  node->extent = of->extent;
  node->id = of->id;
  node->parentID = of->parentID;
  node->year = of->year;
  node->month = of->month;
  node->day = of->day;
  node->hour = of->hour;
  node->min = of->min;
  node->sec = of->sec;
  node->attributes.hasMode = of->attributes.hasMode;
  node->attributes.mode = of->attributes.mode;
  node->attributes.hasModifyTime = of->attributes.hasModifyTime;
  node->attributes.modifyTime = of->attributes.modifyTime;
}

void UdfTree::DescribeIdentifier(RecordNode* node, RecordNode* directory,
                                 const FileIdentifier& fid) const {
  node->parent = directory;
  // This type comes from the identifier and holds until Describe replaces it with the file
  // entry's.
  node->isDirectory = (fid.characteristics & kFidDirectory) != 0;
  if ((fid.characteristics & kFidHidden) != 0) node->recordFlags |= kRecordHidden;
  node->id = fid.icb.lbn;
  node->parentID = fid.icb.partition;
  uint64_t block = 0;
  dword run = 0;
  node->extent =
      volume_->MapRun(fid.icb.partition, fid.icb.lbn, 1, &block, &run) ? dword(block) : fid.icb.lbn;
}

bool UdfTree::Load(RecordNode* directory, bool* failed) {
  if (directory->listed) return true;
  RecordNode* self = OwnEntry(directory, ".", 1);
  RecordNode* parent = OwnEntry(static_cast<RecordNode*>(directory->parent), "..", 2);
  if (self == nullptr || parent == nullptr) {
    *lastError_ = ISO9660_ERROR_MEMORY;
    *failed = true;
    return false;
  }
  // These two go in before the walk, which fixes them at indexes 0 and 1.
  directory->children.add(self);
  directory->children.add(parent);
  bool memory = false;
  const bool read =
      WalkIdentifiers(directory, [&](const char* text, int length, const FileIdentifier& fid) {
        // The callback returns nothing and so cannot stop the walk; after a failed allocation the
        // remaining identifiers are passed over.
        if (memory) return;
        RecordNode* node = store_->New();
        if (node == nullptr) {
          memory = true;
          return;
        }
        store_->Name(node, text, length);
        DescribeIdentifier(node, directory, fid);
        store_->Settled(node);
        directory->children.add(node);
      });
  store_->Settled(directory);
  if (memory || !read) {
    *lastError_ = memory ? ISO9660_ERROR_MEMORY : ISO9660_ERROR_READ;
    *failed = true;
    // A partial listing is undone completely, so the next Load starts with no children and adds
    // none twice.
    for (int i = directory->children.size() - 1; i >= 0; --i) {
      store_->Recycle(static_cast<RecordNode*>(directory->children.removeAt(i)));
    }
    return false;
  }
  directory->listed = true;
  return true;
}

// Returns true even on failure, so callers must check *failed; some names may already have been
// given by then.
bool UdfTree::ListNames(const CString& path, NameSink* names, bool* failed) {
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
  names->Name(".", 1);
  names->Name("..", 2);
  const bool read = WalkIdentifiers(
      directory,
      [&](const char* text, int length, const FileIdentifier&) { names->Name(text, length); });
  if (!read) {
    *lastError_ = ISO9660_ERROR_READ;
    *failed = true;
  }
  return true;
}

System::Array<DirectoryEntry*> UdfTree::List(const CString& path, bool* failed) {
  *failed = false;
  RecordNode* directory = Resolve(path, kDirectory, failed);
  if (directory == nullptr) return System::Array<DirectoryEntry*>(0);
  return List(directory, failed);
}

// Only sets *failed, so the caller clears it first. If Load fails the result is empty; if only
// some file entries fail, the readable ones are still returned with *failed set.
System::Array<DirectoryEntry*> UdfTree::List(RecordNode* directory, bool* failed) {
  System::Array<DirectoryEntry*> none(0);
  if (!directory->isDirectory || !Load(directory, failed)) return none;
  if (!DetailAll(directory)) {
    *lastError_ = ISO9660_ERROR_READ;
    *failed = true;
  }
  // Entries whose file entry could not be read are left out: they have nothing to show.
  const int count = directory->children.size();
  int shown = 0;
  for (int i = 0; i < count; ++i) shown += directory->children[i]->hasDetail || i < 2 ? 1 : 0;
  System::Array<DirectoryEntry*> entries(shown);
  int at = 0;
  // This test must match the counting one above, or the array would be overrun or left partly
  // unfilled.
  for (int i = 0; i < count; ++i) {
    DirectoryEntry* child = directory->children[i];
    if (child->hasDetail || i < 2) entries[at++] = child;
  }
  return entries;
}
