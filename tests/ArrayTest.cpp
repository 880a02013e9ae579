/*
 * Checks how copies of an Array share one counted block of elements, when that block is let go,
 * and what an array without a count reports. The typed tests repeat for every listed element type,
 * building arrays with Filled and comparing them with ExpectSamples. The untyped ones pin down
 * element types with behavior of their own, reading the static tallies in Counted to see when
 * elements are destroyed.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <type_traits>

#include "Array.h"
#include "CString.h"
#include "support/CStringPrinter.h"
#include "support/Counted.h"

namespace {

using System::Array;

template <typename T>
class ArrayTest : public testing::Test {
 protected:
  static T Make(int i) { return Sample<T>::Make(i); }

  // A counted array of n elements holding the samples first..first+n-1.
  static Array<T> Filled(int n, int first = 0) {
    Array<T> array(n);
    for (int i = 0; i < n; ++i) array[i] = Make(first + i);
    return array;
  }

  // Takes a reference, so checking adds no share and leaves the count as it was. The length is
  // asserted first to keep the loop in range; a failed ASSERT leaves this helper, not the calling
  // test.
  static void ExpectSamples(Array<T>& array, int n, int first = 0) {
    ASSERT_EQ(n, array.get_Length());
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(Make(first + i), array[i]) << "at " << i;
      EXPECT_EQ(Make(first + i), array.GetValue(i)) << "at " << i;
    }
  }
};

TYPED_TEST_SUITE(ArrayTest, ElementTypes, ElementNames);

TYPED_TEST(ArrayTest, DefaultArrayIsEmpty) {
  Array<TypeParam> array;
  EXPECT_EQ(0, array.get_Length());
  EXPECT_EQ(0, array.get_RefCount());
  EXPECT_TRUE(array == nullptr);
  array.Unset();
  array.Clear();
  EXPECT_EQ(nullptr, array.get());
  EXPECT_EQ(0, array.get_Length());
}

TYPED_TEST(ArrayTest, ReturnedArrayOwnsItsBlockAlone) {
  Array<TypeParam> array = this->Filled(3);
  EXPECT_EQ(1, array.get_RefCount());
  EXPECT_NE(nullptr, array.get());
  this->ExpectSamples(array, 3);
}

// Sharers see each other's writes: 7 stored through a[0] is read back through b[0]. The count
// climbs to 3 with c and falls back to 1 when b and c go out of scope.
TYPED_TEST(ArrayTest, CopiesShareTheBlockWithoutCopyOnWrite) {
  Array<TypeParam> a = this->Filled(2);
  {
    Array<TypeParam> b(a);
    EXPECT_EQ(2, a.get_RefCount());
    EXPECT_EQ(2, b.get_RefCount());
    EXPECT_TRUE(a == b);
    a[0] = this->Make(7);
    EXPECT_EQ(this->Make(7), b[0]);
    b[1] = this->Make(8);
    EXPECT_EQ(this->Make(8), a[1]);

    Array<TypeParam> c;
    c = b;
    EXPECT_EQ(3, a.get_RefCount());
  }
  EXPECT_EQ(1, a.get_RefCount());
  EXPECT_EQ(this->Make(7), a[0]);
  EXPECT_EQ(this->Make(8), a[1]);
}

// The first array lives on the heap so that it can be destroyed before its sharer. The count then
// drops from 2 to 1 and the elements must survive.
TYPED_TEST(ArrayTest, SharerOutlivesTheArrayItCopied) {
  Array<TypeParam>* first = new Array<TypeParam>(this->Filled(3));
  Array<TypeParam> second(*first);
  delete first;
  EXPECT_EQ(1, second.get_RefCount());
  this->ExpectSamples(second, 3);
}

// A length of 0 still gives a block with a non-null pointer and a count of 1, unlike the default
// array, which has neither.
TYPED_TEST(ArrayTest, ZeroLengthArrayIsStillCounted) {
  Array<TypeParam> a(0);
  EXPECT_EQ(0, a.get_Length());
  EXPECT_EQ(1, a.get_RefCount());
  EXPECT_NE(nullptr, a.get());
  Array<TypeParam> b(a);
  EXPECT_EQ(2, b.get_RefCount());
  EXPECT_TRUE(a == b);
}

TYPED_TEST(ArrayTest, SharingTheSameBlockAgainChangesNothing) {
  // With a count of 1, releasing the old share before taking the new one would free the very block
  // being assigned.
  Array<TypeParam> a = this->Filled(2);
  Array<TypeParam>& alias = a;
  a = alias;
  a.Set(alias);
  EXPECT_EQ(1, a.get_RefCount());
  this->ExpectSamples(a, 2);

  Array<TypeParam> b(a);
  a = b;
  b.Set(a);
  EXPECT_EQ(2, a.get_RefCount());
  EXPECT_EQ(2, b.get_RefCount());
  this->ExpectSamples(a, 2);
}

TYPED_TEST(ArrayTest, AllocOnASharerDetachesIt) {
  Array<TypeParam> a = this->Filled(2);
  Array<TypeParam> b(a);
  // The sharer gives up its share, so the count of 2 splits into 1 and 1, and a keeps its two
  // samples.
  b.Alloc(3);
  EXPECT_TRUE(a != b);
  EXPECT_EQ(1, a.get_RefCount());
  EXPECT_EQ(1, b.get_RefCount());
  EXPECT_EQ(3, b.get_Length());
  this->ExpectSamples(a, 2);
}

TYPED_TEST(ArrayTest, ClearLetsGoAndLeavesEmpty) {
  Array<TypeParam> a = this->Filled(2);
  Array<TypeParam> b(a);
  a.Clear();
  EXPECT_EQ(nullptr, a.get());
  EXPECT_EQ(0, a.get_Length());
  EXPECT_EQ(0, a.get_RefCount());
  EXPECT_EQ(1, b.get_RefCount());
  this->ExpectSamples(b, 2);
}

TYPED_TEST(ArrayTest, UncountedArrayReleasesNothing) {
  TypeParam storage[3] = {this->Make(0), this->Make(1), this->Make(2)};
  {
    // The false argument means the array does not own the storage. The count stays 0, and copies
    // point at the same storage without owning it either.
    Array<TypeParam> a(storage, 3, false);
    EXPECT_EQ(0, a.get_RefCount());
    Array<TypeParam> b(a);
    EXPECT_EQ(0, b.get_RefCount());
    EXPECT_EQ(storage, b.get());

    // Letting go of storage owned elsewhere keeps pointer and length as they were.
    a.Unset();
    EXPECT_EQ(storage, a.get());
    EXPECT_EQ(3, a.get_Length());
    this->ExpectSamples(a, 3);

    Array<TypeParam> c;
    c.Set(storage, 2, false);
    EXPECT_EQ(0, c.get_RefCount());
    EXPECT_EQ(2, c.get_Length());
  }
  // A release of stack storage, or of the elements in it, would be reported by the sanitizer
  // build and would break the values here.
  EXPECT_EQ(this->Make(0), storage[0]);
  EXPECT_EQ(this->Make(2), storage[2]);
}

TEST(ArrayElementTest, StringElementsStartAsNullStrings) {
  Array<TarnAPI::CString> array(3);
  ASSERT_EQ(3, array.get_Length());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(0, array[i].getLength()) << i;
    EXPECT_EQ(nullptr, static_cast<const char*>(array[i])) << i;
  }
}

TEST(ArrayElementTest, LastSharerDestroysEachElementExactlyOnce) {
  // The tallies are static and carry over between tests, so the checks compare differences.
  int destroyedBefore = Counted::destroyed;
  int liveBefore = Counted::live;
  {
    Array<Counted> a(3);
    EXPECT_EQ(liveBefore + 3, Counted::live);
    {
      Array<Counted> b(a);
      Array<Counted> c;
      c = b;
    }
    EXPECT_EQ(destroyedBefore, Counted::destroyed) << "a sharer destroyed the shared elements";
  }
  EXPECT_EQ(destroyedBefore + 3, Counted::destroyed);
  EXPECT_EQ(liveBefore, Counted::live);
}

TEST(ArrayElementTest, SetToAnotherArrayReleasesTheLastShareFirst) {
  Array<Counted> a(2);
  Array<Counted> b(3);
  int destroyedBefore = Counted::destroyed;

  Array<Counted> keep(a);
  // The old block goes from 2 shares to 1 here, held by keep. Moving keep as well takes it to 0,
  // which destroys its two elements and leaves b's block with three sharers.
  a.Set(b);
  EXPECT_EQ(destroyedBefore, Counted::destroyed) << "the old block still had a sharer";
  EXPECT_EQ(2, a.get_RefCount());
  EXPECT_EQ(3, a.get_Length());

  keep.Set(b);
  EXPECT_EQ(destroyedBefore + 2, Counted::destroyed);
  EXPECT_EQ(3, b.get_RefCount());
}

TEST(ArrayElementTest, AdoptedBlockIsReleasedWithTheLastSharer) {
  int destroyedBefore = Counted::destroyed;
  int liveBefore = Counted::live;
  {
    Array<Counted> a;
    // Passing true hands the new[] block over to the array, which starts its count at 1. Unset on
    // such a counted array does empty it, unlike on the uncounted one above.
    a.Set(new Counted[4], 4, true);
    EXPECT_EQ(1, a.get_RefCount());
    Array<Counted> b(a);
    a.Unset();
    EXPECT_EQ(nullptr, a.get());
    EXPECT_EQ(0, a.get_Length());
    EXPECT_EQ(destroyedBefore, Counted::destroyed);
  }
  EXPECT_EQ(destroyedBefore + 4, Counted::destroyed);
  EXPECT_EQ(liveBefore, Counted::live);
}

TEST(ArrayElementTest, PointerArrayLeavesPointeesAlone) {
  Counted x, y;
  x.value = 1;
  y.value = 2;
  int destroyedBefore = Counted::destroyed;
  {
    // The elements are the pointers themselves, so releasing the block must not destroy x and y.
    Array<Counted*> a(2);
    a[0] = &x;
    a[1] = &y;
    Array<Counted*> b(a);
  }
  EXPECT_EQ(destroyedBefore, Counted::destroyed);
  EXPECT_EQ(1, x.value);
  EXPECT_EQ(2, y.value);
}

}  // namespace
