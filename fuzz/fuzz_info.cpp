// Fuzz target for info: the input is an image from sector 16 on (the sectors before are zeros),
// behind an in-memory device. Reads what the volume says about itself and prints it, and traps
// when the printed text holds a byte that could reach a terminal as a control (anything but
// printable ASCII and the line feed ending each line), or when info reads more than its
// descriptors, the root's first sector, the root's continuation areas, the boot catalog and the
// partition table.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Commands.h"
#include "PartitionTable.h"
#include "RockRidge.h"
#include "VolumeInfo.h"

namespace {

const uint64_t kSkipped = 16 * 2048;

// Serves the input from sector 16 on; a read that runs past its end fails, the rest zero-filled.
class FuzzDevice : public IStorageDevice {
 public:
  FuzzDevice(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int open() override { return 0; }
  int close() override { return 0; }
  int read(dword lba, void* buf, int size) override {
    if (size < 0) return 1;
    ++reads_;
    uint8_t* out = static_cast<uint8_t*>(buf);
    memset(out, 0, size_t(size));
    const uint64_t offset = uint64_t(lba) * 2048;
    const uint64_t end = offset + uint64_t(size);
    if (end > kSkipped + size_) return 1;
    if (end <= kSkipped) return 0;
    const uint64_t from = offset < kSkipped ? kSkipped : offset;
    memcpy(out + (from - offset), data_ + (from - kSkipped), size_t(end - from));
    return 0;
  }
  int write(dword, void*, int) override { return 1; }
  int ioctl(void*) override { return 0; }
  int getLogicalBlockSize() const override { return 2048; }
  int reads() const { return reads_; }

 private:
  const uint8_t* data_;
  size_t size_;
  int reads_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzDevice device(data, size);
  char* text = nullptr;
  size_t length = 0;
  FILE* out = open_memstream(&text, &length);
  if (out == nullptr) abort();
  bool failed = false;
  const bool read = info(&device, kSkipped + size, out, &failed);
  if (fclose(out) != 0) abort();
  if (read == failed) abort();  // success and failure at once
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c != '\n' && (c < 0x20 || c > 0x7E)) abort();
  }
  if (length == 0 || text[length - 1] != '\n') abort();
  free(text);
  // 84 descriptor sectors, the root's first sector and its continuation areas, four catalog
  // sectors, the partition table's reads.
  if (device.reads() > 84 + 1 + kSuspMaxContinuations + 4 + kPartitionTableMaxReads) abort();
  return 0;
}
