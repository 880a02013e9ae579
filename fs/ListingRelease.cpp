// Releasing what listings added to the tree, for walks that must not hold the whole tree.
#include "ChildIndex.h"
#include "ISO9660.h"
#include "NodeArena.h"
#include "RecordNodeStore.h"
#include "RecordTree.h"
#include "UdfTree.h"

using TarnAPI::CString;

void ISO9660::ReleaseListing(const CString& path) {
  if (recordTree != nullptr) {
    recordTree->Release(path);
    return;
  }
  if (udfTree != nullptr) {
    udfTree->Release(path);
    return;
  }
  DirectoryEntry* directory = FindDirectoryEntry(rootDirectory, path);
  if (directory != nullptr) ReleaseDirectoryListing(directory);
}

void ISO9660::ReleaseDirectoryListing(DirectoryEntry* directory) {
  if (recordTree != nullptr) {
    recordTree->Release(static_cast<RecordNode*>(directory));
    return;
  }
  if (udfTree != nullptr) {
    udfTree->Release(static_cast<RecordNode*>(directory));
    return;
  }
  // Nodes from the path table carry their number there; a listing's nodes carry none. The
  // listing's come after the path table's, so taking them from the end moves nothing.
  // Their rooms go back to the node storage for the next listing to use.
  ChildList& children = directory->children;
  System::Vector<DirectoryEntry*> pending;
  for (int i = children.size() - 1; i >= 0; --i) {
    if (children[i]->id != 0) continue;
    pending.push_back(children.removeAt(i));
  }
  if (pending.empty()) return;
  while (!pending.empty()) {
    DirectoryEntry* node = pending.back();
    pending.pop_back();
    for (int i = node->children.size() - 1; i >= 0; --i) pending.push_back(node->children[i]);
    nodes->Recycle(node);
  }
  // The index is made again when something needs it.
  delete directory->childIndex;
  directory->childIndex = nullptr;
}

void RecordTree::Release(const CString& path) {
  bool failed = false;
  RecordNode* directory = Resolve(path, kDirectory, &failed);
  if (directory != nullptr) Release(directory);
}

void RecordTree::Release(RecordNode* directory) {
  // The index points at the children that go.
  delete directory->childIndex;
  directory->childIndex = nullptr;
  store_->RecycleBelow(directory);
  directory->listed = false;
}
