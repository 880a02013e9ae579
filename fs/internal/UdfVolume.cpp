// The anchor, the volume descriptor sequence and the file set of a UDF volume (the partition maps
// are in UdfPartitions.cpp).
#include "UdfVolume.h"

#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <new>

#include "UdfCs0.h"
#include "UdfTags.h"

using TarnAPI::CString;
using namespace udf;

namespace {

const dword kRecognitionByte = 32768;
const int kMostRecognition = 128;        // descriptors of a recognition sequence looked at
const int kMostPointers = 16;            // descriptor pointers followed
const dword kMostSequenceBlocks = 1024;  // descriptors read over all extents of a sequence
const int kMostFileSets = 16;
// Tried in this order, so the usual 2048 bytes costs a single read.
const dword kBlockSizes[] = {2048, 512, 1024, 4096, 8192, 16384, 32768};
// FindAnchor reads blocks of every size above into one buffer, so this must not fall below the
// largest of them.
const size_t kMostBlock = 32768;

bool AllZero(const byte* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != 0) return false;
  }
  return true;
}

// A block-sized buffer of the heap, released with the scope.
struct BlockBuffer {
  // Without memory data is null rather than an exception thrown, so each user checks it before
  // reading into it.
  explicit BlockBuffer(size_t size) : data(new (std::nothrow) byte[size]) {}
  ~BlockBuffer() { delete[] data; }
  BlockBuffer(const BlockBuffer&) = delete;
  BlockBuffer& operator=(const BlockBuffer&) = delete;
  byte* data;
};

}  // namespace

UdfVolume::UdfVolume(IStorageDevice* device)
    : device_(device),
      blockSize_(0),
      blocks_(0),
      nsr_(0),
      failure_(kNoFailure),
      failureBlock_(0),
      haveLogical_(false) {
  memset(&logical_, 0, sizeof(logical_));
  memset(&root_, 0, sizeof(root_));
}

// The first failure wins: later calls leave reason and block alone, so a caller further up cannot
// blur the cause. The result is always false, which lets callers return it directly.
bool UdfVolume::Fail(Failure failure, dword block) {
  if (failure_ == kNoFailure) {
    failure_ = failure;
    failureBlock_ = block;
  }
  return false;
}

bool UdfVolume::FailTag(TagStatus status, dword block) {
  switch (status) {
    case udf::kTagCrc:
      return Fail(kBadCrc, block);
    case udf::kTagLocation:
      return Fail(kBadLocation, block);
    // Any other status, a wrong id or a short block included, is reported as a bad checksum.
    default:
      return Fail(kBadChecksum, block);
  }
}

bool UdfVolume::ReadBytes(uint64_t offset, size_t size, byte* buffer) const {
  if (size == 0) return true;
  if (size > size_t(INT_MAX) - kStorageSectorSize) return false;
  // The device reads whole sectors, so the range is widened to them. With 512-byte blocks, block
  // 257 starts at byte 131584: first is 64, end is 65, and the wanted bytes lie 512 into that
  // sector.
  const uint64_t first = offset / kStorageSectorSize;
  const uint64_t end = (offset + size + kStorageSectorSize - 1) / kStorageSectorSize;
  if (end - 1 > UINT32_MAX) return false;
  if (offset % kStorageSectorSize == 0 && size % kStorageSectorSize == 0) {
    return device_->read(dword(first), buffer, int(size)) == 0;
  }
  const size_t whole = size_t(end - first) * kStorageSectorSize;
  BlockBuffer temp(whole);
  if (temp.data == nullptr || device_->read(dword(first), temp.data, int(whole)) != 0) {
    return false;
  }
  memcpy(buffer, temp.data + offset % kStorageSectorSize, size);
  return true;
}

bool UdfVolume::ReadBlocks(uint64_t block, dword count, byte* buffer) const {
  // A block size of zero means no anchor has set it yet; testing it first also keeps the division
  // from dividing by zero.
  if (blockSize_ == 0 || count > dword(INT_MAX) / blockSize_) return false;
  return ReadBytes(block * blockSize_, size_t(count) * blockSize_, buffer);
}

bool UdfVolume::ReadLogical(word partition, dword lbn, byte* buffer) const {
  uint64_t block = 0;
  dword run = 0;
  return MapRun(partition, lbn, 1, &block, &run) && ReadBlocks(block, 1, buffer);
}

uint64_t UdfVolume::CountBlocks() const {
  // The image's length: from its host file when there is one, else by finding the last sector
  // that can be read.
  uint64_t bytes = 0;
  struct stat st;
  const int fd = device_->hostDescriptor();
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    bytes = uint64_t(st.st_size);
  } else {
    byte sector[kStorageSectorSize];
    uint64_t low = 0;  // sectors known to be there
    uint64_t high = uint64_t(UINT32_MAX) + 1;
    // A binary search on the number of readable sectors, which takes them to be contiguous from
    // sector 0. The middle rounds up so that low always advances: with low 0 and high 1 it is 1,
    // and sector 0 is tried.
    while (low < high) {
      const uint64_t middle = low + (high - low + 1) / 2;
      if (device_->read(dword(middle - 1), sector, int(kStorageSectorSize)) == 0) {
        low = middle;
      } else {
        high = middle - 1;
      }
    }
    bytes = low * kStorageSectorSize;
  }
  return blockSize_ == 0 ? 0 : bytes / blockSize_;
}

int UdfVolume::ScanRecognition() const {
  // One descriptor a 2048-byte sector, or a block when blocks are larger.
  const dword step = blockSize_ > kStorageSectorSize ? blockSize_ : kStorageSectorSize;
  byte head[8];
  bool begun = false;
  int nsr = 0;
  for (int i = 0; i < kMostRecognition; ++i) {
    if (!ReadBytes(uint64_t(kRecognitionByte) + uint64_t(i) * step, sizeof(head), head)) break;
    const Recognition kind = DecodeRecognition(head, sizeof(head));
    if (kind == kNotRecognition) break;
    // An NSR descriptor counts only after a beginning descriptor. An end without one resets the
    // state, so a further sequence behind it can still be found.
    if (kind == kBeginExtended) begun = true;
    if (begun && kind == kNsr02) nsr = 2;
    if (begun && kind == kNsr03) nsr = 3;
    if (kind == kEndExtended) {
      if (nsr != 0) return nsr;
      begun = false;
    }
  }
  // A sequence that breaks off without its end descriptor still counts if an NSR descriptor was
  // seen.
  return nsr;
}

bool UdfVolume::Recognised(IStorageDevice* device) {
  // The probe's block size is still 0, so the first scan steps by 2048 bytes; the second steps by
  // 4096, for images whose descriptors lie one to a larger block.
  UdfVolume probe(device);
  if (probe.ScanRecognition() != 0) return true;
  probe.blockSize_ = 4096;
  return probe.ScanRecognition() != 0;
}

bool UdfVolume::FindAnchor(Anchor* anchor, dword* anchorBlock) {
  BlockBuffer buffer(kMostBlock);
  if (buffer.data == nullptr) return Fail(kMemory, 0);
  // The size whose block 256 holds a sound anchor; then, at 2048 bytes, the copies at the end.
  TagStatus first = kTagWrongId;
  // The block size is not known yet, so each is tested by its own block 256. The tag must record
  // location 256, which tells sizes apart: at 4096 bytes the same place is block 512 of a
  // 2048-byte image.
  for (dword size : kBlockSizes) {
    if (!ReadBytes(uint64_t(256) * size, size, buffer.data)) continue;
    const TagStatus status = CheckTag(buffer.data, size, kTagAnchor, 256);
    if (size == kStorageSectorSize) first = status;
    if (status == kTagGood && DecodeAnchor(buffer.data, size, anchor)) {
      blockSize_ = size;
      *anchorBlock = 256;
      return true;
    }
  }
  // Must be set before CountBlocks, which divides by it. It also stays set when no anchor is
  // found, and Open's first recognition scan then uses it.
  blockSize_ = kStorageSectorSize;
  blocks_ = CountBlocks();
  if (blocks_ > 256) {
    // The last block and the one 256 before it: an image of 1000 blocks is tried at 999 and 743.
    // The test above keeps the subtraction from wrapping.
    const uint64_t candidates[2] = {blocks_ - 1, blocks_ - 1 - 256};
    for (uint64_t block : candidates) {
      if (block <= 256 || block > UINT32_MAX) continue;
      if (!ReadBlocks(block, 1, buffer.data)) continue;
      if (CheckTag(buffer.data, blockSize_, kTagAnchor, dword(block)) == kTagGood &&
          DecodeAnchor(buffer.data, blockSize_, anchor)) {
        *anchorBlock = dword(block);
        return true;
      }
    }
  }
  // A damaged anchor at block 256 says more than a missing one, so its damage is the reason
  // reported.
  if (first == udf::kTagChecksum || first == udf::kTagCrc || first == udf::kTagLocation) {
    return FailTag(first, 256);
  }
  return Fail(kNoAnchor, 256);
}

bool UdfVolume::Open() {
  Anchor anchor;
  dword anchorBlock = 0;
  if (!FindAnchor(&anchor, &anchorBlock)) {
    // Without an anchor, a recognition sequence still says the image meant to carry UDF.
    nsr_ = ScanRecognition();
    if (nsr_ == 0) {
      blockSize_ = 4096;
      nsr_ = ScanRecognition();
    }
    if (nsr_ == 0) {
      // Assigned directly because Fail would keep the anchor failure already recorded.
      failure_ = kNoUdf;
      return false;
    }
    return false;
  }
  if (blocks_ == 0) blocks_ = CountBlocks();
  nsr_ = ScanRecognition();
  // The main sequence, else the reserve one; the failure kept is the main one's.
  if (!ReadSequence(anchor.main)) {
    // Fail keeps only the first reason, so the main sequence's is set aside and cleared for the
    // reserve to start afresh. Partitions and the logical volume are dropped too, so that the two
    // sequences never mix.
    const Failure failure = failure_;
    const dword block = failureBlock_;
    failure_ = kNoFailure;
    haveLogical_ = false;
    partitions_.clear();
    if (!ReadSequence(anchor.reserve)) {
      failure_ = failure;
      failureBlock_ = block;
      return false;
    }
  }
  if (logical_.blockSize != blockSize_) return Fail(kBlockSize, 0);
  // The maps come first: the file set is addressed by partition and logical block, which
  // ReadLogical translates through MapRun.
  return SetUpMaps() && ReadFileSet();
}

bool UdfVolume::ReadSequence(const ExtentAd& first) {
  BlockBuffer buffer(blockSize_);
  if (buffer.data == nullptr) return Fail(kMemory, 0);
  System::Vector<dword> visited;
  ExtentAd extent = first;
  dword read = 0;
  bool ended = false;
  for (int pointers = 0; !ended && pointers <= kMostPointers; ++pointers) {
    for (dword v : visited) {
      // An extent met twice means the pointers form a loop.
      if (v == extent.location) return Fail(kNoLogicalVolume, extent.location);
    }
    visited.push_back(extent.location);
    // A trailing part of a block is ignored; an extent shorter than one block holds nothing and
    // ends the sequence.
    const dword count = extent.length / blockSize_;
    bool jumped = false;
    for (dword i = 0; i < count && !jumped && !ended; ++i) {
      if (++read > kMostSequenceBlocks) return Fail(kNoLogicalVolume, extent.location);
      const uint64_t block = uint64_t(extent.location) + i;
      if (block > UINT32_MAX) return Fail(kReadError, extent.location);
      if (!ReadBlocks(block, 1, buffer.data)) return Fail(kReadError, dword(block));
      // A zeroed tag is taken as the unrecorded rest of the extent, a normal end, before CheckTag
      // could call it damage.
      if (AllZero(buffer.data, kTagSize)) {
        ended = true;
        break;
      }
      Tag tag;
      const TagStatus status = CheckTag(buffer.data, blockSize_, 0, true, dword(block), &tag);
      if (status != kTagGood) return FailTag(status, dword(block));
      switch (tag.id) {
        case kTagTerminating:
          ended = true;
          break;
        case kTagPointer: {
          VolumePointer pointer;
          if (!DecodeVolumePointer(buffer.data, blockSize_, &pointer)) break;
          // The rest of this extent is skipped. A pointer that does not decode is passed over
          // instead, and reading goes on with the next block.
          extent = pointer.next;
          jumped = true;
          break;
        }
        case kTagPartition: {
          PartitionDescriptor partition;
          if (!DecodePartition(buffer.data, blockSize_, &partition)) break;
          bool replaced = false;
          for (PartitionDescriptor& known : partitions_) {
            if (known.number != partition.number) continue;
            // The higher sequence number prevails, and on a tie the later descriptor. An older one
            // is still marked as replaced, so no partition number is listed twice.
            if (partition.vdsNumber >= known.vdsNumber) known = partition;
            replaced = true;
          }
          if (!replaced && partitions_.size() < size_t(kMaxPartitionMaps)) {
            partitions_.push_back(partition);
          }
          break;
        }
        case kTagLogicalVolume: {
          LogicalVolume volume;
          if (!DecodeLogicalVolume(buffer.data, blockSize_, &volume)) {
            return Fail(kBadLogicalVolume, dword(block));
          }
          if (!haveLogical_ || volume.vdsNumber >= logical_.vdsNumber) logical_ = volume;
          haveLogical_ = true;
          break;
        }
        default:
          break;
      }
    }
    if (!jumped) break;
  }
  // Judged only after the walk, since the descriptors may come in any order and the sequence may
  // end without a terminator.
  if (!haveLogical_) return Fail(kNoLogicalVolume, first.location);
  if (partitions_.empty()) return Fail(kNoPartition, first.location);
  return true;
}

bool UdfVolume::ReadFileSet() {
  BlockBuffer buffer(blockSize_);
  if (buffer.data == nullptr) return Fail(kMemory, 0);
  LongAd at = logical_.fileSet;
  bool found = false;
  dword number = 0;
  System::Vector<uint64_t> visited;
  for (int i = 0; i < kMostFileSets; ++i) {
    const uint64_t key = uint64_t(at.partition) << 32 | at.lbn;
    for (uint64_t v : visited) {
      // Coming back to a descriptor ends the chain; the root found so far stands.
      if (v == key) return found || Fail(kNoFileSet, at.lbn);
    }
    visited.push_back(key);
    if (!ReadLogical(at.partition, at.lbn, buffer.data)) break;
    Tag tag;
    const TagStatus status = CheckTag(buffer.data, blockSize_, kTagFileSet, false, at.lbn, &tag);
    FileSet fileSet;
    if (status != kTagGood || !DecodeFileSet(buffer.data, blockSize_, &fileSet)) {
      // Damage further along the chain does not undo a file set already read; only the first one
      // must be sound.
      if (found) break;
      if (status == kTagWrongId || status == kTagShort) return Fail(kNoFileSet, at.lbn);
      return FailTag(status, at.lbn);
    }
    // The highest file set number supplies the root, the later one on a tie: numbers 0, 2, 1 leave
    // the root of 2.
    if (!found || fileSet.number >= number) {
      root_ = fileSet.root;
      number = fileSet.number;
    }
    found = true;
    if (fileSet.next.length == 0) break;
    at = fileSet.next;
  }
  return found || Fail(kNoFileSet, logical_.fileSet.lbn);
}

CString UdfVolume::VolumeIdentifier() const {
  return DString(logical_.identifier, sizeof(logical_.identifier));
}
