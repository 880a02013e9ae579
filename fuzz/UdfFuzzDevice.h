// UdfFuzzDevice: the device the UDF fuzz target reads an input through. A UDF volume spreads over
// the image (the anchor alone is half a megabyte in), so the input is a folded image: records of
// le32 sector number, le16 byte count and that many bytes, which stand at the start of that
// 2048-byte sector; the rest of it, and every sector no record names, reads as zeros. The image
// ends after the highest sector named. A later record of a sector replaces an earlier one.
// fuzz/udf_fold.py folds an image into this form. Keeps the input (not owned), which must
// outlive it.
#ifndef ISO9660_FUZZ_UDFFUZZDEVICE_H_
#define ISO9660_FUZZ_UDFFUZZDEVICE_H_

#include <cstdint>
#include <cstring>
#include <map>

#include "IStorageDevice.h"

class UdfFuzzDevice : public IStorageDevice {
 public:
  static const int kMostRecords = 4096;

  UdfFuzzDevice(const uint8_t* data, size_t size) : sectors_(0) {
    size_t at = 0;
    for (int i = 0; i < kMostRecords && size - at >= 6; ++i) {
      const uint32_t sector = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 |
                              uint32_t(data[at + 2]) << 16 | uint32_t(data[at + 3]) << 24;
      size_t length = size_t(data[at + 4] | data[at + 5] << 8);
      at += 6;
      if (length > size - at) length = size - at;
      if (length > 2048) length = 2048;
      // Sectors past 2^22 (8 GiB) would make images no test writes.
      if (sector < (1u << 22)) {
        records_[sector] = Piece{data + at, length};
        if (uint64_t(sector) + 1 > sectors_) sectors_ = uint64_t(sector) + 1;
      }
      at += length;
    }
  }
  int open() override { return 0; }
  int close() override { return 0; }
  int read(dword lba, void* buf, int size) override {
    if (size < 0) return 1;
    uint8_t* out = static_cast<uint8_t*>(buf);
    memset(out, 0, size_t(size));
    const uint64_t first = lba;
    const uint64_t end = (uint64_t(lba) * 2048 + uint64_t(size) + 2047) / 2048;
    for (auto it = records_.lower_bound(dword(first)); it != records_.end() && it->first < end;
         ++it) {
      const uint64_t offset = (uint64_t(it->first) - first) * 2048;
      const size_t room = size_t(uint64_t(size) - offset);
      memcpy(out + offset, it->second.data, it->second.length < room ? it->second.length : room);
    }
    return uint64_t(lba) * 2048 + uint64_t(size) <= sectors_ * 2048 ? 0 : 1;
  }
  int write(dword, void*, int) override { return 1; }
  int ioctl(void*) override { return 0; }
  int getLogicalBlockSize() const override { return 2048; }

 private:
  struct Piece {
    const uint8_t* data;
    size_t length;
  };
  std::map<dword, Piece> records_;
  uint64_t sectors_;
};

#endif  // ISO9660_FUZZ_UDFFUZZDEVICE_H_
