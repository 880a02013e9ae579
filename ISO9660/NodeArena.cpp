#include "NodeArena.h"

#include <cstring>
#include <new>

namespace {

// The first block holds this many nodes, each next one twice as many, up to the last size: a
// small image makes one small block, a large directory a few large ones.
const size_t kFirstNodes = 64;
const size_t kMostNodes = 16384;
// Characters come in blocks of this size; a name is at most 255 bytes and its zero byte.
const size_t kTextBlock = 1 << 16;

}  // namespace

NodeArena::NodeArena() : text_(nullptr), textLeft_(0) {}

NodeArena::~NodeArena() {
  for (const NodeBlock& block : nodeBlocks_) {
    for (size_t i = 0; i < block.used; ++i) block.nodes[i].~DirectoryEntry();
    ::operator delete(block.nodes);
  }
  for (char* block : textBlocks_) delete[] block;
}

DirectoryEntry* NodeArena::NewNode() {
  if (nodeBlocks_.empty() || nodeBlocks_.back().used == nodeBlocks_.back().capacity) {
    size_t capacity = nodeBlocks_.empty() ? kFirstNodes : nodeBlocks_.back().capacity * 2;
    if (capacity > kMostNodes) capacity = kMostNodes;
    void* room = ::operator new(capacity * sizeof(DirectoryEntry), std::nothrow);
    if (room == nullptr) return nullptr;
    nodeBlocks_.push_back(NodeBlock{static_cast<DirectoryEntry*>(room), capacity, 0});
  }
  NodeBlock& block = nodeBlocks_.back();
  return new (&block.nodes[block.used++]) DirectoryEntry;
}

void NodeArena::Name(DirectoryEntry* node, const char* text, int length) {
  const size_t needed = size_t(length) + 1;
  if (textLeft_ < needed) {
    char* block = new (std::nothrow) char[kTextBlock];
    SYSTEM_CHECK(block != nullptr);
    textBlocks_.push_back(block);
    text_ = block;
    textLeft_ = kTextBlock;
  }
  // The string's own copying rule: the bytes up to a zero byte, zeros after it.
  char* copy = text_;
  const void* zero = memchr(text, '\0', size_t(length));
  const size_t kept = zero != nullptr ? size_t(static_cast<const char*>(zero) - text) : needed - 1;
  memcpy(copy, text, kept);
  memset(copy + kept, '\0', needed - kept);
  text_ += needed;
  textLeft_ -= needed;
  node->name.Refer(copy, length);
}
