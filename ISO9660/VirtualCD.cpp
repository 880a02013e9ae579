#include "VirtualCD.h"

#include <sys/types.h>

#include <cstdint>
#include <cstring>

static_assert(sizeof(off_t) >= 8, "image offsets need 64 bits");

namespace {

// Positions the stream at the first byte of sector lba; false when the offset cannot be reached.
bool SeekSector(FILE* fp, dword lba) {
  uint64_t offset = uint64_t(lba) * kStorageSectorSize;
  return fseeko(fp, off_t(offset), SEEK_SET) == 0;
}

}  // namespace

VirtualCD::VirtualCD(FILE* fp) : fp(fp) {}

VirtualCD::~VirtualCD() {}

int VirtualCD::open() { return 0; }

int VirtualCD::close() { return 0; }

int VirtualCD::read(dword lba, void* buf, int size) {
  if (size <= 0) return size == 0 ? 0 : 1;
  size_t wanted = size_t(size);
  size_t got = 0;
  if (SeekSector(fp, lba)) got = fread(buf, 1, wanted, fp);
  // Whatever the image does not hold reads as zeros, so no caller ever sees stale memory; the
  // result still tells that the request was not served.
  if (got < wanted) memset(static_cast<char*>(buf) + got, 0, wanted - got);
  clearerr(fp);
  return got == wanted ? 0 : 1;
}

int VirtualCD::write(dword lba, void* buf, int size) {
  if (size <= 0) return size == 0 ? 0 : 1;
  if (!SeekSector(fp, lba)) return 1;
  size_t wanted = size_t(size);
  size_t put = fwrite(buf, 1, wanted, fp);
  clearerr(fp);
  return put == wanted ? 0 : 1;
}

int VirtualCD::ioctl(void*) { return 0; }

int VirtualCD::getLogicalBlockSize() const { return int(kStorageSectorSize); }
