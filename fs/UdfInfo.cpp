#include "UdfInfo.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "CString.h"
#include "UdfVolume.h"

namespace {

void Describe(const UdfVolume& volume, char* text, size_t size) {
  const dword block = volume.FailureBlock();
  switch (volume.GetFailure()) {
    case UdfVolume::kNoAnchor:
      snprintf(text, size, "no anchor at sector 256");
      return;
    case UdfVolume::kBadChecksum:
      snprintf(text, size, "tag checksum mismatch at sector %" PRIu32, block);
      return;
    case UdfVolume::kBadCrc:
      snprintf(text, size, "descriptor CRC mismatch at sector %" PRIu32, block);
      return;
    case UdfVolume::kBadLocation:
      snprintf(text, size, "tag location mismatch at sector %" PRIu32, block);
      return;
    case UdfVolume::kReadError:
      snprintf(text, size, "read error at sector %" PRIu32, block);
      return;
    case UdfVolume::kNoLogicalVolume:
      snprintf(text, size, "no logical volume descriptor");
      return;
    case UdfVolume::kBadLogicalVolume:
      snprintf(text, size, "damaged logical volume descriptor at sector %" PRIu32, block);
      return;
    case UdfVolume::kNoPartition:
      snprintf(text, size, "no partition descriptor");
      return;
    case UdfVolume::kBlockSize:
      snprintf(text, size, "block size differs from the anchor's");
      return;
    case UdfVolume::kNoVat:
      snprintf(text, size, "no virtual allocation table");
      return;
    case UdfVolume::kNoMetadata:
      snprintf(text, size, "metadata file unreadable");
      return;
    case UdfVolume::kNoFileSet:
      snprintf(text, size, "no file set descriptor");
      return;
    case UdfVolume::kMemory:
      snprintf(text, size, "out of memory");
      return;
    default:
      snprintf(text, size, "no UDF file system");
  }
}

}  // namespace

bool ReadUdfInfo(IStorageDevice* device, UdfInfo* info) {
  memset(info, 0, sizeof(*info));
  UdfVolume volume(device);
  const bool opened = volume.Open();
  if (!opened && volume.GetFailure() == UdfVolume::kNoUdf) return false;
  info->present = true;
  info->readable = opened;
  info->nsr = volume.NsrVersion();
  if (!opened) {
    Describe(volume, info->failure, sizeof(info->failure));
    return true;
  }
  const TarnAPI::CString id = volume.VolumeIdentifier();
  const int length = id.getLength();
  info->volumeIdLength =
      length < int(sizeof(info->volumeId)) ? length : int(sizeof(info->volumeId));
  if (info->volumeIdLength > 0) memcpy(info->volumeId, id.getText(), size_t(info->volumeIdLength));
  info->revision = volume.Logical().revision;
  info->blockSize = volume.BlockSize();
  // One line a partition: the maps that reach it say what it holds.
  for (int i = 0; i < volume.MapCount(); ++i) {
    const UdfVolume::Map& map = volume.GetMap(i);
    if (map.kind == udf::kMapUnknown) continue;
    UdfInfoPartition* partition = nullptr;
    for (int p = 0; p < info->partitionCount; ++p) {
      if (info->partitions[p].start == map.start && info->partitions[p].length == map.length) {
        partition = &info->partitions[p];
      }
    }
    if (partition == nullptr) {
      if (info->partitionCount == kUdfInfoMaxPartitions) continue;
      partition = &info->partitions[info->partitionCount++];
      partition->start = map.start;
      partition->length = map.length;
    }
    if (map.kind == udf::kMapMetadata) partition->metadata = true;
    if (map.kind == udf::kMapVirtual) partition->virtualMap = true;
    if (map.kind == udf::kMapSparable) partition->sparable = true;
  }
  return true;
}
