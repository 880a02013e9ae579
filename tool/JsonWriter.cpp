/*
 * Builds JSON text in a fixed block and hands it to the stream when the block is full, on Flush()
 * and at destruction. Values and containers first pass through Separate(), which decides on the
 * comma from two pieces of state: first_ at the current depth, and afterKey_, which Key() sets and
 * the next value clears. Begin and End calls must pair, since they alone move depth_. The Raw
 * calls and Char() bypass that state, so a caller that mixes them in supplies its own punctuation.
 */
#include "JsonWriter.h"

#include <cstdlib>
#include <cstring>

namespace {

const char kHexDigits[] = "0123456789abcdef";

// The length of the well-formed UTF-8 sequence that begins at p (p < end), and its code point in
// *code; 0 when the byte at p begins none.
size_t SequenceLength(const unsigned char* p, const unsigned char* end, uint32_t* code) {
  const unsigned char lead = p[0];
  if (lead < 0x80) {
    *code = lead;
    return 1;
  }
  size_t length = 0;
  uint32_t value = 0;
  uint32_t least = 0;
  // The ranges leave out the continuation bytes 0x80 to 0xBF, the leads 0xC0 and 0xC1, which could
  // only start overlong forms, and leads above 0xF4, which would pass U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    least = 0x10000;
  } else {
    return 0;
  }
  // Must come before the loop, which would otherwise read past `end` on a sequence cut short.
  if (size_t(end - p) < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (p[i] & 0x3F);
  }
  // E0 80 80 has the right shape but yields 0, below its least value 0x800, and ED A0 80 yields
  // the surrogate 0xD800; both are refused here.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code = value;
  return length;
}

}  // namespace

bool ValidUtf8(const char* bytes, size_t length) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  const unsigned char* end = p + length;
  while (p < end) {
    uint32_t code = 0;
    const size_t n = SequenceLength(p, end, &code);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

JsonWriter::JsonWriter(FILE* out) : out_(out), used_(0), depth_(0), afterKey_(false) {
  first_[0] = true;
}

JsonWriter::~JsonWriter() { Flush(); }

// Only passes the block to stdio, without fflush, so bytes may still wait in the stream's own
// buffer. The block is emptied even when fwrite fails.
void JsonWriter::Flush() {
  if (used_ > 0) fwrite(block_, 1, used_, out_);
  used_ = 0;
}

// Raw() comes here when the text exceeds the room left. The block is filled to its last byte
// before each flush, so text of any length passes through in pieces.
void JsonWriter::RawSlow(const char* text, size_t length) {
  while (length > 0) {
    if (used_ == sizeof(block_)) Flush();
    const size_t room = sizeof(block_) - used_;
    const size_t n = room < length ? room : length;
    memcpy(block_ + used_, text, n);
    used_ += n;
    text += n;
    length -= n;
  }
}

// In {"a":1,"b":2} the key "a" finds first_ true and gets no comma, 1 finds afterKey_ set and gets
// none either, and "b" finds both false and gets one.
void JsonWriter::Separate() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!first_[depth_]) Char(',');
  first_[depth_] = false;
}

void JsonWriter::BeginObject() {
  Separate();
  Char('{');
  // first_[0] belongs to the top level, so with 16 slots at most 15 containers can be open; one
  // more would write past the array.
  if (depth_ + 1 >= kJsonMaxDepth) abort();  // the caller's nesting is fixed and shallow
  first_[++depth_] = true;
}

void JsonWriter::EndObject() {
  --depth_;
  Char('}');
  // A new line of objects starts afresh.
  if (depth_ == 0) first_[0] = true;
}

void JsonWriter::BeginArray() {
  Separate();
  Char('[');
  if (depth_ + 1 >= kJsonMaxDepth) abort();
  first_[++depth_] = true;
}

void JsonWriter::EndArray() {
  --depth_;
  Char(']');
  if (depth_ == 0) first_[0] = true;
}

// The key is not escaped: a quotation mark or backslash in it would break the output.
void JsonWriter::Key(const char* key, size_t length) {
  Separate();
  Char('"');
  Raw(key, length);
  Raw("\":", 2);
  afterKey_ = true;
}

void JsonWriter::String(const char* text) {
  const JsonPiece piece = {text, strlen(text)};
  String(&piece, 1);
}

bool JsonWriter::String(const JsonPiece* pieces, int count) {
  Separate();
  return RawString(pieces, count);
}

bool JsonWriter::RawString(const JsonPiece* pieces, int count) {
  Char('"');
  bool valid = true;
  // Each piece is decoded by itself, so a sequence split between two pieces counts as malformed in
  // both.
  for (int i = 0; i < count; ++i) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pieces[i].text);
    const unsigned char* end = p + pieces[i].length;
    while (p < end) {
      // Most bytes of most names stand as they are: they go in runs.
      const unsigned char* run = p;
      while (p < end && *p >= 0x20 && *p < 0x7F && *p != '"' && *p != '\\') ++p;
      if (p != run) Raw(reinterpret_cast<const char*>(run), size_t(p - run));
      if (p == end) break;
      uint32_t code = 0;
      const size_t n = SequenceLength(p, end, &code);
      if (n == 0) {
        Raw("\xEF\xBF\xBD", 3);  // U+FFFD for this byte
        valid = false;
        // Only one byte is skipped, so the next is judged afresh: E2 82 41 gives two U+FFFD and
        // then "A".
        ++p;
        continue;
      }
      if (code == '"' || code == '\\') {
        Char('\\');
        Char(char(code));
      } else if (code == '\n') {
        Raw("\\n", 2);
      } else if (code == '\t') {
        Raw("\\t", 2);
      } else if (code == '\r') {
        Raw("\\r", 2);
      } else if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
        const char escape[6] = {'\\', 'u', '0', '0', kHexDigits[code >> 4], kHexDigits[code & 15]};
        Raw(escape, sizeof(escape));
      } else {
        Raw(reinterpret_cast<const char*>(p), n);
      }
      p += n;
    }
  }
  Char('"');
  return valid;
}

void JsonWriter::Unsigned(uint64_t value) {
  Separate();
  RawUnsigned(value);
}

void JsonWriter::RawUnsigned(uint64_t value) {
  char digits[24];
  char* end = digits + sizeof(digits);
  char* p = end;
  // Digits are filled in from the end of the array, lowest first. The body runs at least once, so
  // 0 gives "0", and the 20 digits of the largest value fit in 24.
  do {
    *--p = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  Raw(p, size_t(end - p));
}

void JsonWriter::Signed(int64_t value) {
  if (value >= 0) {
    Unsigned(uint64_t(value));
    return;
  }
  Separate();
  Char('-');
  afterKey_ = true;  // the digits follow the sign without a comma
  // Negating in unsigned arithmetic gives the magnitude for the lowest int64_t too, where a signed
  // negation would overflow.
  Unsigned(0ull - uint64_t(value));
}

void JsonWriter::Bool(bool value) {
  Separate();
  if (value) {
    Raw("true", 4);
  } else {
    Raw("false", 5);
  }
}

void JsonWriter::HexString(const JsonPiece* pieces, int count) {
  Separate();
  RawHex(pieces, count);
}

void JsonWriter::RawHex(const JsonPiece* pieces, int count) {
  Char('"');
  for (int i = 0; i < count; ++i) {
    // Read as unsigned so that the shift gives an index from 0 to 15 for bytes of 0x80 and above
    // as well.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pieces[i].text);
    for (size_t j = 0; j < pieces[i].length; ++j) {
      Char(kHexDigits[p[j] >> 4]);
      Char(kHexDigits[p[j] & 15]);
    }
  }
  Char('"');
}

void JsonWriter::Member(const char* key, const JsonPiece* pieces, int count) {
  Key(key);
  if (String(pieces, count)) return;
  // Holds the suffix and terminator after a key of up to 59 characters; snprintf cuts a longer
  // one.
  char hexKey[64];
  snprintf(hexKey, sizeof(hexKey), "%s_hex", key);
  Key(hexKey);
  HexString(pieces, count);
}

void JsonWriter::Member(const char* key, const TarnAPI::CString& text) {
  const char* bytes = text;
  const JsonPiece piece = {bytes != nullptr ? bytes : "", size_t(text.getLength())};
  Member(key, &piece, 1);
}

void JsonWriter::Member(const char* key, const char* text) {
  Key(key);
  String(text);
}

void JsonWriter::Member(const char* key, uint64_t value) {
  Key(key);
  Unsigned(value);
}

void JsonWriter::MemberBool(const char* key, bool value) {
  Key(key);
  Bool(value);
}
