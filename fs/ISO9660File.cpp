#include <climits>
#include <cstring>
#include <new>

#include "ISO9660.h"

ISO9660File::ISO9660File(ISO9660* iso, DirectoryEntry* fileEntry)
    : iso(iso), fileEntry(fileEntry), pointer(0) {}

ISO9660File::~ISO9660File() { delete fileEntry; }

dword ISO9660File::Read(void* buffer, dword size) {
  const uint64_t fileSize = GetSize();
  const uint64_t position = pointer;
  if (position >= fileSize || size == 0) return 0;
  if (fileSize - position < size) size = dword(fileSize - position);
  if (fileEntry->sections.get_Length() == 0) {
    FileSection whole = {fileEntry->extent, dword(fileEntry->size)};
    return ReadSection(whole, position, static_cast<byte*>(buffer), size) ? size : 0;
  }
  // A range that spans sections takes one request per section. When one of them fails the
  // result is 0, and buffer may hold the sections before it.
  uint64_t sectionStart = 0;
  dword copied = 0;
  for (int i = 0; i < fileEntry->sections.get_Length() && copied < size; ++i) {
    const FileSection& section = fileEntry->sections[i];
    uint64_t sectionEnd = sectionStart + section.size;
    uint64_t at = position + copied;
    if (at < sectionEnd) {
      uint64_t available = sectionEnd - at;
      dword count = available < size - copied ? dword(available) : size - copied;
      if (!ReadSection(section, at - sectionStart, static_cast<byte*>(buffer) + copied, count)) {
        return 0;
      }
      copied += count;
    }
    sectionStart = sectionEnd;
  }
  return copied;
}

bool ISO9660File::ReadSection(const FileSection& section, uint64_t offset, byte* buffer,
                              dword count) {
  uint64_t firstSector = offset / ISO9660_SECTOR_SIZE;
  uint64_t endSector = (offset + count + ISO9660_SECTOR_SIZE - 1) / ISO9660_SECTOR_SIZE;
  uint64_t lba = uint64_t(section.extent) + firstSector;
  uint64_t readSize = (endSector - firstSector) * ISO9660_SECTOR_SIZE;
  // Sectors beyond the 32-bit sector numbers of a volume, or more than one request can carry,
  // cannot be read.
  if (lba > UINT32_MAX || readSize > uint64_t(INT_MAX)) return false;
  // Whole sectors go straight into the caller's buffer; only a range that starts or ends inside
  // a sector needs a buffer of its own.
  if (offset % ISO9660_SECTOR_SIZE == 0 && count % ISO9660_SECTOR_SIZE == 0) {
    return iso->Read(dword(lba), buffer, count);
  }
  byte* temp = new (std::nothrow) byte[readSize];
  if (temp == nullptr) return false;
  if (!iso->Read(dword(lba), temp, dword(readSize))) {
    delete[] temp;
    return false;
  }
  memcpy(buffer, temp + offset % ISO9660_SECTOR_SIZE, count);
  delete[] temp;
  return true;
}

bool ISO9660File::Seek(int position, int flag) {
  pointer = FileSeekTarget(pointer, GetSize(), position, flag);
  return true;
}

bool ISO9660File::HostRun(int* fd, uint64_t* offset, uint64_t* length) const {
  *fd = iso->HostDescriptor();
  if (*fd < 0 || pointer >= GetSize()) return false;
  if (fileEntry->sections.get_Length() == 0) {
    *offset = uint64_t(fileEntry->extent) * ISO9660_SECTOR_SIZE + pointer;
    *length = fileEntry->size - pointer;
    return true;
  }
  uint64_t sectionStart = 0;
  for (int i = 0; i < fileEntry->sections.get_Length(); ++i) {
    const FileSection& section = fileEntry->sections.GetValue(i);
    const uint64_t sectionEnd = sectionStart + section.size;
    if (pointer < sectionEnd) {
      *offset = uint64_t(section.extent) * ISO9660_SECTOR_SIZE + (pointer - sectionStart);
      *length = sectionEnd - pointer;
      return true;
    }
    sectionStart = sectionEnd;
  }
  return false;
}

uint64_t ISO9660File::GetSize() const { return fileEntry->size; }

const char* ISO9660File::GetName() { return fileEntry->name; }
