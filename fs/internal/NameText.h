// NameText: the characters of a tree's names, kept in a few large blocks so that naming a
// hundred thousand nodes costs no allocation per name. Internal to the file-system layer; the
// volume's node storage and the record trees' store each hold one.
//
// It owns its blocks and releases them when it goes; a name it gave characters to refers to them
// (NodeName::Refer) and must not outlive it. A tree that lets go of names tells it (Forget): a
// block none of whose names is left is released then, or, the block names are being made in,
// made from its start again, so that a walk that lets go of each directory's names holds the
// characters of the directories it is in rather than of all it has seen. A block that cannot be
// had is fatal (Fatal.h), as it is for a string's characters. Never copied.
#ifndef ISO9660_NAMETEXT_H_
#define ISO9660_NAMETEXT_H_

#include <cstddef>
#include <cstring>

#include "Fatal.h"
#include "NodeName.h"

class NameText {
 public:
  NameText() : text_(nullptr), left_(0) {}
  NameText(const NameText&) = delete;
  NameText& operator=(const NameText&) = delete;
  ~NameText();

  // Makes room for `bytes` characters of names in one block, if it can be had.
  void Reserve(size_t bytes);

  // Gives name the string CString(text, length) would make (bytes after a zero byte become
  // zeros), its characters kept here. REQUIRES: length >= 0.
  void Name(NodeName* name, const char* text, int length);
  // name, which this text gave its characters, is no longer used. Names with characters of their
  // own, or from elsewhere, are left alone.
  void Forget(const NodeName& name);

  // The same for text[0, length) that holds no zero byte.
  void PlainName(NodeName* name, const char* text, int length) {
    char* copy = Room(size_t(length) + 1);
    memcpy(copy, text, size_t(length));
    copy[length] = '\0';
    name->Refer(copy, length);
  }

 private:
  struct Block {
    char* text;
    size_t size;
    size_t names;  // given characters here and not forgotten
  };

  // `needed` characters of the last block, a new one when it has no room.
  char* Room(size_t needed) {
    if (left_ < needed) return NewBlock(needed);
    char* room = text_;
    text_ += needed;
    left_ -= needed;
    ++blocks_.back().names;
    return room;
  }
  // The first `needed` characters of a new block.
  char* NewBlock(size_t needed);
  // Before a new block is made: the last block, when no name is left in it, is made from its
  // start again if it holds `needed` characters (true), else released.
  bool ReuseLast(size_t needed);

  System::Vector<Block> blocks_;
  char* text_;  // the free characters of the last block
  size_t left_;
};

#endif  // ISO9660_NAMETEXT_H_
