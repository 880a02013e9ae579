#include "FileCopy.h"

#include <errno.h>
#include <unistd.h>

#include <cstdint>
#include <new>

namespace {

const dword kPieceSize = 1 << 20;
const uintptr_t kPageSize = 4096;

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

// Moves the whole file, one piece at a time, to the descriptor `fd`, or to `stream` when fd is
// negative.
CopyResult CopyInPieces(File* file, int fd, FILE* stream) {
  // The kernel copies into and out of a page-aligned buffer several times faster.
  byte* block = new (std::nothrow) byte[kPieceSize + kPageSize];
  if (block == nullptr) return kReadFailed;
  byte* piece = block + (kPageSize - reinterpret_cast<uintptr_t>(block) % kPageSize) % kPageSize;
  CopyResult result = kCopied;
  uint64_t left = file->GetSize();
  file->Seek(0, FILE_SEEK_BEGIN);
  while (left > 0) {
    const dword wanted = left < kPieceSize ? dword(left) : kPieceSize;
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
    left -= got;
  }
  delete[] block;
  return result;
}

}  // namespace

CopyResult CopyToStream(File* file, FILE* to) { return CopyInPieces(file, -1, to); }

CopyResult CopyToDescriptor(File* file, int to) { return CopyInPieces(file, to, nullptr); }
