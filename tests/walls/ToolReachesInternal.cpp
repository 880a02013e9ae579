// Compiled as a source of the tool wing would be: the file system's internals are not on its
// path, so this must not compile.
#include "ChildIndex.h"
