// IStorageDevice: a block device that delivers logical sectors of kStorageSectorSize (2048) bytes;
// sector n begins at byte n * kStorageSectorSize of the volume. The file-system layer calls only
// read(), always for whole sectors.
//
// A device is not owned by its users and has no destructor in this interface: whoever creates one
// destroys it through its concrete type, after every user is gone.
#ifndef ISO9660_ISTORAGEDEVICE_H_
#define ISO9660_ISTORAGEDEVICE_H_

#include "types.h"

// The size of every logical sector a device delivers: the one definition the devices and the
// file-system layer share.
const dword kStorageSectorSize = 2048;

class IStorageDevice {
 public:
  virtual int open() = 0;
  virtual int close() = 0;
  // Reads `size` bytes starting at the first byte of sector `lba` into `buf`, which the caller
  // owns. Returns 0 only if every one of them was read; any other value is a failure.
  virtual int read(dword lba, void* buf, int size) = 0;
  // Writes `size` bytes from `buf` starting at the first byte of sector `lba`; 0 on success.
  virtual int write(dword lba, void* buf, int size) = 0;
  // A device-specific request; 0 on success.
  virtual int ioctl(void* p) = 0;
  // The logical block size in bytes: kStorageSectorSize.
  virtual int getLogicalBlockSize() const = 0;
  // The descriptor of a host file whose byte n * 2048 is the first byte of sector n, for copies
  // the kernel makes by itself; not owned, valid as long as the device. -1 (the default) when the
  // sectors lie in no such file.
  virtual int hostDescriptor() const { return -1; }
};

#endif  // ISO9660_ISTORAGEDEVICE_H_
