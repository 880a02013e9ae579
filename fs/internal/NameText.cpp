#include "NameText.h"

#include <cstdint>

#include "LargeBlock.h"

namespace {

// Blocks double from the first size up to a huge page, and stay there; a longer name gets a
// block of its own size.
const size_t kFirstBlock = 4096;
const size_t kLargestBlock = iso9660::kHugePage;

}  // namespace

NameText::~NameText() {
  for (const Block& block : blocks_) iso9660::DeleteLargeBlock(block.text, block.size);
}

bool NameText::ReuseLast(size_t needed) {
  if (blocks_.empty() || blocks_.back().names != 0) return false;
  Block& last = blocks_.back();
  if (last.size >= needed) {
    text_ = last.text;
    left_ = last.size;
    return true;
  }
  iso9660::DeleteLargeBlock(last.text, last.size);
  blocks_.pop_back();
  text_ = nullptr;
  left_ = 0;
  return false;
}

void NameText::Reserve(size_t bytes) {
  if (left_ >= bytes || ReuseLast(bytes)) return;
  char* block = static_cast<char*>(iso9660::NewLargeBlock(bytes));
  if (block == nullptr) return;  // the names then come in blocks that grow as they go
  blocks_.push_back(Block{block, bytes, 0});
  text_ = block;
  left_ = bytes;
}

char* NameText::NewBlock(size_t needed) {
  size_t size = blocks_.empty() ? kFirstBlock : blocks_.back().size * 2;
  if (ReuseLast(needed)) return Room(needed);
  if (size > kLargestBlock) size = kLargestBlock;
  if (size < needed) size = needed;
  char* block = static_cast<char*>(iso9660::NewLargeBlock(size));
  SYSTEM_CHECK(block != nullptr);
  blocks_.push_back(Block{block, size, 1});
  text_ = block + needed;
  left_ = size - needed;
  return block;
}

void NameText::Forget(const NodeName& name) {
  const char* text = name.getText();
  if (text == nullptr || name.OwnsCharacters()) return;
  const uintptr_t at = reinterpret_cast<uintptr_t>(text);
  // Mostly a name of the last blocks, where the newest names are.
  for (size_t i = blocks_.size(); i-- > 0;) {
    Block& block = blocks_[i];
    const uintptr_t start = reinterpret_cast<uintptr_t>(block.text);
    if (at < start || at - start >= block.size) continue;
    if (--block.names != 0) return;
    if (i + 1 == blocks_.size()) {
      text_ = block.text;
      left_ = block.size;
    } else {
      iso9660::DeleteLargeBlock(block.text, block.size);
      blocks_.erase(blocks_.begin() + long(i));
    }
    return;
  }
}

void NameText::Name(NodeName* name, const char* text, int length) {
  // Names are short: a plain look for a zero byte costs less than a call.
  int visible = 0;
  while (visible < length && text[visible] != '\0') ++visible;
  if (visible == length) {
    PlainName(name, text, length);
    return;
  }
  // The string's own copying rule: the bytes up to a zero byte, zeros after it.
  char* copy = Room(size_t(length) + 1);
  memcpy(copy, text, size_t(visible));
  memset(copy + visible, '\0', size_t(length - visible) + 1);
  name->Refer(copy, length);
}
