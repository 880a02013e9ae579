/*
 * Hands node requests to the pool and name requests to the character store, and keeps the two in
 * step: a name is let go of before its node is recycled.
 */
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

void RecordNodeStore::RecycleBelow(RecordNode* directory) {
  System::Vector<DirectoryEntry*> pending;
  // Taken from the end, so that a removal shifts none of the indices still to come.
  for (int i = directory->children.size() - 1; i >= 0; --i) {
    pending.push_back(directory->children.removeAt(i));
  }
  while (!pending.empty()) {
    RecordNode* node = static_cast<RecordNode*>(pending.back());
    pending.pop_back();
    // The children are queued before Recycle, since the node's list is not to be read once the
    // node is given back.
    for (int i = node->children.size() - 1; i >= 0; --i) pending.push_back(node->children[i]);
    Recycle(node);
  }
}

void RecordNodeStore::ForgetName(RecordNode* node) {
  text_.Forget(node->name);
  node->name.reset();
}
