/*
 * Works out a printable character's length from its lead byte, which fixes both the length and the
 * range allowed for the second byte, then steps through a name by that length, escaping a single
 * byte wherever it is 0.
 */
#include "TerminalText.h"

#include "Fatal.h"

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

size_t PrintableCharLength(const char* text, const char* end) {
  const unsigned char lead = static_cast<unsigned char>(text[0]);
  if (lead >= 0x20 && lead < 0x7F) return 1;
  size_t length;
  unsigned char low = 0x80;   // the range of the second byte, which rules out overlong forms,
  unsigned char high = 0xBF;  // surrogates and code points past U+10FFFF
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    // C2 85 (U+0085) is refused because 0x85 is below 0xA0, while C2 A0 passes.
    if (lead == 0xC2) low = 0xA0;  // U+0080..U+009F are the C1 controls
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Checked before text[1] is read: E2 82 at the end of a name has 2 bytes where 3 are needed, and
  // gives 0.
  if (size_t(end - text) < length) return 0;
  const unsigned char second = static_cast<unsigned char>(text[1]);
  if (second < low || second > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!IsContinuation(static_cast<unsigned char>(text[i]))) return 0;
  }
  return length;
}

TarnAPI::CString EscapedText(const TarnAPI::CString& name) {
  static const char kHex[] = "0123456789abcdef";
  const char* text = name.getText();
  const char* end = text + name.getLength();
  System::Vector<char> shown;
  shown.reserve(size_t(end - text));
  while (text < end) {
    size_t length = PrintableCharLength(text, end);
    if (length == 0) {
      const unsigned char c = static_cast<unsigned char>(*text);
      // Byte 0x1B splits into 1 and 11, which gives \x1b.
      const char escape[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
      shown.insert(shown.end(), escape, escape + 4);
      // Only the byte at text is consumed, so E2 41 becomes \xe2 followed by a plain A.
      length = 1;
    } else {
      shown.insert(shown.end(), text, text + length);
    }
    text += length;
  }
  return TarnAPI::CString(shown.data(), int(shown.size()));
}
