// Element types for the container tests: a counting element that shows whether a container
// constructed, copied and destroyed its elements in balance (and left alone what it only pointed
// to), and distinct non-zero sample values for each element type the containers are tested
// with, and the list of those types. Zero is what a miss returns, so no sample may look like one.
#ifndef ISO9660_TESTS_SUPPORT_COUNTED_H_
#define ISO9660_TESTS_SUPPORT_COUNTED_H_

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "CString.h"

struct Counted {
  static inline int live = 0;
  static inline int destroyed = 0;

  Counted() { ++live; }
  // Implicit on purpose: a list makes its "not found" value as T(0).
  Counted(int v) : value(v) { ++live; }
  Counted(const Counted& other) : value(other.value) { ++live; }
  Counted& operator=(const Counted& other) = default;
  ~Counted() {
    --live;
    ++destroyed;
  }
  bool operator==(const Counted& other) const { return value == other.value; }

  int value = 0;
};

template <typename T>
struct Sample;
template <>
struct Sample<int> {
  static int Make(int i) { return 100 + i; }
};
template <>
struct Sample<TarnAPI::CString> {
  static TarnAPI::CString Make(int i) {
    return TarnAPI::CString(("item" + std::to_string(i)).c_str());
  }
};
template <>
struct Sample<Counted*> {
  static Counted* Make(int i) {
    static Counted pool[32];
    return &pool[i];
  }
};

// The element types of the typed container tests, and the names gtest shows for them.
using ElementTypes = testing::Types<int, TarnAPI::CString, Counted*>;
class ElementNames {
 public:
  template <typename T>
  static std::string GetName(int) {
    if (std::is_same<T, int>::value) return "Int";
    if (std::is_same<T, TarnAPI::CString>::value) return "CString";
    return "Pointer";
  }
};

#endif  // ISO9660_TESTS_SUPPORT_COUNTED_H_
