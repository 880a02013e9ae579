// Shows a TarnAPI::CString in test failure messages, the null string as such (streaming its null
// pointer would show nothing) and zero bytes as "\0".
#ifndef ISO9660_TESTS_SUPPORT_CSTRINGPRINTER_H_
#define ISO9660_TESTS_SUPPORT_CSTRINGPRINTER_H_

#include <ostream>

#include "CString.h"

namespace TarnAPI {

inline void PrintTo(const CString& s, std::ostream* os) {
  const char* p = s;
  if (p == nullptr) {
    *os << "<null string>";
    return;
  }
  *os << '"';
  for (int i = 0; i < s.getLength(); ++i) {
    if (p[i] == '\0') {
      *os << "\\0";
    } else {
      *os << p[i];
    }
  }
  *os << "\" (length " << s.getLength() << ")";
}

}  // namespace TarnAPI

#endif  // ISO9660_TESTS_SUPPORT_CSTRINGPRINTER_H_
