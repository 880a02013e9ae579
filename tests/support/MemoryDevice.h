// MemoryDevice: an IStorageDevice over an image held in memory, for tests. It logs every read it
// is asked for and can be told to fail chosen reads, so that tests prove both what the volume
// asked of the device and how it copes when the device fails.
//
//   MemoryDevice device(builder.Build());
//   device.failReadAt(17);
//   ...
//   EXPECT_EQ(MemoryDevice::ReadCall({16, 2048}), device.reads()[0]);
//
// It serves either a plain byte vector (what a fuzzer hands over) or a built Image, which may be
// sparse and many gigabytes long: sectors are copied out of the image on demand.
//
// Never copied. Everything runs on one thread.
#ifndef ISO9660_TESTS_SUPPORT_MEMORYDEVICE_H_
#define ISO9660_TESTS_SUPPORT_MEMORYDEVICE_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <utility>
#include <vector>

#include "IStorageDevice.h"
#include "ImageBuilder.h"

class MemoryDevice : public IStorageDevice {
 public:
  // One call of read(), as it was asked for.
  struct ReadCall {
    dword lba;
    int size;

    bool operator==(const ReadCall& other) const { return lba == other.lba && size == other.size; }
    bool operator!=(const ReadCall& other) const { return !(*this == other); }
    // Lets GoogleTest print a call in a failed expectation.
    friend void PrintTo(const ReadCall& call, std::ostream* os) {
      *os << "{lba " << call.lba << ", size " << call.size << "}";
    }
  };

  // Serves `bytes`: sector n starts at byte n * 2048.
  explicit MemoryDevice(std::vector<byte> bytes) {
    auto shared = std::make_shared<const std::vector<byte>>(std::move(bytes));
    source_ = [shared](uint64_t offset, byte* out, uint64_t count) {
      const std::vector<byte>& b = *shared;
      const uint64_t inside = offset >= b.size() ? 0 : std::min<uint64_t>(count, b.size() - offset);
      if (inside > 0) std::memcpy(out, b.data() + offset, inside);
      std::memset(out + inside, 0, count - inside);
      return inside;
    };
  }
  // Serves a copy of `image`, sparse as it is. Only this constructor needs ImageBuilder.cpp, so a
  // program that serves plain bytes links without it.
  explicit MemoryDevice(const Image& image) {
    auto shared = std::make_shared<const Image>(image);
    source_ = [shared](uint64_t offset, byte* out, uint64_t count) {
      return shared->ReadAt(offset, out, count);
    };
  }
  MemoryDevice(const MemoryDevice&) = delete;
  MemoryDevice& operator=(const MemoryDevice&) = delete;
  virtual ~MemoryDevice() {}

  int open() override { return 0; }
  int close() override { return 0; }

  // Copies `size` bytes from byte offset lba * 2048 (computed in 64 bits) into `buf` and logs the
  // call. Returns 0 when every byte lay inside the image. Bytes past the end are zero-filled and
  // the call returns 1, as the image-file device does. A read chosen to fail (failReadAt,
  // failReadNumber) zero-fills all `size` bytes of `buf` and returns 1. A negative size is logged,
  // touches nothing and returns 1; a size of 0 copies nothing and returns 0 unless chosen to fail.
  int read(dword lba, void* buf, int size) override {
    const int number = static_cast<int>(reads_.size());
    reads_.push_back(ReadCall{lba, size});
    if (size < 0) return 1;
    byte* out = static_cast<byte*>(buf);
    if (failNumbers_.count(number) != 0 || CoversFailingSector(lba, size)) {
      std::memset(out, 0, static_cast<size_t>(size));
      return 1;
    }
    const uint64_t count = static_cast<uint64_t>(size);
    return source_(uint64_t(lba) * 2048, out, count) == count ? 0 : 1;
  }

  // Accepts and discards the bytes; the volume never writes.
  int write(dword, void*, int) override { return 0; }
  int ioctl(void*) override { return 0; }
  int getLogicalBlockSize() const override { return 2048; }

  // Every read() since construction or the last clearLog(), in call order.
  const std::vector<ReadCall>& reads() const { return reads_; }
  // Empties the log; failReadNumber() counts from here on.
  void clearLog() { reads_.clear(); }

  // Makes every later read whose range covers sector `lba` fail. May be called for several
  // sectors.
  void failReadAt(dword lba) { failSectors_.insert(lba); }
  // Makes the read that will stand at index `n` (0-based) of the log fail, and no other. May be
  // called for several numbers.
  void failReadNumber(int n) { failNumbers_.insert(n); }
  // Forgets every read chosen to fail.
  void clearFailures() {
    failSectors_.clear();
    failNumbers_.clear();
  }

 private:
  // A read of `size` bytes from `lba` covers the sectors lba .. lba + ceil(size / 2048) - 1.
  bool CoversFailingSector(dword lba, int size) const {
    if (size == 0) return false;
    const uint64_t last = uint64_t(lba) + (uint64_t(size) - 1) / 2048;
    auto it = failSectors_.lower_bound(lba);
    return it != failSectors_.end() && *it <= last;
  }

  // Copies `count` bytes from `offset` into `out`, zero-filling past the end; returns how many
  // lay inside.
  std::function<uint64_t(uint64_t offset, byte* out, uint64_t count)> source_;
  std::vector<ReadCall> reads_;
  std::set<dword> failSectors_;
  std::set<int> failNumbers_;
};

#endif  // ISO9660_TESTS_SUPPORT_MEMORYDEVICE_H_
