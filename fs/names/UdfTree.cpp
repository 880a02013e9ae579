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

using TarnAPI::CString;
using namespace udf;

namespace {

// The window the identifiers are read through: room for the longest one (38 + 65535 + 255
// bytes) after what is left of the one before.
const size_t kWindow = 1 << 17;
// Link targets longer than this are no link this tree follows.
const uint64_t kMostLinkBytes = 1 << 16;
// Entries read together in one request at most when a listing details its children.
const dword kMostTogether = 64;

// Whether a CS0 identifier is 8-bit text of ASCII characters other than zero.
bool PlainAscii(const byte* text, size_t length) {
  if (length < 2 || (text[0] != 8 && text[0] != 254)) return false;
  for (size_t i = 1; i < length; ++i) {
    if (text[i] == 0 || text[i] >= 0x80) return false;
  }
  return true;
}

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
  root_->parent = root_;
  root_->isDirectory = true;
  root_->id = volume_->Root().lbn;
  root_->parentID = volume_->Root().partition;
  uint64_t block = 0;
  dword run = 0;
  root_->extent =
      volume_->MapRun(word(root_->parentID), root_->id, 1, &block, &run) ? dword(block) : root_->id;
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
  if (fe.fileType != kFileSymlink) {
    node->hasDetail = true;
    return true;
  }
  // A link's target is its data: path components.
  if (fe.size > kMostLinkBytes) return false;
  UdfEntry whole;
  if (!ReadUdfEntry(*volume_, IcbOf(node), true, &whole)) return false;
  UdfFile data(volume_, &whole, CString("", 0));
  System::Vector<byte> bytes(size_t(fe.size) + 1);
  if (fe.size > 0 && data.Read(bytes.data(), dword(fe.size)) != dword(fe.size)) return false;
  CString target;
  if (!SymlinkTarget(bytes.data(), size_t(fe.size), &target)) return false;
  a.isLink = true;
  a.linkTarget = target;
  node->hasDetail = true;
  return true;
}

bool UdfTree::Detail(RecordNode* child) {
  if (child->hasDetail) return true;
  UdfEntry entry;
  if (!ReadUdfEntry(*volume_, IcbOf(child), false, &entry) || !Describe(child, entry)) {
    child->hasDetail = false;
    return false;
  }
  store_->Settled(child);
  return true;
}

bool UdfTree::DetailAll(RecordNode* directory) {
  const int count = directory->children.size();
  // The children's entries in the order of their blocks, neighbours read in one request.
  System::Vector<std::pair<dword, int>> order;
  for (int i = 2; i < count; ++i) {
    RecordNode* child = static_cast<RecordNode*>(directory->children[i]);
    if (!child->hasDetail) order.push_back(std::make_pair(child->extent, i));
  }
  std::sort(order.begin(), order.end());
  const dword blockSize = volume_->BlockSize();
  // The runs of neighbouring blocks, each read in one request into a buffer for the longest.
  struct Run {
    size_t begin, end;
    dword span;
  };
  System::Vector<Run> runs;
  dword longest = 0;
  for (size_t at = 0; at < order.size();) {
    const dword first = order[at].first;
    size_t end = at + 1;
    while (end < order.size() && order[end].first - first < kMostTogether &&
           order[end].first - order[end - 1].first <= 1) {
      ++end;
    }
    const dword span = dword(order[end - 1].first - first + 1);
    runs.push_back(Run{at, end, span});
    longest = std::max(longest, span);
    at = end;
  }
  byte* blocks = runs.empty() ? nullptr : new (std::nothrow) byte[size_t(longest) * blockSize];
  if (!runs.empty() && blocks == nullptr) return false;
  bool sound = true;
  for (const Run& r : runs) {
    const size_t at = r.begin;
    const size_t end = r.end;
    const dword first = order[at].first;
    const dword span = r.span;
    const bool read = volume_->ReadBlocks(first, span, blocks);
    for (size_t i = at; i < end; ++i) {
      RecordNode* child = static_cast<RecordNode*>(directory->children[order[i].second]);
      const byte* data = blocks + size_t(order[i].first - first) * blockSize;
      UdfEntry entry;
      // The block holds the entry only when the ICB's own block is where extent says; anything
      // unusual (a chain of strategy 4096, say) is read on its own.
      bool done = read &&
                  DecodeUdfEntry(*volume_, data, word(child->parentID), child->id, false, &entry) &&
                  entry.fe.strategy != 4096 && Describe(child, entry);
      if (done) {
        store_->Settled(child);
      } else {
        done = Detail(child);
      }
      if (!done) sound = false;
    }
  }
  delete[] blocks;
  return sound;
}

RecordNode* UdfTree::OwnEntry(const RecordNode* of, const char* name, int length) {
  RecordNode* node = store_->New();
  if (node == nullptr) return nullptr;
  store_->PlainName(node, name, length);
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
  return node;
}

template <typename Take>
bool UdfTree::WalkIdentifiers(const RecordNode* directory, Take take) {
  UdfEntry entry;
  if (!ReadUdfEntry(*volume_, IcbOf(directory), true, &entry) ||
      entry.fe.fileType != kFileDirectory) {
    return false;
  }
  UdfFile data(volume_, &entry, CString("", 0));
  const uint64_t size = data.GetSize();
  // The window need not be longer than the data.
  const size_t windowSize = size_t(std::min<uint64_t>(kWindow, size));
  System::Vector<byte> window(windowSize);
  uint64_t windowStart = 0;  // the data's offset of window[0]
  size_t held = 0;
  size_t at = 0;  // in the window
  char name[1024];
  while (windowStart + at < size) {
    FileIdentifier fid;
    dword lbn = 0;
    const uint64_t offset = windowStart + at;
    if (!data.LogicalBlockAt(offset, &lbn)) return false;
    FidResult result = DecodeFileIdentifier(window.data() + at, held - at, lbn, &fid);
    if (result == kFidShort) {
      // Move what is left to the front and fill the window from the data.
      memmove(window.data(), window.data() + at, held - at);
      held -= at;
      windowStart += at;
      at = 0;
      const uint64_t left = size - windowStart - held;
      const size_t want = size_t(std::min<uint64_t>(windowSize - held, left));
      if (want == 0) return false;
      data.SeekTo(windowStart + held);
      if (data.Read(window.data() + held, dword(want)) != want) return false;
      held += want;
      continue;
    }
    if (result == kFidBad) return false;
    const byte flags = fid.characteristics;
    if ((flags & (kFidDeleted | kFidParent | kFidMetadata)) == 0) {
      size_t written = 0;
      const byte* text = window.data() + at + fid.nameOffset;
      if (PlainAscii(text, fid.nameLength)) {
        // The bytes after the compression id are the name's UTF-8 already.
        take(reinterpret_cast<const char*>(text + 1), int(fid.nameLength - 1), fid);
      } else {
        if (!Cs0ToUtf8(text, fid.nameLength, name, sizeof(name), &written)) {
          memcpy(name, "\xEF\xBF\xBD", 3);
          written = 3;
        }
        take(name, int(written), fid);
      }
    }
    at += std::min<size_t>(fid.used, held - at);
  }
  return true;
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
  directory->children.add(self);
  directory->children.add(parent);
  bool memory = false;
  const bool read =
      WalkIdentifiers(directory, [&](const char* text, int length, const FileIdentifier& fid) {
        if (memory) return;
        RecordNode* node = store_->New();
        if (node == nullptr) {
          memory = true;
          return;
        }
        store_->Name(node, text, length);
        node->parent = directory;
        node->isDirectory = (fid.characteristics & kFidDirectory) != 0;
    if ((fid.characteristics & kFidHidden) != 0) node->recordFlags |= kRecordHidden;
        node->id = fid.icb.lbn;
        node->parentID = fid.icb.partition;
        uint64_t block = 0;
        dword run = 0;
        node->extent = volume_->MapRun(fid.icb.partition, fid.icb.lbn, 1, &block, &run)
                           ? dword(block)
                           : fid.icb.lbn;
        store_->Settled(node);
        directory->children.add(node);
      });
  store_->Settled(directory);
  if (memory || !read) {
    *lastError_ = memory ? ISO9660_ERROR_MEMORY : ISO9660_ERROR_READ;
    *failed = true;
    for (int i = directory->children.size() - 1; i >= 0; --i) {
      store_->Recycle(static_cast<RecordNode*>(directory->children.removeAt(i)));
    }
    return false;
  }
  directory->listed = true;
  return true;
}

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
  for (int i = 0; i < count; ++i) {
    DirectoryEntry* child = directory->children[i];
    if (child->hasDetail || i < 2) entries[at++] = child;
  }
  return entries;
}
