// ImageRange: a stretch of the image's bytes (a boot image, a partition, the system area) as an
// open File, so that it is copied to the host as a file of the volume is (FileCopy.h): from any
// byte offset, of any length, with the kernel copying it where the image is a host file.
//
// The range keeps the device, which it does not own and which must outlive it, and owns one
// bounce block of at most 1 MiB plus two sectors, had with new (std::nothrow) on the first read
// that does not start and end on a sector's edge; when it cannot be had, that Read() gives 0.
// The caller makes the range lie inside the image: `imageSize` only lets the last partial sector
// of an image (whose read the device reports as failed, the part past the end zero-filled) count
// as read. Never copied.
#ifndef ISO9660_IMAGERANGE_H_
#define ISO9660_IMAGERANGE_H_

#include <cstdint>

#include "File.h"
#include "IStorageDevice.h"

class ImageRange : public File {
 public:
  // The `length` bytes from byte `offset` of the image behind device, of `imageSize` bytes.
  ImageRange(IStorageDevice* device, uint64_t imageSize, uint64_t offset, uint64_t length);
  ~ImageRange() override;

  dword Read(void* buffer, dword size) override;
  bool Seek(int position, int flag) override;
  uint64_t GetSize() const override { return length_; }
  bool HostRun(int* fd, uint64_t* offset, uint64_t* length) const override;

 private:
  // Reads `count` sectors from `first` into out; the image's last partial sector counts as read.
  bool ReadSectors(uint64_t first, uint64_t count, byte* out);

  IStorageDevice* device_;
  uint64_t imageSize_;
  uint64_t offset_;
  uint64_t length_;
  uint64_t position_;
  byte* bounce_;
  dword bounceSize_;
};

#endif  // ISO9660_IMAGERANGE_H_
