// UdfTreeWalk: the two walks UdfTree's listings share, as templates of its own: the walk over a
// directory's file identifiers through a moving window, and the reading of many nodes' file
// entries, neighbouring ones in one request. Included by the tree's sources alone.
#ifndef ISO9660_UDFTREEWALK_H_
#define ISO9660_UDFTREEWALK_H_

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "UdfCs0.h"
#include "UdfEntries.h"
#include "UdfFile.h"
#include "UdfTree.h"

namespace udf_tree {

// The window the identifiers are read through: room for the longest one (38 + 65535 + 255
// bytes) after what is left of the one before.
const size_t kWindow = 1 << 17;
// Entries read together in one request at most when a listing details its children.
const dword kMostTogether = 64;

// Whether a CS0 identifier is 8-bit text of ASCII characters other than zero.
inline bool PlainAscii(const byte* text, size_t length) {
  if (length < 2 || (text[0] != 8 && text[0] != 254)) return false;
  for (size_t i = 1; i < length; ++i) {
    if (text[i] == 0 || text[i] >= 0x80) return false;
  }
  return true;
}

inline udf::LongAd IcbOf(const RecordNode* node) {
  return udf::LongAd{0, 0, node->id, word(node->parentID)};
}

}  // namespace udf_tree

template <typename Take>
bool UdfTree::WalkIdentifiers(const RecordNode* directory, Take take) {
  UdfEntry entry;
  if (!ReadUdfEntry(*volume_, udf_tree::IcbOf(directory), true, &entry) ||
      entry.fe.fileType != udf::kFileDirectory) {
    return false;
  }
  UdfFile data(volume_, &entry, TarnAPI::CString("", 0));
  const uint64_t size = data.GetSize();
  // The window need not be longer than the data.
  const size_t windowSize = size_t(std::min<uint64_t>(udf_tree::kWindow, size));
  System::Vector<byte> window(windowSize);
  uint64_t windowStart = 0;  // the data's offset of window[0]
  size_t held = 0;
  size_t at = 0;  // in the window
  char name[1024];
  while (windowStart + at < size) {
    udf::FileIdentifier fid;
    dword lbn = 0;
    const uint64_t offset = windowStart + at;
    if (!data.LogicalBlockAt(offset, &lbn)) return false;
    udf::FidResult result = udf::DecodeFileIdentifier(window.data() + at, held - at, lbn, &fid);
    if (result == udf::kFidShort) {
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
    if (result == udf::kFidBad) return false;
    const byte flags = fid.characteristics;
    if ((flags & (udf::kFidDeleted | udf::kFidParent | udf::kFidMetadata)) == 0) {
      size_t written = 0;
      const byte* text = window.data() + at + fid.nameOffset;
      if (udf_tree::PlainAscii(text, fid.nameLength)) {
        // The bytes after the compression id are the name's UTF-8 already.
        take(reinterpret_cast<const char*>(text + 1), int(fid.nameLength - 1), fid);
      } else {
        if (!udf::Cs0ToUtf8(text, fid.nameLength, name, sizeof(name), &written)) {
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

template <typename NodeAt>
bool UdfTree::DetailNodes(int count, NodeAt nodeAt, bool settle) {
  // The children's entries in the order of their blocks, neighbours read in one request.
  System::Vector<std::pair<dword, int>> order;
  for (int i = 0; i < count; ++i) {
    RecordNode* child = nodeAt(i);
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
    while (end < order.size() && order[end].first - first < udf_tree::kMostTogether &&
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
      RecordNode* child = nodeAt(order[i].second);
      const byte* data = blocks + size_t(order[i].first - first) * blockSize;
      UdfEntry entry;
      // The block holds the entry only when the ICB's own block is where extent says; anything
      // unusual (a chain of strategy 4096, say) is read on its own.
      bool done = read &&
                  DecodeUdfEntry(*volume_, data, word(child->parentID), child->id, false, &entry) &&
                  entry.fe.strategy != 4096 && Describe(child, entry);
      if (done) {
        if (settle) store_->Settled(child);
      } else {
        done = Detail(child, settle);
      }
      if (!done) sound = false;
    }
  }
  delete[] blocks;
  return sound;
}

#endif  // ISO9660_UDFTREEWALK_H_
