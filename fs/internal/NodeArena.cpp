#include "NodeArena.h"

// Every block is looked through at the end: the tree's nodes are not noted one by one.
NodeArena::NodeArena() : nodes_(false) {}

NodeArena::~NodeArena() {}

bool NodeArena::HoldsNothing(const DirectoryEntry& node) {
  // Most nodes hold nothing of their own (a file's name in the arena, no lists).
  return node.childIndex == nullptr && !node.children.HoldsBlock() && !node.sections.HoldsBlock() &&
         !node.name.OwnsCharacters();
}

bool NodeArena::Reserve(size_t count) { return nodes_.Reserve(count); }

DirectoryEntry* NodeArena::NewNode() { return nodes_.New(); }

void NodeArena::Recycle(DirectoryEntry* node) { nodes_.Recycle(node); }
