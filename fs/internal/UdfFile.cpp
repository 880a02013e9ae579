/*
 * Serves reads of a file by turning its byte position into an extent, a block within that extent
 * and finally a block of the image. The constructor builds starts_, the running sum of extent
 * lengths, and the lookups in Read, HostRun and LogicalBlockAt are binary searches over it. Two
 * limits apply throughout: size_, what the entry claims, and covered_, what its extents or
 * embedded bytes hold. Embedded files have their bytes in data_ and bypass the extents.
 */
#include "UdfFile.h"

#include <algorithm>
#include <cstring>
#include <new>

using TarnAPI::CString;
using namespace udf;

UdfFile::UdfFile(const UdfVolume* volume, UdfEntry* entry, const CString& name)
    : volume_(volume),
      name_(name),
      size_(entry->fe.size),
      embedded_(entry->fe.AdForm() == kEmbedded),
      entryLbn_(entry->lbn),
      covered_(0),
      block_(new (std::nothrow) byte[volume->BlockSize()]),
      lastExtent_(0),
      pointer_(0) {
  extents_.swap(entry->extents);
  data_.swap(entry->embedded);
  starts_.reserve(extents_.size());
  // Extents of 4096 and 2048 bytes give starts 0 and 4096, and 6144 covered bytes.
  for (const Extent& extent : extents_) {
    starts_.push_back(covered_);
    covered_ += extent.length;
  }
  if (embedded_) covered_ = data_.size();
}

UdfFile::~UdfFile() { delete[] block_; }

uint64_t UdfFile::GetSize() const { return size_; }

const char* UdfFile::GetName() { return name_; }

bool UdfFile::Seek(int position, int flag) {
  pointer_ = FileSeekTarget(pointer_, size_, position, flag);
  return true;
}

void UdfFile::SeekTo(uint64_t position) { pointer_ = position < size_ ? position : size_; }

bool UdfFile::ReadExtent(size_t index, uint64_t within, byte* out, dword count) {
  const Extent& extent = extents_[index];
  if (extent.kind != kRecorded) {
    memset(out, 0, count);
    return true;
  }
  const dword blockSize = volume_->BlockSize();
  // With 2048-byte blocks, 6000 bytes from offset 3000 go as 1096 bytes to the end of block 1,
  // then blocks 2 and 3 whole, then 808 bytes of block 4. Only the two ragged ends pass through
  // block_.
  while (count > 0) {
    const dword lbn = extent.lbn + dword(within / blockSize);
    const dword inBlock = dword(within % blockSize);
    if (inBlock != 0 || count < blockSize) {
      // A piece of one block.
      if (block_ == nullptr || !volume_->ReadLogical(extent.partition, lbn, block_)) return false;
      const dword take = std::min(count, blockSize - inBlock);
      memcpy(out, block_ + inBlock, take);
      out += take;
      within += take;
      count -= take;
      continue;
    }
    // Whole blocks, as many as follow one another in the image, in one request.
    uint64_t image = 0;
    dword run = 0;
    // The run may be shorter than asked, where a sparing packet ends for instance; the loop then
    // maps the rest anew.
    if (!volume_->MapRun(extent.partition, lbn, count / blockSize, &image, &run)) return false;
    if (!volume_->ReadBlocks(image, run, out)) return false;
    const dword bytes = run * blockSize;
    out += bytes;
    within += bytes;
    count -= bytes;
  }
  return true;
}

dword UdfFile::Read(void* buffer, dword size) {
  if (pointer_ >= size_ || size == 0) return 0;
  // Compared in 64 bits; the narrowing loses nothing, as the difference is below a dword here.
  if (size_ - pointer_ < size) size = dword(size_ - pointer_);
  // Bytes the entry claims and its extents do not hold are no bytes of the file.
  if (pointer_ + size > covered_) return 0;
  byte* out = static_cast<byte*>(buffer);
  if (embedded_) {
    memcpy(out, data_.data() + pointer_, size);
    return size;
  }
  // The last extent starting at or before the position: with starts 0, 4096 and 6144, position
  // 5000 gives index 1. The covered_ test above ensures there is an extent, and the first starts
  // at 0, so the subtraction cannot go below zero. Among equal starts, left by empty extents, the
  // last is taken.
  size_t index =
      size_t(std::upper_bound(starts_.begin(), starts_.end(), pointer_) - starts_.begin()) - 1;
  uint64_t at = pointer_;
  dword done = 0;
  while (done < size && index < extents_.size()) {
    const uint64_t within = at - starts_[index];
    const uint64_t left = extents_[index].length - within;
    const dword take = left < size - done ? dword(left) : size - done;
    // A failure part way gives 0 for the whole read, though the buffer may already hold some
    // bytes.
    if (take > 0 && !ReadExtent(index, within, out + done, take)) return 0;
    done += take;
    at += take;
    ++index;
  }
  return done == size ? size : 0;
}

bool UdfFile::HostRun(int* fd, uint64_t* offset, uint64_t* length) const {
  *fd = volume_->HostDescriptor();
  if (*fd < 0 || embedded_ || pointer_ >= size_ || pointer_ >= covered_) return false;
  const size_t index =
      size_t(std::upper_bound(starts_.begin(), starts_.end(), pointer_) - starts_.begin()) - 1;
  const Extent& extent = extents_[index];
  if (extent.kind != kRecorded) return false;
  const dword blockSize = volume_->BlockSize();
  const uint64_t within = pointer_ - starts_[index];
  const uint64_t extentLeft = extent.length - within;
  const dword first = dword(within / blockSize);
  // Blocks from the one the position is in to the extent's end, a partly filled last block
  // included.
  const dword blocks = dword((uint64_t(extent.length) + blockSize - 1) / blockSize) - first;
  uint64_t image = 0;
  dword run = 0;
  if (!volume_->MapRun(extent.partition, extent.lbn + first, blocks, &image, &run)) return false;
  // The run counts from a block's start, so the bytes before the position come off, then the
  // extent's and the file's ends cut it. With 2048-byte blocks, offset 3000 in a 10000-byte extent
  // and a run of 4 blocks, 8192 - 952 = 7240 is cut to 7000.
  uint64_t inRun = uint64_t(run) * blockSize - within % blockSize;
  if (inRun > extentLeft) inRun = extentLeft;
  if (inRun > size_ - pointer_) inRun = size_ - pointer_;
  *offset = image * blockSize + within % blockSize;
  *length = inRun;
  return true;
}

bool UdfFile::LogicalBlockAt(uint64_t offset, dword* lbn) const {
  // Embedded data lies in the entry's own block, so the offset plays no part.
  if (embedded_) {
    *lbn = entryLbn_;
    return true;
  }
  if (offset >= covered_ || extents_.empty()) return false;
  // Identifiers are walked in order: mostly the extent of the one before.
  size_t index = lastExtent_;
  // The start is compared first, as the unsigned difference would wrap for an offset before the
  // remembered extent. A miss updates lastExtent_ even though the method is const.
  if (!(starts_[index] <= offset && offset - starts_[index] < extents_[index].length)) {
    index = size_t(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin()) - 1;
    lastExtent_ = index;
  }
  *lbn = extents_[index].lbn + dword((offset - starts_[index]) / volume_->BlockSize());
  return true;
}
