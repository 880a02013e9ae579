// NodeArena: the storage of a volume's directory tree. Nodes (from a NodePool) and the characters
// of their names come from a few large blocks, so that neither making a tree of a hundred thousand
// entries nor releasing it costs an allocation per entry. Internal to the file-system layer.
//
// The arena owns every node it made and every name it holds: destroying it destroys the nodes
// (what each one owns of its own, a child list or an index, goes with it) and releases the
// blocks in one step. Nodes from the arena are never deleted one by one; they live as long as the
// arena, which the volume owns. Never copied.
//
// Failure: NewNode() gives null when no block can be had, for the caller to fail softly, as the
// nodes made from the image do. A block for names that cannot be had is fatal (Fatal.h), as it is
// for a string's characters.
#ifndef ISO9660_NODEARENA_H_
#define ISO9660_NODEARENA_H_

#include <cstddef>
#include <cstring>

#include "Fatal.h"
#include "NameText.h"
#include "NodePool.h"
#include "Vocabulary.h"

class NodeArena {
 public:
  NodeArena();
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;
  ~NodeArena();

  // A new node as DirectoryEntry's constructor makes it, owned by the arena; null when no block
  // can be had.
  DirectoryEntry* NewNode();
  // Takes back a node that the tree no longer holds: what it owns of its own goes now, and
  // NewNode() hands its room out again. Its name's characters stay in the arena until the arena
  // goes. REQUIRES: node came from this arena and nothing refers to it any more.
  void Recycle(DirectoryEntry* node);

  // Makes room for `count` more nodes in one block, so that NewNode() makes that many without
  // growing step by step; false when the block cannot be had (NewNode() then grows as it can).
  bool Reserve(size_t count);

  // Makes room for `bytes` characters of names in one block, if it can be had.
  void ReserveText(size_t bytes) { text_.Reserve(bytes); }

  // Names node with the string CString(text, length) would make (bytes after a zero byte become
  // zeros), its characters kept in the arena. REQUIRES: 0 <= length <= 255.
  void Name(DirectoryEntry* node, const char* text, int length) {
    text_.Name(&node->name, text, length);
  }
  // The same for text[0, length) that holds no zero byte.
  void PlainName(DirectoryEntry* node, const char* text, int length) {
    text_.PlainName(&node->name, text, length);
  }

 private:
  // Whether destroying node would release nothing of its own.
  static bool HoldsNothing(const DirectoryEntry& node);

  // Declared first so that it goes last: nodes are destroyed before the characters of names.
  NameText text_;  // the characters of the names
  NodePool<DirectoryEntry, HoldsNothing> nodes_;
};

#endif  // ISO9660_NODEARENA_H_
