#include "FileCopy.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <new>

namespace {

const dword kPieceSize = 1 << 20;
const uintptr_t kPageSize = 4096;
// What one in-kernel request asks for at most: well inside what the kernel moves in one call, and
// small enough that the progress of a large file shows as it goes.
const uint64_t kKernelRequest = 64 << 20;
// A stretch of at least this many bytes in one host run is copied in two halves at once, each
// time at most kHalvesStretch of it, so that the progress of the far half shows too.
const uint64_t kHalvesFrom = 16 << 20;
const uint64_t kHalvesStretch = 256 << 20;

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

// Moves the file's position on by `bytes`, in steps that Seek takes.
void Advance(File* file, uint64_t bytes) {
  while (bytes > 0) {
    const uint64_t step = bytes < kKernelRequest ? bytes : kKernelRequest;
    file->Seek(int(step), FILE_SEEK_CURRENT);
    bytes -= step;
  }
}

// Has the kernel copy `length` bytes from `from` at offset `in` to `to` at offset `out`, neither
// descriptor's own offset used or moved, for as long as it moves something; returns how many
// bytes it moved. With `file` its position moves past each request's bytes as they arrive.
uint64_t CopyRange(int from, uint64_t in, int to, uint64_t out, uint64_t length, File* file) {
  uint64_t done = 0;
  while (done < length) {
    const uint64_t wanted = length - done < kKernelRequest ? length - done : kKernelRequest;
    off64_t at = off64_t(in + done);
    off64_t into = off64_t(out + done);
    const ssize_t n = copy_file_range(from, &at, to, &into, size_t(wanted), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += uint64_t(n);
    if (file != nullptr) Advance(file, uint64_t(n));
  }
  return done;
}

// The far half of a stretch, copied by a thread of its own: everything it reads is set before
// the thread starts, and `copied`, which only the thread writes, is read after it is joined.
struct FarHalf {
  int from;
  uint64_t in;
  int to;
  uint64_t out;
  uint64_t length;
  uint64_t copied;
};

void* CopyFarHalf(void* argument) {
  FarHalf* half = static_cast<FarHalf*>(argument);
  half->copied = CopyRange(half->from, half->in, half->to, half->out, half->length, nullptr);
  return nullptr;
}

// Copies `length` bytes of the file that lie one after another from `offset` of the host file
// `from` to fd, the near half here and the far half in a second thread, which writes into the
// file system beside this one while it copies. Returns how many bytes from the start of the
// stretch arrived, with the file's position and fd's offset standing after them; the far half's
// bytes count only when the near half arrived whole. Without a second thread (none could start)
// the near half alone is copied.
//
// Room for the stretch is reserved first (the file's size stays as it is): the file system then
// lays the blocks out once, not as each write arrives, which the two halves need to gain from
// writing at once. Only a help: where the file system cannot, or has no room, the copy goes on
// to meet the same failure as without it.
uint64_t CopyInHalves(File* file, int fd, int from, uint64_t offset, uint64_t length) {
  const off_t start = lseek(fd, 0, SEEK_CUR);
  if (start < 0) return 0;
  fallocate(fd, FALLOC_FL_KEEP_SIZE, start, off_t(length));
  const uint64_t near = length / 2 / kPageSize * kPageSize;
  FarHalf far = {from, offset + near, fd, uint64_t(start) + near, length - near, 0};
  // The thread takes no signals: they reach this one, as when there is no second thread.
  sigset_t all;
  sigset_t saved;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  pthread_t thread;
  const bool started = pthread_create(&thread, nullptr, CopyFarHalf, &far) == 0;
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  uint64_t done = CopyRange(from, offset, fd, uint64_t(start), near, file);
  if (started) {
    pthread_join(thread, nullptr);
    if (done == near) {
      Advance(file, far.copied);
      done += far.copied;
    }
  }
  lseek(fd, off_t(uint64_t(start) + done), SEEK_SET);
  return done;
}

// Has the kernel copy the file's bytes from the start straight from the host file that holds
// them to fd, for as long as it does so whole; returns how many bytes it moved, the file's
// position standing there. Stops, leaving the rest to the pieces, where the file's bytes lie in
// no host file, where the kernel cannot copy between the two files (other file systems, no such
// call, a destination that is no plain file), where its first answer is short, and at any other
// failure or a short image: the pieces then meet the same failure and tell a read from a write.
// Once the first answer has shown that the kernel copies between the two, a long stretch goes in
// two halves at once (CopyInHalves); one that comes back short goes on from where it stopped
// with a request at a time, which meets the failure, if there is one, by itself.
uint64_t CopyInKernel(File* file, int fd) {
  const uint64_t size = file->GetSize();
  uint64_t done = 0;
  bool first = true;
  bool halves = true;
  while (done < size) {
    int from = -1;
    uint64_t offset = 0;
    uint64_t run = 0;
    if (!file->HostRun(&from, &offset, &run) || run == 0) break;
    const uint64_t left = size - done < run ? size - done : run;
    if (!first && halves && left >= kHalvesFrom) {
      const uint64_t stretch = left < kHalvesStretch ? left : kHalvesStretch;
      const uint64_t got = CopyInHalves(file, fd, from, offset, stretch);
      done += got;
      if (got < stretch) halves = false;
      continue;
    }
    uint64_t wanted = left < kKernelRequest ? left : kKernelRequest;
    // A first request that leaves enough for the halves behind it.
    if (first && left >= kHalvesFrom) wanted = kPieceSize;
    off64_t at = off64_t(offset);
    const ssize_t n = copy_file_range(from, &at, fd, nullptr, size_t(wanted), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += uint64_t(n);
    Advance(file, uint64_t(n));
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
