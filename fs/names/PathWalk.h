// PathWalk: the walk of a '/'-separated path through a tree of record nodes, piece by piece, for
// the trees of the name sources that carry symbolic links (Rock Ridge, UDF). Internal to the
// file-system layer.
//
// "." stays, ".." goes to the parent (the root is its own parent, so nothing leads out of the
// image), an empty piece of the path names nothing. A symbolic link on the way is walked as its
// target, from the link's directory or from the root for an absolute target: at most kMaxLinks
// links, and at most kMostLinkPieces pieces that their targets add in all; past either the path
// names nothing. The walk keeps its pieces on a stack of its own, so its depth is not the call
// stack's.
//
// The tree gives the walk two calls: load(directory), false when the directory's records cannot
// be had (the walk then ends with null; the tree records why), and child(directory, text, length,
// wantDirectory), the child of that name the walk is to take (a directory, a file, or a link to
// follow), or null.
#ifndef ISO9660_PATHWALK_H_
#define ISO9660_PATHWALK_H_

#include <cstring>

#include "CString.h"
#include "Fatal.h"
#include "RecordNodeStore.h"

namespace iso9660 {

// Symbolic links followed on the way to one path at most; a longer chain is taken for a loop.
const int kMaxLinks = 40;
// Path pieces that the targets of the links on the way to one path may add in all.
const int kMostLinkPieces = 4096;

namespace pathwalk {

// One piece of a path still to be walked.
struct Piece {
  const char* text;
  int length;
};

// The pieces Push(text, length, keepEmpty, ...) pushes.
inline int Count(const char* text, int length, bool keepEmpty) {
  int count = 0;
  int start = 0;
  for (int i = 0; i <= length; ++i) {
    if (i < length && text[i] != '/') continue;
    if (i > start || keepEmpty) ++count;
    start = i + 1;
  }
  return count;
}

// Pushes the pieces of text[0, length) onto pending so that the first comes off first. Empty
// pieces are pushed too when `keepEmpty` (a path the user typed); a link target's are dropped
// ("a//b" is "a/b").
inline void Push(const char* text, int length, bool keepEmpty, System::Vector<Piece>* pending) {
  const size_t first = pending->size();
  int start = 0;
  for (int i = 0; i <= length; ++i) {
    if (i < length && text[i] != '/') continue;
    if (i > start || keepEmpty) pending->push_back(Piece{text + start, i - start});
    start = i + 1;
  }
  for (size_t a = first, b = pending->size(); a + 1 < b; ++a, --b) {
    const Piece kept = (*pending)[a];
    (*pending)[a] = (*pending)[b - 1];
    (*pending)[b - 1] = kept;
  }
}

inline bool Is(const Piece& piece, const char* text) {
  return size_t(piece.length) == strlen(text) && memcmp(piece.text, text, piece.length) == 0;
}

}  // namespace pathwalk

// The node `path` names from root: a directory when wantDirectory, else a file; null when it
// names nothing of that kind or a directory on the way could not be loaded.
template <typename Load, typename Child>
RecordNode* WalkPath(RecordNode* root, const TarnAPI::CString& path, bool wantDirectory, Load load,
                     Child child) {
  using pathwalk::Piece;
  const char* text = path;
  if (text == nullptr || root == nullptr) return nullptr;
  System::Vector<Piece> pending;
  pathwalk::Push(text, path.getLength(), true, &pending);
  RecordNode* current = root;
  int links = 0;
  int linkPieces = 0;
  while (!pending.empty()) {
    const Piece piece = pending.back();
    pending.pop_back();
    if (piece.length == 0) return nullptr;
    if (pathwalk::Is(piece, ".")) continue;
    if (pathwalk::Is(piece, "..")) {
      current = static_cast<RecordNode*>(current->parent);
      continue;
    }
    if (!load(current)) return nullptr;
    const bool directoryWanted = pending.empty() ? wantDirectory : true;
    RecordNode* next = child(current, piece.text, piece.length, directoryWanted);
    if (next == nullptr) return nullptr;
    if (!next->attributes.isLink) {
      if (next->isDirectory != directoryWanted) return nullptr;
      current = next;
      continue;
    }
    if (++links > kMaxLinks) return nullptr;
    const TarnAPI::CString& target = next->attributes.linkTarget;
    const char* targetText = target;
    if (targetText == nullptr || target.getLength() == 0) return nullptr;
    linkPieces += pathwalk::Count(targetText, target.getLength(), false);
    if (linkPieces > kMostLinkPieces) return nullptr;
    if (targetText[0] == '/') current = root;
    pathwalk::Push(targetText, target.getLength(), false, &pending);
  }
  // A path that ends on a directory names a file only when it was the directory asked for.
  if (current->isDirectory != wantDirectory) return nullptr;
  return current;
}

}  // namespace iso9660

#endif  // ISO9660_PATHWALK_H_
