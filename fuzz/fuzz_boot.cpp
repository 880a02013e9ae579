// Fuzz target for the boot pieces: the input is an image from its first byte, system area
// included (the seeds in fuzz/corpus-boot have that form), behind an in-memory device. Decodes
// the system area's partition table on its own, through an exact-size copy of the input, and
// traps where the decoder reads more often than it says, keeps more partitions than it may, or
// keeps one that describes no block; then runs the boot command's listing and traps on a
// printed byte that could reach a terminal as a control, a line without its end, and a listing
// that fails and succeeds at once.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BootCommand.h"
#include "ISO9660.h"
#include "PartitionTable.h"

namespace {

// The input as the image's bytes from byte 0; a read past its end fails.
class InputBytes : public PartitionBytes {
 public:
  InputBytes(const uint8_t* data, size_t size) : copy_(data, data + size) {}
  bool Read(uint64_t offset, size_t length, byte* out) override {
    ++reads_;
    if (offset > copy_.size() || length > copy_.size() - offset) return false;
    memcpy(out, copy_.data() + offset, length);
    return true;
  }
  int reads() const { return reads_; }

 private:
  std::vector<uint8_t> copy_;
  int reads_ = 0;
};

// Sector n is input bytes n * 2048 on; past the end zeros, and the read fails.
class InputDevice : public IStorageDevice {
 public:
  InputDevice(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int open() override { return 0; }
  int close() override { return 0; }
  int read(dword lba, void* buf, int size) override {
    if (size < 0) return 1;
    uint8_t* out = static_cast<uint8_t*>(buf);
    memset(out, 0, size_t(size));
    const uint64_t offset = uint64_t(lba) * 2048;
    if (offset >= size_) return size == 0 ? 0 : 1;
    const uint64_t inside = size_ - offset < uint64_t(size) ? size_ - offset : uint64_t(size);
    memcpy(out, data_ + offset, size_t(inside));
    return inside == uint64_t(size) ? 0 : 1;
  }
  int write(dword, void*, int) override { return 1; }
  int ioctl(void*) override { return 0; }
  int getLogicalBlockSize() const override { return 2048; }

 private:
  const uint8_t* data_;
  size_t size_;
};

void CheckTable(const PartitionTable& t) {
  if (t.count < 0 || t.count > kMaxPartitions) abort();
  if (t.kind == PartitionTable::kNoTable && t.count != 0) abort();
  if (t.kind == PartitionTable::kMbr && t.count > 4) abort();
  if ((t.kind == PartitionTable::kGpt) != (t.gpt == PartitionTable::kGptUsed)) abort();
  for (int i = 0; i < t.count; ++i) {
    if (t.partitions[i].blockCount == 0 || t.partitions[i].index < 1) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputBytes bytes(data, size);
  PartitionTable table;
  ReadPartitionTable(&bytes, &table);
  if (bytes.reads() > kPartitionTableMaxReads) abort();
  CheckTable(table);
  if (size >= 512) {
    PartitionTable mbr;
    DecodeMbr(data, &mbr);
    CheckTable(mbr);
    if (mbr.kind == PartitionTable::kGpt) abort();
  }

  InputDevice device(data, size);
  ISO9660 iso(&device, TarnAPI::CString("", -1));
  char* text = nullptr;
  size_t length = 0;
  FILE* out = open_memstream(&text, &length);
  if (out == nullptr) abort();
  bool failed = false;
  const bool listed = boot(&iso, &device, size, 0, nullptr, out, &failed);
  if (fclose(out) != 0) abort();
  if (listed == failed) abort();
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c != '\n' && (c < 0x20 || c > 0x7E)) abort();
  }
  if (length == 0 || text[length - 1] != '\n') abort();
  free(text);
  return 0;
}
