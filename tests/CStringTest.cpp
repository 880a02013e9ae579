/*
 * Pins down the behavior of CString, a string with a stored length and two distinct empty forms:
 * the null string, which converts to a null pointer, and the empty text, which converts to a
 * buffer holding just a zero. Most tests walk a table of cases, edit or query a copy of the start
 * value, and pass the result to ExpectHolds, which checks form, length, bytes and terminator. The
 * death tests run an operation in a child process and expect the fatal message and exit code 1.
 * They depend on the replaced allocation function below to make an allocation fail on demand.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <ostream>
#include <vector>

#include "CString.h"
#include "support/CStringPrinter.h"

using TarnAPI::CString;

// The string allocates its characters with the non-throwing array form and nothing else in these
// tests does, so replacing that form here lets a test make exactly one allocation fail.
static bool failNextCharAllocation = false;

// The flag clears itself on use, so one armed failure hits just the next allocation and later ones
// succeed. The replacement has to stand outside the unnamed namespace to take the place of the
// global function.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (failNextCharAllocation) {
    failNextCharAllocation = false;
    return nullptr;
  }
  // The throwing form keeps the block compatible with delete[] (and with the sanitizer's
  // bookkeeping of new[] against delete[]).
  return ::operator new[](size);
}

namespace {

// Typed as a character pointer, it selects the text overloads of the operators, which a bare
// nullptr would not do as clearly.
const char* const kNoText = nullptr;

// Checks the exact content: expected == nullptr means the null string; otherwise the conversion
// must give a buffer whose first `length` bytes (-1: strlen(expected)) match, followed by a zero.
void ExpectHolds(const CString& actual, const char* expected, int length = -1) {
  const char* buffer = actual;
  if (expected == nullptr) {
    EXPECT_EQ(nullptr, buffer) << "expected the null string";
    EXPECT_EQ(0, actual.getLength());
    return;
  }
  // A caller whose expected text contains zeros has to pass the length: strlen("ab\0\0") is 2,
  // although the string under test holds 4 bytes.
  int n = length == -1 ? static_cast<int>(strlen(expected)) : length;
  ASSERT_NE(nullptr, buffer) << "expected a buffer, got the null string";
  ASSERT_EQ(n, actual.getLength());
  // The terminator is read through the raw buffer because indexing the string at its own length is
  // fatal.
  for (int i = 0; i < n; ++i) EXPECT_EQ(expected[i], actual[i]) << "at index " << i;
  EXPECT_EQ('\0', buffer[n]) << "missing terminating zero";
}

// Gives a string of length 1 that reads as "" when taken as text. It separates checks that go by
// length from those that stop at the first zero.
CString OneZeroByte() {
  const char zero[1] = {'\0'};
  return CString(zero, 1);
}

// "a", a zero byte, "b": the only way to get a non-zero byte after a zero is appending single
// characters, since that copies nothing that follows the new character.
CString WithInnerZero() {
  CString s("a");
  s += '\0';
  s += 'b';
  return s;
}

// --- The two empty forms -------------------------------------------------------------------------

TEST(CStringTest, NullStringAndEmptyTextStayApart) {
  // Each row starts from a constructed string and optionally edits it; every result is then also
  // copied both ways, since a copy must keep the form it was given.
  const struct {
    const char* how;
    CString start;
    // Null where the constructed value is already the case to test. The lambdas capture nothing,
    // which lets them convert to this plain function pointer.
    void (*edit)(CString&);
    bool isNull;
  } cases[] = {
      {"CString()", CString(), nullptr, true},
      {"CString(nullptr, 5)", CString(nullptr, 5), nullptr, true},
      {"reset()", "abc", [](CString& s) { s.reset(); }, true},
      {"= nullptr", "abc", [](CString& s) { s = kNoText; }, true},
      {"CString(\"\")", CString(""), nullptr, false},
      {"CString(\"\", -1)", CString("", -1), nullptr, false},
      {"CString(\"abc\", 0)", CString("abc", 0), nullptr, false},
      {"= \"\"", "abc", [](CString& s) { s = ""; }, false},
  };
  const CString nullString;
  const CString emptyText("");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    CString s = c.start;
    if (c.edit != nullptr) c.edit(s);
    // Starting from other content shows that assignment replaces both the old text and its form.
    CString assigned("xyz");
    assigned = s;
    const CString forms[] = {s, CString(s), assigned};
    for (const CString& form : forms) {
      EXPECT_EQ(0, form.getLength());
      const char* p = form;
      if (c.isNull) {
        EXPECT_EQ(nullptr, p);
      } else {
        ASSERT_NE(nullptr, p);
        EXPECT_EQ('\0', p[0]);
      }
      // The two forms must not compare equal to each other, whether the right side is a text or
      // another string.
      EXPECT_EQ(c.isNull, form == kNoText);
      EXPECT_EQ(c.isNull, form == nullString);
      EXPECT_EQ(!c.isNull, form == "");
      EXPECT_EQ(!c.isNull, form == emptyText);
    }
  }
}

// Comparing with a text stops at the first zero, while comparing two strings also takes the length
// into account. So CString("ab", 4) equals the text "ab" but not CString("ab"), whose length is 2.
TEST(CStringTest, EqualityFollowsFormLengthAndBytes) {
  const struct {
    const char* how;
    CString left;
    const char* text;
    bool equal;
  } textCases[] = {
      {"null string vs null pointer", CString(), nullptr, true},
      {"null string vs \"\"", CString(), "", false},
      {"empty text vs \"\"", CString(""), "", true},
      {"empty text vs null pointer", CString(""), nullptr, false},
      {"abc vs abc", CString("abc"), "abc", true},
      {"abc vs ABC", CString("abc"), "ABC", false},
      {"abc vs ab", CString("abc"), "ab", false},
      {"ab vs abc", CString("ab"), "abc", false},
      {"one zero byte vs \"\"", OneZeroByte(), "", true},
      {"ab padded to 4 vs ab", CString("ab", 4), "ab", true},
  };
  for (const auto& c : textCases) {
    SCOPED_TRACE(c.how);
    EXPECT_EQ(c.equal, c.left == c.text);
    EXPECT_EQ(!c.equal, c.left != c.text);
  }

  const struct {
    const char* how;
    CString left;
    CString right;
    bool equal;
  } stringCases[] = {
      {"null vs null", CString(), CString(), true},
      {"null vs empty text", CString(), CString(""), false},
      {"empty text vs null", CString(""), CString(), false},
      {"empty text vs empty text", CString(""), CString(""), true},
      {"abc vs abc", CString("abc"), CString("abc"), true},
      {"abc vs abd", CString("abc"), CString("abd"), false},
      {"abc vs null", CString("abc"), CString(), false},
      {"one zero byte vs empty text", OneZeroByte(), CString(""), false},
      {"ab padded to 4 vs ab", CString("ab", 4), CString("ab"), false},
      {"ab padded to 4 vs itself", CString("ab", 4), CString("ab", 4), true},
  };
  for (const auto& c : stringCases) {
    SCOPED_TRACE(c.how);
    EXPECT_EQ(c.equal, c.left == c.right);
    EXPECT_EQ(!c.equal, c.left != c.right);
    // Swapping the sides must not change the answer, which matters most for rows that pair a null
    // string with an empty text.
    EXPECT_EQ(c.equal, c.right == c.left);
  }
}

// --- Construction, copying and assignment -------------------------------------------------------

TEST(CStringTest, ConstructionCopiesLengthCharactersAndPadsWithZeros) {
  // A length of -1 means up to the terminating zero. A shorter length cuts the text, and a longer
  // one pads it: "ab" with 4 gives two letters and two zeros. Copying stops at the first zero, so
  // "a\0c" with 3 loses the c but keeps length 3. A null pointer gives the null string whatever
  // the length.
  const struct {
    const char* text;
    int length;
    const char* expected;
    int expectedLength;
  } cases[] = {
      {"abc", -1, "abc", 3},     {"abc", 3, "abc", 3},    {"abc", 2, "ab", 2},
      {"abc", 0, "", 0},         {"", -1, "", 0},         {"ab", 4, "ab\0\0", 4},
      {"", 1, "\0", 1},          {"a\0c", 3, "a\0\0", 3}, {nullptr, 5, nullptr, 0},
      {nullptr, -1, nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.text ? c.text : "(null)") << ", " << c.length);
    ExpectHolds(CString(c.text, c.length), c.expected, c.expectedLength);
  }
}

TEST(CStringTest, CopiesAreDeep) {
  CString original("abc");
  CString copy(original);
  CString assigned;
  assigned = original;
  EXPECT_NE(static_cast<const char*>(original), static_cast<const char*>(copy));
  EXPECT_NE(static_cast<const char*>(original), static_cast<const char*>(assigned));

  // Changing and then emptying the original would show up in the copies if they shared its buffer.
  original += "def";
  original.reset();
  ExpectHolds(copy, "abc");
  ExpectHolds(assigned, "abc");
}

TEST(CStringTest, CopiesKeepLengthButNotBytesAfterAZero) {
  CString source = WithInnerZero();
  ExpectHolds(source, "a\0b", 3);

  // Copying takes over the length of 3 but stops reading at the inner zero, so the b is replaced
  // by padding. Code that needs bytes after a zero cannot pass them through a copy.
  CString copy(source);
  ExpectHolds(copy, "a\0\0", 3);
  CString assigned("xyz");
  assigned = source;
  ExpectHolds(assigned, "a\0\0", 3);

  // Padding survives a copy because what follows the text is zeros in both strings.
  CString padded("ab", 4);
  ExpectHolds(CString(padded), "ab\0\0", 4);
}

TEST(CStringTest, AssignmentReturnsTheStringItself) {
  CString s("abc");
  // Comparing addresses shows that the operator returns a reference to the string itself, not to a
  // copy.
  EXPECT_EQ(&s, &(s = kNoText));
  ExpectHolds(s, nullptr);
  EXPECT_EQ(&s, &(s = "xy"));
  ExpectHolds(s, "xy");
  CString other("uvw");
  EXPECT_EQ(&s, &(s = other));
  ExpectHolds(s, "uvw");
}

TEST(CStringTest, AssignmentFromItsOwnContentReadsNoReleasedStorage) {
  const struct {
    const char* how;
    CString start;
    const char* expected;
    int length;
  } selfCases[] = {
      {"text", CString("abcdef"), "abcdef", 6},
      {"null string", CString(), nullptr, 0},
      {"empty text", CString(""), "", 0},
      {"padded", CString("ab", 4), "ab\0\0", 4},
  };
  for (const auto& c : selfCases) {
    SCOPED_TRACE(c.how);
    CString s = c.start;
    // The reference makes source and target the same object. Length and form must survive,
    // including the padding of the last row.
    const CString& alias = s;
    s = alias;
    ExpectHolds(s, c.expected, c.length);
  }

  CString s("abcdef");
  s = static_cast<const char*>(s);
  ExpectHolds(s, "abcdef");
  // The source points into the string's own buffer, two characters in. The new content has to be
  // copied before the old buffer is released, or the assignment would read freed memory.
  s = static_cast<const char*>(s) + 2;
  ExpectHolds(s, "cdef");
}

// --- Appending and concatenation ----------------------------------------------------------------

TEST(CStringTest, AppendingYieldsTheTotalOrTheNullString) {
  // A total length of 0 ends as the null string, even when both sides were empty texts. Lengths
  // add up with their padding: "ab" plus CString("c", 3) is 5 long. A zero character counts as
  // content, so appending one to the null string gives length 1. In the rows that append a string
  // to itself, the old buffer must stay readable until both halves are written.
  const struct {
    const char* how;
    CString start;
    void (*edit)(CString&);
    const char* expected;
    int length;
  } cases[] = {
      {"empty text += \"\"", "", [](CString& s) { s += ""; }, nullptr, 0},
      {"null += \"\"", CString(), [](CString& s) { s += ""; }, nullptr, 0},
      {"null += null text", CString(), [](CString& s) { s += kNoText; }, nullptr, 0},
      {"empty text += null string", "", [](CString& s) { s += CString(); }, nullptr, 0},
      {"empty text += empty text", "", [](CString& s) { s += CString(""); }, nullptr, 0},
      {"ab += null text", "ab", [](CString& s) { s += kNoText; }, "ab", 2},
      {"ab += cd", "ab", [](CString& s) { s += "cd"; }, "abcd", 4},
      {"ab += string cd", "ab", [](CString& s) { s += CString("cd"); }, "abcd", 4},
      {"null += string cd", CString(), [](CString& s) { s += CString("cd"); }, "cd", 2},
      {"ab += padded", "ab", [](CString& s) { s += CString("c", 3); }, "abc\0\0", 5},
      {"null += 'x'", CString(), [](CString& s) { s += 'x'; }, "x", 1},
      {"empty text += 'x'", "", [](CString& s) { s += 'x'; }, "x", 1},
      {"a += zero char", "a", [](CString& s) { s += '\0'; }, "a\0", 2},
      {"null += zero char", CString(), [](CString& s) { s += '\0'; }, "\0", 1},
      {"ab += itself", "ab", [](CString& s) { s += s; }, "abab", 4},
      {"ab += own text", "ab", [](CString& s) { s += static_cast<const char*>(s); }, "abab", 4},
      {"null += itself", CString(), [](CString& s) { s += s; }, nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    CString s = c.start;
    c.edit(s);
    ExpectHolds(s, c.expected, c.length);
  }
}

TEST(CStringTest, ConcatenationBehavesAsTheAppend) {
  // The rows hold functions so that each concatenation runs inside its own trace scope. As with
  // appending, two empty operands give the null string, whichever side is the text.
  const struct {
    const char* how;
    CString (*make)();
    const char* expected;
  } cases[] = {
      {"string + text", [] { return CString("a") + "b"; }, "ab"},
      {"string + string", [] { return CString("a") + CString("b"); }, "ab"},
      {"text + string", [] { return "a" + CString("b"); }, "ab"},
      {"string + \"\"", [] { return CString("a") + ""; }, "a"},
      {"\"\" + string", [] { return "" + CString("a"); }, "a"},
      {"null text + string", [] { return kNoText + CString("b"); }, "b"},
      {"null string + \"\"", [] { return CString() + ""; }, nullptr},
      {"\"\" + null string", [] { return "" + CString(); }, nullptr},
      {"empty text + empty text", [] { return CString("") + CString(""); }, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    ExpectHolds(c.make(), c.expected);
  }

  // The operands must stay as they were: the joined text belongs to a new string.
  const CString left("left");
  CString joined = left + "right";
  ExpectHolds(left, "left");
  ExpectHolds(joined, "leftright");
}

// --- The fatal check ----------------------------------------------------------------------------

// Made before any test runs, so that using it allocates nothing.
const CString kOther("xyz");

// One operation that must end the process. The start value is copied in the child before op runs
// on the copy.
struct FatalCase {
  const char* how;
  CString start;
  bool failAllocation;  // whether the next character allocation, made by op, fails
  void (*op)(CString&);
};

// Death tests only match what the child writes to standard error, but the message belongs on
// standard output. So the child points standard output where standard error went and silences
// standard error: the expected text can then only arrive through standard output. It also has to
// arrive through a full buffer on a pipe, which proves the process ended through exit().
void RunWithStdoutAsDeathOutput(const FatalCase& c) {
  // Text still buffered from before would otherwise be written to the redirected stream later and
  // spoil the match of the whole output.
  fflush(stdout);
  // The order matters: standard output takes over the old target of standard error before that is
  // pointed at /dev/null. The other way round, both would be silenced.
  dup2(STDERR_FILENO, STDOUT_FILENO);
  int devNull = open("/dev/null", O_WRONLY);
  dup2(devNull, STDERR_FILENO);
  CString s = c.start;
  // Set after the copy above, because copying allocates too and would use up the failure meant for
  // op.
  failNextCharAllocation = c.failAllocation;
  c.op(s);
}

// Anchored at both ends, so the message must be the complete output. The line number may be any
// digits, which keeps edits in the source from breaking the tests.
const char kFatalMessage[] = "^CString\\.cpp:[0-9]+: null pointer exception!\n$";

// Taking the array by reference lets the compiler deduce its size.
template <size_t N>
void ExpectEachIsFatal(const FatalCase (&cases)[N]) {
  for (const FatalCase& c : cases) {
    SCOPED_TRACE(c.how);
    // The statement runs in a child process, so the redirected streams and the armed failure do
    // not reach the tests that follow. An operation that returns instead of exiting fails the
    // check.
    EXPECT_EXIT(RunWithStdoutAsDeathOutput(c), testing::ExitedWithCode(1), kFatalMessage);
  }
}

// Valid indices run from 0 to length - 1. The terminating zero is outside that range, so index 3
// on "abc" is fatal, and so is index 0 on both empty forms.
TEST(CStringDeathTest, IndexOutsideTheStringIsFatal) {
  const FatalCase cases[] = {
      {"-1 on abc", "abc", false, [](CString& s) { printf("%d", s[-1]); }},
      {"length on abc", "abc", false, [](CString& s) { printf("%d", s[3]); }},
      {"0 on the null string", CString(), false, [](CString& s) { printf("%d", s[0]); }},
      {"0 on the empty text", "", false, [](CString& s) { printf("%d", s[0]); }},
  };
  ExpectEachIsFatal(cases);
}

TEST(CStringDeathTest, FailedAllocationIsFatal) {
  // In each row the first character allocation must belong to the operation under test. That is
  // why the string operands are the ready-made kOther: a temporary built inside the lambda would
  // take the failure instead.
  const FatalCase cases[] = {
      {"construction", "abc", true, [](CString& s) { CString t(static_cast<const char*>(s), 2); }},
      {"copy construction", "abc", true, [](CString& s) { CString t(s); }},
      {"assigning a text", "abc", true, [](CString& s) { s = "uvw"; }},
      {"assigning a string", "abc", true, [](CString& s) { s = kOther; }},
      {"appending a text", "abc", true, [](CString& s) { s += "d"; }},
      {"appending a string", "abc", true, [](CString& s) { s += kOther; }},
      {"appending a char", CString(), true, [](CString& s) { s += 'd'; }},
      {"text + string", "abc", true, [](CString& s) { s = "ab" + kOther; }},
      {"insert", "abc", true, [](CString& s) { s.insert(1, kOther); }},
      {"remove", "abc", true, [](CString& s) { s.remove(1, 1); }},
      {"substring", "abc", true, [](CString& s) { s = s.substring(1, 1); }},
  };
  ExpectEachIsFatal(cases);
}

TEST(CStringTest, IndexingReturnsEachCharacter) {
  CString s("xyz");
  EXPECT_EQ('x', s[0]);
  EXPECT_EQ('y', s[1]);
  EXPECT_EQ('z', s[2]);
  // Index 0 is valid here although the byte is zero, since the range check goes by the stored
  // length.
  EXPECT_EQ('\0', OneZeroByte()[0]);
}

// --- Prefixes, suffixes and searches ------------------------------------------------------------

TEST(CStringTest, StartsWithAndEndsWithCompareTheEnds) {
  // An empty value, in either form, matches both ends of every receiver here, even the null
  // string. A value longer than the receiver matches neither. Zeros within the length take part in
  // the comparison, so the padding of CString("ab", 4) ends with two zero bytes.
  const struct {
    CString receiver;
    CString value;
    bool starts;
    bool ends;
  } cases[] = {
      {"A.", ".", false, true},
      {".", ".", true, true},
      {"", ".", false, false},
      {CString(), ".", false, false},
      {"abc", "", true, true},
      {"abc", CString(), true, true},
      {CString(), CString(), true, true},
      {CString(), "", true, true},
      {"", CString(), true, true},
      {"abc", "abc", true, true},
      {"abc", "abcd", false, false},
      {"abc", "ab", true, false},
      {"abc", "bc", false, true},
      {"abc", "ABC", false, false},
      {CString("ab", 4), CString("\0\0", 2), false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << testing::PrintToString(c.receiver) << " with "
                                    << testing::PrintToString(c.value));
    EXPECT_EQ(c.starts, c.receiver.startsWith(c.value));
    EXPECT_EQ(c.ends, c.receiver.endsWith(c.value));
  }
}

TEST(CStringTest, CharacterSearchesReturnPositionOrMinusOne) {
  // indexOf starts at from and treats negative positions as 0. lastIndexOf looks at positions
  // below from, not at from itself: in "a/b/d" a start of 3 finds the slash at 1. For it, -1
  // stands for the whole string, other negative values find nothing, and values past the end are
  // cut to the length.
  const struct {
    CString receiver;
    char ch;
    int from;
    int first;  // indexOf(ch, from)
    int last;   // lastIndexOf(ch, from)
  } cases[] = {
      {"A;1", ';', 0, 1, -1},
      {"A", ';', 0, -1, -1},
      {"abc", 'x', 5, -1, -1},
      {"abc", 'c', 5, -1, 2},
      {"abca", 'a', 1, 3, 0},
      {"abca", 'a', -4, 0, -1},
      {"a/b/d", '/', -1, 1, 3},
      {"a/b/d", '/', 3, 3, 1},
      {"a/b/d", '/', 0, 1, -1},
      {"a/b/d", '/', -2, 1, -1},
      {"a/b/d", '/', 99, -1, 3},
      {"/abc", '/', -1, 0, 0},
      {"abc", '/', -1, -1, -1},
      {CString(), 'a', 0, -1, -1},
      {CString(), 'a', -1, -1, -1},
      {"", '\0', 0, -1, -1},
      {"", '\0', -1, -1, -1},
      {CString("ab", 4), '\0', 0, 2, -1},
      {CString("ab", 4), '\0', -1, 2, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << testing::PrintToString(c.receiver) << " '" << c.ch << "' from " << c.from);
    EXPECT_EQ(c.first, c.receiver.indexOf(c.ch, c.from));
    EXPECT_EQ(c.last, c.receiver.lastIndexOf(c.ch, c.from));
  }
  // Without a start position, both searches cover the whole string.
  EXPECT_EQ(1, CString("a/b/d").indexOf('/'));
  EXPECT_EQ(3, CString("a/b/d").lastIndexOf('/'));
}

TEST(CStringTest, StringSearchesReturnPositionOrMinusOne) {
  // For lastIndexOf the match must end at or before from. In "abab" a start of 3 gives 0 for "ab",
  // because the match at 2 would reach position 4. An empty value is found as if it took up one
  // position: in "abc" indexOf gives from itself while that is below 3, and lastIndexOf gives from
  // - 1. Nothing is found in an empty receiver. Padding counts as part of the value, so
  // CString("b", 2) matches a b followed by a zero.
  const struct {
    CString receiver;
    CString value;
    int from;
    int first;  // indexOf(value, from)
    int last;   // lastIndexOf(value, from)
  } cases[] = {
      {"abab", "ab", -1, 0, 2},
      {"abab", "ab", 0, 0, -1},
      {"abab", "ab", 1, 2, -1},
      {"abab", "ab", 2, 2, 0},
      {"abab", "ab", 3, -1, 0},
      {"abab", "ab", 99, -1, 2},
      {"abab", "ba", -3, 1, -1},
      {"abab", "b", -1, 1, 3},
      {"abc", "abc", 0, 0, -1},
      {"abc", "abc", -1, 0, 0},
      {"abc", "abcd", -1, -1, -1},
      {"abc", "c", 0, 2, -1},
      {"abc", "", 0, 0, -1},
      {"abc", "", -1, 0, 2},
      {"abc", CString(), 1, 1, 0},
      {"abc", "", 2, 2, 1},
      {"abc", "", 3, -1, 2},
      {CString(), "a", 0, -1, -1},
      {CString(), "", 0, -1, -1},
      {"", "", -1, -1, -1},
      {"", CString(), 0, -1, -1},
      {CString("ab", 4), CString("", 2), -1, 2, 2},
      {CString("ab", 4), CString("b", 2), 0, 1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << testing::PrintToString(c.receiver) << " for "
                                    << testing::PrintToString(c.value) << " from " << c.from);
    EXPECT_EQ(c.first, c.receiver.indexOf(c.value, c.from));
    EXPECT_EQ(c.last, c.receiver.lastIndexOf(c.value, c.from));
  }
}

// --- Substrings, splitting and case mapping ------------------------------------------------------

TEST(CStringTest, SubstringClampsAndGivesNullStringForNothing) {
  // A length past the end is cut to what remains. The INT_MAX row guards the way this is computed,
  // since start + length would overflow an int. A start outside the string or a length below 1
  // gives the null string, not an empty text, and that holds for both empty receivers.
  const struct {
    CString receiver;
    int start;
    int length;
    const char* expected;
  } cases[] = {
      {"A.", 0, 1, "A"},          {"abc", 1, 99, "bc"},      {"abc", 0, 3, "abc"},
      {"abc", 2, 1, "c"},         {"abc", 1, INT_MAX, "bc"}, {"abc", 3, 1, nullptr},
      {"abc", -1, 2, nullptr},    {"abc", 0, 0, nullptr},    {"abc", 1, -1, nullptr},
      {CString(), 0, 1, nullptr}, {"", 0, 1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << testing::PrintToString(c.receiver) << ".substring("
                                    << c.start << ", " << c.length << ")");
    ExpectHolds(c.receiver.substring(c.start, c.length), c.expected);
  }
}

// Expected pieces: nullptr stands for a null string, "" for an empty text.
void ExpectPieces(System::Array<CString> pieces, const std::vector<const char*>& expected) {
  // Asserted before the loop so that no piece past the end is touched.
  ASSERT_EQ(static_cast<int>(expected.size()), pieces.get_Length());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "piece " << i);
    ExpectHolds(pieces[static_cast<int>(i)], expected[i]);
  }
}

TEST(CStringTest, SplitByCharKeepsEveryPiece) {
  // There is one piece more than there are separators, and a piece without characters is a null
  // string. So "/a/b" gives null, "a" and "b". An empty receiver still gives one piece, which is
  // null even for the empty text.
  const struct {
    CString receiver;
    char separator;
    std::vector<const char*> pieces;
  } cases[] = {
      {CString(), '/', {nullptr}},
      {"", '/', {nullptr}},
      {"abc", '/', {"abc"}},
      {"a/b", '/', {"a", "b"}},
      {"/a/b", '/', {nullptr, "a", "b"}},
      {"a//b", '/', {"a", nullptr, "b"}},
      {"a/", '/', {"a", nullptr}},
      {"/", '/', {nullptr, nullptr}},
      {"NAME.TXT;1", ';', {"NAME.TXT", "1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << testing::PrintToString(c.receiver) << " by '" << c.separator << "'");
    ExpectPieces(c.receiver.split(c.separator), c.pieces);
  }
}

TEST(CStringTest, SplitByStringFindsSeparatorsLeftToRight) {
  // The search resumes after the separator it found, so matches do not overlap: in "aaa" the
  // separator "aa" matches at 0, which leaves a null piece before it and "a" after it.
  const struct {
    CString receiver;
    CString separator;
    std::vector<const char*> pieces;
  } cases[] = {
      {"aaa", "aa", {nullptr, "a"}},
      {"a::b::c", "::", {"a", "b", "c"}},
      {"::", "::", {nullptr, nullptr}},
      {"a:b", "::", {"a:b"}},
      {"NAME.TXT;1", ";", {"NAME.TXT", "1"}},
      {CString(), "x", {nullptr}},
      {"", "x", {nullptr}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << testing::PrintToString(c.receiver) << " by "
                                    << testing::PrintToString(c.separator));
    ExpectPieces(c.receiver.split(c.separator), c.pieces);
  }
}

TEST(CStringTest, SplitWithEmptySeparatorReturnsACopyOfTheString) {
  // With nothing to split by, the single piece keeps the receiver's form. An empty text stays an
  // empty text here, while splitting it by a real separator gives a null string.
  const struct {
    CString receiver;
    CString separator;
    const char* piece;
  } cases[] = {
      {"abc", "", "abc"},       {"abc", CString(), "abc"},
      {CString(), "", nullptr}, {CString(), CString(), nullptr},
      {"", CString(), ""},      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << testing::PrintToString(c.receiver) << " by "
                                    << testing::PrintToString(c.separator));
    ExpectPieces(c.receiver.split(c.separator), {c.piece});
  }
}

TEST(CStringTest, SplitPiecesOutliveTheReceiver) {
  System::Array<CString> pieces;
  {
    CString path("DOCS/README.TXT");
    // The array is declared outside the block, so the pieces are checked after path has been
    // overwritten and destroyed. Pieces that pointed into its buffer would fail.
    pieces = path.split('/');
    path = "overwritten";
  }
  ExpectPieces(pieces, {"DOCS", "README.TXT"});
}

TEST(CStringTest, CaseMappingTouchesOnlyAsciiLetters) {
  // The row of punctuation holds the direct neighbors of A to Z and a to z, where an off-by-one
  // range check would show. Bytes from 0x80 up must stay as they are. Their literals are split
  // because a hex escape would otherwise take the following a as another digit.
  const struct {
    CString receiver;
    const char* upper;
    const char* lower;
  } cases[] = {
      {"a-z", "A-Z", "a-z"},
      {"MiXeD 123", "MIXED 123", "mixed 123"},
      {"@[`{", "@[`{", "@[`{"},
      {"\x80\xe9\xff"
       "a"
       "\xc9Z",
       "\x80\xe9\xff"
       "A"
       "\xc9Z",
       "\x80\xe9\xff"
       "a"
       "\xc9z"},
      {CString(), nullptr, nullptr},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.receiver));
    // Kept to show that both mappings return a new string and leave the receiver alone.
    CString before = c.receiver;
    ExpectHolds(c.receiver.toUpper(), c.upper);
    ExpectHolds(c.receiver.toLower(), c.lower);
    EXPECT_EQ(before, c.receiver);
  }
}

// --- In-place edits ------------------------------------------------------------------------------

TEST(CStringTest, ResetReturnsOldLengthAndLeavesNullString) {
  // The result is the stored length, not the length of the text: CString("ab", 4) gives 4. Both
  // empty forms give 0, and even the empty text ends as the null string.
  const struct {
    CString start;
    int result;
  } cases[] = {{"abc", 3}, {CString(), 0}, {"", 0}, {CString("ab", 4), 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.start));
    CString s = c.start;
    EXPECT_EQ(c.result, s.reset());
    ExpectHolds(s, nullptr);
  }
}

TEST(CStringTest, InsertReturnsInsertedLengthOrMinusOne) {
  // Positions from 0 to the length are valid, so inserting at 3 in "abc" appends. Others give -1
  // and change nothing. When both strings are empty, the result takes the form of the inserted
  // one: "" put into the null string gives an empty text, and a null string put into "" gives the
  // null string.
  const struct {
    CString start;
    int at;
    CString text;
    int result;
    const char* expected;
  } cases[] = {
      {"abc", 1, "XY", 2, "aXYbc"},     {"abc", 3, "d", 1, "abcd"},  {"abc", 0, "d", 1, "dabc"},
      {"abc", 4, "d", -1, "abc"},       {"abc", -1, "d", -1, "abc"}, {CString(), 0, "d", 1, "d"},
      {CString(), 1, "d", -1, nullptr}, {"", 0, "d", 1, "d"},        {"abc", 1, "", 0, "abc"},
      {"abc", 1, CString(), 0, "abc"},  {CString(), 0, "", 0, ""},   {"", 0, CString(), 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "insert " << testing::PrintToString(c.text) << " at " << c.at
                                    << " into " << testing::PrintToString(c.start));
    CString s = c.start;
    EXPECT_EQ(c.result, s.insert(c.at, c.text));
    ExpectHolds(s, c.expected);
  }

  // The inserted text is the string being changed, so its old content must be read before it is
  // replaced: "a", then "ab", then "b".
  CString self("ab");
  EXPECT_EQ(2, self.insert(1, self));
  ExpectHolds(self, "aabb");
}

TEST(CStringTest, RemoveReturnsCountOrErrorCode) {
  // A position outside 0 to the length gives -1, and a length below 1 gives -2; both leave the
  // string alone. A position equal to the length is allowed and removes 0 characters. Longer
  // lengths are cut to what remains, so "abc" from 1 with 5 removes 2, and INT_MAX must not
  // overflow on the way. A string left without characters becomes the null string, even when it
  // was an empty text and the result is 0.
  const struct {
    CString start;
    int at;
    int length;
    int result;
    const char* expected;
  } cases[] = {
      {"abc", 1, 1, 1, "ac"},    {"abc", 1, 5, 2, "a"},         {"abc", 1, INT_MAX, 2, "a"},
      {"abc", 0, 1, 1, "bc"},    {"abcde", 1, 3, 3, "ae"},      {"abc", 2, 1, 1, "ab"},
      {"abc", 0, 3, 3, nullptr}, {"abc", 0, 99, 3, nullptr},    {"abc", 3, 1, 0, "abc"},
      {"abc", 4, 1, -1, "abc"},  {"abc", -1, 1, -1, "abc"},     {"abc", 0, 0, -2, "abc"},
      {"abc", 1, -1, -2, "abc"}, {CString(), 0, 1, 0, nullptr}, {CString(), 1, 1, -1, nullptr},
      {"", 0, 0, -2, ""},        {"", 0, 1, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << testing::PrintToString(c.start) << ".remove(" << c.at << ", "
                                    << c.length << ")");
    CString s = c.start;
    EXPECT_EQ(c.result, s.remove(c.at, c.length));
    ExpectHolds(s, c.expected);
  }
}

}  // namespace
