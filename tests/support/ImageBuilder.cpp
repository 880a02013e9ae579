/*
 * Collects a description of an ISO 9660 image, optionally with a second Joliet tree, and turns it
 * into an Image. Directories are nodes in one vector, each with a list of items in record order;
 * the Dir and Record handles are indexes through which the With... methods adjust a node or item.
 * Build does the layout in passes: it numbers directories, places records, assigns sectors and
 * only then encodes bytes, since records hold sector numbers that depend on the sizes found
 * before. Odd values given through the handles are written as asked, so malformed images can be
 * made too.
 */
#include "ImageBuilder.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "ByteFields.h"

namespace {

using namespace bytefields;

// Cuts or zero-pads to exactly five bytes, so replacing the identifier field cannot shift the rest
// of the descriptor.
std::string FiveBytes(const std::string& id) {
  std::string s = id.substr(0, 5);
  s.resize(5, '\0');
  return s;
}

// Bytes of a directory record with everything said; the length byte is computed unless given.
// The fill byte after an even-length name keeps the system-use area on an even offset, as the
// format wants.
size_t RecordLength(const std::string& name, const std::string& systemUse) {
  // The name starts at byte 33. A 4-byte name takes 33 + 4 + 1 = 38 bytes and a 5-byte name 33 + 5
  // = 38.
  return 33 + name.size() + (name.size() % 2 == 0 ? 1 : 0) + systemUse.size();
}

// A given length changes only the first byte; the string keeps its computed size, so Build's
// placement still holds. The 255-byte limit applies only to a computed length, which must fit in
// that byte.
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
  // The volume sequence number: everything is on volume 1.
  SetBoth16(&r, 28, 1);
  r[32] = static_cast<char>(name.size());
  r.replace(33, name.size(), name);
  // System-use bytes are aligned to the end of the record, which leaves the fill byte after an
  // even-length name zero.
  r.replace(total - systemUse.size(), systemUse.size(), systemUse);
  return r;
}

// The 17-byte date of a volume descriptor: sixteen digits and the offset from Greenwich.
std::string DescriptorDate(const IsoDate& date) {
  // Holds sixteen digits and snprintf's terminating zero; the remainders by 100 keep each field at
  // two digits. The date {100, 1, 2, 3, 4, 5, 0} gives "2000010203040500", followed by the raw
  // offset byte 0.
  char digits[17];
  std::snprintf(digits, sizeof digits, "%04d%02d%02d%02d%02d%02d00", 1900 + date[0], date[1] % 100,
                date[2] % 100, date[3] % 100, date[4] % 100, date[5] % 100);
  std::string s(digits, 16);
  s.push_back(static_cast<char>(date[6]));
  return s;
}

// Starts from the little-endian record and overwrites its two numbers in big-endian order; the
// length and name are the same in both tables.
std::string MTableRecord(const std::string& name, dword extent, word parent) {
  std::string r = ImageBuilder::PathTableRecord(name, extent, parent);
  SetBE32(&r, 2, extent);
  SetBE16(&r, 6, parent);
  return r;
}

// Here an odd-length name gets the fill byte, the reverse of a directory record, because the name
// starts at the even offset 8. A 5-byte name gives 8 + 5 + 1 = 14.
size_t PathTableRecordLength(const std::string& name) {
  return 8 + name.size() + (name.size() % 2);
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

// The level selects the last byte of the escape sequence at offset 88: "%/@" for 1, "%/C" for 2
// and "%/E" for 3. The kind makes Build use the Joliet tree's tables and root.
Descriptor Descriptor::Joliet(int level) {
  if (level < 1 || level > 3) Fail("Joliet levels are 1 to 3");
  Descriptor d;
  d.kind_ = kJoliet;
  d.type_ = 2;
  d.Poke(88, std::string("%/") + "@CE"[level - 1]);
  return d;
}

// Sets only the type and identifier. Unlike Joliet, it adds no escape sequence, so a descriptor
// from Supplementary has none unless it is poked in.
Descriptor Descriptor::Of(byte type, const std::string& id) {
  Descriptor d;
  d.type_ = type;
  d.id_ = id;
  return d;
}

// Fixes the sector; in Build, the next descriptor without one of its own follows directly after
// it.
Descriptor& Descriptor::At(dword sector) {
  sector_ = sector;
  return *this;
}

Descriptor& Descriptor::Id(const std::string& id) {
  id_ = id;
  return *this;
}

// Pokes are stored here and applied by Build last, in the order given, so they can override any
// field, including the type and identifier. The bound keeps the descriptor exactly one sector
// long.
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
  // Handles hold an index, not a pointer to the node, so they stay valid when adding directories
  // moves the nodes in memory.
  builder_->dirs_[index_].date = date;
  return *this;
}

ImageBuilder::Dir ImageBuilder::Dir::WithFlags(byte flags) const {
  builder_->dirs_[index_].flags = flags;
  return *this;
}

// Overrides the size written in the directory's records. Build still reserves enough sectors for
// the real records, and more if this size is larger.
ImageBuilder::Dir ImageBuilder::Dir::WithSize(dword size) const {
  builder_->dirs_[index_].size = size;
  return *this;
}

// Leaves out the record in the parent directory only. The directory keeps its extent and, unless
// that is removed too, its path-table record.
ImageBuilder::Dir ImageBuilder::Dir::WithoutParentRecord() const {
  if (index_ == 0) Fail("the root has no parent record");
  builder_->dirs_[index_].parentRecord = false;
  return *this;
}

// The directories below this one leave the table as well, while their extents and directory
// records remain.
ImageBuilder::Dir ImageBuilder::Dir::WithoutPathTableRecord() const {
  if (index_ == 0) Fail("the root is always the first path-table record");
  builder_->dirs_[index_].inPathTable = false;
  return *this;
}

// A root is its own parent, so this test catches the Joliet root as well as the primary one.
ImageBuilder::Dir ImageBuilder::Dir::WithSystemUse(const std::string& bytes) const {
  if (index_ == builder_->dirs_[index_].parent) Fail("a root has no record in a parent");
  builder_->dirs_[index_].systemUse = bytes;
  return *this;
}

ImageBuilder::Dir ImageBuilder::Dir::WithSelfSystemUse(const std::string& bytes) const {
  builder_->dirs_[index_].selfSystemUse = bytes;
  return *this;
}

ImageBuilder::Dir ImageBuilder::Dir::WithParentSystemUse(const std::string& bytes) const {
  builder_->dirs_[index_].parentSystemUse = bytes;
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

// Changes the size in the record but not dataLength, so the space reserved for the data stays the
// same.
ImageBuilder::Record ImageBuilder::Record::WithSize(dword size) const {
  builder_->dirs_[dir_].items[item_].file.recordSize = size;
  return *this;
}

// The data moves along with the extent: Build writes it at this sector and reserves no other space
// for it.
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

// Creates the root on the first call and returns the same one afterwards. The default descriptors
// gain a Joliet one only if SetDescriptors has not been called, so a list set by the caller is
// kept.
ImageBuilder::Dir ImageBuilder::JolietRoot() {
  if (!jolietRoot_) {
    jolietRoot_ = static_cast<int>(dirs_.size());
    DirNode node;
    node.parent = *jolietRoot_;  // a root is its own parent
    dirs_.push_back(std::move(node));
    if (!descriptorsSet_) {
      descriptors_ = {Descriptor::Primary(), Descriptor::Joliet(), Descriptor::Terminator()};
    }
  }
  return Dir(this, *jolietRoot_);
}

// Rejects handles of another builder, whose index could name an unrelated node here. The reference
// is good only until dirs_ grows.
ImageBuilder::DirNode& ImageBuilder::Node(Dir dir) {
  if (dir.builder_ != this || dir.index_ < 0 || dir.index_ >= static_cast<int>(dirs_.size())) {
    Fail("directory handle of another builder");
  }
  return dirs_[dir.index_];
}

void ImageBuilder::AddItem(Dir dir, Item item) { Node(dir).items.push_back(std::move(item)); }

// Enters the child in two places: subdirectories drives the numbering and extent order, while
// items fixes where its record stands among the files.
ImageBuilder::Dir ImageBuilder::AddDirectory(Dir parent, const std::string& name) {
  // Called for its check alone, before anything is added.
  Node(parent);
  int index = static_cast<int>(dirs_.size());
  DirNode node;
  node.name = name;
  node.parent = parent.index_;
  dirs_.push_back(std::move(node));
  // Looks the parent up again by index, since push_back may have moved the nodes.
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
  // The new item is the last one, and items are only appended, so its index stays right for later
  // With... calls.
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

// The extent is taken as given. It may overlap other content or lie far beyond it; Build then
// enlarges the image to reach the end of the data.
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

// Writes one record per section, all with the same name. A size of kMaxSectionSize + 1 gives two
// records, the second with size 1, and an empty file still gets one.
void ImageBuilder::AddSectionedFile(Dir parent, const std::string& name, uint64_t size,
                                    dword firstExtent, Pattern pattern) {
  const uint64_t sections = size == 0 ? 1 : (size + kMaxSectionSize - 1) / kMaxSectionSize;
  const uint64_t sectionSectors = kMaxSectionSize / kSectorSize;
  // Tests the first sector of the last section, the largest extent a record must hold, before
  // anything is added.
  if (firstExtent + (sections - 1) * sectionSectors > 0xFFFFFFFFu) {
    Fail("sectioned file runs past the last sector number");
  }
  for (uint64_t i = 0; i < sections; ++i) {
    FileItem file;
    file.name = name;
    file.extent = static_cast<dword>(firstExtent + i * sectionSectors);
    file.recordSize =
        static_cast<dword>(std::min<uint64_t>(kMaxSectionSize, size - i * kMaxSectionSize));
    // The flag goes on each section except the last, whose flags are 0, so a reader knows that
    // more records follow.
    file.flags = i + 1 < sections ? kFlagLastRecord : 0;
    if (i == 0) {
      // The sections are contiguous, so the whole file's data is one run from the first extent.
      file.dataLength = size;
      file.pattern = pattern;
    }
    AddFileItem(parent, std::move(file));
  }
}

// Stores the target's position instead of its extent, which is not known until Build. The target
// may not be a shared file itself; Build checks that.
ImageBuilder::Record ImageBuilder::AddSharedFile(Dir parent, const std::string& name,
                                                 Record target) {
  if (target.builder_ != this) Fail("shared file of another builder");
  const FileItem& shared = dirs_[target.dir_].items[target.item_].file;
  FileItem file;
  file.name = name;
  file.recordSize = shared.recordSize;
  file.sharedWith = std::make_pair(target.dir_, target.item_);
  return AddFileItem(parent, std::move(file));
}

// Raw bytes are placed at the current position without moving to a new sector, so they may cross a
// sector boundary.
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
  descriptorsSet_ = true;
}

// Replaces only the little-endian table of the primary tree and the size recorded for it. The
// big-endian table is still made from the directories.
void ImageBuilder::SetPathTableL(const std::string& bytes) { pathTableL_ = bytes; }

void ImageBuilder::SetMinimumSectors(dword sectors) { minimumSectors_ = sectors; }

// Byte 1, the extended attribute length, and the fill byte after an odd-length name stay zero.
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

// Decodes UTF-8 and writes big-endian 16-bit units, with a surrogate pair for anything above
// U+FFFF. U+1F600 leaves 0xF600 after subtracting 0x10000, which gives D83D and DE00.
std::string Ucs2(const std::string& utf8) {
  std::string out;
  auto unit = [&out](dword u) {
    out += static_cast<char>(u >> 8);
    out += static_cast<char>(u & 0xFF);
  };
  for (size_t i = 0; i < utf8.size();) {
    const byte lead = static_cast<byte>(utf8[i]);
    // The lead byte tells how many bytes follow it. The test below rejects a continuation byte in
    // lead position and a sequence that runs past the end of the text.
    const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    if ((lead >= 0x80 && lead < 0xC0) || i + extra >= utf8.size() + (extra == 0 ? 1 : 0)) {
      Fail("Ucs2 of text that is not UTF-8");
    }
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three following
    // bytes. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
    dword c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) c = c << 6 | (static_cast<byte>(utf8[i + k]) & 0x3F);
    i += 1 + extra;
    if (c < 0x10000) {
      unit(c);
    } else {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return out;
}

Image ImageBuilder::Build() const {
  Image image;
  const size_t n = dirs_.size();
  const bool joliet = jolietRoot_.has_value();

  // Directory numbers: each tree's path table lists its directories breadth first, children in
  // the order they were added. A directory left out of the table takes its subtree with it, so
  // that every listed directory's parent is listed before it. Extents follow the primary tree's
  // breadth-first order, then the Joliet tree's.
  auto breadthFirst = [this](int root, bool tableOnly) {
    std::vector<int> list{root};
    // The list grows while it is walked, so the loop uses an index; an iterator could be
    // invalidated by push_back.
    for (size_t i = 0; i < list.size(); ++i) {
      for (int child : dirs_[list[i]].subdirectories) {
        if (!tableOnly || dirs_[child].inPathTable) list.push_back(child);
      }
    }
    return list;
  };
  // Two lists per tree: this one covers every directory, since each needs an extent, while the
  // table lists leave out what WithoutPathTableRecord removed.
  std::vector<int> order = breadthFirst(0, false);
  const std::vector<int> tableOrder = breadthFirst(0, true);
  std::vector<int> jolietTableOrder;
  if (joliet) {
    const std::vector<int> jolietOrder = breadthFirst(*jolietRoot_, false);
    order.insert(order.end(), jolietOrder.begin(), jolietOrder.end());
    jolietTableOrder = breadthFirst(*jolietRoot_, true);
  }
  if (tableOrder.size() > 0xFFFF || jolietTableOrder.size() > 0xFFFF) {
    Fail("more directories than a parent number holds");
  }
  // Numbers start at 1 in each tree, as each has its own path table. A directory outside the table
  // keeps 0, which no listed child refers to.
  std::vector<word> number(n, 0);
  for (size_t i = 0; i < tableOrder.size(); ++i) number[tableOrder[i]] = static_cast<word>(i + 1);
  for (size_t i = 0; i < jolietTableOrder.size(); ++i) {
    number[jolietTableOrder[i]] = static_cast<word>(i + 1);
  }
  auto isRoot = [this](int d) { return dirs_[d].parent == d; };
  auto tableName = [&](int d) { return isRoot(d) ? kSelfName : dirs_[d].name; };
  auto tableLength = [&](const std::vector<int>& list) {
    size_t length = 0;
    for (int d : list) length += PathTableRecordLength(tableName(d));
    return length;
  };

  // Record positions inside each extent. They depend on names only, so they are fixed before any
  // extent is known. A record that does not fit in the rest of a sector starts the next one.
  std::vector<std::vector<uint64_t>> itemAt(n);
  std::vector<uint64_t> parentRecordAt(n);
  std::vector<dword> recordedSize(n);
  std::vector<uint64_t> extentSectors(n);
  for (int d : order) {
    const DirNode& node = dirs_[d];
    uint64_t pos = 0;
    auto place = [&pos](uint64_t length) {
      // With 2048-byte sectors, a 60-byte record at position 2000 moves to 2048, while a 48-byte
      // one fits exactly and stays.
      if (pos % kSectorSize + length > kSectorSize) pos = (pos / kSectorSize + 1) * kSectorSize;
      uint64_t at = pos;
      pos += length;
      return at;
    };
    // The directory's own record comes first, at position 0, which the writing pass below relies
    // on.
    place(RecordLength(kSelfName, node.selfSystemUse));
    parentRecordAt[d] = place(RecordLength(kParentName, node.parentSystemUse));
    // UINT64_MAX marks items without a position, such as a subdirectory whose parent record was
    // left out; the writing pass tests for it.
    itemAt[d].assign(node.items.size(), UINT64_MAX);
    for (size_t i = 0; i < node.items.size(); ++i) {
      const Item& item = node.items[i];
      switch (item.kind) {
        case Item::kSubdirectory:
          if (dirs_[item.subdirectory].parentRecord) {
            const DirNode& sub = dirs_[item.subdirectory];
            itemAt[d][i] = place(RecordLength(sub.name, sub.systemUse));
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
          // On a sector boundary this skips a whole sector, so two skips in a row leave an empty
          // sector between.
          pos = (pos / kSectorSize + 1) * kSectorSize;
          break;
        case Item::kSkipTo:
          if (item.offset < pos) Fail("SkipTo moves backwards");
          pos = item.offset;
          break;
      }
    }
    if (pos > 0xFFFFFFFFu) Fail("directory larger than a size field holds");
    // The recorded size is normally rounded up to whole sectors: with 2048-byte sectors, records
    // ending at 2100 give 4096.
    recordedSize[d] = node.size ? *node.size : static_cast<dword>(SectorsFor(pos) * kSectorSize);
    // Covers both the records and the recorded size, so a smaller size set by the caller cannot
    // make the next extent overlap real records.
    extentSectors[d] = std::max<uint64_t>(1, SectorsFor(std::max<uint64_t>(pos, recordedSize[d])));
  }

  // Sectors, in the order of the layout described in the header.
  dword next = 16;
  // The first 16 sectors are the system area. free stays past the highest descriptor, whatever
  // their order: one fixed at 30 followed by one without a sector takes 30 and 31, and the tables
  // start at 32.
  uint64_t free = 16;
  for (const Descriptor& descriptor : descriptors_) {
    dword sector = descriptor.sector_ ? *descriptor.sector_ : next;
    next = sector + 1;
    free = std::max<uint64_t>(free, uint64_t(sector) + 1);
    image.descriptorSectors_.push_back(sector);
    if (descriptor.kind_ == Descriptor::kPrimary) image.primarySectors_.push_back(sector);
    if (descriptor.kind_ == Descriptor::kJoliet) {
      if (!joliet) Fail("a Joliet descriptor without a Joliet tree");
      image.jolietSectors_.push_back(sector);
    }
  }

  // The big-endian table is sized from this length even when the caller supplies the little-endian
  // one, whose size is what the descriptor records.
  const size_t primaryTableLength = tableLength(tableOrder);
  const size_t tableLLength = pathTableL_ ? pathTableL_->size() : primaryTableLength;
  if (tableLLength > 0xFFFFFFFFu) Fail("path table larger than a size field holds");
  image.pathTableSize_ = static_cast<dword>(tableLLength);
  image.pathTableLSector_ = static_cast<dword>(free);
  // Even an empty table gets a sector, so the two tables do not share a start.
  image.pathTableLSectors_ = static_cast<dword>(std::max<uint64_t>(1, SectorsFor(tableLLength)));
  free += image.pathTableLSectors_;
  image.pathTableMSector_ = static_cast<dword>(free);
  free += std::max<uint64_t>(1, SectorsFor(primaryTableLength));
  if (joliet) {
    const size_t length = tableLength(jolietTableOrder);
    image.jolietPathTableSize_ = static_cast<dword>(length);
    image.jolietPathTableLSector_ = static_cast<dword>(free);
    free += std::max<uint64_t>(1, SectorsFor(length));
    image.jolietPathTableMSector_ = static_cast<dword>(free);
    free += std::max<uint64_t>(1, SectorsFor(length));
  }

  std::vector<dword> extent(n);
  for (int d : order) {
    extent[d] = static_cast<dword>(free);
    free += extentSectors[d];
  }

  // The data of files the builder places, in the order of the directories' extents. A shared
  // file takes its target's extent and size once every target has one.
  std::vector<std::vector<dword>> fileExtent(n);
  uint64_t end = free;
  for (int d : order) {
    const DirNode& node = dirs_[d];
    fileExtent[d].assign(node.items.size(), 0);
    for (size_t i = 0; i < node.items.size(); ++i) {
      const FileItem& file = node.items[i].file;
      if (node.items[i].kind != Item::kFile || file.sharedWith) continue;
      if (file.extent) {
        fileExtent[d][i] = *file.extent;
        // A fixed extent can extend the image but leaves free alone, so the files placed by the
        // builder stay packed.
        end = std::max(end, *file.extent + SectorsFor(file.dataLength));
        continue;
      }
      fileExtent[d][i] = static_cast<dword>(free);
      // An empty file takes no sectors, so the next file placed gets the same extent number.
      free += SectorsFor(file.dataLength);
    }
  }
  // Needs its own pass because a shared file may come before its target in the directory order.
  std::vector<std::vector<dword>> fileSize(n);
  for (int d : order) {
    const DirNode& node = dirs_[d];
    fileSize[d].assign(node.items.size(), 0);
    for (size_t i = 0; i < node.items.size(); ++i) {
      const FileItem& file = node.items[i].file;
      fileSize[d][i] = file.recordSize;
      if (node.items[i].kind != Item::kFile || !file.sharedWith) continue;
      const auto& target = *file.sharedWith;
      if (dirs_[target.first].items[target.second].file.sharedWith) Fail("a shared shared file");
      fileExtent[d][i] = fileExtent[target.first][target.second];
      fileSize[d][i] = dirs_[target.first].items[target.second].file.recordSize;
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
  // Builds the descriptor's root record, a directory's own record, its children's parent records
  // and its record in its parent from the same values, so they agree on extent, size, date and
  // flags.
  auto dirRecord = [&](int d, const std::string& name, const std::string& systemUse) {
    return EncodeRecord(name, extent[d], recordedSize[d], dateOf(d), dirs_[d].flags, std::nullopt,
                        systemUse);
  };

  // Descriptors.
  std::string primary(kSectorSize, '\0');
  // This template and the Joliet one are built once and copied for each descriptor of that kind.
  // Each replacement has the length of its field, or later offsets would shift.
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
  // The root record field holds 34 bytes, 33 and a one-byte name, so self system-use bytes are
  // left out here and appear only in the directory's extent.
  primary.replace(156, 34, dirRecord(0, kSelfName, ""));
  primary.replace(190, 813 - 190, std::string(813 - 190, ' '));
  primary.replace(813, 17, DescriptorDate(dateOf(0)));
  primary.replace(830, 17, DescriptorDate(dateOf(0)));
  // Sixteen '0' digits and a zero offset byte mean that no expiration or effective date is given.
  primary.replace(847, 16, std::string(16, '0'));
  primary.replace(864, 16, std::string(16, '0'));
  primary[881] = 1;
  // The Joliet descriptor has the primary's layout; its identifiers are UCS-2 and its tables
  // and root are the Joliet tree's.
  std::string supplementary;
  if (joliet) {
    supplementary = primary;
    supplementary[0] = 2;
    std::string spaces;
    while (spaces.size() < 32) spaces += Ucs2(" ");
    supplementary.replace(8, 32, spaces);
    // The twelve characters take 24 bytes; the spaces fill the field and the cut at 32 keeps its
    // width.
    supplementary.replace(40, 32, (Ucs2("ISO9660_TEST") + spaces).substr(0, 32));
    SetBoth32(&supplementary, 132, image.jolietPathTableSize_);
    SetLE32(&supplementary, 140, image.jolietPathTableLSector_);
    SetBE32(&supplementary, 148, image.jolietPathTableMSector_);
    supplementary.replace(156, 34, dirRecord(*jolietRoot_, kSelfName, ""));
    supplementary.replace(190, 813 - 190, std::string(813 - 190, '\0'));
  }
  for (size_t i = 0; i < descriptors_.size(); ++i) {
    const Descriptor& descriptor = descriptors_[i];
    std::string bytes;
    if (descriptor.kind_ == Descriptor::kPrimary) {
      bytes = primary;
    } else if (descriptor.kind_ == Descriptor::kJoliet) {
      bytes = supplementary;
    } else {
      // Other kinds start as zeros with only the version byte set.
      bytes.assign(kSectorSize, '\0');
      bytes[6] = 1;
    }
    // Type and identifier are written over the copied template too, so a primary descriptor can
    // carry a wrong identifier.
    bytes[0] = static_cast<char>(descriptor.type_);
    bytes.replace(1, 5, FiveBytes(descriptor.id_));
    for (const auto& poke : descriptor.pokes_)
      bytes.replace(poke.first, poke.second.size(), poke.second);
    image.Poke(uint64_t(image.descriptorSectors_[i]) * kSectorSize, bytes);
  }

  // Path tables.
  auto table = [&](const std::vector<int>& list, bool bigEndian) {
    std::string bytes;
    for (int d : list) {
      // A root names itself, number 1, as its parent. Any other listed directory has a listed
      // parent, so its number is set.
      const word parent = isRoot(d) ? 1 : number[dirs_[d].parent];
      bytes += bigEndian ? MTableRecord(tableName(d), extent[d], parent)
                         : PathTableRecord(tableName(d), extent[d], parent);
    }
    return bytes;
  };
  image.Poke(image.PathTableLOffset(), pathTableL_ ? *pathTableL_ : table(tableOrder, false));
  image.Poke(uint64_t(image.pathTableMSector_) * kSectorSize, table(tableOrder, true));
  if (joliet) {
    image.Poke(uint64_t(image.jolietPathTableLSector_) * kSectorSize,
               table(jolietTableOrder, false));
    image.Poke(uint64_t(image.jolietPathTableMSector_) * kSectorSize,
               table(jolietTableOrder, true));
  }

  // Directories.
  image.dirs_.resize(n);
  for (int d : order) {
    const DirNode& node = dirs_[d];
    Image::DirInfo& info = image.dirs_[d];
    info.sector = extent[d];
    info.size = recordedSize[d];
    const uint64_t base = uint64_t(extent[d]) * kSectorSize;
    // Writes a record and indexes its absolute offset by name, which is how Image::RecordOffset
    // later finds it.
    auto put = [&](uint64_t at, const std::string& bytes, const std::string& name) {
      image.Poke(base + at, bytes);
      info.records.emplace_back(name, base + at);
    };
    put(0, dirRecord(d, kSelfName, node.selfSystemUse), kSelfName);
    // For a root, node.parent is the root itself, so its parent record points back to its own
    // extent.
    put(parentRecordAt[d], dirRecord(node.parent, kParentName, node.parentSystemUse), kParentName);
    for (size_t i = 0; i < node.items.size(); ++i) {
      const Item& item = node.items[i];
      const uint64_t at = itemAt[d][i];
      if (item.kind == Item::kSubdirectory && at != UINT64_MAX) {
        const DirNode& sub = dirs_[item.subdirectory];
        put(at, dirRecord(item.subdirectory, sub.name, sub.systemUse), sub.name);
      } else if (item.kind == Item::kFile) {
        const FileItem& file = item.file;
        put(at,
            EncodeRecord(file.name, fileExtent[d][i], fileSize[d][i],
                         file.date ? *file.date : defaultDate_, file.flags, file.length,
                         file.systemUse),
            file.name);
      } else if (item.kind == Item::kRaw) {
        const std::string& raw = item.raw;
        // Raw bytes that hold a whole record head and name are indexed by that name.
        std::string name;
        // Byte 32 is the name length and is read only if it exists. With 38 raw bytes, a length of
        // 5 ends exactly at the end and gives a name; a length of 6 runs over, and the entry is
        // indexed under an empty name.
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
      // These bytes come last, so a file fixed at a sector already in use overwrites what is
      // there. Pattern data in the same place would instead be overwritten by the earlier pokes.
      if (node.items[i].kind == Item::kFile && !file.bytes.empty()) {
        image.Poke(uint64_t(fileExtent[d][i]) * kSectorSize, file.bytes);
      }
    }
  }
  return image;
}
