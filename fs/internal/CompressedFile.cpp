/*
 * Presents a compressed file as its inflated bytes: Read() cuts the request to what is left and
 * passes it to the zisofs reader, which gets its stored bytes through ReadStored().
 */
#include "CompressedFile.h"

#include <climits>
#include <cstring>
#include <new>

CompressedFile::CompressedFile(IStorageDevice* device, dword extent, uint64_t storedSize,
                               const ZisofsParameters& parameters, const TarnAPI::CString& name)
    : device_(device),
      extent_(extent),
      reader_(this, storedSize, parameters),
      name_(name),
      pointer_(0) {}

CompressedFile::~CompressedFile() {}

dword CompressedFile::Read(void* buffer, dword size) {
  const uint64_t fileSize = GetSize();
  if (pointer_ >= fileSize || size == 0) return 0;
  // The subtraction cannot wrap, because pointer_ is below fileSize here.
  if (fileSize - pointer_ < size) size = dword(fileSize - pointer_);
  if (!reader_.Open()) return 0;
  return reader_.Read(pointer_, static_cast<byte*>(buffer), size) ? size : 0;
}

bool CompressedFile::Seek(int position, int flag) {
  pointer_ = FileSeekTarget(pointer_, GetSize(), position, flag);
  return true;
}

uint64_t CompressedFile::GetSize() const { return reader_.Size(); }

bool CompressedFile::ReadStored(uint64_t offset, dword length, byte* out) {
  // The stored bytes are read in whole sectors, through a buffer of the sectors they lie in.
  const uint64_t first = offset / kStorageSectorSize;
  // Rounds up to the sector after the last byte: with 2048-byte sectors, offset 3000 and length
  // 2000 give first 1, end 3, and a copy starting at byte 952.
  const uint64_t end = (offset + length + kStorageSectorSize - 1) / kStorageSectorSize;
  const uint64_t lba = uint64_t(extent_) + first;
  const uint64_t bytes = (end - first) * kStorageSectorSize;
  // Refuses values that the casts to dword and int in the device call would cut short.
  if (lba > UINT32_MAX || bytes > uint64_t(INT_MAX)) return false;
  byte* sectors = new (std::nothrow) byte[bytes];
  if (sectors == nullptr) return false;
  bool read = device_->read(dword(lba), sectors, int(bytes)) == 0;
  if (read) memcpy(out, sectors + offset % kStorageSectorSize, length);
  delete[] sectors;
  return read;
}
