#include "RecordNodeStore.h"

RecordNodeStore::~RecordNodeStore() {}

bool RecordNodeStore::HoldsNothing(const RecordNode& node) {
  return node.childIndex == nullptr && !node.children.HoldsBlock() && !node.sections.HoldsBlock() &&
         !node.name.OwnsCharacters() &&
         static_cast<const char*>(node.attributes.linkTarget) == nullptr;
}

void RecordNodeStore::Settled(const RecordNode* node) { nodes_.Settled(node); }

void RecordNodeStore::Reserve(size_t count, size_t textBytes) {
  text_.Reserve(textBytes);
  nodes_.Reserve(count);
}

RecordNode* RecordNodeStore::New() { return nodes_.New(); }

void RecordNodeStore::Recycle(RecordNode* node) {
  // Its name's characters may go with the block they lie in.
  text_.Forget(node->name);
  nodes_.Recycle(node);
}

void RecordNodeStore::ForgetName(RecordNode* node) {
  text_.Forget(node->name);
  node->name.reset();
}
