/*
 * Reads a byte range of an image by fetching whole sectors from the device. Read() turns the
 * current position into sector numbers, then has the sectors put straight into the caller's buffer
 * or goes through the bounce block, which later reads reuse. Seek() sets the position that Read()
 * and HostRun() both start from.
 */
#include "ImageRange.h"

#include <cstring>
#include <new>

namespace {

const dword kMaxPiece = 1 << 20;

}  // namespace

ImageRange::ImageRange(IStorageDevice* device, uint64_t imageSize, uint64_t offset, uint64_t length)
    : device_(device),
      imageSize_(imageSize),
      offset_(offset),
      length_(length),
      position_(0),
      bounce_(nullptr),
      bounceSize_(0) {
  year = month = day = hour = min = sec = 0;
}

ImageRange::~ImageRange() { delete[] bounce_; }

bool ImageRange::ReadSectors(uint64_t first, uint64_t count, byte* out) {
  if (count == 0) return true;
  if (first + count - 1 > 0xFFFFFFFFu) return false;
  if (device_->read(dword(first), out, int(count * kStorageSectorSize)) == 0) return true;
  // The device fails a read that runs past the image's end; where only the last sector of an
  // image that ends inside it did, the bytes before the end arrived.
  const uint64_t end = first + count;
  // With 2048-byte sectors, an image of 5000 bytes ends inside sector 2, so only a read whose end
  // is 3 goes on.
  if (imageSize_ % kStorageSectorSize == 0 || end != imageSize_ / kStorageSectorSize + 1) {
    return false;
  }
  // Reading again without the last sector tells whether an earlier one was at fault.
  return count == 1 || device_->read(dword(first), out, int((count - 1) * kStorageSectorSize)) == 0;
}

dword ImageRange::Read(void* buffer, dword size) {
  if (position_ >= length_ || size == 0) return 0;
  if (size > kMaxPiece) size = kMaxPiece;
  if (uint64_t(size) > length_ - position_) size = dword(length_ - position_);
  const uint64_t at = offset_ + position_;
  const uint64_t first = at / kStorageSectorSize;
  const uint64_t last = (at + size - 1) / kStorageSectorSize;
  const uint64_t count = last - first + 1;
  if (at % kStorageSectorSize == 0 && size % kStorageSectorSize == 0) {
    return ReadSectors(first, count, static_cast<byte*>(buffer)) ? size : 0;
  }
  // With 2048-byte sectors, 2000 bytes at 3000 touch sectors 1 and 2: 4096 bytes are read and the
  // copy starts 952 bytes in.
  const dword needed = dword(count * kStorageSectorSize);
  if (bounceSize_ < needed) {
    delete[] bounce_;
    // Zeroed before the allocation, so that after a failure the next Read() tries again instead of
    // using a null block.
    bounceSize_ = 0;
    bounce_ = new (std::nothrow) byte[needed];
    if (bounce_ == nullptr) return 0;
    bounceSize_ = needed;
  }
  if (!ReadSectors(first, count, bounce_)) return 0;
  memcpy(buffer, bounce_ + (at - first * kStorageSectorSize), size);
  return size;
}

bool ImageRange::Seek(int position, int flag) {
  position_ = FileSeekTarget(position_, length_, position, flag);
  return true;
}

bool ImageRange::HostRun(int* fd, uint64_t* offset, uint64_t* length) const {
  const int host = device_->hostDescriptor();
  if (host < 0 || position_ >= length_) return false;
  *fd = host;
  *offset = offset_ + position_;
  *length = length_ - position_;
  return true;
}
