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
// Characters come in blocks from this size up; a name is at most 255 bytes and its zero byte.
const size_t kFirstText = 4096;

void* NewBlock(size_t bytes) { return iso9660::NewLargeBlock(bytes, kLargestBlock); }

void DeleteBlock(void* block, size_t bytes) {
  iso9660::DeleteLargeBlock(block, bytes, kLargestBlock);
}

}  // namespace

NodeArena::NodeArena() : text_(nullptr), textLeft_(0) {}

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
  for (const TextBlock& block : textBlocks_) DeleteBlock(block.text, block.size);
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

void NodeArena::ReserveText(size_t bytes) {
  if (textLeft_ >= bytes) return;
  char* block = static_cast<char*>(NewBlock(bytes));
  if (block == nullptr) return;  // the names then come in blocks that grow as they go
  textBlocks_.push_back(TextBlock{block, bytes});
  text_ = block;
  textLeft_ = bytes;
}

char* NodeArena::NewTextBlock(size_t needed) {
  size_t size = textBlocks_.empty() ? kFirstText : textBlocks_.back().size * 2;
  if (size > kLargestBlock) size = kLargestBlock;
  char* block = static_cast<char*>(NewBlock(size));
  SYSTEM_CHECK(block != nullptr);
  textBlocks_.push_back(TextBlock{block, size});
  text_ = block + needed;
  textLeft_ = size - needed;
  return block;
}

void NodeArena::Name(DirectoryEntry* node, const char* text, int length) {
  // Names are short: a plain look for a zero byte costs less than a call.
  int visible = 0;
  while (visible < length && text[visible] != '\0') ++visible;
  if (visible == length) {
    PlainName(node, text, length);
    return;
  }
  // The string's own copying rule: the bytes up to a zero byte, zeros after it.
  char* copy = Room(size_t(length) + 1);
  memcpy(copy, text, size_t(visible));
  memset(copy + visible, '\0', size_t(length - visible) + 1);
  node->name.Refer(copy, length);
}
