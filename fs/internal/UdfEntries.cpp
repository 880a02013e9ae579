/*
 * Turns an ICB address into a decoded file entry and the list of extents behind it. ReadUdfEntry
 * walks from ICB to ICB and passes each block that is not an indirect entry to DecodeUdfEntry,
 * which decodes the descriptors inside the entry and calls FollowChain when they continue in
 * another block. Both walks keep a list of the blocks they have visited, and stop at a repeat or
 * when their loop bound runs out.
 */
#include "UdfEntries.h"

#include <cstring>
#include <new>
#include <utility>

#include "UdfTags.h"

using namespace udf;

namespace {

// Frees a buffer on every return path. The allocation does not throw, so data may be null and is
// tested before use.
struct Block {
  explicit Block(size_t size) : data(new (std::nothrow) byte[size]) {}
  ~Block() { delete[] data; }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  byte* data;
};

// Follows the allocation extent descriptors from `next` on, appending their extents.
bool FollowChain(const UdfVolume& volume, byte form, word partition, Extent next,
                 System::Vector<Extent>* extents) {
  Block block(volume.BlockSize());
  if (block.data == nullptr) return false;
  System::Vector<uint64_t> visited;
  for (int i = 0; i < kMostAllocationExtents; ++i) {
    // Partition and block packed into one number: partition 1, block 5 gives 0x100000005. The same
    // block number in two partitions is thus no loop.
    const uint64_t key = uint64_t(next.partition) << 32 | next.lbn;
    for (uint64_t v : visited) {
      if (v == key) return false;
    }
    visited.push_back(key);
    if (!volume.ReadLogical(next.partition, next.lbn, block.data)) return false;
    const size_t size = volume.BlockSize();
    if (CheckTag(block.data, size, kTagAllocationExtent, next.lbn) != kTagGood) return false;
    size_t offset = 0;
    size_t length = 0;
    if (!DecodeAllocationExtent(block.data, size, &offset, &length)) return false;
    // Short descriptors in the chain address the ICB's partition.
    const AdWalk walk = DecodeAllocation(block.data + offset, length, form, partition, kMostExtents,
                                         extents, &next);
    // Neither end nor damage means the walk continues: next now names the following descriptor
    // block, and its extents are appended after those already gathered.
    if (walk == kAdEnd) return true;
    if (walk == kAdBad) return false;
  }
  return false;
}

}  // namespace

bool DecodeUdfEntry(const UdfVolume& volume, const byte* data, word partition, dword lbn,
                    bool withExtents, UdfEntry* entry) {
  const size_t size = volume.BlockSize();
  Tag tag;
  // Two tag ids are acceptable here, so the id is tested on the next line rather than by this
  // call.
  if (CheckTag(data, size, 0, true, lbn, &tag) != kTagGood) return false;
  if (tag.id != kTagFileEntry && tag.id != kTagExtendedFileEntry) return false;
  if (!DecodeFileEntry(data, size, tag.id == kTagExtendedFileEntry, &entry->fe)) return false;
  entry->partition = partition;
  entry->lbn = lbn;
  // ReadUdfEntry passes the same object again on later hops, so what an earlier decode left must
  // go.
  entry->extents.clear();
  entry->embedded.clear();
  if (!withExtents) return true;
  const FileEntry& fe = entry->fe;
  const byte* descriptors = data + fe.adOffset;
  if (fe.AdForm() == kEmbedded) {
    entry->embedded.assign(descriptors, descriptors + fe.adLength);
    return true;
  }
  Extent next;
  const AdWalk walk = DecodeAllocation(descriptors, fe.adLength, fe.AdForm(), partition,
                                       kMostExtents, &entry->extents, &next);
  if (walk == kAdBad) return false;
  if (walk == kAdContinue)
    return FollowChain(volume, fe.AdForm(), partition, next, &entry->extents);
  return true;
}

bool ReadUdfEntry(const UdfVolume& volume, const LongAd& icb, bool withExtents, UdfEntry* entry) {
  const size_t size = volume.BlockSize();
  Block block(size);
  Block ahead(size);
  if (block.data == nullptr || ahead.data == nullptr) return false;
  LongAd at = icb;
  System::Vector<uint64_t> visited;
  // Strategy 4096: a direct entry may be followed by an indirect one that leads to a newer ICB;
  // the newest direct entry reached is the file's. A chain that loops or breaks further on leaves
  // the last sound one.
  bool found = false;
  // Decoded apart from *entry, so that a newer entry that turns out damaged does not spoil the
  // sound one already found.
  UdfEntry next;
  for (int hop = 0; hop < kMostIcbHops; ++hop) {
    const uint64_t key = uint64_t(at.partition) << 32 | at.lbn;
    for (uint64_t v : visited) {
      if (v == key) return found;
    }
    visited.push_back(key);
    uint64_t image = 0;
    dword run = 0;
    // Mapped and read in two steps, unlike ReadLogical, because the image block is kept in the
    // entry.
    if (!volume.MapRun(at.partition, at.lbn, 1, &image, &run)) return found;
    if (!volume.ReadBlocks(image, 1, block.data)) return found;
    Tag tag;
    if (DecodeTag(block.data, size, &tag) && tag.id == kTagIndirectEntry) {
      LongAd target;
      if (CheckTag(block.data, size, kTagIndirectEntry, at.lbn) != kTagGood ||
          !DecodeIndirectEntry(block.data, size, &target)) {
        return found;
      }
      at = target;
      // An indirect entry uses up a hop too, so a chain of nothing but indirect entries ends as
      // well.
      continue;
    }
    if (!DecodeUdfEntry(volume, block.data, at.partition, at.lbn, withExtents, &next)) {
      return found;
    }
    next.block = image;
    // next is left with the older contents; the following decode overwrites or clears them.
    std::swap(*entry, next);
    found = true;
    // At the highest block number, at.lbn + 1 would wrap to block 0.
    if (entry->fe.strategy != 4096 || at.lbn == 0xFFFFFFFF) return true;
    // The entry after a strategy 4096 direct entry: an indirect entry goes on, anything else
    // (a terminal entry, an unrecorded block) ends the chain here.
    if (!volume.ReadLogical(at.partition, at.lbn + 1, ahead.data)) return true;
    LongAd target;
    if (CheckTag(ahead.data, size, kTagIndirectEntry, at.lbn + 1) != kTagGood ||
        !DecodeIndirectEntry(ahead.data, size, &target) || target.length == 0) {
      return true;
    }
    // The indirect entry's block counts as visited as well. With a direct entry at block 20 and
    // its indirect entry at 21, a later target of either 20 or 21 ends the walk.
    visited.push_back(uint64_t(at.partition) << 32 | (at.lbn + 1));
    at = target;
  }
  return found;
}
