// PathTable: the directories of a volume's path table, decoded once and kept in the table's own
// bytes, with each record's place and its children in table order. Nothing is made per record
// beyond three numbers: the volume makes a node for a directory only when a lookup or a listing
// reaches it, so opening a volume of thirty thousand directories costs the table and no tree.
// Internal to the file-system layer.
//
// Records are numbered from 0 in table order (the path table's own directory numbers are these
// plus 1). Which records are children of which follows the parent numbers, wherever a parent
// stands in the table: record 0 (the root) is nobody's child, and a record that names itself or
// no record as its parent is nobody's child either. Rings of records that name each other are
// children of each other but are reached by nothing from the root, so following children from
// record 0 always ends.
//
// Owns the table's bytes and its numbers; never copied. Decode() reports failure by its result.
#ifndef ISO9660_PATHTABLE_H_
#define ISO9660_PATHTABLE_H_

#include <cstddef>

#include "VolumeRecords.h"
#include "types.h"

class PathTable {
 public:
  // No record: the end of a list of children.
  static const dword kNone = 0xFFFFFFFF;

  PathTable() : bytes_(nullptr), count_(0), numbers_(nullptr) {}
  PathTable(const PathTable&) = delete;
  PathTable& operator=(const PathTable&) = delete;
  ~PathTable();

  // Takes `bytes` (allocated with new[], at least tableSize bytes long; owned from now on,
  // whatever the outcome) and finds its records: those that lie wholly within tableSize bytes,
  // up to the first that does not. False when the numbers cannot be allocated (the records are
  // then none). REQUIRES: called once.
  bool Decode(byte* bytes, dword tableSize);

  size_t Count() const { return count_; }
  // REQUIRES: index < Count(); the same for the others.
  const ISOPathTableEntry* Record(dword index) const {
    return reinterpret_cast<const ISOPathTableEntry*>(bytes_ + numbers_[index].offset);
  }
  // The first child of record `index` in table order, or kNone.
  dword FirstChild(dword index) const { return numbers_[index].firstChild; }
  // The child of the same parent that follows `index` in table order, or kNone.
  dword NextSibling(dword index) const { return numbers_[index].nextSibling; }

 private:
  struct Numbers {
    dword offset;  // of the record in bytes_
    dword firstChild;
    dword nextSibling;
  };

  byte* bytes_;
  size_t count_;
  Numbers* numbers_;  // count_ of them
};

#endif  // ISO9660_PATHTABLE_H_
