// RecordNodeStore: the storage of a record tree's nodes and of their names. Nodes (from a
// NodePool) and name characters come from a few large blocks, so that listing a directory of a
// hundred thousand records costs no allocation per record. Internal to the file-system layer.
//
// The store owns every node it made: destroying it destroys them (what each owns of its own, a
// child list, a link target, goes with it) and releases the blocks. Most nodes own nothing (a
// file's name lies in the store's characters): the tree notes each node once it is filled in
// (Settled), and a block where no node owns anything is released without a look at its nodes. A
// large directory has room made for all its nodes and names at once (Reserve). A node the tree
// lets go of is given back with Recycle() and handed out again; its name's characters are let go
// of with it, and a block of names none of which is left goes (NameText::Forget). Never copied.
//
// Failure: New() gives null when no block can be had, for the caller to fail softly; a block for
// names that cannot be had is fatal (Fatal.h), as it is for a string's characters.
#ifndef ISO9660_RECORDNODESTORE_H_
#define ISO9660_RECORDNODESTORE_H_

#include <cstddef>

#include "Fatal.h"
#include "NameText.h"
#include "NodePool.h"
#include "Vocabulary.h"

// A node of the record tree: the details of its record and what the name source adds.
struct RecordNode : DirectoryEntry {
  RecordNode() : listed(false) {}
  // First, so that it takes the room left at the end of DirectoryEntry rather than adding to the
  // node's size: a hundred thousand listed nodes add up.
  bool listed;  // children hold every listed record of the directory's extent
  EntryAttributes attributes;
};

class RecordNodeStore {
 public:
  RecordNodeStore() : nodes_(true) {}
  RecordNodeStore(const RecordNodeStore&) = delete;
  RecordNodeStore& operator=(const RecordNodeStore&) = delete;
  ~RecordNodeStore();

  // A fresh node owned by the store; null when no block can be had.
  RecordNode* New();
  // Makes room for `count` more nodes in one block and for `textBytes` characters of names, so
  // that the nodes of a large directory are laid out at once rather than grown into block by
  // block; what is not used is never touched. A block that cannot be had is no failure: New()
  // then goes on as before.
  void Reserve(size_t count, size_t textBytes);
  // Takes back a node that nothing refers to any more. REQUIRES: it came from this store.
  void Recycle(RecordNode* node);
  // Takes back every node below directory (a node of this store, or not), however deep, leaving
  // its child list empty; a walk of its own, so that no depth the image makes needs stack.
  void RecycleBelow(RecordNode* directory);
  // Lets go of the name of node (of this store or not) that the store gave characters, leaving
  // it the null string.
  void ForgetName(RecordNode* node);
  // Notes node, which came from this store, once it has been given what it holds: when that is
  // something of its own (a child list, sections, a name or link target with characters of their
  // own), its block is marked. Only the nodes of marked blocks are destroyed with the store; the
  // destruction of the others would release nothing, and they are many. REQUIRES: every node
  // that comes to hold something of its own is noted after it does.
  void Settled(const RecordNode* node);
  // Names node with the string CString(text, length) would make (bytes after a zero byte become
  // zeros), its characters kept in the store. REQUIRES: length >= 0.
  void Name(RecordNode* node, const char* text, int length) {
    text_.Name(&node->name, text, length);
  }
  // The same for text[0, length) that holds no zero byte. REQUIRES: length >= 0.
  void PlainName(RecordNode* node, const char* text, int length) {
    text_.PlainName(&node->name, text, length);
  }

 private:
  // Whether destroying node would release nothing: no lists, no name or link target with
  // characters of their own.
  static bool HoldsNothing(const RecordNode& node);

  // Declared first so that it goes last: nodes are destroyed before the characters of names.
  NameText text_;  // the characters of the names
  NodePool<RecordNode, HoldsNothing> nodes_;
};

#endif  // ISO9660_RECORDNODESTORE_H_
