// The shortcut a listing takes through sorted records. Internal to the file-system layer.
//
// Directories record their entries sorted by name, so the names a listing adds mostly come in
// ascending byte order, and the last of them sorts after all the others. A record whose name
// sorts after it can then bear no name added so far, and only the children that were there before
// the listing need a search. A name that comes out of order is searched for in full. Filling
// details can rename a node the listing has added, so that the greatest name may no longer be
// any node's; from then on every record is searched for in full.
#ifndef ISO9660_LISTINGSHORTCUT_H_
#define ISO9660_LISTINGSHORTCUT_H_

#include "Vocabulary.h"

class ListingShortcut {
 public:
  // `renames` is the volume's count of renamed nodes, watched for as long as the shortcut lives
  // (it must outlive it); `disabled` makes every record searched for in full.
  ListingShortcut(const dword& renames, bool disabled);
  ListingShortcut(const ListingShortcut&) = delete;
  ListingShortcut& operator=(const ListingShortcut&) = delete;

  // Whether the record whose proper name is plainly text[0, length) (plain false: a record
  // without such a name) sorts after every name added so far, so that only the children from
  // before the listing can bear its name. When it does, *same tells whether it equals the
  // greatest name added, which Greatest() then bears unless an earlier child does.
  bool SortsAfterAdded(bool plain, const char* text, int length, bool* same) const;

  // The node with the greatest name added so far, or null.
  DirectoryEntry* Greatest() const { return greatest_; }

  // node, its name the `length` characters of a plain name in the node storage (which stay where
  // they are as long as the shortcut), was added for a record for which SortsAfterAdded held.
  void AddedInOrder(DirectoryEntry* node, int length);

  // node was added after a full search found no child of its name.
  void AddedAfterSearch(DirectoryEntry* node);

 private:
  void Remember(DirectoryEntry* node, const char* text, int length);

  const dword& renames_;
  const dword renamesBefore_;
  const bool disabled_;
  DirectoryEntry* greatest_;
  char name_[256];    // a copy of the greatest name, when it is not in the node storage
  const char* text_;  // the greatest name, which holds no zero byte: name_ or a node's
  int length_;
};

#endif  // ISO9660_LISTINGSHORTCUT_H_
