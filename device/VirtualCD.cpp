#include "VirtualCD.h"

#include <errno.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

static_assert(sizeof(off_t) >= 8, "image offsets need 64 bits");

namespace {

// Positions the stream at the first byte of sector lba; false when the offset cannot be reached.
bool SeekSector(FILE* fp, dword lba) {
  uint64_t offset = uint64_t(lba) * kStorageSectorSize;
  return fseeko(fp, off_t(offset), SEEK_SET) == 0;
}

// Reads wanted bytes from byte offset `offset` of the file under fd, as many times as the kernel
// delivers only some of them or a signal interrupts it; returns how many arrived.
size_t ReadAt(int fd, char* buf, size_t wanted, uint64_t offset) {
  size_t got = 0;
  while (got < wanted) {
    const ssize_t n = pread(fd, buf + got, wanted - got, off_t(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  return got;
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
  // A stream over a host file is read at the sector's offset without moving it: one call for the
  // whole request, and none to seek. A stream without a descriptor is read through the stream.
  const int fd = fileno(fp);
  if (fd >= 0) {
    got = ReadAt(fd, static_cast<char*>(buf), wanted, uint64_t(lba) * kStorageSectorSize);
  } else if (SeekSector(fp, lba)) {
    got = fread(buf, 1, wanted, fp);
  }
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
  // Reads go past the stream's buffer, so what was written must have left it.
  if (put == wanted && fflush(fp) != 0) put = 0;
  clearerr(fp);
  return put == wanted ? 0 : 1;
}

int VirtualCD::ioctl(void*) { return 0; }

int VirtualCD::getLogicalBlockSize() const { return int(kStorageSectorSize); }

int VirtualCD::hostDescriptor() const { return fileno(fp); }
