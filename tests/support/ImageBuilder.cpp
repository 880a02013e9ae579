#include "ImageBuilder.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "ImageBuilder: %s\n", what.c_str());
  std::abort();
}

uint64_t SectorsFor(uint64_t bytes) { return (bytes + kSectorSize - 1) / kSectorSize; }

void SetLE16(std::string* s, size_t at, word v) {
  (*s)[at] = static_cast<char>(v & 0xff);
  (*s)[at + 1] = static_cast<char>(v >> 8);
}

void SetBE16(std::string* s, size_t at, word v) {
  (*s)[at] = static_cast<char>(v >> 8);
  (*s)[at + 1] = static_cast<char>(v & 0xff);
}

void SetLE32(std::string* s, size_t at, dword v) {
  for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

void SetBE32(std::string* s, size_t at, dword v) {
  for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>((v >> (8 * (3 - i))) & 0xff);
}

void SetBoth16(std::string* s, size_t at, word v) {
  SetLE16(s, at, v);
  SetBE16(s, at + 2, v);
}

void SetBoth32(std::string* s, size_t at, dword v) {
  SetLE32(s, at, v);
  SetBE32(s, at + 4, v);
}

std::string LE32Bytes(dword v) {
  std::string s(4, '\0');
  SetLE32(&s, 0, v);
  return s;
}

std::string Both32Bytes(dword v) {
  std::string s(8, '\0');
  SetBoth32(&s, 0, v);
  return s;
}

std::string FiveBytes(const std::string& id) {
  std::string s = id.substr(0, 5);
  s.resize(5, '\0');
  return s;
}

// Bytes of a directory record with everything said; the length byte is computed unless given.
// The fill byte after an even-length name keeps the system-use area on an even offset, as the
// format wants.
size_t RecordLength(const std::string& name, const std::string& systemUse) {
  return 33 + name.size() + (name.size() % 2 == 0 ? 1 : 0) + systemUse.size();
}

std::string EncodeRecord(const std::string& name, dword extent, dword size, const IsoDate& date,
                         byte flags, std::optional<byte> length, const std::string& systemUse) {
  if (name.size() > 255) Fail("record name longer than 255 bytes");
  size_t total = RecordLength(name, systemUse);
  if (!length && total > 255) Fail("record of " + std::to_string(total) + " bytes: " + name);
  std::string r(total, '\0');
  r[0] = static_cast<char>(length ? *length : total);
  SetBoth32(&r, 2, extent);
  SetBoth32(&r, 10, size);
  for (size_t i = 0; i < date.size(); ++i) r[18 + i] = static_cast<char>(date[i]);
  r[25] = static_cast<char>(flags);
  SetBoth16(&r, 28, 1);
  r[32] = static_cast<char>(name.size());
  r.replace(33, name.size(), name);
  r.replace(total - systemUse.size(), systemUse.size(), systemUse);
  return r;
}

// The 17-byte date of a volume descriptor: sixteen digits and the offset from Greenwich.
std::string DescriptorDate(const IsoDate& date) {
  char digits[17];
  std::snprintf(digits, sizeof digits, "%04d%02d%02d%02d%02d%02d00", 1900 + date[0], date[1] % 100,
                date[2] % 100, date[3] % 100, date[4] % 100, date[5] % 100);
  std::string s(digits, 16);
  s.push_back(static_cast<char>(date[6]));
  return s;
}

std::string MTableRecord(const std::string& name, dword extent, word parent) {
  std::string r = ImageBuilder::PathTableRecord(name, extent, parent);
  SetBE32(&r, 2, extent);
  SetBE16(&r, 6, parent);
  return r;
}

size_t PathTableRecordLength(const std::string& name) {
  return 8 + name.size() + (name.size() % 2);
}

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

// ---- Descriptor ----

Descriptor Descriptor::Primary() {
  Descriptor d;
  d.kind_ = kPrimary;
  d.type_ = 1;
  return d;
}

Descriptor Descriptor::Terminator() { return Of(255); }

Descriptor Descriptor::Supplementary() { return Of(2); }

Descriptor Descriptor::Of(byte type, const std::string& id) {
  Descriptor d;
  d.type_ = type;
  d.id_ = id;
  return d;
}

Descriptor& Descriptor::At(dword sector) {
  sector_ = sector;
  return *this;
}

Descriptor& Descriptor::Id(const std::string& id) {
  id_ = id;
  return *this;
}

Descriptor& Descriptor::Poke(size_t offset, const std::string& bytes) {
  if (offset + bytes.size() > kSectorSize) Fail("descriptor poke past its sector");
  pokes_.emplace_back(offset, bytes);
  return *this;
}

Descriptor& Descriptor::Poke(size_t offset, std::initializer_list<byte> bytes) {
  return Poke(offset, std::string(bytes.begin(), bytes.end()));
}

Descriptor& Descriptor::PokeLE32(size_t offset, dword value) {
  return Poke(offset, LE32Bytes(value));
}

Descriptor& Descriptor::PokeBoth32(size_t offset, dword value) {
  return Poke(offset, Both32Bytes(value));
}

// ---- ImageBuilder handles ----

ImageBuilder::Dir ImageBuilder::Dir::WithDate(const IsoDate& date) const {
  builder_->dirs_[index_].date = date;
  return *this;
}

ImageBuilder::Dir ImageBuilder::Dir::WithFlags(byte flags) const {
  builder_->dirs_[index_].flags = flags;
  return *this;
}

ImageBuilder::Dir ImageBuilder::Dir::WithSize(dword size) const {
  builder_->dirs_[index_].size = size;
  return *this;
}

ImageBuilder::Dir ImageBuilder::Dir::WithoutParentRecord() const {
  if (index_ == 0) Fail("the root has no parent record");
  builder_->dirs_[index_].parentRecord = false;
  return *this;
}

ImageBuilder::Dir ImageBuilder::Dir::WithSelfSystemUse(const std::string& bytes) const {
  builder_->dirs_[index_].selfSystemUse = bytes;
  return *this;
}

ImageBuilder::Dir ImageBuilder::Dir::WithoutPathTableRecord() const {
  if (index_ == 0) Fail("the root is always the first path-table record");
  builder_->dirs_[index_].inPathTable = false;
  return *this;
}

ImageBuilder::Record ImageBuilder::Record::WithDate(const IsoDate& date) const {
  builder_->dirs_[dir_].items[item_].file.date = date;
  return *this;
}

ImageBuilder::Record ImageBuilder::Record::WithFlags(byte flags) const {
  builder_->dirs_[dir_].items[item_].file.flags = flags;
  return *this;
}

ImageBuilder::Record ImageBuilder::Record::WithSize(dword size) const {
  builder_->dirs_[dir_].items[item_].file.recordSize = size;
  return *this;
}

ImageBuilder::Record ImageBuilder::Record::WithExtent(dword extent) const {
  builder_->dirs_[dir_].items[item_].file.extent = extent;
  return *this;
}

ImageBuilder::Record ImageBuilder::Record::WithLength(byte length) const {
  builder_->dirs_[dir_].items[item_].file.length = length;
  return *this;
}

ImageBuilder::Record ImageBuilder::Record::WithSystemUse(const std::string& bytes) const {
  builder_->dirs_[dir_].items[item_].file.systemUse = bytes;
  return *this;
}

// ---- ImageBuilder ----

ImageBuilder::ImageBuilder()
    : dirs_(1),
      defaultDate_{100, 1, 2, 3, 4, 5, 0},
      descriptors_{Descriptor::Primary(), Descriptor::Terminator()} {}

ImageBuilder::Dir ImageBuilder::Root() { return Dir(this, 0); }

ImageBuilder::DirNode& ImageBuilder::Node(Dir dir) {
  if (dir.builder_ != this || dir.index_ < 0 || dir.index_ >= static_cast<int>(dirs_.size())) {
    Fail("directory handle of another builder");
  }
  return dirs_[dir.index_];
}

void ImageBuilder::AddItem(Dir dir, Item item) { Node(dir).items.push_back(std::move(item)); }

ImageBuilder::Dir ImageBuilder::AddDirectory(Dir parent, const std::string& name) {
  Node(parent);
  int index = static_cast<int>(dirs_.size());
  DirNode node;
  node.name = name;
  node.parent = parent.index_;
  dirs_.push_back(std::move(node));
  dirs_[parent.index_].subdirectories.push_back(index);
  Item item;
  item.kind = Item::kSubdirectory;
  item.subdirectory = index;
  AddItem(parent, std::move(item));
  return Dir(this, index);
}

ImageBuilder::Record ImageBuilder::AddFileItem(Dir parent, FileItem file) {
  Item item;
  item.kind = Item::kFile;
  item.file = std::move(file);
  AddItem(parent, std::move(item));
  return Record(this, parent.index_, static_cast<int>(Node(parent).items.size()) - 1);
}

ImageBuilder::Record ImageBuilder::AddFile(Dir parent, const std::string& name,
                                           const std::string& data) {
  if (data.size() > 0xFFFFFFFFu) Fail("file data larger than a size field holds");
  FileItem file;
  file.name = name;
  file.recordSize = static_cast<dword>(data.size());
  file.dataLength = data.size();
  file.bytes = data;
  return AddFileItem(parent, std::move(file));
}

ImageBuilder::Record ImageBuilder::AddGeneratedFile(Dir parent, const std::string& name, dword size,
                                                    Pattern pattern) {
  FileItem file;
  file.name = name;
  file.recordSize = size;
  file.dataLength = size;
  file.pattern = std::move(pattern);
  return AddFileItem(parent, std::move(file));
}

ImageBuilder::Record ImageBuilder::AddFileAt(Dir parent, const std::string& name, dword extent,
                                             dword size, Pattern pattern) {
  FileItem file;
  file.name = name;
  file.extent = extent;
  file.recordSize = size;
  file.dataLength = size;
  file.pattern = std::move(pattern);
  return AddFileItem(parent, std::move(file));
}

void ImageBuilder::AddSectionedFile(Dir parent, const std::string& name, uint64_t size,
                                    dword firstExtent, Pattern pattern) {
  const uint64_t sections = size == 0 ? 1 : (size + kMaxSectionSize - 1) / kMaxSectionSize;
  const uint64_t sectionSectors = kMaxSectionSize / kSectorSize;
  if (firstExtent + (sections - 1) * sectionSectors > 0xFFFFFFFFu) {
    Fail("sectioned file runs past the last sector number");
  }
  for (uint64_t i = 0; i < sections; ++i) {
    FileItem file;
    file.name = name;
    file.extent = static_cast<dword>(firstExtent + i * sectionSectors);
    file.recordSize =
        static_cast<dword>(std::min<uint64_t>(kMaxSectionSize, size - i * kMaxSectionSize));
    file.flags = i + 1 < sections ? kFlagLastRecord : 0;
    if (i == 0) {
      // The sections are contiguous, so the whole file's data is one run from the first extent.
      file.dataLength = size;
      file.pattern = pattern;
    }
    AddFileItem(parent, std::move(file));
  }
}

void ImageBuilder::AddRawBytes(Dir dir, const std::string& bytes) {
  Item item;
  item.kind = Item::kRaw;
  item.raw = bytes;
  AddItem(dir, std::move(item));
}

void ImageBuilder::SkipToNextSector(Dir dir) {
  Item item;
  item.kind = Item::kNextSector;
  AddItem(dir, std::move(item));
}

void ImageBuilder::SkipTo(Dir dir, dword offset) {
  Item item;
  item.kind = Item::kSkipTo;
  item.offset = offset;
  AddItem(dir, std::move(item));
}

void ImageBuilder::SetDefaultDate(const IsoDate& date) { defaultDate_ = date; }

void ImageBuilder::SetDescriptors(std::vector<Descriptor> descriptors) {
  descriptors_ = std::move(descriptors);
}

void ImageBuilder::SetPathTableL(const std::string& bytes) { pathTableL_ = bytes; }

void ImageBuilder::SetMinimumSectors(dword sectors) { minimumSectors_ = sectors; }

std::string ImageBuilder::PathTableRecord(const std::string& name, dword extent, word parent) {
  if (name.size() > 255) Fail("path-table name longer than 255 bytes");
  std::string r(PathTableRecordLength(name), '\0');
  r[0] = static_cast<char>(name.size());
  SetLE32(&r, 2, extent);
  SetLE16(&r, 6, parent);
  r.replace(8, name.size(), name);
  return r;
}

std::string ImageBuilder::DirectoryRecord(const std::string& name, dword extent, dword size,
                                          byte flags, const IsoDate& date) {
  return EncodeRecord(name, extent, size, date, flags, std::nullopt, "");
}

Image ImageBuilder::Build() const {
  Image image;
  const size_t n = dirs_.size();

  // Directory numbers: the path table lists directories breadth first, children in the order
  // they were added. A directory left out of the table takes its subtree with it, so that every
  // listed directory's parent is listed before it.
  std::vector<int> order{0};
  std::vector<int> tableOrder{0};
  for (size_t i = 0; i < order.size(); ++i) {
    for (int child : dirs_[order[i]].subdirectories) order.push_back(child);
  }
  for (size_t i = 0; i < tableOrder.size(); ++i) {
    for (int child : dirs_[tableOrder[i]].subdirectories) {
      if (dirs_[child].inPathTable) tableOrder.push_back(child);
    }
  }
  if (tableOrder.size() > 0xFFFF) Fail("more directories than a parent number holds");
  std::vector<word> number(n, 0);
  for (size_t i = 0; i < tableOrder.size(); ++i) number[tableOrder[i]] = static_cast<word>(i + 1);
  auto tableName = [&](int d) { return d == 0 ? kSelfName : dirs_[d].name; };

  // Record positions inside each extent. They depend on names only, so they are fixed before any
  // extent is known. A record that does not fit in the rest of a sector starts the next one.
  std::vector<std::vector<uint64_t>> itemAt(n);
  std::vector<uint64_t> parentAt(n);
  std::vector<dword> recordedSize(n);
  std::vector<uint64_t> extentSectors(n);
  for (size_t d = 0; d < n; ++d) {
    const DirNode& node = dirs_[d];
    uint64_t pos = 0;
    auto place = [&pos](uint64_t length) {
      if (pos % kSectorSize + length > kSectorSize) pos = (pos / kSectorSize + 1) * kSectorSize;
      uint64_t at = pos;
      pos += length;
      return at;
    };
    place(RecordLength(kSelfName, node.selfSystemUse));  // "."
    parentAt[d] = place(34);                             // ".."
    itemAt[d].assign(node.items.size(), UINT64_MAX);
    for (size_t i = 0; i < node.items.size(); ++i) {
      const Item& item = node.items[i];
      switch (item.kind) {
        case Item::kSubdirectory:
          if (dirs_[item.subdirectory].parentRecord) {
            itemAt[d][i] = place(RecordLength(dirs_[item.subdirectory].name, ""));
          }
          break;
        case Item::kFile:
          itemAt[d][i] = place(RecordLength(item.file.name, item.file.systemUse));
          break;
        case Item::kRaw:
          itemAt[d][i] = pos;
          pos += item.raw.size();
          break;
        case Item::kNextSector:
          pos = (pos / kSectorSize + 1) * kSectorSize;
          break;
        case Item::kSkipTo:
          if (item.offset < pos) Fail("SkipTo moves backwards");
          pos = item.offset;
          break;
      }
    }
    if (pos > 0xFFFFFFFFu) Fail("directory larger than a size field holds");
    recordedSize[d] = node.size ? *node.size : static_cast<dword>(SectorsFor(pos) * kSectorSize);
    extentSectors[d] = std::max<uint64_t>(1, SectorsFor(std::max<uint64_t>(pos, recordedSize[d])));
  }

  // Sectors, in the order of the layout described in the header.
  dword next = 16;
  uint64_t free = 16;
  for (const Descriptor& descriptor : descriptors_) {
    dword sector = descriptor.sector_ ? *descriptor.sector_ : next;
    next = sector + 1;
    free = std::max<uint64_t>(free, uint64_t(sector) + 1);
    image.descriptorSectors_.push_back(sector);
    if (descriptor.kind_ == Descriptor::kPrimary) image.primarySectors_.push_back(sector);
  }

  std::string tableL;
  size_t tableLength = 0;
  for (int d : tableOrder) tableLength += PathTableRecordLength(tableName(d));
  const size_t tableLLength = pathTableL_ ? pathTableL_->size() : tableLength;
  if (tableLLength > 0xFFFFFFFFu) Fail("path table larger than a size field holds");
  image.pathTableSize_ = static_cast<dword>(tableLLength);
  image.pathTableLSector_ = static_cast<dword>(free);
  image.pathTableLSectors_ = static_cast<dword>(std::max<uint64_t>(1, SectorsFor(tableLLength)));
  free += image.pathTableLSectors_;
  image.pathTableMSector_ = static_cast<dword>(free);
  free += std::max<uint64_t>(1, SectorsFor(tableLength));

  std::vector<dword> extent(n);
  for (int d : order) {
    extent[d] = static_cast<dword>(free);
    free += extentSectors[d];
  }

  // The data of files the builder places, in the order of the directories' extents.
  std::vector<std::vector<dword>> fileExtent(n);
  uint64_t end = free;
  for (int d : order) {
    const DirNode& node = dirs_[d];
    fileExtent[d].assign(node.items.size(), 0);
    for (size_t i = 0; i < node.items.size(); ++i) {
      const FileItem& file = node.items[i].file;
      if (node.items[i].kind != Item::kFile) continue;
      if (file.extent) {
        fileExtent[d][i] = *file.extent;
        end = std::max(end, *file.extent + SectorsFor(file.dataLength));
        continue;
      }
      fileExtent[d][i] = static_cast<dword>(free);
      free += SectorsFor(file.dataLength);
    }
  }
  end = std::max<uint64_t>({end, free, minimumSectors_});
  if (end > 0xFFFFFFFFu) Fail("image larger than a sector number reaches");
  const dword totalSectors = static_cast<dword>(end);
  image.size_ = uint64_t(totalSectors) * kSectorSize;

  // Generated data is registered before anything is poked, so that a sector shared with a
  // record or another file is first filled from it and then overwritten.
  for (int d : order) {
    const DirNode& node = dirs_[d];
    for (size_t i = 0; i < node.items.size(); ++i) {
      const FileItem& file = node.items[i].file;
      if (node.items[i].kind == Item::kFile && file.pattern) {
        image.AddGenerated(uint64_t(fileExtent[d][i]) * kSectorSize, file.dataLength, file.pattern);
      }
    }
  }

  auto dateOf = [&](int d) { return dirs_[d].date ? *dirs_[d].date : defaultDate_; };
  auto dirRecord = [&](int d, const std::string& name, const std::string& systemUse = "") {
    return EncodeRecord(name, extent[d], recordedSize[d], dateOf(d), dirs_[d].flags, std::nullopt,
                        systemUse);
  };

  // Descriptors.
  std::string primary(kSectorSize, '\0');
  primary[0] = 1;
  primary.replace(1, 5, "CD001");
  primary[6] = 1;
  primary.replace(8, 32, std::string(32, ' '));
  primary.replace(40, 32, "ISO9660_TEST" + std::string(20, ' '));
  SetBoth32(&primary, 80, totalSectors);
  SetBoth16(&primary, 120, 1);
  SetBoth16(&primary, 124, 1);
  SetBoth16(&primary, 128, kSectorSize);
  SetBoth32(&primary, 132, image.pathTableSize_);
  SetLE32(&primary, 140, image.pathTableLSector_);
  SetBE32(&primary, 148, image.pathTableMSector_);
  primary.replace(156, 34, dirRecord(0, kSelfName));
  primary.replace(190, 813 - 190, std::string(813 - 190, ' '));
  primary.replace(813, 17, DescriptorDate(dateOf(0)));
  primary.replace(830, 17, DescriptorDate(dateOf(0)));
  primary.replace(847, 16, std::string(16, '0'));
  primary.replace(864, 16, std::string(16, '0'));
  primary[881] = 1;
  for (size_t i = 0; i < descriptors_.size(); ++i) {
    const Descriptor& descriptor = descriptors_[i];
    std::string bytes;
    if (descriptor.kind_ == Descriptor::kPrimary) {
      bytes = primary;
    } else {
      bytes.assign(kSectorSize, '\0');
      bytes[6] = 1;
    }
    bytes[0] = static_cast<char>(descriptor.type_);
    bytes.replace(1, 5, FiveBytes(descriptor.id_));
    for (const auto& poke : descriptor.pokes_)
      bytes.replace(poke.first, poke.second.size(), poke.second);
    image.Poke(uint64_t(image.descriptorSectors_[i]) * kSectorSize, bytes);
  }

  // Path tables.
  if (pathTableL_) {
    tableL = *pathTableL_;
  } else {
    for (int d : tableOrder) {
      tableL += PathTableRecord(tableName(d), extent[d], d == 0 ? 1 : number[dirs_[d].parent]);
    }
  }
  std::string tableM;
  for (int d : tableOrder) {
    tableM += MTableRecord(tableName(d), extent[d], d == 0 ? 1 : number[dirs_[d].parent]);
  }
  image.Poke(image.PathTableLOffset(), tableL);
  image.Poke(uint64_t(image.pathTableMSector_) * kSectorSize, tableM);

  // Directories.
  image.dirs_.resize(n);
  for (int d : order) {
    const DirNode& node = dirs_[d];
    Image::DirInfo& info = image.dirs_[d];
    info.sector = extent[d];
    info.size = recordedSize[d];
    const uint64_t base = uint64_t(extent[d]) * kSectorSize;
    auto put = [&](uint64_t at, const std::string& bytes, const std::string& name) {
      image.Poke(base + at, bytes);
      info.records.emplace_back(name, base + at);
    };
    put(0, dirRecord(d, kSelfName, node.selfSystemUse), kSelfName);
    put(parentAt[d], dirRecord(d == 0 ? 0 : node.parent, kParentName), kParentName);
    for (size_t i = 0; i < node.items.size(); ++i) {
      const Item& item = node.items[i];
      const uint64_t at = itemAt[d][i];
      if (item.kind == Item::kSubdirectory && at != UINT64_MAX) {
        const std::string& name = dirs_[item.subdirectory].name;
        put(at, dirRecord(item.subdirectory, name), name);
      } else if (item.kind == Item::kFile) {
        const FileItem& file = item.file;
        put(at,
            EncodeRecord(file.name, fileExtent[d][i], file.recordSize,
                         file.date ? *file.date : defaultDate_, file.flags, file.length,
                         file.systemUse),
            file.name);
      } else if (item.kind == Item::kRaw) {
        const std::string& raw = item.raw;
        // Raw bytes that hold a whole record head and name are indexed by that name.
        std::string name;
        if (raw.size() >= 33 && 33u + static_cast<byte>(raw[32]) <= raw.size()) {
          name = raw.substr(33, static_cast<byte>(raw[32]));
        }
        image.Poke(base + at, raw);
        if (raw.size() >= 33) info.records.emplace_back(name, base + at);
      }
    }
  }

  // File data given as bytes.
  for (int d : order) {
    const DirNode& node = dirs_[d];
    for (size_t i = 0; i < node.items.size(); ++i) {
      const FileItem& file = node.items[i].file;
      if (node.items[i].kind == Item::kFile && !file.bytes.empty()) {
        image.Poke(uint64_t(fileExtent[d][i]) * kSectorSize, file.bytes);
      }
    }
  }
  return image;
}

// ---- Image ----

Image Image::Zeros(uint64_t size) {
  Image image;
  image.size_ = size;
  return image;
}

dword Image::Sectors() const { return static_cast<dword>(SectorsFor(size_)); }

std::vector<byte>& Image::Materialize(uint64_t sector) {
  auto it = sectors_.find(sector);
  if (it != sectors_.end()) return it->second;
  std::vector<byte> bytes(kSectorSize, 0);
  const uint64_t start = sector * kSectorSize;
  for (const Generated& g : generated_) {
    const uint64_t from = std::max(start, g.offset);
    const uint64_t to = std::min(start + kSectorSize, g.offset + g.length);
    for (uint64_t o = from; o < to; ++o) bytes[o - start] = g.pattern(o - g.offset);
  }
  return sectors_.emplace(sector, std::move(bytes)).first->second;
}

void Image::AddGenerated(uint64_t offset, uint64_t length, Pattern pattern) {
  if (length == 0) return;
  generated_.push_back(Generated{offset, length, std::move(pattern)});
  size_ = std::max(size_, offset + length);
}

uint64_t Image::ReadAt(uint64_t offset, byte* out, uint64_t count) const {
  const uint64_t inside = offset >= size_ ? 0 : std::min(count, size_ - offset);
  std::memset(out + inside, 0, count - inside);
  uint64_t done = 0;
  while (done < inside) {
    const uint64_t at = offset + done;
    const uint64_t within = at % kSectorSize;
    const uint64_t length = std::min<uint64_t>(kSectorSize - within, inside - done);
    auto it = sectors_.find(at / kSectorSize);
    if (it != sectors_.end()) {
      std::memcpy(out + done, it->second.data() + within, length);
    } else {
      std::memset(out + done, 0, length);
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

void Image::Resize(uint64_t size) {
  if (size < size_) {
    sectors_.erase(sectors_.lower_bound(SectorsFor(size)), sectors_.end());
    auto last = sectors_.find(size / kSectorSize);
    if (last != sectors_.end()) {
      std::fill(last->second.begin() + size % kSectorSize, last->second.end(), 0);
    }
    std::vector<Generated> kept;
    for (Generated& g : generated_) {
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
  bool ok = ::ftruncate(fd, static_cast<off_t>(size_)) == 0;
  // Generated runs first, sectors that hold bytes of their own after them, so that the latter
  // win where both cover a sector.
  std::vector<byte> buffer(1 << 20);
  for (const Generated& g : generated_) {
    for (uint64_t done = 0; ok && done < g.length; done += buffer.size()) {
      const uint64_t length = std::min<uint64_t>(buffer.size(), g.length - done);
      for (uint64_t i = 0; i < length; ++i) buffer[i] = g.pattern(done + i);
      ok = PwriteAll(fd, buffer.data(), length, g.offset + done);
    }
  }
  for (const auto& sector : sectors_) {
    const uint64_t at = sector.first * kSectorSize;
    if (!ok || at >= size_) break;
    ok = PwriteAll(fd, sector.second.data(), std::min<uint64_t>(kSectorSize, size_ - at), at);
  }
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

void Image::SetPathTableSizeL(dword size, int nth) { PokeLE32(PvdOffset(nth) + 132, size); }

void Image::SetTypeLPathTable(dword sector, int nth) { PokeLE32(PvdOffset(nth) + 140, sector); }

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
