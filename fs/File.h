// File: an open file of a volume, read in pieces: Seek() sets the position, Read() copies bytes
// from it without moving it.
#ifndef ISO9660_FILE_H_
#define ISO9660_FILE_H_

#include "types.h"

// The origins of Seek().
enum {
  FILE_SEEK_BEGIN = 0,    // from the start of the file
  FILE_SEEK_CURRENT = 1,  // from the current position
  FILE_SEEK_END = 2,      // to the end of the file
};

// The position that Seek(position, flag) gives a file of `size` bytes now at `current`, by the
// rule Seek states; an unknown flag gives `current`.
inline uint64_t FileSeekTarget(uint64_t current, uint64_t size, int position, int flag) {
  int64_t next = int64_t(current);
  switch (flag) {
    case FILE_SEEK_BEGIN:
      next = position < 0 ? 0 : position;
      break;
    case FILE_SEEK_CURRENT:
      next = int64_t(current) + position;
      if (next < 0) next = 0;
      break;
    case FILE_SEEK_END:
      next = int64_t(size);
      break;
    default:
      return current;
  }
  return uint64_t(next) > size ? size : uint64_t(next);
}

class File {
 public:
  File() {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  virtual ~File() {}

  // Copies up to `size` bytes from the current position into `buffer`, never past the end of the
  // file. Returns the number of bytes copied; 0 at the end of the file, for a request of 0 bytes
  // and on failure (then `buffer` holds nothing to use). The position does not move.
  virtual dword Read(void* buffer, dword size) = 0;
  // Moves the position: flag FILE_SEEK_BEGIN (0) from the start, FILE_SEEK_CURRENT (1) from the
  // current position, FILE_SEEK_END (2) to the end (`position` unused); any other flag leaves it.
  // The result is kept within 0..GetSize(). Always returns true.
  virtual bool Seek(int position, int flag) = 0;
  // The file's length in bytes; a file recorded in several sections can exceed 4 GiB.
  virtual uint64_t GetSize() const = 0;
  // Where the bytes from the current position lie as they stand in a host file, for a copy the
  // kernel makes by itself: *fd its descriptor (not owned), *offset their byte offset there,
  // *length how many of them follow one another there. False (the default) when they lie in no
  // host file, or not as they are read (compressed, say).
  virtual bool HostRun(int* fd, uint64_t* offset, uint64_t* length) const {
    (void)fd;
    (void)offset;
    (void)length;
    return false;
  }

  // Recording date and time, set by whoever creates the file: the local time of the recording
  // and its offset from Greenwich in 15-minute units.
  int year;
  int month;
  int day;
  int hour;
  int min;
  int sec;
  int offset = 0;
};

#endif  // ISO9660_FILE_H_
