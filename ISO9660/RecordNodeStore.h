// RecordNodeStore: the storage of a record tree's nodes and of their names. Nodes and name
// characters come from a few large blocks, so that listing a directory of a hundred thousand
// records costs no allocation per record. Internal to the file-system layer.
//
// The store owns every node it made: destroying it destroys them (what each owns of its own, a
// child list, a link target, goes with it) and releases the blocks. A node the tree lets go of is
// given back with Recycle() and handed out again; its name's characters stay until the store
// goes. Never copied.
//
// Failure: New() gives null when no block can be had, for the caller to fail softly; a block for
// names that cannot be had is fatal (Fatal.h), as it is for a string's characters.
#ifndef ISO9660_RECORDNODESTORE_H_
#define ISO9660_RECORDNODESTORE_H_

#include <cstddef>

#include "Fatal.h"
#include "NameText.h"
#include "RecordTree.h"

class RecordNodeStore {
 public:
  RecordNodeStore() {}
  RecordNodeStore(const RecordNodeStore&) = delete;
  RecordNodeStore& operator=(const RecordNodeStore&) = delete;
  ~RecordNodeStore();

  // A fresh node owned by the store; null when no block can be had.
  RecordNode* New();
  // Takes back a node that nothing refers to any more. REQUIRES: it came from this store.
  void Recycle(RecordNode* node);
  // Names node with the string CString(text, length) would make (bytes after a zero byte become
  // zeros), its characters kept in the store. REQUIRES: length >= 0.
  void Name(RecordNode* node, const char* text, int length) {
    text_.Name(&node->name, text, length);
  }

 private:
  struct Block {
    RecordNode* nodes;
    size_t capacity;
    size_t used;
  };

  System::Vector<Block> blocks_;
  System::Vector<RecordNode*> recycled_;  // fresh nodes to hand out again
  NameText text_;                         // the characters of the names
};

#endif  // ISO9660_RECORDNODESTORE_H_
