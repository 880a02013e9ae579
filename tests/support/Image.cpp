// The built image of ImageBuilder: sparse sectors, reads, pokes and the layout's offsets.
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "ByteFields.h"
#include "ImageBuilder.h"

namespace {

using namespace bytefields;

// pwrite may write less than asked, so this loops over the remainder and retries when a signal
// interrupts it. A result of zero counts as failure, since the loop would otherwise make no
// progress.
bool PwriteAll(int fd, const byte* data, uint64_t count, uint64_t offset) {
  while (count > 0) {
    ssize_t n = ::pwrite(fd, data, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    count -= static_cast<uint64_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

}  // namespace

// Stores only the size. A sector with neither stored bytes nor a generated run reads as zeros.
Image Image::Zeros(uint64_t size) {
  Image image;
  image.size_ = size;
  return image;
}

dword Image::Sectors() const { return static_cast<dword>(SectorsFor(size_)); }

// Gives a writable copy of a sector, making it on first use from the generated runs that touch it.
// From then on the stored bytes stand in for the patterns, so a run added later does not show in
// this sector.
std::vector<byte>& Image::Materialize(uint64_t sector) {
  auto it = sectors_.find(sector);
  if (it != sectors_.end()) return it->second;
  std::vector<byte> bytes(kSectorSize, 0);
  const uint64_t start = sector * kSectorSize;
  for (const Generated& g : generated_) {
    // Clips the run to this sector. Without an overlap, from is not below to and the loop does
    // nothing; where runs overlap, the later one wins.
    const uint64_t from = std::max(start, g.offset);
    const uint64_t to = std::min(start + kSectorSize, g.offset + g.length);
    for (uint64_t o = from; o < to; ++o) bytes[o - start] = g.pattern(o - g.offset);
  }
  return sectors_.emplace(sector, std::move(bytes)).first->second;
}

// An empty run is dropped before it can extend the image. Otherwise the size grows to cover the
// run, which lets WriteTo write runs whole.
void Image::AddGenerated(uint64_t offset, uint64_t length, Pattern pattern) {
  if (length == 0) return;
  generated_.push_back(Generated{offset, length, std::move(pattern)});
  size_ = std::max(size_, offset + length);
}

// Fills all of out, with zeros past the end of the image, and returns how many bytes lay inside.
// With a size of 4096, reading 200 bytes at 4000 returns 96 and zeroes the other 104. Testing the
// offset first keeps size_ - offset from wrapping around.
uint64_t Image::ReadAt(uint64_t offset, byte* out, uint64_t count) const {
  const uint64_t inside = offset >= size_ ? 0 : std::min(count, size_ - offset);
  std::memset(out + inside, 0, count - inside);
  uint64_t done = 0;
  while (done < inside) {
    const uint64_t at = offset + done;
    const uint64_t within = at % kSectorSize;
    // Each step stops at a sector boundary, because one sector may be stored and the next
    // generated.
    const uint64_t length = std::min<uint64_t>(kSectorSize - within, inside - done);
    auto it = sectors_.find(at / kSectorSize);
    if (it != sectors_.end()) {
      std::memcpy(out + done, it->second.data() + within, length);
    } else {
      std::memset(out + done, 0, length);
      // Computes the bytes in place instead of calling Materialize, so a read stores nothing. The
      // runs are applied in the same order as there, so both give the same bytes.
      for (const Generated& g : generated_) {
        const uint64_t from = std::max(at, g.offset);
        const uint64_t to = std::min(at + length, g.offset + g.length);
        for (uint64_t o = from; o < to; ++o) out[done + (o - at)] = g.pattern(o - g.offset);
      }
    }
    done += length;
  }
  return inside;
}

byte Image::Peek(uint64_t offset) const {
  byte b;
  ReadAt(offset, &b, 1);
  return b;
}

std::vector<byte> Image::Peek(uint64_t offset, size_t count) const {
  std::vector<byte> bytes(count);
  ReadAt(offset, bytes.data(), count);
  return bytes;
}

std::string Image::PeekText(uint64_t offset, size_t count) const {
  std::vector<byte> bytes = Peek(offset, count);
  return std::string(bytes.begin(), bytes.end());
}

word Image::PeekLE16(uint64_t offset) const {
  std::vector<byte> b = Peek(offset, 2);
  return static_cast<word>(b[0] | (b[1] << 8));
}

dword Image::PeekLE32(uint64_t offset) const {
  std::vector<byte> b = Peek(offset, 4);
  return dword(b[0]) | dword(b[1]) << 8 | dword(b[2]) << 16 | dword(b[3]) << 24;
}

dword Image::PeekBE32(uint64_t offset) const {
  std::vector<byte> b = Peek(offset, 4);
  return dword(b[3]) | dword(b[2]) << 8 | dword(b[1]) << 16 | dword(b[0]) << 24;
}

std::vector<byte> Image::Bytes() const { return Peek(0, size_); }

// Splits the bytes at sector boundaries and overwrites only the part of each sector they cover;
// Materialize supplies the rest. Writing past the end enlarges the image.
void Image::Poke(uint64_t offset, const std::string& bytes) {
  uint64_t done = 0;
  while (done < bytes.size()) {
    const uint64_t at = offset + done;
    const uint64_t within = at % kSectorSize;
    const uint64_t length = std::min<uint64_t>(kSectorSize - within, bytes.size() - done);
    std::memcpy(Materialize(at / kSectorSize).data() + within, bytes.data() + done, length);
    done += length;
  }
  size_ = std::max(size_, offset + bytes.size());
}

void Image::Poke(uint64_t offset, std::initializer_list<byte> bytes) {
  Poke(offset, std::string(bytes.begin(), bytes.end()));
}

void Image::PokeLE16(uint64_t offset, word value) {
  std::string s(2, '\0');
  SetLE16(&s, 0, value);
  Poke(offset, s);
}

void Image::PokeLE32(uint64_t offset, dword value) { Poke(offset, LE32Bytes(value)); }

void Image::PokeBE16(uint64_t offset, word value) {
  std::string s(2, '\0');
  SetBE16(&s, 0, value);
  Poke(offset, s);
}

void Image::PokeBE32(uint64_t offset, dword value) {
  std::string s(4, '\0');
  SetBE32(&s, 0, value);
  Poke(offset, s);
}

void Image::PokeBoth16(uint64_t offset, word value) {
  std::string s(4, '\0');
  SetBoth16(&s, 0, value);
  Poke(offset, s);
}

void Image::PokeBoth32(uint64_t offset, dword value) { Poke(offset, Both32Bytes(value)); }

// Growing changes only the size. Shrinking also has to discard what lies past the new end, or a
// later growth would bring the old bytes back.
void Image::Resize(uint64_t size) {
  if (size < size_) {
    sectors_.erase(sectors_.lower_bound(SectorsFor(size)), sectors_.end());
    // Clears the tail of a sector cut in the middle. With 2048-byte sectors, a size of 5000 keeps
    // sector 2 and zeroes it from byte 904. A size on a boundary finds nothing here, since that
    // sector was just erased.
    auto last = sectors_.find(size / kSectorSize);
    if (last != sectors_.end()) {
      std::fill(last->second.begin() + size % kSectorSize, last->second.end(), 0);
    }
    std::vector<Generated> kept;
    for (Generated& g : generated_) {
      // Runs that start past the new end go; this test also keeps the subtraction below from
      // wrapping around.
      if (g.offset >= size) continue;
      g.length = std::min(g.length, size - g.offset);
      kept.push_back(std::move(g));
    }
    generated_ = std::move(kept);
  }
  size_ = size;
}

bool Image::WriteTo(const std::string& path) const {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  // Sets the full length first, so whatever is not written below reads as zeros and can stay a
  // hole in the file.
  bool ok = ::ftruncate(fd, static_cast<off_t>(size_)) == 0;
  // Generated runs first, sectors that hold bytes of their own after them, so that the latter
  // win where both cover a sector.
  std::vector<byte> buffer(1 << 20);
  for (const Generated& g : generated_) {
    // Generates the run in pieces of at most 1 MiB, so a very large file needs no more memory than
    // that. The pattern gets offsets from the start of the run.
    for (uint64_t done = 0; ok && done < g.length; done += buffer.size()) {
      const uint64_t length = std::min<uint64_t>(buffer.size(), g.length - done);
      for (uint64_t i = 0; i < length; ++i) buffer[i] = g.pattern(done + i);
      ok = PwriteAll(fd, buffer.data(), length, g.offset + done);
    }
  }
  for (const auto& sector : sectors_) {
    const uint64_t at = sector.first * kSectorSize;
    // The sectors come in ascending order, so the first one at or past the end finishes the loop.
    // The last one written is cut at the image size.
    if (!ok || at >= size_) break;
    ok = PwriteAll(fd, sector.second.data(), std::min<uint64_t>(kSectorSize, size_ - at), at);
  }
  // close is evaluated first, so the descriptor is released even after a failed write, and an
  // error from close also makes the result false.
  return ::close(fd) == 0 && ok;
}

uint64_t Image::DescriptorOffset(size_t index) const {
  if (index >= descriptorSectors_.size()) Fail("no descriptor " + std::to_string(index));
  return uint64_t(descriptorSectors_[index]) * kSectorSize;
}

uint64_t Image::PvdOffset(int nth) const {
  if (nth < 0 || nth >= static_cast<int>(primarySectors_.size())) {
    Fail("no primary descriptor " + std::to_string(nth));
  }
  return uint64_t(primarySectors_[nth]) * kSectorSize;
}

uint64_t Image::RootRecordOffset(int nth) const { return PvdOffset(nth) + 156; }

uint64_t Image::JolietDescriptorOffset(int nth) const {
  if (nth < 0 || nth >= static_cast<int>(jolietSectors_.size())) {
    Fail("no Joliet descriptor " + std::to_string(nth));
  }
  return uint64_t(jolietSectors_[nth]) * kSectorSize;
}

// Build keeps the directories in the builder's order, so a handle's index selects the same
// directory here.
const Image::DirInfo& Image::Info(ImageBuilder::Dir dir) const {
  if (dir.index() < 0 || dir.index() >= static_cast<int>(dirs_.size())) {
    Fail("no directory " + std::to_string(dir.index()) + " in this image");
  }
  return dirs_[dir.index()];
}

dword Image::DirectorySector(ImageBuilder::Dir dir) const { return Info(dir).sector; }

uint64_t Image::DirectoryOffset(ImageBuilder::Dir dir) const {
  return uint64_t(Info(dir).sector) * kSectorSize;
}

dword Image::DirectorySize(ImageBuilder::Dir dir) const { return Info(dir).size; }

// nth counts from zero among records of the same name, in the order Build wrote them. seen
// advances only on a name match, so nth 1 gives the second record of that name.
uint64_t Image::RecordOffset(ImageBuilder::Dir dir, const std::string& name, int nth) const {
  int seen = 0;
  for (const auto& record : Info(dir).records) {
    if (record.first == name && seen++ == nth) return record.second;
  }
  Fail("no record " + std::to_string(nth) + " named \"" + name + "\"");
}

dword Image::ExtentOf(ImageBuilder::Dir dir, const std::string& name, int nth) const {
  return PeekLE32(RecordOffset(dir, name, nth) + 2);
}

// Changes only the little-endian half of the size field; the big-endian half keeps its value.
void Image::SetPathTableSizeL(dword size, int nth) { PokeLE32(PvdOffset(nth) + 132, size); }

void Image::SetTypeLPathTable(dword sector, int nth) { PokeLE32(PvdOffset(nth) + 140, sector); }

// Returns false and changes nothing if the bytes need more sectors than the table was given. The
// old table is zeroed first so that a shorter one leaves no remains behind it. The size is updated
// in each primary descriptor; the big-endian table stays as it was.
bool Image::ReplacePathTableL(const std::string& bytes) {
  if (bytes.size() > uint64_t(pathTableLSectors_) * kSectorSize) return false;
  Poke(PathTableLOffset(), std::string(uint64_t(pathTableLSectors_) * kSectorSize, '\0'));
  Poke(PathTableLOffset(), bytes);
  pathTableSize_ = static_cast<dword>(bytes.size());
  for (size_t i = 0; i < primarySectors_.size(); ++i) {
    PokeBoth32(uint64_t(primarySectors_[i]) * kSectorSize + 132, pathTableSize_);
  }
  return true;
}

// Changes the length byte alone. The record's other bytes and the records after it stay where they
// are.
void Image::SetRecordLength(uint64_t record, byte length) { Poke(record, {length}); }

void Image::SetRecordExtent(uint64_t record, dword extent) { PokeBoth32(record + 2, extent); }

void Image::SetRecordSize(uint64_t record, dword size) { PokeBoth32(record + 10, size); }

void Image::SetRecordDate(uint64_t record, const IsoDate& date) {
  Poke(record + 18, std::string(date.begin(), date.end()));
}

void Image::SetRecordFlags(uint64_t record, byte flags) { Poke(record + 25, {flags}); }

void Image::SetRecordNameLength(uint64_t record, byte nameLength) {
  Poke(record + 32, {nameLength});
}
