#include "FileCopy.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <new>

namespace {

const dword kPieceSize = 1 << 20;
const uintptr_t kPageSize = 4096;
// What one in-kernel request asks for at most: well inside what the kernel moves in one call.
const uint64_t kKernelRequest = 1 << 30;

// Writes size bytes to fd, as many times as the kernel takes only part of them or a signal
// interrupts it.
bool WriteAll(int fd, const byte* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

// Moves the file's bytes from `done` on, where its position stands, one piece at a time, to the
// descriptor `fd`, or to `stream` when fd is negative.
CopyResult CopyInPieces(File* file, uint64_t done, int fd, FILE* stream) {
  const uint64_t left = file->GetSize() - done;
  if (left == 0) return kCopied;
  // The kernel copies into and out of a page-aligned buffer several times faster. A small file
  // needs no more than its own sectors.
  const dword blockSize =
      left < kPieceSize ? dword((left + kPageSize - 1) / kPageSize * kPageSize) : kPieceSize;
  byte* block = new (std::nothrow) byte[blockSize + kPageSize];
  if (block == nullptr) return kReadFailed;
  byte* piece = block + (kPageSize - reinterpret_cast<uintptr_t>(block) % kPageSize) % kPageSize;
  CopyResult result = kCopied;
  for (uint64_t rest = left; rest > 0;) {
    const dword wanted = rest < kPieceSize ? dword(rest) : kPieceSize;
    const dword got = file->Read(piece, wanted);
    if (got != wanted) {
      result = kReadFailed;
      break;
    }
    const bool written = fd >= 0 ? WriteAll(fd, piece, got) : fwrite(piece, 1, got, stream) == got;
    if (!written) {
      result = kWriteFailed;
      break;
    }
    // Read does not move the position; the next piece starts after this one.
    file->Seek(int(got), FILE_SEEK_CURRENT);
    rest -= got;
  }
  delete[] block;
  return result;
}

// Has the kernel copy the file's bytes from the start straight from the host file that holds
// them to fd, for as long as it does so whole; returns how many bytes it moved, the file's
// position standing there. Stops, leaving the rest to the pieces, where the file's bytes lie in
// no host file, where the kernel cannot copy between the two files (other file systems, no such
// call, a destination that is no plain file), where its first answer is short, and at any other
// failure or a short image: the pieces then meet the same failure and tell a read from a write.
uint64_t CopyInKernel(File* file, int fd) {
  const uint64_t size = file->GetSize();
  uint64_t done = 0;
  bool first = true;
  while (done < size) {
    int from = -1;
    uint64_t offset = 0;
    uint64_t run = 0;
    if (!file->HostRun(&from, &offset, &run) || run == 0) break;
    uint64_t wanted = size - done < run ? size - done : run;
    if (wanted > kKernelRequest) wanted = kKernelRequest;
    off64_t at = off64_t(offset);
    const ssize_t n = copy_file_range(from, &at, fd, nullptr, size_t(wanted), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += uint64_t(n);
    file->Seek(int(n), FILE_SEEK_CURRENT);
    if (first && uint64_t(n) < wanted) break;
    first = false;
  }
  return done;
}

}  // namespace

CopyResult CopyToStream(File* file, FILE* to) {
  file->Seek(0, FILE_SEEK_BEGIN);
  // Pieces go to the stream's descriptor with one write each, after whatever the stream holds;
  // its buffer would split every piece in two.
  const int fd = fileno(to);
  if (fd >= 0) {
    if (fflush(to) != 0) return kWriteFailed;
    return CopyInPieces(file, 0, fd, nullptr);
  }
  return CopyInPieces(file, 0, -1, to);
}

CopyResult CopyToDescriptor(File* file, int to) {
  file->Seek(0, FILE_SEEK_BEGIN);
  const uint64_t done = CopyInKernel(file, to);
  return CopyInPieces(file, done, to, nullptr);
}
