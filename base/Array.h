// System::Array<T>: a fixed-length array whose block is shared between copies through a separately
// allocated reference count, so that it can be returned by value without copying elements.
//
// States:
//   empty      pointer null, refCount null, length 0.
//   counted    the block came from Alloc() or Set(p, n, true); every sharer holds the same
//              pointer, length and refCount, and the last one to let go destroys the elements and
//              releases the block and the count.
//   uncounted  Set(p, n, false): the array only refers to storage owned elsewhere and never
//              releases it; Unset() leaves pointer and length as they are.
//
// There is no copy-on-write: an element written through one sharer is seen through all of them.
// Destroying an array of pointers never touches what they point to. The count is a plain int; an
// array and its sharers are used from one thread. No operation reports an error; a block or count
// that cannot be allocated ends the process through the fatal check (Fatal.h).
#ifndef ISO9660_ARRAY_H_
#define ISO9660_ARRAY_H_

#include <cassert>
#include <new>

#include "Fatal.h"

namespace System {

template <typename T>
class Array {
 public:
  Array() { Initialize(); }
  explicit Array(int length) {
    Initialize();
    Alloc(length);
  }
  Array(T* pointer, int length, bool isManaged) {
    Initialize();
    Set(pointer, length, isManaged);
  }
  Array(const Array& array) {
    Initialize();
    Set(array);
  }
  virtual ~Array() { Unset(); }

  // Lets go of the current block and allocates a counted block of `length` default-constructed
  // elements (pointer elements are not cleared). REQUIRES: length >= 0.
  void Alloc(int length) {
    assert(length >= 0);
    Unset();
    T* block = new (std::nothrow) T[length];
    SYSTEM_CHECK(block != nullptr);
    Set(block, length, true);
  }

  // Lets go of the current block and adopts `pointer`; with isManaged the array becomes its owner
  // (counted), otherwise it only refers to it.
  void Set(T* pointer, int length, bool isManaged) {
    Unset();
    this->pointer = pointer;
    this->length = length;
    if (pointer != nullptr && isManaged) {
      refCount = new (std::nothrow) int(1);
      SYSTEM_CHECK(refCount != nullptr);
    }
  }

  // Lets go of the current block and shares `array`'s. Sharing the block already held (the array
  // itself included) changes nothing.
  void Set(const Array& array) {
    if (&array == this) return;
    if (array.refCount != nullptr && array.refCount == refCount) return;
    Unset();
    pointer = array.pointer;
    length = array.length;
    refCount = array.refCount;
    if (refCount != nullptr) ++*refCount;
  }

  // Lets go of the block and leaves the array empty.
  void Clear() {
    Unset();
    Initialize();
  }

  // Lets go of a counted block; an uncounted or empty array is left exactly as it is.
  void Unset() {
    if (refCount == nullptr) return;
    int* count = refCount;
    T* block = pointer;
    refCount = nullptr;
    pointer = nullptr;
    length = 0;
    if (--*count > 0) return;  // the other sharers keep the block
    delete count;
    delete[] block;
  }

  T* get() { return pointer; }
  int get_Length() const { return length; }
  // The number of arrays sharing the block; 0 when it is not counted.
  int get_RefCount() const { return refCount == nullptr ? 0 : *refCount; }

  bool operator==(T* pointer) const { return this->pointer == pointer; }
  bool operator!=(T* pointer) const { return this->pointer != pointer; }
  bool operator==(const Array& array) const { return pointer == array.pointer; }
  bool operator!=(const Array& array) const { return pointer != array.pointer; }

  Array& operator=(const Array& array) {
    Set(array);
    return *this;
  }

  // REQUIRES: 0 <= index < get_Length().
  T& operator[](int index) {
    assert(index >= 0 && index < length);
    return pointer[index];
  }
  // REQUIRES: 0 <= index < get_Length().
  T GetValue(int index) const {
    assert(index >= 0 && index < length);
    return pointer[index];
  }

 protected:
  T* pointer;
  int length;
  int* refCount;

 private:
  void Initialize() {
    pointer = nullptr;
    length = 0;
    refCount = nullptr;
  }
};

}  // namespace System

#endif  // ISO9660_ARRAY_H_
