/*
 * Checks the HList container through its public calls, first for each element type in ElementTypes
 * and then with Counted elements that tally their own destruction. The typed tests fill a list
 * with numbered samples, act on it, and compare both the returned value and the remaining order
 * through ExpectSamples. Out-of-range reads and failed removals are expected to yield T(0) and
 * leave the list as it was. The last two tests separate lists that own values from lists of
 * pointers, whose targets must outlive them.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <type_traits>

#include "CString.h"
#include "HList.h"
#include "support/CStringPrinter.h"
#include "support/Counted.h"

namespace {

// The test bodies reach these helpers through this->, because the fixture is a dependent base
// class there and an unqualified name would not be looked up in it.
template <typename T>
class HListTest : public testing::Test {
 protected:
  static T Make(int i) { return Sample<T>::Make(i); }
  static T Zero() { return T(0); }

  // Fills list with the samples first..first+n-1, in order.
  static void Fill(HList<T>& list, int n, int first = 0) {
    for (int i = 0; i < n; ++i) list.add(Make(first + i));
  }

  // Checks that list holds exactly the samples with these indexes, in this order.
  static void ExpectSamples(const HList<T>& list, std::initializer_list<int> indexes) {
    // A size mismatch leaves only this helper, not the calling test; it stops here so that the
    // loop does not compare positions the list lacks.
    ASSERT_EQ(static_cast<int>(indexes.size()), list.size());
    int pos = 0;
    for (int i : indexes) {
      EXPECT_EQ(Make(i), list.get(pos)) << "at " << pos;
      // The subscript operator is checked beside get so that the two ways of reading cannot drift
      // apart.
      EXPECT_EQ(Make(i), list[pos]) << "at " << pos;
      ++pos;
    }
  }
};

TYPED_TEST_SUITE(HListTest, ElementTypes, ElementNames);

TYPED_TEST(HListTest, NewListIsEmptyAndYieldsZero) {
  HList<TypeParam> list;
  EXPECT_EQ(0, list.size());
  EXPECT_TRUE(list.isEmpty());
  EXPECT_EQ(this->Zero(), list.get(0));
  EXPECT_EQ(this->Zero(), list[0]);
  EXPECT_EQ(this->Zero(), list.removeAt(0));
  EXPECT_EQ(this->Zero(), list.remove(this->Make(0)));
  EXPECT_FALSE(list.hasElement(this->Make(0)));
  EXPECT_EQ(0, list.size());
}

TYPED_TEST(HListTest, AddKeepsOrderWhileTheBlockGrows) {
  HList<TypeParam> list;
  for (int i = 0; i < 16; ++i) {
    list.add(this->Make(i));
    ASSERT_EQ(i + 1, list.size());
    EXPECT_FALSE(list.isEmpty());
  }
  this->ExpectSamples(list, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
}

TYPED_TEST(HListTest, EveryConstructorGivesAUsableList) {
  // Sizes and increments that are zero or negative fall back to the defaults; the list must still
  // take many more elements than it started with.
  const struct {
    int size;
    int increase;
  } cases[] = {{0, -3}, {-1, 0}, {1, 1}, {2, 7}, {1, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "HList(" << c.size << ", " << c.increase << ")");
    HList<TypeParam> list(c.size, c.increase);
    EXPECT_TRUE(list.isEmpty());
    // Twelve elements exceed every starting size in the table, so each case has to grow.
    this->Fill(list, 12);
    this->ExpectSamples(list, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  }
  HList<TypeParam> sized(0);
  this->Fill(sized, 7);
  this->ExpectSamples(sized, {0, 1, 2, 3, 4, 5, 6});
}

TYPED_TEST(HListTest, IndexOutsideTheListYieldsZero) {
  HList<TypeParam> list;
  this->Fill(list, 3);
  // With three elements the valid indexes are 0 to 2, so 3 tests the first position past the end.
  for (int index : {-1, 3, 4, 1000}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(this->Zero(), list.get(index));
    EXPECT_EQ(this->Zero(), list[index]);
    EXPECT_EQ(this->Zero(), list.removeAt(index));
  }
  this->ExpectSamples(list, {0, 1, 2});
}

TYPED_TEST(HListTest, RemoveAtShiftsTheTail) {
  const struct {
    int index;
    // The array behind each initializer_list lives as long as cases itself, so the lists stay
    // readable throughout the loop.
    std::initializer_list<int> left;
  } cases[] = {{0, {1, 2}}, {1, {0, 2}}, {2, {0, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    // Each case needs a fresh list because removeAt changes it: taking index 1 from 0, 1, 2 leaves
    // 0, 2.
    HList<TypeParam> list;
    this->Fill(list, 3);
    EXPECT_EQ(this->Make(c.index), list.removeAt(c.index));
    this->ExpectSamples(list, c.left);
  }
}

TYPED_TEST(HListTest, RemoveTakesOnlyTheFirstMatch) {
  HList<TypeParam> list;
  list.add(this->Make(0));
  list.add(this->Make(1));
  list.add(this->Make(0));
  EXPECT_EQ(this->Make(0), list.remove(this->Make(0)));
  this->ExpectSamples(list, {1, 0});

  // Sample 5 was never added, so remove reports zero and the order must not change.
  EXPECT_EQ(this->Zero(), list.remove(this->Make(5)));
  this->ExpectSamples(list, {1, 0});

  EXPECT_EQ(this->Make(0), list.remove(this->Make(0)));
  EXPECT_EQ(this->Make(1), list.remove(this->Make(1)));
  EXPECT_TRUE(list.isEmpty());
}

TYPED_TEST(HListTest, HasElementFindsOnlyHeldElements) {
  HList<TypeParam> list;
  this->Fill(list, 7);
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(list.hasElement(this->Make(i))) << i;
  EXPECT_FALSE(list.hasElement(this->Make(7)));
  // Index 6 is the last of seven, so nothing shifts over it; the search must stop at the reduced
  // size.
  list.removeAt(6);
  EXPECT_FALSE(list.hasElement(this->Make(6)));
}

TYPED_TEST(HListTest, WorksThroughTheListInterface) {
  List<TypeParam>* list = new HList<TypeParam>();
  for (int i = 0; i < 8; ++i) list->add(this->Make(i));
  EXPECT_EQ(8, list->size());
  EXPECT_EQ(this->Make(3), list->get(3));
  EXPECT_EQ(this->Make(3), list->removeAt(3));
  EXPECT_EQ(this->Make(4), list->remove(this->Make(4)));
  EXPECT_TRUE(list->hasElement(this->Make(7)));
  EXPECT_EQ(6, list->size());
  EXPECT_FALSE(list->isEmpty());
  // Deleting through the interface must reach the list's own destructor; the sanitizer build
  // reports the block (and, for strings, every element's buffer) if it does not.
  delete list;
}

TEST(HListElementTest, ValueElementsAreDestroyedInBalance) {
  int liveBefore = Counted::live;
  {
    HList<Counted> list(2, 1);
    for (int i = 1; i <= 9; ++i) list.add(Counted(i));
    // Values start at 1, so index 4 holds 5. Removing 5 and then 2 leaves seven of the nine for
    // the destructor.
    EXPECT_EQ(Counted(5), list.removeAt(4));
    EXPECT_EQ(Counted(2), list.remove(Counted(2)));
    EXPECT_EQ(7, list.size());
  }
  // Read after the inner scope closes, so the list and its remaining elements are already gone.
  EXPECT_EQ(liveBefore, Counted::live);
}

TEST(HListElementTest, PointerListLeavesPointeesAlone) {
  Counted a(1), b(2), c(3);
  // The objects are declared outside the inner block, so any rise in this count before the final
  // checks would come from the list destroying a pointee.
  int destroyedBefore = Counted::destroyed;
  {
    HList<Counted*> list(1, 1);
    list.add(&a);
    list.add(&b);
    list.add(&c);
    EXPECT_EQ(&b, list.removeAt(1));
    // The pointer to c stays in the list, so both removal and destruction of a list that still
    // holds an element are covered.
    EXPECT_EQ(&a, list.remove(&a));
  }
  EXPECT_EQ(destroyedBefore, Counted::destroyed);
  EXPECT_EQ(1, a.value);
  EXPECT_EQ(2, b.value);
  EXPECT_EQ(3, c.value);
}

}  // namespace
