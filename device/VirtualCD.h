// VirtualCD: the image-file device. Serves 2048-byte sectors out of an image stream that is
// already open; it keeps the stream and does not own it (destroying the device leaves it open).
// Never copied.
#ifndef ISO9660_VIRTUALCD_H_
#define ISO9660_VIRTUALCD_H_

#include <cstdio>

#include "IStorageDevice.h"

class VirtualCD : public IStorageDevice {
 public:
  explicit VirtualCD(FILE* fp);
  VirtualCD(const VirtualCD&) = delete;
  VirtualCD& operator=(const VirtualCD&) = delete;

  virtual int open();
  virtual int close();
  // Reads size bytes from byte offset lba * 2048 (computed in 64 bits, so every sector number is
  // served), straight from the stream's descriptor when it has one. Bytes past the end of the
  // image are filled with zeros. Returns 0 only if every byte was read from the image, 1 otherwise.
  virtual int read(dword lba, void* buf, int size);
  // Writes size bytes at byte offset lba * 2048 and flushes them from the stream. Returns 0 only if
  // all of them were written.
  virtual int write(dword lba, void* buf, int size);
  virtual int ioctl(void* p);
  virtual int getLogicalBlockSize() const;
  // The stream's descriptor, or -1 for a stream without one.
  virtual int hostDescriptor() const;
  virtual ~VirtualCD();

 private:
  FILE* fp;
};

#endif  // ISO9660_VIRTUALCD_H_
