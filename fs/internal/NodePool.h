// NodePool: the blocks a tree's nodes come from, for the primary tree's storage (NodeArena) and
// the record tree's (RecordNodeStore). Nodes are made in a few large blocks, doubling from 64
// nodes to a huge page's worth and staying there, so that a tree of a hundred thousand entries
// costs a few allocations; a node given back is handed out again before a block grows. Internal
// to the file-system layer.
//
// The pool owns every node it made: destroying it destroys them and releases the blocks. Most
// nodes own nothing (a name in the storage's characters, no lists), and their destruction would
// release nothing: `holdsNothing` tells which, and only the others are destroyed. With
// noteHolders set the pool looks only through the blocks of nodes noted with Settled() (the
// record tree's large listings fill megabytes that are then never touched again); without it,
// through every block. Failure: New() gives null when no block can be had, for the caller to
// fail softly. Never copied.
#ifndef ISO9660_NODEPOOL_H_
#define ISO9660_NODEPOOL_H_

#include <cassert>
#include <cstddef>
#include <new>

#include "Fatal.h"
#include "LargeBlock.h"

template <typename Node, bool (*holdsNothing)(const Node&)>
class NodePool {
 public:
  explicit NodePool(bool noteHolders) : noteHolders_(noteHolders) {}
  NodePool(const NodePool&) = delete;
  NodePool& operator=(const NodePool&) = delete;
  ~NodePool() {
    for (const Block& block : blocks_) {
      if (block.holders || !noteHolders_) {
        for (size_t i = 0; i < block.used; ++i) {
          if (!holdsNothing(block.nodes[i])) block.nodes[i].~Node();
        }
      } else {
        // Not even looked at; the test builds check that nothing is lost.
        for (size_t i = 0; i < block.used; ++i) assert(holdsNothing(block.nodes[i]));
      }
      iso9660::DeleteLargeBlock(block.nodes, block.bytes);
    }
  }

  // A fresh node, as its constructor makes it; null when no block can be had.
  Node* New() {
    if (!recycled_.empty()) {
      Node* node = recycled_.back();
      recycled_.pop_back();
      return node;
    }
    if (blocks_.empty() || blocks_.back().used == blocks_.back().capacity) {
      size_t capacity = blocks_.empty() ? kFirstNodes : blocks_.back().capacity * 2;
      if (capacity > kMostNodes) capacity = kMostNodes;
      if (!AddBlock(capacity)) return nullptr;
    }
    Block& block = blocks_.back();
    return new (&block.nodes[block.used++]) Node;
  }

  // Makes room for `count` more nodes, nodes given back counted, in one block after the last
  // (whose rest is then left unused); false when that block cannot be had, and New() then grows
  // as it can.
  bool Reserve(size_t count) {
    if (count == 0) return true;
    size_t room = recycled_.size();
    if (!blocks_.empty()) room += blocks_.back().capacity - blocks_.back().used;
    if (room >= count) return true;
    return AddBlock(count - recycled_.size());
  }

  // Takes back a node that nothing refers to any more; it is made fresh at once, so that nothing
  // of its own outlives its use. REQUIRES: it came from this pool.
  void Recycle(Node* node) {
    node->~Node();
    new (node) Node;
    recycled_.push_back(node);
  }

  // Notes node, which came from this pool, once it has been given what it holds: when that is
  // something of its own, its block is looked through at the pool's destruction. REQUIRES, with
  // noteHolders: every node that comes to hold something of its own is noted after it does.
  void Settled(const Node* node) {
    if (holdsNothing(*node)) return;
    // Most likely in the last block, where the newest nodes are.
    for (size_t i = blocks_.size(); i-- > 0;) {
      Block& block = blocks_[i];
      if (node >= block.nodes && node < block.nodes + block.capacity) {
        block.holders = true;
        return;
      }
    }
  }

 private:
  // The largest blocks are laid on huge pages where the system offers them and fill them
  // exactly, so that a large tree takes a page fault per block rather than one per page.
  static const size_t kLargestBlock = iso9660::kHugePage;
  static const size_t kFirstNodes = 64;
  static const size_t kMostNodes = kLargestBlock / sizeof(Node);

  struct Block {
    Node* nodes;
    size_t capacity;
    size_t used;
    size_t bytes;  // as allocated
    bool holders;  // a node noted to hold something of its own lives here
  };

  bool AddBlock(size_t capacity) {
    const size_t bytes = capacity == kMostNodes ? kLargestBlock : capacity * sizeof(Node);
    void* room = iso9660::NewLargeBlock(bytes);
    if (room == nullptr) return false;
    blocks_.push_back(Block{static_cast<Node*>(room), capacity, 0, bytes, false});
    return true;
  }

  const bool noteHolders_;
  System::Vector<Block> blocks_;
  System::Vector<Node*> recycled_;  // fresh nodes to hand out again
};

#endif  // ISO9660_NODEPOOL_H_
