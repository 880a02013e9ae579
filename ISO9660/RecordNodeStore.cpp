#include "RecordNodeStore.h"

#include <new>

#include "LargeBlock.h"

namespace {

// Blocks double from the first size up to the largest, and stay there. The largest are laid on
// huge pages where the system offers them, so that a large listing takes a page fault per block
// rather than one per page.
const size_t kLargestBlock = iso9660::kHugePage;
const size_t kFirstNodes = 64;
const size_t kMostNodes = kLargestBlock / sizeof(RecordNode);

// The largest node blocks fill their huge pages exactly.
size_t BlockBytes(size_t capacity) {
  return capacity == kMostNodes ? kLargestBlock : capacity * sizeof(RecordNode);
}

void* NewBlock(size_t bytes) { return iso9660::NewLargeBlock(bytes); }

void DeleteBlock(void* block, size_t bytes) { iso9660::DeleteLargeBlock(block, bytes); }

}  // namespace

RecordNodeStore::~RecordNodeStore() {
  for (const Block& block : blocks_) {
    for (size_t i = 0; i < block.used; ++i) block.nodes[i].~RecordNode();
    DeleteBlock(block.nodes, BlockBytes(block.capacity));
  }
}

RecordNode* RecordNodeStore::New() {
  if (!recycled_.empty()) {
    RecordNode* node = recycled_.back();
    recycled_.pop_back();
    return node;
  }
  if (blocks_.empty() || blocks_.back().used == blocks_.back().capacity) {
    size_t capacity = blocks_.empty() ? kFirstNodes : blocks_.back().capacity * 2;
    if (capacity > kMostNodes) capacity = kMostNodes;
    void* room = NewBlock(BlockBytes(capacity));
    if (room == nullptr) return nullptr;
    blocks_.push_back(Block{static_cast<RecordNode*>(room), capacity, 0});
  }
  Block& block = blocks_.back();
  return new (&block.nodes[block.used++]) RecordNode;
}

void RecordNodeStore::Recycle(RecordNode* node) {
  // Made fresh at once, so that nothing of its own outlives its use.
  node->~RecordNode();
  new (node) RecordNode;
  recycled_.push_back(node);
}
