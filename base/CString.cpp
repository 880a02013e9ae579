#include "CString.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Fatal.h"

#define CSTRING_CHECK(condition) SYSTEM_CHECK(condition)

namespace {

// Copies at most n bytes of source into dest, stops at a zero byte of the source and fills the
// rest of the n bytes with zeros. Every copy into a new block goes through here, so a string built
// from a shorter text with a larger length holds zeros, never stale bytes, after the text.
void copyChars(char* dest, const char* source, int n) {
  if (n <= 0) return;
  const void* zero = memchr(source, '\0', size_t(n));
  size_t kept = zero != nullptr ? size_t(static_cast<const char*>(zero) - source) : size_t(n);
  memcpy(dest, source, kept);
  memset(dest + kept, '\0', size_t(n) - kept);
}

// Byte-wise equality over n bytes, zero bytes included. Callers pass n > 0 only, so neither
// pointer is ever null here.
bool sameBytes(const char* a, const char* b, int n) { return memcmp(a, b, n) == 0; }

}  // namespace

namespace TarnAPI {

CString::CString() : buffer(nullptr), length(0) {}

CString::CString(const char* text, int length) : buffer(nullptr), length(0) {
  assert(length >= -1);
  if (text == nullptr) return;
  assign(text, length == -1 ? static_cast<int>(strlen(text)) : length);
}

CString::CString(const CString& text) : buffer(nullptr), length(0) { *this = text; }

CString::~CString() { delete[] buffer; }

char CString::operator[](int index) const {
  CSTRING_CHECK(index >= 0 && index < length);
  return buffer[index];
}

bool CString::operator==(const char* text) const {
  // The null string equals only the null pointer; strcmp must never see either of them.
  if (buffer == nullptr || text == nullptr) return buffer == nullptr && text == nullptr;
  return strcmp(buffer, text) == 0;
}

bool CString::operator==(const CString& text) const {
  if (buffer == nullptr || text.buffer == nullptr)
    return buffer == nullptr && text.buffer == nullptr;
  if (length != text.length) return false;
  return strcmp(buffer, text.buffer) == 0;
}

CString& CString::operator=(const char* text) {
  if (text == nullptr) {
    reset();
    return *this;
  }
  // The length is taken before anything is released, so a text inside this string's own buffer
  // is still readable; assign() copies it before it lets go of the old block.
  assign(text, static_cast<int>(strlen(text)));
  return *this;
}

CString& CString::operator=(const CString& text) {
  if (&text == this) return *this;
  assign(text.buffer, text.length);
  return *this;
}

void CString::operator+=(const char* text) {
  append(text, text == nullptr ? 0 : static_cast<int>(strlen(text)));
}

// Both fields of text are read into arguments before this string changes, which is what lets
// s += s double s.
void CString::operator+=(const CString& text) { append(text.buffer, text.length); }

void CString::operator+=(char ch) {
  char* grown = new (std::nothrow) char[length + 2];
  CSTRING_CHECK(grown != nullptr);
  if (buffer != nullptr) copyChars(grown, buffer, length);
  grown[length] = ch;
  grown[length + 1] = '\0';
  delete[] buffer;
  buffer = grown;
  ++length;
}

CString CString::operator+(const char* text) const {
  CString result(*this);
  result += text;
  return result;
}

CString CString::operator+(const CString& text) const {
  CString result(*this);
  result += text;
  return result;
}

bool CString::startsWith(const CString& value) const {
  if (length < value.length) return false;
  if (value.length == 0) return true;
  return sameBytes(buffer, value.buffer, value.length);
}

bool CString::endsWith(const CString& value) const {
  int pos = length - value.length;
  if (pos < 0) return false;
  if (value.length == 0) return true;
  return sameBytes(buffer + pos, value.buffer, value.length);
}

int CString::indexOf(char ch, int from) const {
  if (length == 0) return -1;
  if (from < 0) from = 0;
  for (int i = from; i < length; ++i) {
    if (buffer[i] == ch) return i;
  }
  return -1;
}

int CString::indexOf(const CString& value, int from) const {
  if (length == 0) return -1;
  if (from < 0) from = 0;
  if (value.length == 0) return from < length ? from : -1;
  for (int i = from; i <= length - value.length; ++i) {
    if (sameBytes(buffer + i, value.buffer, value.length)) return i;
  }
  return -1;
}

int CString::lastIndexOf(char ch, int from) const {
  if (length == 0) return -1;
  // from is an exclusive bound; -1 stands for the whole string, other negatives find nothing.
  if (from == -1 || from > length) from = length;
  for (int i = from - 1; i >= 0; --i) {
    if (buffer[i] == ch) return i;
  }
  return -1;
}

int CString::lastIndexOf(const CString& value, int from) const {
  if (length == 0) return -1;
  if (from == -1 || from > length) from = length;
  // An empty value occurs just before the bound. A bound below 0 has no position before it, so
  // the result stays -1 rather than some other negative number.
  if (value.length == 0) return from > 0 ? from - 1 : -1;
  for (int end = from; end >= value.length; --end) {
    int k = 1;
    while (k <= value.length && buffer[end - k] == value.buffer[value.length - k]) ++k;
    if (k > value.length) return end - value.length;
  }
  return -1;
}

CString CString::substring(int start, int length) const {
  if (start < 0 || start >= this->length || length <= 0) return CString();
  int left = this->length - start;
  return CString(buffer + start, length < left ? length : left);
}

System::Array<CString> CString::split(char ch) const {
  // Counting first lets the array be allocated once at its final size.
  int count = 1;
  for (int q = indexOf(ch, 0); q != -1; q = indexOf(ch, q + 1)) ++count;

  System::Array<CString> pieces(count);
  int p = 0;
  for (int i = 0; i < count - 1; ++i) {
    int q = indexOf(ch, p);
    pieces[i] = substring(p, q - p);
    p = q + 1;
  }
  pieces[count - 1] = substring(p, length - p);
  return pieces;
}

System::Array<CString> CString::split(const CString& value) const {
  // An empty separator would be found at every position without moving on, so it is not searched
  // for at all: the whole string is the only piece.
  if (value.length == 0) {
    System::Array<CString> whole(1);
    whole[0] = *this;
    return whole;
  }

  int count = 1;
  for (int q = indexOf(value, 0); q != -1; q = indexOf(value, q + value.length)) ++count;

  System::Array<CString> pieces(count);
  int p = 0;
  for (int i = 0; i < count - 1; ++i) {
    int q = indexOf(value, p);
    pieces[i] = substring(p, q - p);
    p = q + value.length;
  }
  pieces[count - 1] = substring(p, length - p);
  return pieces;
}

CString CString::toLower() const {
  CString result(*this);
  for (int i = 0; i < result.length; ++i) {
    if (result.buffer[i] >= 'A' && result.buffer[i] <= 'Z') result.buffer[i] += 'a' - 'A';
  }
  return result;
}

CString CString::toUpper() const {
  CString result(*this);
  for (int i = 0; i < result.length; ++i) {
    if (result.buffer[i] >= 'a' && result.buffer[i] <= 'z') result.buffer[i] -= 'a' - 'A';
  }
  return result;
}

int CString::reset() {
  int old = length;
  delete[] buffer;
  buffer = nullptr;
  length = 0;
  return old;
}

int CString::insert(int start, const CString& text) {
  if (start < 0 || start > length) return -1;
  if (length == 0) {
    *this = text;
    return text.length;
  }
  if (text.length == 0) return 0;

  // text may be this string itself, so the new content is built completely in a separate block
  // before anything is replaced.
  int total = length + text.length;
  char* joined = new (std::nothrow) char[total + 1];
  CSTRING_CHECK(joined != nullptr);
  copyChars(joined, buffer, start);
  copyChars(joined + start, text.buffer, text.length);
  copyChars(joined + start + text.length, buffer + start, length - start);
  joined[total] = '\0';
  int inserted = text.length;
  assign(joined, total);
  delete[] joined;
  return inserted;
}

int CString::remove(int start, int length) {
  if (start < 0 || start > this->length) return -1;
  if (length <= 0) return -2;
  if (start == 0 && length >= this->length) return reset();

  // Compared as a difference so that a huge count cannot overflow start + length.
  int removed = length >= this->length - start ? this->length - start : length;
  int kept = this->length - removed;
  char* shrunk = new (std::nothrow) char[kept + 1];
  CSTRING_CHECK(shrunk != nullptr);
  copyChars(shrunk, buffer, start);
  copyChars(shrunk + start, buffer + start + removed, kept - start);
  shrunk[kept] = '\0';
  delete[] buffer;
  buffer = shrunk;
  this->length = kept;
  return removed;
}

void CString::assign(const char* text, int n) {
  if (text == nullptr) {
    reset();
    return;
  }
  // The new block is filled before the old one is released: text may point into it.
  char* copy = new (std::nothrow) char[n + 1];
  CSTRING_CHECK(copy != nullptr);
  copyChars(copy, text, n);
  copy[n] = '\0';
  delete[] buffer;
  buffer = copy;
  length = n;
}

void CString::append(const char* text, int add) {
  int total = length + add;
  if (total == 0) {
    reset();
    return;
  }
  char* joined = new (std::nothrow) char[total + 1];
  CSTRING_CHECK(joined != nullptr);
  if (buffer != nullptr) copyChars(joined, buffer, length);
  if (text != nullptr) copyChars(joined + length, text, add);
  joined[total] = '\0';
  delete[] buffer;
  buffer = joined;
  length = total;
}

}  // namespace TarnAPI

TarnAPI::CString operator+(const char* text1, const TarnAPI::CString& text2) {
  TarnAPI::CString result(text1, -1);
  result += text2;
  return result;
}
