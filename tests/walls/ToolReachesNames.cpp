// Compiled as a source of the tool wing would be: the name sources are the file system's own, so
// this must not compile.
#include "RecordTree.h"
