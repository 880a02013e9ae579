#include "RecordNodeStore.h"

#include <cassert>
#include <new>

#include "LargeBlock.h"

namespace {

// Blocks double from the first size up to the largest, and stay there. The largest are laid on
// huge pages where the system offers them, so that a large listing takes a page fault per block
// rather than one per page.
const size_t kLargestBlock = iso9660::kHugePage;
const size_t kFirstNodes = 64;
const size_t kMostNodes = kLargestBlock / sizeof(RecordNode);

// The largest of the doubling blocks fill their huge pages exactly.
size_t BlockBytes(size_t capacity) {
  return capacity == kMostNodes ? kLargestBlock : capacity * sizeof(RecordNode);
}

void* NewBlock(size_t bytes) { return iso9660::NewLargeBlock(bytes); }

void DeleteBlock(void* block, size_t bytes) { iso9660::DeleteLargeBlock(block, bytes); }

// Whether destroying node would release nothing: most nodes hold nothing of their own (a name in
// the store's text, no lists, no link target). The test of NodeArena's destructor, and the link.
bool HoldsNothing(const RecordNode& node) {
  return node.childIndex == nullptr && !node.children.HoldsBlock() && !node.sections.HoldsBlock() &&
         !node.name.OwnsCharacters() &&
         static_cast<const char*>(node.attributes.linkTarget) == nullptr;
}

}  // namespace

RecordNodeStore::~RecordNodeStore() {
  for (const Block& block : blocks_) {
    if (block.holders) {
      for (size_t i = 0; i < block.used; ++i) {
        if (!HoldsNothing(block.nodes[i])) block.nodes[i].~RecordNode();
      }
    } else {
      // Not even looked at: the nodes of a large listing fill megabytes. The test builds check
      // that nothing is lost.
      for (size_t i = 0; i < block.used; ++i) assert(HoldsNothing(block.nodes[i]));
    }
    DeleteBlock(block.nodes, block.bytes);
  }
}

void RecordNodeStore::Settled(const RecordNode* node) {
  if (HoldsNothing(*node)) return;
  // Most likely in the last block, where the newest nodes are.
  for (size_t i = blocks_.size(); i-- > 0;) {
    Block& block = blocks_[i];
    if (node >= block.nodes && node < block.nodes + block.capacity) {
      block.holders = true;
      return;
    }
  }
}

bool RecordNodeStore::AddBlock(size_t capacity) {
  const size_t bytes = BlockBytes(capacity);
  void* room = NewBlock(bytes);
  if (room == nullptr) return false;
  blocks_.push_back(Block{static_cast<RecordNode*>(room), capacity, 0, bytes, false});
  return true;
}

void RecordNodeStore::Reserve(size_t count, size_t textBytes) {
  text_.Reserve(textBytes);
  if (count == 0) return;
  // Nodes given back are handed out first.
  size_t room = recycled_.size();
  if (!blocks_.empty()) room += blocks_.back().capacity - blocks_.back().used;
  if (room >= count) return;
  // The new block comes after the last one, whose rest is then left unused.
  AddBlock(count - recycled_.size());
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
    if (!AddBlock(capacity)) return nullptr;
  }
  Block& block = blocks_.back();
  return new (&block.nodes[block.used++]) RecordNode;
}

void RecordNodeStore::Recycle(RecordNode* node) {
  // Made fresh at once, so that nothing of its own outlives its use; its name's characters may
  // go with the block they lie in.
  text_.Forget(node->name);
  node->~RecordNode();
  new (node) RecordNode;
  recycled_.push_back(node);
}

void RecordNodeStore::ForgetName(RecordNode* node) {
  text_.Forget(node->name);
  node->name.reset();
}
