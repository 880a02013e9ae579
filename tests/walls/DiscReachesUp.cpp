// Compiled as a source of the disc wing would be: the volume stands a floor above, so this must
// not compile.
#include "ISO9660.h"
