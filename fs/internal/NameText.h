// NameText: the characters of a tree's names, kept in a few large blocks so that naming a
// hundred thousand nodes costs no allocation per name. Internal to the file-system layer; the
// volume's node storage and the record trees' store each hold one.
//
// It owns its blocks and releases them when it goes; a name it gave characters to refers to them
// (NodeName::Refer) and must not outlive it. A block that cannot be had is fatal (Fatal.h), as it
// is for a string's characters. Never copied.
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
  };

  // `needed` characters of the last block, a new one when it has no room.
  char* Room(size_t needed) {
    if (left_ < needed) return NewBlock(needed);
    char* room = text_;
    text_ += needed;
    left_ -= needed;
    return room;
  }
  // The first `needed` characters of a new block.
  char* NewBlock(size_t needed);

  System::Vector<Block> blocks_;
  char* text_;  // the free characters of the last block
  size_t left_;
};

#endif  // ISO9660_NAMETEXT_H_
