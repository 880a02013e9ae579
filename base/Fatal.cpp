#include "Fatal.h"

#include <cstdio>
#include <cstdlib>

namespace System {

// exit() rather than abort() or _exit(), so that output already buffered by the caller is flushed
// before the process goes away. Only the file's own name is printed, so the message does not
// depend on where the sources were built.
void FatalCheckFailed(const char* file, int line) {
  const char* name = file;
  for (const char* p = file; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  printf("%s:%d: null pointer exception!\n", name, line);
  exit(1);
}

}  // namespace System
