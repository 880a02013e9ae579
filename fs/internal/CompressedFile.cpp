#include "CompressedFile.h"

#include <climits>
#include <cstring>
#include <new>

CompressedFile::CompressedFile(ISO9660* iso, dword extent, uint64_t storedSize,
                               const ZisofsParameters& parameters, const TarnAPI::CString& name)
    : iso_(iso), extent_(extent), reader_(this, storedSize, parameters), name_(name), pointer_(0) {}

CompressedFile::~CompressedFile() {}

dword CompressedFile::Read(void* buffer, dword size) {
  const uint64_t fileSize = GetSize();
  if (pointer_ >= fileSize || size == 0) return 0;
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
  const uint64_t first = offset / ISO9660_SECTOR_SIZE;
  const uint64_t end = (offset + length + ISO9660_SECTOR_SIZE - 1) / ISO9660_SECTOR_SIZE;
  const uint64_t lba = uint64_t(extent_) + first;
  const uint64_t bytes = (end - first) * ISO9660_SECTOR_SIZE;
  if (lba > UINT32_MAX || bytes > uint64_t(INT_MAX)) return false;
  byte* sectors = new (std::nothrow) byte[bytes];
  if (sectors == nullptr) return false;
  bool read = iso_->Read(dword(lba), sectors, dword(bytes));
  if (read) memcpy(out, sectors + offset % ISO9660_SECTOR_SIZE, length);
  delete[] sectors;
  return read;
}
