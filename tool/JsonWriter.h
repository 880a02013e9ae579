// JsonWriter: JSON text written straight to a stream, for the tool's --json output. Objects and
// arrays nest; the writer puts the commas and the colons, and nothing but the line breaks the
// caller asks for, so that an object can stand on one line (JSON Lines).
//
// Strings are byte strings as an image records them. Valid UTF-8 passes as it stands; each byte
// that does not begin a well-formed sequence (an overlong form, a surrogate, anything past
// U+10FFFF, a lone continuation byte, a sequence cut short) becomes U+FFFD, one for each such byte.
// Control characters (C0, DEL and C1) and the quotation mark and backslash are escaped, so that no
// raw control byte ever reaches the output. Member() writes the bytes exactly as well, in hex,
// beside a string that was not valid UTF-8 (`key`_hex), so that nothing is lost.
//
// The text goes through a block buffer to the stream, which stays the caller's; a failed write
// shows in the stream's error indicator, which the tool checks before it ends. The writer
// allocates nothing. Nesting deeper than kJsonMaxDepth is a fault of the caller.
#ifndef ISO9660_JSONWRITER_H_
#define ISO9660_JSONWRITER_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "CString.h"

const int kJsonMaxDepth = 16;

// A run of bytes; a string may be made of several, written as one (a path and a name).
struct JsonPiece {
  const char* text;
  size_t length;
};

// Whether bytes[0, length) is well-formed UTF-8, as the writer judges it.
bool ValidUtf8(const char* bytes, size_t length);

class JsonWriter {
 public:
  explicit JsonWriter(FILE* out);
  ~JsonWriter();  // flushes
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // The name of the next member of the innermost object: plain ASCII the caller chooses.
  void Key(const char* key) { Key(key, strlen(key)); }
  void Key(const char* key, size_t length);

  // Values, as array elements or after Key().
  void String(const char* text);  // zero-terminated
  // The pieces joined; returns whether they were valid UTF-8 (else U+FFFD stood in).
  bool String(const JsonPiece* pieces, int count);
  void Unsigned(uint64_t value);
  void Signed(int64_t value);
  void Bool(bool value);
  // The pieces' bytes as a string of lower-case hex digits, two for each byte.
  void HexString(const JsonPiece* pieces, int count);

  // A string member "key": text, and "key_hex": the bytes in lower-case hex when the text was not
  // valid UTF-8.
  void Member(const char* key, const JsonPiece* pieces, int count);
  void Member(const char* key, const TarnAPI::CString& text);
  void Member(const char* key, const char* text);  // zero-terminated ASCII
  void Member(const char* key, uint64_t value);
  void MemberBool(const char* key, bool value);

  // Values written as they are, outside the writer's nesting: no comma is put before them. For a
  // caller that writes a whole object of fixed shape with Raw() between them.
  bool RawString(const JsonPiece* pieces, int count);  // as String()
  void RawUnsigned(uint64_t value);
  void RawHex(const JsonPiece* pieces, int count);  // as HexString()

  // Raw text: a line break between objects, or a message. Resets nothing.
  void Raw(const char* text, size_t length) {
    if (sizeof(block_) - used_ >= length) {
      memcpy(block_ + used_, text, length);
      used_ += length;
      return;
    }
    RawSlow(text, length);
  }
  void Char(char c) {
    if (used_ == sizeof(block_)) Flush();
    block_[used_++] = c;
  }
  void Flush();

 private:
  // The comma before a value that is not the first of its container.
  void Separate();
  void RawSlow(const char* text, size_t length);

  FILE* out_;
  size_t used_;
  int depth_;
  bool first_[kJsonMaxDepth];  // per open container: no value written yet
  bool afterKey_;              // a key was written; its value needs no comma
  char block_[1 << 15];
};

#endif  // ISO9660_JSONWRITER_H_
