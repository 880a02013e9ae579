// The partition maps of a UDF volume: how a logical block of a partition reference becomes a
// block of the image (UdfVolume::MapRun), and what each kind of map needs read first: the
// sparing table, the virtual allocation table, the metadata file and its mirror.
#include <algorithm>
#include <cstring>
#include <new>

#include "UdfEntries.h"
#include "UdfTags.h"
#include "UdfVolume.h"

using namespace udf;

namespace {

const dword kMostSparingBytes = 1u << 20;
const size_t kMostVatBytes = size_t(64) << 20;
// Zero blocks passed over from the end of the image in search of the VAT, and the blocks looked
// at once something is written.
const uint64_t kMostZeroBlocks = uint64_t(1) << 16;
const int kVatSearch = 64;
const dword kScanChunk = 64;

// Whether a block (a multiple of 8 bytes) holds only zeros, eight bytes at a time.
bool AllZero(const byte* data, size_t size) {
  uint64_t any = 0;
  for (size_t i = 0; i + 8 <= size; i += 8) {
    uint64_t word;
    memcpy(&word, data + i, 8);
    any |= word;
  }
  return any == 0;
}

// The data of an entry read whole: embedded, or its recorded extents in turn (at most `most`
// bytes). False when an extent cannot be read or the data is larger.
bool ReadEntryData(const UdfVolume& volume, const UdfEntry& entry, size_t most,
                   System::Vector<byte>* data) {
  data->clear();
  if (entry.fe.size > most) return false;
  const size_t size = size_t(entry.fe.size);
  if (entry.fe.AdForm() == kEmbedded) {
    if (entry.embedded.size() < size) return false;
    data->assign(entry.embedded.begin(), entry.embedded.begin() + long(size));
    return true;
  }
  const dword blockSize = volume.BlockSize();
  data->resize(size);
  size_t at = 0;
  byte* block = new (std::nothrow) byte[blockSize];
  if (block == nullptr) return false;
  bool sound = true;
  for (const Extent& extent : entry.extents) {
    if (at >= size) break;
    const dword blocks = dword((uint64_t(extent.length) + blockSize - 1) / blockSize);
    for (dword b = 0; b < blocks && at < size && sound; ++b) {
      const size_t take = std::min<size_t>(blockSize, size - at);
      if (extent.kind == kRecorded) {
        sound = volume.ReadLogical(extent.partition, extent.lbn + b, block);
        if (sound) memcpy(data->data() + at, block, take);
      } else {
        memset(data->data() + at, 0, take);
      }
      at += take;
    }
  }
  delete[] block;
  return sound && at >= size;
}

}  // namespace

bool UdfVolume::SetUpMaps() {
  maps_.clear();
  for (int i = 0; i < logical_.mapCount; ++i) {
    const PartitionMap& recorded = logical_.maps[i];
    maps_.push_back(Map());
    Map& map = maps_.back();
    map.kind = recorded.kind;
    map.partitionNumber = recorded.partitionNumber;
    map.physical = i;
    map.start = 0;
    map.length = 0;
    map.access = 0;
    map.packetLength = 0;
    bool described = false;
    for (const PartitionDescriptor& partition : partitions_) {
      if (partition.number != recorded.partitionNumber) continue;
      map.start = partition.start;
      map.length = partition.length;
      map.access = partition.access;
      described = true;
    }
    if (!described && recorded.kind != kMapUnknown) return Fail(kNoPartition, 0);
  }
  // Virtual and metadata maps lie in a physical (or sparable) map of their partition.
  for (int i = 0; i < int(maps_.size()); ++i) {
    Map& map = maps_[size_t(i)];
    if (map.kind != kMapVirtual && map.kind != kMapMetadata) continue;
    map.physical = -1;
    for (int j = 0; j < int(maps_.size()); ++j) {
      const Map& other = maps_[size_t(j)];
      if ((other.kind == kMapPhysical || other.kind == kMapSparable) &&
          other.partitionNumber == map.partitionNumber) {
        map.physical = j;
        break;
      }
    }
    if (map.physical < 0) return Fail(kNoPartition, 0);
  }
  for (int i = 0; i < int(maps_.size()); ++i) {
    if (maps_[size_t(i)].kind == kMapSparable &&
        !LoadSparing(&maps_[size_t(i)], logical_.maps[i])) {
      return false;
    }
  }
  for (int i = 0; i < int(maps_.size()); ++i) {
    Map& map = maps_[size_t(i)];
    if (map.kind == kMapVirtual && !LoadVat(&map)) return false;
    if (map.kind == kMapMetadata && !LoadMetadata(&map, i, logical_.maps[i])) return false;
  }
  return true;
}

bool UdfVolume::LoadSparing(Map* map, const PartitionMap& recorded) {
  map->packetLength = recorded.packetLength;
  // A packet length that is no power of two cannot be masked; the table is not used then.
  if (map->packetLength == 0 || (map->packetLength & (map->packetLength - 1)) != 0) return true;
  const dword size = std::min(recorded.tableSize, kMostSparingBytes);
  const dword blocks = (size + blockSize_ - 1) / blockSize_;
  if (blocks == 0) return true;
  byte* table = new (std::nothrow) byte[size_t(blocks) * blockSize_];
  if (table == nullptr) return Fail(kMemory, 0);
  bool found = false;
  dword best = 0;
  System::Vector<SparingEntry> entries;
  for (int i = 0; i < recorded.tableCount; ++i) {
    const dword at = recorded.tables[i];
    if (!ReadBlocks(at, blocks, table)) continue;
    const size_t bytes = size_t(blocks) * blockSize_;
    if (CheckTag(table, bytes, kTagSparingTable, at) != kTagGood) continue;
    dword sequence = 0;
    if (!DecodeSparingTable(table, bytes, &sequence, &entries)) continue;
    if (!found || sequence > best) {
      map->spared = entries;
      best = sequence;
    }
    found = true;
  }
  delete[] table;
  // Without a sound copy the partition reads as recorded, unspared.
  return true;
}

bool UdfVolume::LoadVat(Map* map) {
  const Map& physical = maps_[size_t(map->physical)];
  if (blocks_ == 0) return Fail(kNoVat, 0);
  byte* chunk = new (std::nothrow) byte[size_t(kScanChunk) * blockSize_];
  if (chunk == nullptr) return Fail(kMemory, 0);
  // The last block written: back from the end of the image, or of the partition when it ends
  // before, over blocks of zeros.
  uint64_t last = std::min<uint64_t>(blocks_, uint64_t(physical.start) + physical.length);
  bool written = false;
  for (uint64_t skipped = 0; last > 0 && skipped < kMostZeroBlocks && !written;) {
    const dword count = dword(std::min<uint64_t>(kScanChunk, last));
    const uint64_t first = last - count;
    if (!ReadBlocks(first, count, chunk)) break;
    for (dword i = count; i > 0; --i) {
      if (!AllZero(chunk + size_t(i - 1) * blockSize_, blockSize_)) {
        last = first + i;
        written = true;
        break;
      }
    }
    if (!written) {
      last = first;
      skipped += count;
    }
  }
  delete[] chunk;
  if (!written) return Fail(kNoVat, 0);
  byte* block = new (std::nothrow) byte[blockSize_];
  if (block == nullptr) return Fail(kMemory, 0);
  bool found = false;
  for (int back = 0; back < kVatSearch && !found && last > uint64_t(back); ++back) {
    const uint64_t at = last - 1 - uint64_t(back);
    if (at < physical.start || at - physical.start >= physical.length) break;
    if (!ReadBlocks(at, 1, block)) continue;
    UdfEntry entry;
    const dword lbn = dword(at - physical.start);
    if (!DecodeUdfEntry(*this, block, word(map->physical), lbn, true, &entry)) continue;
    if (entry.fe.fileType != kFileVat && entry.fe.fileType != kFileUnspecified) continue;
    System::Vector<byte> data;
    if (!ReadEntryData(*this, entry, kMostVatBytes, &data)) continue;
    VatLayout layout;
    if (!DecodeVat(data.data(), data.size(), entry.fe.fileType, &layout)) continue;
    map->vat.resize(layout.count);
    for (size_t i = 0; i < layout.count; ++i)
      map->vat[i] = Le32(data.data() + layout.offset + 4 * i);
    found = true;
  }
  delete[] block;
  return found || Fail(kNoVat, dword(last - 1));
}

bool UdfVolume::LoadMetadata(Map* map, int index, const PartitionMap& recorded) {
  (void)index;
  const word physical = word(map->physical);
  const dword files[2] = {recorded.metadataFile, recorded.metadataMirror};
  System::Vector<Extent>* targets[2] = {&map->metadata, &map->mirror};
  System::Vector<uint64_t>* starts[2] = {&map->metadataStart, &map->mirrorStart};
  bool any = false;
  for (int f = 0; f < 2; ++f) {
    if (files[f] == 0xFFFFFFFF) continue;
    UdfEntry entry;
    LongAd icb = {blockSize_, 0, files[f], physical};
    if (!ReadUdfEntry(*this, icb, true, &entry)) continue;
    const byte type = entry.fe.fileType;
    if (type != (f == 0 ? kFileMetadata : kFileMetadataMirror)) continue;
    // The metadata file lies in the physical partition; an extent anywhere else (the metadata
    // partition itself, say) is damage.
    bool sound = entry.fe.AdForm() != kEmbedded;
    uint64_t offset = 0;
    for (const Extent& extent : entry.extents) {
      if (extent.partition != physical) sound = false;
    }
    if (!sound) continue;
    for (const Extent& extent : entry.extents) {
      starts[f]->push_back(offset);
      targets[f]->push_back(extent);
      offset += extent.length;
    }
    any = true;
  }
  return any || Fail(kNoMetadata, recorded.metadataFile);
}

bool UdfVolume::MetadataRun(const Map& map, dword lbn, dword count, uint64_t* block,
                            dword* run) const {
  const System::Vector<Extent>* lists[2] = {&map.metadata, &map.mirror};
  const System::Vector<uint64_t>* starts[2] = {&map.metadataStart, &map.mirrorStart};
  const uint64_t offset = uint64_t(lbn) * blockSize_;
  for (int f = 0; f < 2; ++f) {
    const System::Vector<uint64_t>& start = *starts[f];
    if (start.empty()) continue;
    // The extent the offset falls in: the last that starts at or before it.
    const size_t i = size_t(std::upper_bound(start.begin(), start.end(), offset) - start.begin());
    if (i == 0) continue;
    const Extent& extent = (*lists[f])[i - 1];
    const uint64_t within = offset - start[i - 1];
    if (within >= extent.length || extent.kind != kRecorded) continue;
    const dword first = dword(within / blockSize_);
    const dword left = dword((uint64_t(extent.length) - within + blockSize_ - 1) / blockSize_);
    dword inner = 0;
    if (!MapRun(word(map.physical), extent.lbn + first, std::min(count, left), block, &inner)) {
      continue;
    }
    *run = inner;
    return true;
  }
  return false;
}

bool UdfVolume::MapRun(word partition, dword lbn, dword count, uint64_t* block, dword* run) const {
  if (partition >= maps_.size() || count == 0) return false;
  const Map& map = maps_[partition];
  switch (map.kind) {
    case kMapPhysical:
    case kMapSparable: {
      if (lbn >= map.length) return false;
      dword most = std::min(count, map.length - lbn);
      *block = uint64_t(map.start) + lbn;
      if (map.kind == kMapSparable && map.packetLength != 0 && !map.spared.empty()) {
        const dword packet = map.packetLength;
        const dword base = lbn & ~(packet - 1);
        for (const SparingEntry& entry : map.spared) {
          if (entry.original == base) *block = uint64_t(entry.mapped) + (lbn & (packet - 1));
        }
        // A run stops at its packet's end: the next packet may be spared elsewhere.
        most = std::min(most, base + packet - lbn);
      }
      *run = most;
      return true;
    }
    case kMapVirtual: {
      if (lbn >= map.vat.size() || map.vat[lbn] == 0xFFFFFFFF) return false;
      dword inner = 0;
      if (!MapRun(word(map.physical), map.vat[lbn], 1, block, &inner)) return false;
      *run = 1;
      return true;
    }
    case kMapMetadata:
      return MetadataRun(map, lbn, count, block, run);
    default:
      return false;
  }
}
