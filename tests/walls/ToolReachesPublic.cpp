// Compiled as a source of the tool wing would be: what the wings below make public is there.
#include "CString.h"
#include "Commands.h"
#include "ISO9660.h"
#include "VirtualCD.h"
#include "VolumeInfo.h"
#include "Zisofs.h"

int WallControl() { return int(sizeof(ISO9660*)); }
