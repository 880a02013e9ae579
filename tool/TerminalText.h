// TerminalText: which bytes of a name may reach a terminal as they are. A name from an image may
// hold any byte; written to a terminal, control characters would move the cursor, clear the
// screen or retitle the window. The listing shows each byte that does not print as '?'; the
// messages that name a path show it as \xNN, so that the name can be told from others.
#ifndef ISO9660_TERMINALTEXT_H_
#define ISO9660_TERMINALTEXT_H_

#include <cstddef>

#include "CString.h"

// The length of the printable character that begins at text (1 to 4 bytes, text < end): a
// printable ASCII character, or a well-formed UTF-8 sequence (no overlong form, no surrogate,
// nothing past U+10FFFF) that is no C1 control. 0 when the byte at text does not begin one: a
// C0 control, DEL, a C1 control, or a byte that is not valid UTF-8 there.
size_t PrintableCharLength(const char* text, const char* end);

// The text of a name for a message line, whatever it is written to: each byte that does not begin
// a printable character shown as \xNN (two lower-case hex digits), the rest as it stands.
TarnAPI::CString EscapedText(const TarnAPI::CString& text);

#endif  // ISO9660_TERMINALTEXT_H_
