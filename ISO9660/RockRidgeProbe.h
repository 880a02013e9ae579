// RockRidgeProbe: finds out whether a volume carries Rock Ridge entries, for VolumeInfo. Reads the
// first sector of the root directory named by the primary descriptor's root record and walks the
// system use entries of its "." record (SP first, then the entries after it, continuation areas
// followed a bounded number of times), looking for an extension reference (ER) whose identifier
// names Rock Ridge. Reads nothing else and builds nothing; the full decoding of Rock Ridge
// entries lives elsewhere. Internal to the file-system layer.
#ifndef ISO9660_ROCKRIDGEPROBE_H_
#define ISO9660_ROCKRIDGEPROBE_H_

#include "IStorageDevice.h"
#include "VolumeInfo.h"

// Sets info->rockRidge and info->rockRidgeId from the root directory that info->rootExtent names.
// device is the caller's; a read that fails leaves kRootUnreadable unless an ER was found before.
void ProbeRockRidge(IStorageDevice* device, VolumeInfo* info);

#endif  // ISO9660_ROCKRIDGEPROBE_H_
