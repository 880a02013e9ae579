#include "PathTable.h"

#include <new>

namespace {

const dword kRecordHead = offsetof(ISOPathTableEntry, name);

// The number of bytes from the record at `position` to the next, when the record lies wholly
// within the table's `rest` bytes from there; 0 when it does not. The fill byte after an odd
// identifier may lie past the end of the table's last record.
dword RecordLength(const byte* bytes, dword position, dword rest) {
  if (rest < kRecordHead) return 0;
  const byte length = reinterpret_cast<const ISOPathTableEntry*>(bytes + position)->length;
  if (rest - kRecordHead < length) return 0;
  const dword advance = kRecordHead + length + (length & 1);
  return advance >= rest ? rest : advance;
}

}  // namespace

PathTable::~PathTable() {
  delete[] numbers_;
  delete[] bytes_;
}

bool PathTable::Decode(byte* bytes, dword tableSize) {
  bytes_ = bytes;
  size_t records = 0;
  for (dword position = 0, advance = 0;
       (advance = RecordLength(bytes, position, tableSize - position)) != 0; position += advance) {
    ++records;
  }
  if (records == 0) return true;
  numbers_ = new (std::nothrow) Numbers[records];
  if (numbers_ == nullptr) return false;
  dword position = 0;
  for (size_t i = 0; i < records; ++i) {
    numbers_[i] = Numbers{position, kNone, kNone};
    position += RecordLength(bytes, position, tableSize - position);
  }
  // Each record joins the front of its parent's children, taken from the last: the lists come out
  // in table order. A parent number counts from 1; 0, the record's own number or one past the
  // last record names no parent.
  for (size_t i = records; i-- > 1;) {
    const dword parent = Record(dword(i))->parentDirectory;
    if (parent == 0 || parent == i + 1 || parent > records) continue;
    numbers_[i].nextSibling = numbers_[parent - 1].firstChild;
    numbers_[parent - 1].firstChild = dword(i);
  }
  count_ = records;
  return true;
}
