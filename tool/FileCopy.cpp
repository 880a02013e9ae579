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
// The buffer through which the bytes of a host run move: small enough to stay in the processor's
// cache between the read and the write (a buffer of 1 MiB, the size of this machine's second-level
// cache, made some runs four times slower), large enough that the calls cost little.
const uint64_t kRunBuffer = 256 << 10;
// What Seek takes in one step.
const uint64_t kSeekStep = 64 << 20;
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

// A page-aligned buffer of `size` bytes (rounded up to whole pages), or none when memory is
// short; the kernel copies into and out of an aligned buffer several times faster.
class AlignedBuffer {
 public:
  explicit AlignedBuffer(uint64_t size)
      : size_((size + kPageSize - 1) / kPageSize * kPageSize),
        block_(new (std::nothrow) byte[size_ + kPageSize]),
        data_(block_ == nullptr
                  ? nullptr
                  : block_ + (kPageSize - reinterpret_cast<uintptr_t>(block_) % kPageSize) %
                                 kPageSize) {}
  ~AlignedBuffer() { delete[] block_; }
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;
  byte* data() const { return data_; }
  uint64_t size() const { return size_; }

 private:
  uint64_t size_;
  byte* block_;
  byte* data_;
};

// Moves the file's bytes from `done` on, where its position stands, one piece at a time, to the
// descriptor `fd`, or to `stream` when fd is negative.
CopyResult CopyInPieces(File* file, uint64_t done, int fd, FILE* stream) {
  const uint64_t left = file->GetSize() - done;
  if (left == 0) return kCopied;
  // A small file needs no more than its own sectors.
  AlignedBuffer buffer(left < kPieceSize ? left : kPieceSize);
  if (buffer.data() == nullptr) return kReadFailed;
  byte* piece = buffer.data();
  for (uint64_t rest = left; rest > 0;) {
    const dword wanted = rest < kPieceSize ? dword(rest) : kPieceSize;
    const dword got = file->Read(piece, wanted);
    if (got != wanted) return kReadFailed;
    const bool written = fd >= 0 ? WriteAll(fd, piece, got) : fwrite(piece, 1, got, stream) == got;
    if (!written) return kWriteFailed;
    // Read does not move the position; the next piece starts after this one.
    file->Seek(int(got), FILE_SEEK_CURRENT);
    rest -= got;
  }
  return kCopied;
}

// Moves the file's position on by `bytes`, in steps that Seek takes.
void Advance(File* file, uint64_t bytes) {
  while (bytes > 0) {
    const uint64_t step = bytes < kSeekStep ? bytes : kSeekStep;
    file->Seek(int(step), FILE_SEEK_CURRENT);
    bytes -= step;
  }
}

// Copies `length` bytes from `from` at offset `in` to `to`, at offset `out` where that is not
// negative (the descriptor's own offset then neither used nor moved), else at the descriptor's
// own offset, which moves on; through a buffer of its own, for as long as every read and write
// is whole. Returns how many bytes arrived. With `file` its position moves past each buffer's
// bytes as they arrive.
uint64_t CopyRange(int from, uint64_t in, int to, int64_t out, uint64_t length, File* file) {
  AlignedBuffer buffer(length < kRunBuffer ? length : kRunBuffer);
  if (buffer.data() == nullptr) return 0;
  uint64_t done = 0;
  while (done < length) {
    const size_t wanted = size_t(length - done < buffer.size() ? length - done : buffer.size());
    const ssize_t got = pread(from, buffer.data(), wanted, off_t(in + done));
    if (got < 0 && errno == EINTR) continue;
    if (got != ssize_t(wanted)) break;
    size_t written = 0;
    while (written < wanted) {
      const byte* data = buffer.data() + written;
      const ssize_t n = out >= 0 ? pwrite(to, data, wanted - written, off_t(out + done + written))
                                 : write(to, data, wanted - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      written += size_t(n);
    }
    if (written < wanted) break;
    done += wanted;
    if (file != nullptr) Advance(file, wanted);
  }
  return done;
}

// The far half of a stretch, copied by a thread of its own: everything it reads is set before
// the thread starts, and `copied`, which only the thread writes, is read after it is joined.
struct FarHalf {
  int from;
  uint64_t in;
  int to;
  int64_t out;
  uint64_t length;
  uint64_t copied;
};

void* CopyFarHalf(void* argument) {
  FarHalf* half = static_cast<FarHalf*>(argument);
  half->copied = CopyRange(half->from, half->in, half->to, half->out, half->length, nullptr);
  return nullptr;
}

// Copies `length` bytes of the file that lie one after another from `offset` of the host file
// `from` to fd at `out`, the near half here and the far half in a second thread, which writes
// into the file system beside this one while it copies. Returns how many bytes from the start of
// the stretch arrived, the file's position standing after them; the far half's bytes count only
// when the near half arrived whole. Without a second thread (none could start) the near half
// alone is copied.
//
// Room for the stretch is reserved first (the file's size stays as it is): the file system then
// lays the blocks out once, not as each write arrives, which the two halves need to gain from
// writing at once. Only a help: where the file system cannot, or has no room, the copy goes on
// to meet the same failure as without it.
uint64_t CopyInHalves(File* file, int fd, int64_t out, int from, uint64_t offset, uint64_t length) {
  fallocate(fd, FALLOC_FL_KEEP_SIZE, off_t(out), off_t(length));
  const uint64_t near = length / 2 / kPageSize * kPageSize;
  FarHalf far = {from, offset + near, fd, out + int64_t(near), length - near, 0};
  // The thread takes no signals: they reach this one, as when there is no second thread.
  sigset_t all;
  sigset_t saved;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  pthread_t thread;
  const bool started = pthread_create(&thread, nullptr, CopyFarHalf, &far) == 0;
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  uint64_t done = CopyRange(from, offset, fd, out, near, file);
  if (started) {
    pthread_join(thread, nullptr);
    if (done == near) {
      Advance(file, far.copied);
      done += far.copied;
    }
  }
  return done;
}

// Copies the file's bytes from the start straight from the host file that holds them to fd, at
// its offset, for as long as they arrive whole; returns how many bytes arrived, the file's
// position and fd's offset standing after them. Stops, leaving the rest to the pieces, where the
// file's bytes lie in no host file, and at any failure or a short image: the pieces then meet the
// same failure and tell a read from a write. A long stretch goes in two halves at once
// (CopyInHalves) where fd can be written at an offset (not a pipe, not a file opened to append,
// where every write lands at the end), found out with the first long stretch.
uint64_t CopyFromHost(File* file, int fd) {
  const uint64_t size = file->GetSize();
  uint64_t done = 0;
  int positioned = -1;  // whether fd can be written at an offset: -1 not known yet, else 0 or 1
  while (done < size) {
    int from = -1;
    uint64_t offset = 0;
    uint64_t run = 0;
    if (!file->HostRun(&from, &offset, &run) || run == 0) break;
    const uint64_t left = size - done < run ? size - done : run;
    off_t at = -1;
    if (left >= kHalvesFrom && positioned != 0) {
      if (positioned < 0) {
        const int flags = fcntl(fd, F_GETFL);
        positioned = flags >= 0 && (flags & O_APPEND) == 0 ? 1 : 0;
      }
      if (positioned == 1) at = lseek(fd, 0, SEEK_CUR);
      if (at < 0) positioned = 0;
    }
    uint64_t wanted = left;
    uint64_t got = 0;
    if (at >= 0) {
      wanted = left < kHalvesStretch ? left : kHalvesStretch;
      got = CopyInHalves(file, fd, int64_t(at), from, offset, wanted);
      lseek(fd, at + off_t(got), SEEK_SET);
    } else {
      got = CopyRange(from, offset, fd, -1, wanted, file);
    }
    done += got;
    if (got < wanted) break;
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
  const uint64_t done = CopyFromHost(file, to);
  return CopyInPieces(file, done, to, nullptr);
}
