// HList<T>: List<T> kept in one contiguous block that grows when it is full, by at least the
// increment and by half the capacity, so that appending costs amortised constant time. An empty
// list holds no block at all.
//
// The list owns its block, never what pointer elements point to: destroying a list of pointers
// leaves the pointees alive, and their owner deletes them. Indexes are 0-based; get(), operator[]
// and removeAt() yield the zero value of T out of range, remove() yields it when nothing matches.
// Lists are not copied. A block that cannot be allocated ends the process through the fatal
// check (Fatal.h).
#ifndef ISO9660_HLIST_H_
#define ISO9660_HLIST_H_

#include <cstdlib>
#include <type_traits>

#include "Fatal.h"
#include "List.h"

template <typename T>
class HList : public List<T> {
 public:
  HList() { init(5, 5); }
  explicit HList(int size) { init(size, 5); }
  HList(int size, int increase) { init(size, increase); }
  HList(const HList&) = delete;
  HList& operator=(const HList&) = delete;
  virtual ~HList() { Release(data_); }

  virtual void add(T element) {
    if (data_ == nullptr) data_ = Grown(nullptr, 0, size_);
    if (numElements_ == size_) {
      // Growing by a fixed fraction of the capacity as well keeps n appends at O(n) copies.
      int grownSize = size_ + (increase_ > size_ / 2 ? increase_ : size_ / 2);
      data_ = Grown(data_, numElements_, grownSize);
      size_ = grownSize;
    }
    data_[numElements_++] = element;
  }

  virtual T removeAt(int index) {
    if (index < 0 || index >= numElements_) return T(0);
    T kept = data_[index];
    for (int i = index + 1; i < numElements_; ++i) data_[i - 1] = data_[i];
    --numElements_;
    return kept;
  }

  virtual T remove(T element) {
    int n = size();
    for (int i = 0; i < n; ++i) {
      if (data_[i] == element) return removeAt(i);
    }
    return T(0);
  }

  virtual T get(int index) const {
    if (index < 0 || index >= numElements_) return T(0);
    return data_[index];
  }

  // Same as get(); returns by value, so it cannot be assigned through.
  T operator[](int index) const { return get(index); }

  virtual int size() const { return numElements_; }
  virtual bool isEmpty() const { return numElements_ == 0; }

  virtual bool hasElement(T element) const {
    int n = size();
    for (int i = 0; i < n; ++i) {
      if (data_[i] == element) return true;
    }
    return false;
  }

 private:
  // Elements that are plain bytes (numbers, pointers) live in a block from malloc, which realloc
  // can grow in place or, for a large block, by moving its pages rather than copying them; any
  // other type is copied element by element into a block from new[].
  static constexpr bool kPlain = std::is_trivially_copyable<T>::value;

  // A block of `size` elements holding the `count` first elements of `block`, which it replaces.
  static T* Grown(T* block, int count, int size) {
    if constexpr (kPlain) {
      void* grown = std::realloc(block, sizeof(T) * size_t(size));
      SYSTEM_CHECK(grown != nullptr);
      return static_cast<T*>(grown);
    } else {
      T* grown = new (std::nothrow) T[size];
      SYSTEM_CHECK(grown != nullptr);
      for (int i = 0; i < count; ++i) grown[i] = block[i];
      delete[] block;
      return grown;
    }
  }

  static void Release(T* block) {
    if constexpr (kPlain) {
      std::free(block);
    } else {
      delete[] block;
    }
  }

  void init(int size, int increase) {
    numElements_ = 0;
    size_ = size > 0 ? size : 5;
    increase_ = increase > 0 ? increase : 5;
    // The block is allocated by the first add: most lists in a directory tree (the children of
    // every file) stay empty.
    data_ = nullptr;
  }

  T* data_;
  int size_;
  int numElements_;
  int increase_;
};

#endif  // ISO9660_HLIST_H_
