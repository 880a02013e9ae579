// BootCatalog: decodes the El Torito boot catalog for VolumeInfo: the validation entry, the
// initial entry and the section entries that follow, up to four catalog sectors. Internal to the
// file-system layer.
#ifndef ISO9660_BOOTCATALOG_H_
#define ISO9660_BOOTCATALOG_H_

#include "IStorageDevice.h"
#include "VolumeInfo.h"

// Reads the catalog at info->catalogSector through device (the caller's) and fills info's catalog
// fields and boot entries.
void ReadBootCatalog(IStorageDevice* device, VolumeInfo* info);

#endif  // ISO9660_BOOTCATALOG_H_
