// FuzzDevice: the device the fuzz targets read an input through. The input is an image from
// sector 16 on: the sectors before the descriptor set read as zeros, so that short inputs reach
// every structure. A read that runs past the end of the input gets zeros there and fails, as the
// image-file device does. Keeps the input (not owned), which must outlive it.
#ifndef ISO9660_FUZZ_FUZZDEVICE_H_
#define ISO9660_FUZZ_FUZZDEVICE_H_

#include <cstdint>
#include <cstring>

#include "IStorageDevice.h"

class FuzzDevice : public IStorageDevice {
 public:
  // The bytes before the input: sectors 0 to 15.
  static const uint64_t kSkipped = 16 * 2048;

  FuzzDevice(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int open() override { return 0; }
  int close() override { return 0; }
  int read(dword lba, void* buf, int size) override {
    if (size < 0) return 1;
    uint8_t* out = static_cast<uint8_t*>(buf);
    const uint64_t begin = uint64_t(lba) * 2048;
    const uint64_t end = begin + uint64_t(size);
    // [begin, end) in image bytes: zeros before the input, its bytes, zeros after it.
    uint64_t at = begin;
    if (at < kSkipped) {
      const uint64_t zeros = (end < kSkipped ? end : kSkipped) - at;
      memset(out, 0, size_t(zeros));
      at += zeros;
    }
    const uint64_t dataEnd = kSkipped + size_;
    if (at < end && at < dataEnd) {
      const uint64_t n = (end < dataEnd ? end : dataEnd) - at;
      memcpy(out + (at - begin), data_ + (at - kSkipped), size_t(n));
      at += n;
    }
    if (at == end) return 0;
    memset(out + (at - begin), 0, size_t(end - at));
    return 1;
  }
  int write(dword, void*, int) override { return 1; }
  int ioctl(void*) override { return 0; }
  int getLogicalBlockSize() const override { return 2048; }

 private:
  const uint8_t* data_;
  size_t size_;
};

#endif  // ISO9660_FUZZ_FUZZDEVICE_H_
