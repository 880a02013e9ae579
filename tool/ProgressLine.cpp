/*
 * Keeps running counts and redraws a status line in place, writing straight to the descriptor.
 * AddBytes() and AddFile() update the counts and call MaybeDraw(), which gives up unless the
 * descriptor is a terminal and 100 ms have passed since last_; Draw() then renews last_ and sets
 * drawn_. Clear() relies on drawn_ to erase only what was really put there.
 */
#include "ProgressLine.h"

#include <errno.h>
#include <unistd.h>

#include <cstdio>

namespace {

const int64_t kRedrawNanoseconds = 100 * 1000 * 1000;  // ten drawings a second at most
// Back to the start of the line, and everything from there to its end erased.
const char kErase[] = "\r\033[K";

int64_t Nanoseconds(const struct timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

// write() may take only part of the text, so the loop continues with the rest. An interrupted call
// is repeated; any other error drops what remains.
void WriteAll(int fd, const char* text, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    length -= size_t(n);
  }
}

double MiB(uint64_t bytes) { return double(bytes) / (1024.0 * 1024.0); }

}  // namespace

ProgressLine::ProgressLine(int fd, const char* label)
    : fd_(fd),
      label_(label),
      shown_(isatty(fd) == 1),
      drawn_(false),
      files_(0),
      bytes_(0),
      totalFiles_(0),
      totalBytes_(0),
      start_(),
      last_() {
  // The first count draws at once (last_ stands at the clock's origin); later ones wait.
  clock_gettime(CLOCK_MONOTONIC, &start_);
}

ProgressLine::~ProgressLine() { Clear(); }

void ProgressLine::SetTotals(uint64_t files, uint64_t bytes) {
  totalFiles_ = files;
  totalBytes_ = bytes;
}

void ProgressLine::AddBytes(uint64_t bytes) {
  bytes_ += bytes;
  MaybeDraw();
}

void ProgressLine::AddFile() {
  ++files_;
  MaybeDraw();
}

void ProgressLine::Clear() {
  if (!drawn_) return;
  WriteAll(fd_, kErase, sizeof(kErase) - 1);
  drawn_ = false;
}

void ProgressLine::MaybeDraw() {
  if (!shown_) return;
  struct timespec now;
  // The monotonic clock keeps the interval and the rate right when the system's time of day is
  // changed.
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (Nanoseconds(now) - Nanoseconds(last_) < kRedrawNanoseconds) return;
  Draw(now);
}

void ProgressLine::Draw(const struct timespec& now) {
  last_ = now;
  const double seconds = double(Nanoseconds(now) - Nanoseconds(start_)) / 1e9;
  // 10 MiB after 4 seconds gives 2.5 MiB/s; with no time elapsed the rate is 0 instead of a
  // division by zero.
  const double rate = seconds > 0 ? MiB(bytes_) / seconds : 0;
  char line[256];
  const int length =
      snprintf(line, sizeof(line), "%s%s: %llu/%llu files, %.1f/%.1f MiB, %.1f MiB/s\033[K", "\r",
               label_, (unsigned long long)files_, (unsigned long long)totalFiles_, MiB(bytes_),
               MiB(totalBytes_), rate);
  if (length <= 0) return;
  // snprintf returns the length the whole text would have had, so a long label can push it past
  // the array; at most the 255 bytes before the terminator are written.
  WriteAll(fd_, line, size_t(length) < sizeof(line) ? size_t(length) : sizeof(line) - 1);
  drawn_ = true;
}
