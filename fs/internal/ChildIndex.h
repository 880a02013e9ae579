// The name index of a directory's children, and the rule for when a directory has one. Internal
// to the file-system layer; ISO9660.h only declares the class.
#ifndef ISO9660_CHILDINDEX_H_
#define ISO9660_CHILDINDEX_H_

#include <cstdint>
#include <cstring>
#include <utility>

#include "DirectoryRecords.h"
#include "Fatal.h"
#include "Vocabulary.h"

// Directories with at most this many children are searched directly; an index costs more than
// it saves there.
const int kIndexedChildren = 8;

// Finds a directory's children by name: an open-addressing table with one slot per distinct
// name, holding the first node of that name in the list (the first match of a search) and, only
// when a damaged image repeats the name, the later ones in list order (every match). Adding a
// node with a new name costs no allocation of its own, so that a directory of a hundred thousand
// files indexes cheaply, and a name shared by thousands of nodes is still one lookup.
class ChildIndex {
 public:
  explicit ChildIndex(const ChildList& children) {
    Resize(size_t(children.size()) * 2 + 16);
    CatchUp(children);
  }

  ~ChildIndex() {
    for (Slot& slot : slots_) delete slot.more;
  }

  // Makes room for `names` more names at once, rather than growing step by step.
  void Reserve(size_t names) {
    if ((used_ + names) * 4 > slots_.size() * 3) Resize((used_ + names) * 4 / 3 + 1);
  }

  ChildIndex(const ChildIndex&) = delete;
  ChildIndex& operator=(const ChildIndex&) = delete;

  // Indexes the children appended since the index last looked at the list. Appending alone
  // leaves the index behind; everything that searches it or moves a node in it catches up first,
  // so a listing that can tell its new names apart by itself indexes nothing until it is needed.
  void CatchUp(const ChildList& children) {
    int count = children.size();
    if (indexed_ >= count) return;
    Reserve(size_t(count - indexed_));
    for (; indexed_ < count; ++indexed_) Added(children[indexed_], indexed_);
  }

  // The last of children was just appended, and no node indexed so far bears its name.
  void AppendedUnique(const ChildList& children) {
    if (indexed_ != children.size() - 1) {
      CatchUp(children);
      return;
    }
    DirectoryEntry* node = children[indexed_];
    if ((used_ + 1) * 4 > slots_.size() * 3) Resize(slots_.size() * 2);
    Insert(Slot{node, indexed_, Hash(node->name), nullptr});
    ++used_;
    ++indexed_;
  }

  // node->name has changed from oldName; it is found again under its new name. A node the index
  // has not reached yet is left to CatchUp.
  void Renamed(DirectoryEntry* node, const TarnAPI::CString& oldName) {
    // The slot may already carry the new name through node itself, its first node.
    uint32_t hash = Hash(oldName);
    Slot* slot = nullptr;
    size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask; slots_[i].node != nullptr; i = (i + 1) & mask) {
      Slot& candidate = slots_[i];
      if (candidate.node == Removed() || candidate.hash != hash) continue;
      if (candidate.node == node || candidate.node->name == oldName) {
        slot = &candidate;
        break;
      }
    }
    if (slot == nullptr) return;
    int position = -1;
    if (slot->node == node) {
      position = slot->position;
      if (slot->more == nullptr || slot->more->empty()) {
        delete slot->more;
        *slot = Slot{Removed(), 0, 0, nullptr};  // keeps the probe sequences of the others intact
      } else {
        slot->position = slot->more->front().first;
        slot->node = slot->more->front().second;
        slot->more->erase(slot->more->begin());
      }
    } else if (slot->more != nullptr) {
      for (size_t i = 0; i < slot->more->size(); ++i) {
        if ((*slot->more)[i].second != node) continue;
        position = (*slot->more)[i].first;
        slot->more->erase(slot->more->begin() + long(i));
        break;
      }
    }
    if (position >= 0) Added(node, position);
  }

  // The first node named name, or null.
  DirectoryEntry* First(const TarnAPI::CString& name) const {
    const Slot* slot =
        Find(Hash(name), [&name](const TarnAPI::CString& other) { return other == name; });
    return slot == nullptr ? nullptr : slot->node;
  }

  // The first node whose name is the length bytes of text, which hold no zero byte; or null.
  DirectoryEntry* First(const char* text, int length) const {
    const Slot* slot = Find(HashBytes(text, length), [text, length](const TarnAPI::CString& name) {
      return iso9660::NameIs(name, text, length);
    });
    return slot == nullptr ? nullptr : slot->node;
  }

  // The first node, in list order, whose name is the length bytes of text and that `accept`
  // takes (called with each such node in turn, list order, until it returns true); or null. The
  // bytes may hold a zero byte, followed by zeros only, as a name's do.
  template <typename Accept>
  DirectoryEntry* FirstAccepted(const char* text, int length, Accept accept) const {
    const void* zero = memchr(text, '\0', size_t(length));
    const int visible = zero != nullptr ? int(static_cast<const char*>(zero) - text) : length;
    const Slot* slot =
        Find(Mixed(text, visible, length), [text, length](const TarnAPI::CString& name) {
          const char* bytes = name;
          return bytes != nullptr && name.getLength() == length &&
                 memcmp(bytes, text, size_t(length)) == 0;
        });
    if (slot == nullptr) return nullptr;
    if (accept(slot->node)) return slot->node;
    if (slot->more != nullptr) {
      for (const Node& more : *slot->more) {
        if (accept(more.second)) return more.second;
      }
    }
    return nullptr;
  }

  // Every node named name, in list order.
  System::Vector<DirectoryEntry*> All(const TarnAPI::CString& name) const {
    System::Vector<DirectoryEntry*> nodes;
    const Slot* slot =
        Find(Hash(name), [&name](const TarnAPI::CString& other) { return other == name; });
    if (slot == nullptr) return nodes;
    nodes.push_back(slot->node);
    if (slot->more != nullptr) {
      for (const Node& more : *slot->more) nodes.push_back(more.second);
    }
    return nodes;
  }

 private:
  // node was appended at position, or moved there from another name.
  void Added(DirectoryEntry* node, int position) {
    uint32_t hash = Hash(node->name);
    Slot* slot = Find(hash, [node](const TarnAPI::CString& name) { return name == node->name; });
    if (slot == nullptr) {
      if ((used_ + 1) * 4 > slots_.size() * 3) Resize(slots_.size() * 2);
      Insert(Slot{node, position, hash, nullptr});
      ++used_;
      return;
    }
    Node added(position, node);
    if (position < slot->position) {
      std::swap(added.first, slot->position);
      std::swap(added.second, slot->node);
    }
    if (slot->more == nullptr) slot->more = new (std::nothrow) System::Vector<Node>;
    SYSTEM_CHECK(slot->more != nullptr);
    System::Vector<Node>::iterator at = slot->more->end();
    while (at != slot->more->begin() && (at - 1)->first > added.first) --at;
    slot->more->insert(at, added);
  }

  typedef std::pair<int, DirectoryEntry*> Node;
  struct Slot {
    DirectoryEntry* node;  // null for a slot never used
    int position;
    uint32_t hash;
    System::Vector<Node>* more;  // owned; the later nodes of the same name, or null
  };

  // Marks a slot whose name has gone; never dereferenced.
  static DirectoryEntry* Removed() {
    static char marker;
    return reinterpret_cast<DirectoryEntry*>(&marker);
  }

  // Hashes what equality compares: two strings are equal when they have the same length and the
  // same bytes up to the first zero byte, so those bytes and the length are hashed, and nothing
  // after a zero byte. The null string has a hash of its own.
  static uint32_t Hash(const TarnAPI::CString& name) {
    const char* text = name;
    if (text == nullptr) return 0x9e3779b9u;
    const int length = name.getLength();
    const void* zero = memchr(text, '\0', size_t(length));
    int visible = zero != nullptr ? int(static_cast<const char*>(zero) - text) : length;
    return Mixed(text, visible, length);
  }

  // The hash of the string of the length bytes of text, which hold no zero byte.
  static uint32_t HashBytes(const char* text, int length) { return Mixed(text, length, length); }

  static uint32_t Mixed(const char* text, int visible, int length) {
    uint32_t hash = 2166136261u;
    for (int i = 0; i < visible; ++i) hash = (hash ^ byte(text[i])) * 16777619u;
    return (hash ^ uint32_t(length)) * 16777619u;
  }

  // The slot of the name that `matches` accepts, or null.
  template <typename Matches>
  const Slot* Find(uint32_t hash, Matches matches) const {
    size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.node == nullptr) return nullptr;
      if (slot.node != Removed() && slot.hash == hash && matches(slot.node->name)) return &slot;
    }
  }
  template <typename Matches>
  Slot* Find(uint32_t hash, Matches matches) {
    return const_cast<Slot*>(static_cast<const ChildIndex*>(this)->Find(hash, matches));
  }

  void Insert(const Slot& slot) {
    size_t mask = slots_.size() - 1;
    size_t i = slot.hash & mask;
    while (slots_[i].node != nullptr) i = (i + 1) & mask;
    slots_[i] = slot;
  }

  // A table of at least `wanted` slots, a power of two, holding the live names again.
  void Resize(size_t wanted) {
    size_t size = 16;
    while (size < wanted) size *= 2;
    System::Vector<Slot> old;
    old.swap(slots_);
    slots_.assign(size, Slot{nullptr, 0, 0, nullptr});
    used_ = 0;
    for (const Slot& slot : old) {
      if (slot.node == nullptr || slot.node == Removed()) continue;
      Insert(slot);
      ++used_;
    }
  }

  System::Vector<Slot> slots_;
  size_t used_ = 0;  // slots that are not empty, the removed ones included
  int indexed_ = 0;  // children[0, indexed_) are in the table
};

// The name index of directory, brought up to date with its children; made first once it has
// more than `atMost` children (they are searched directly below that), and null until then. The
// index is bookkeeping that the lookups cannot do without: its blocks are allocated under the
// fatal check, like the lists that hold the children.
ChildIndex* IndexOf(DirectoryEntry* directory, int atMost);

#endif  // ISO9660_CHILDINDEX_H_
