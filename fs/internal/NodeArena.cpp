#include "NodeArena.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "LargeBlock.h"

namespace {

// Blocks grow from small to this size, and no further: a small image makes a few small blocks, a
// large directory a few of these. Blocks of this size are laid on huge pages where the system
// offers them for the asking, so that a large tree takes one page fault per block rather than
// one per page.
const size_t kLargestBlock = iso9660::kHugePage;
const size_t kFirstNodes = 64;
const size_t kMostNodes = kLargestBlock / sizeof(DirectoryEntry);

void* NewBlock(size_t bytes) { return iso9660::NewLargeBlock(bytes, kLargestBlock); }

void DeleteBlock(void* block, size_t bytes) {
  iso9660::DeleteLargeBlock(block, bytes, kLargestBlock);
}

}  // namespace

NodeArena::NodeArena() {}

NodeArena::~NodeArena() {
  for (const NodeBlock& block : nodeBlocks_) {
    for (size_t i = 0; i < block.used; ++i) {
      // Most nodes hold nothing of their own (a file's name in the arena, no lists); their
      // destruction would release nothing, and is left out.
      DirectoryEntry& node = block.nodes[i];
      if (node.childIndex != nullptr || node.children.HoldsBlock() || node.sections.HoldsBlock() ||
          node.name.OwnsCharacters()) {
        node.~DirectoryEntry();
      }
    }
    DeleteBlock(block.nodes, block.bytes);
  }
}

bool NodeArena::Reserve(size_t count) {
  if (count == 0) return true;
  if (!nodeBlocks_.empty() && nodeBlocks_.back().capacity - nodeBlocks_.back().used >= count) {
    return true;
  }
  return AddBlock(count);
}

bool NodeArena::AddBlock(size_t capacity) {
  // The largest blocks fill their huge pages exactly.
  const size_t bytes = capacity == kMostNodes ? kLargestBlock : capacity * sizeof(DirectoryEntry);
  void* room = NewBlock(bytes);
  if (room == nullptr) return false;
  nodeBlocks_.push_back(NodeBlock{static_cast<DirectoryEntry*>(room), bytes, capacity, 0});
  return true;
}

DirectoryEntry* NodeArena::NewNode() {
  if (!recycled_.empty()) {
    DirectoryEntry* node = recycled_.back();
    recycled_.pop_back();
    return node;
  }
  if (nodeBlocks_.empty() || nodeBlocks_.back().used == nodeBlocks_.back().capacity) {
    size_t capacity = nodeBlocks_.empty() ? kFirstNodes : nodeBlocks_.back().capacity * 2;
    if (capacity > kMostNodes) capacity = kMostNodes;
    if (!AddBlock(capacity)) return nullptr;
  }
  NodeBlock& block = nodeBlocks_.back();
  return new (&block.nodes[block.used++]) DirectoryEntry;
}

void NodeArena::Recycle(DirectoryEntry* node) {
  // Made fresh at once, so that the arena's destruction finds nothing of its own in it.
  node->~DirectoryEntry();
  new (node) DirectoryEntry;
  recycled_.push_back(node);
}
