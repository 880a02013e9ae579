// TarnAPI::CString: the system's one string type, a value that owns a private heap copy of its
// characters followed by one zero byte.
//
// An empty string has two forms, and comparisons keep them apart:
//
//   form         buffer            length   conversion to const char*   == ""
//   null string  null              0        null pointer                false
//   empty text   holds only '\0'   0        ""                          true
//
//   CString(), CString(nullptr, n), reset(), operator=(nullptr)      -> null string
//   CString(text, 0), CString("", -1), operator=("")                 -> empty text
//   += or + whose result has no characters                           -> null string
//   substring() and split() pieces with no characters                -> null string
//
// `length` is authoritative: CString("ab", 4) holds a, b, 0, 0 and reports 4. Wherever characters
// are copied into a new block, copying stops at a zero byte of the source and the rest of the block
// is filled with zeros.
//
// Copies are always deep; there is no spare capacity, so every change allocates a block of exactly
// the new length plus one.
//
// Failure: the class has one fatal check. When character storage cannot be allocated, or
// operator[] is given an index outside 0..length-1, it prints
// "CString.cpp:<line>: null pointer exception!\n" on standard output and ends the process with
// exit status 1 through exit(), so buffered output is flushed. Null arguments are not errors.
#ifndef ISO9660_CSTRING_H_
#define ISO9660_CSTRING_H_

#include "Array.h"

namespace TarnAPI {

class CString {
 public:
  CString();
  // Copies `length` characters of `text`; -1 takes the text up to its terminating zero. A null
  // `text` gives the null string whatever `length` says. REQUIRES: length >= -1.
  CString(const char* text, int length = -1);
  CString(const CString& text);
  virtual ~CString();

  int getLength() const { return length; }
  // The buffer itself: null for the null string. Valid until the string is changed or destroyed.
  operator const char*() const { return buffer; }
  // The text for printing: the null string gives the empty text. Valid as long as the buffer.
  const char* getText() const { return buffer != nullptr ? buffer : ""; }
  // The character at `index`; an index outside 0..getLength()-1 is fatal.
  char operator[](int index) const;

  bool operator==(const char* text) const;
  bool operator==(const CString& text) const;
  bool operator!=(const char* text) const { return !(*this == text); }
  bool operator!=(const CString& text) const { return !(*this == text); }

  CString& operator=(const char* text);
  CString& operator=(const CString& text);

  void operator+=(const char* text);
  void operator+=(const CString& text);
  void operator+=(char ch);
  CString operator+(const char* text) const;
  CString operator+(const CString& text) const;

  bool startsWith(const CString& value) const;
  bool endsWith(const CString& value) const;
  // First position >= from holding ch (or where value starts), or -1 when there is none.
  int indexOf(char ch, int from = 0) const;
  int indexOf(const CString& value, int from = 0) const;
  // Last position below `from` holding ch, or -1; from == -1 searches the whole string.
  int lastIndexOf(char ch, int from = -1) const;
  // Start of the last occurrence of value that ends at or before `from`, or -1; -1 is the whole
  // string.
  int lastIndexOf(const CString& value, int from = -1) const;
  // Up to `length` characters from `start`; a null string when there is nothing to return.
  CString substring(int start, int length) const;
  // The pieces between occurrences of the separator, empty ones (null strings) included; always
  // the number of separators plus one. An empty separator gives one piece, a copy of this string.
  System::Array<CString> split(char ch) const;
  System::Array<CString> split(const CString& value) const;
  CString toLower() const;
  CString toUpper() const;

  // Makes this the null string; returns the old length.
  int reset();
  // Inserts text before `start`; returns text's length, or -1 when start is outside 0..length.
  int insert(int start, const CString& text);
  // Removes up to `length` characters from `start`; returns the number removed, -1 when start is
  // outside 0..length, -2 when length <= 0.
  int remove(int start, int length);

 protected:
  char* buffer;
  int length;

 private:
  // Replaces the content by `n` characters of `text` (copy rules above); a null text leaves the
  // null string.
  void assign(const char* text, int n);
  void append(const char* text, int add);
};

}  // namespace TarnAPI

TarnAPI::CString operator+(const char* text1, const TarnAPI::CString& text2);

#endif  // ISO9660_CSTRING_H_
