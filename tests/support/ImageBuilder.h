// ImageBuilder: byte-exact ISO 9660 images for tests, made from a short description of the tree.
//
//   ImageBuilder b;
//   auto docs = b.AddDirectory(b.Root(), "DOCS");
//   b.AddFile(docs, "README.TXT;1", "hello").WithDate({105, 7, 4, 13, 5, 9, 0});
//   b.AddFile(b.Root(), "EMPTY.;1", "");
//   Image image = b.Build();
//   image.SetPathTableSizeL(0);          // damage any field afterwards
//   MemoryDevice device(image);
//
// The builder lays the volume out the way an authoring tool does, but never reorders anything:
// records stand in a directory in the order they were added, and the path table lists the
// directories breadth first, each directory's children in the order they were added. Tests rely
// on that to control extent order and directory numbers.
//
// Layout of a built image, in sectors of 2048 bytes:
//   0..15    zeros (system area)
//   16..     the descriptor set (by default the primary descriptor at 16, the terminator at 17)
//   next     the little-endian path table, then the big-endian one, each in whole sectors
//   next     with a Joliet tree, its little-endian and big-endian path tables
//   next     the directories' extents, breadth first, each at least one sector (the Joliet
//            tree's after the primary tree's)
//   next     the data of files placed by the builder, directory by directory in the same breadth-
//            first order, each directory's files in the order they were added
// Files given an explicit extent go where they are told and are not checked against the rest;
// overlapping the builder's own areas is the test's own business. The primary descriptor's
// volume_space_size is the image's final sector count.
//
// A Joliet tree is a second tree of its own (JolietRoot()), built with the same calls; its names
// are given as recorded, UCS-2 big-endian (Ucs2() makes them from UTF-8). Its files may have data
// of their own or share a primary file's (AddSharedFile), as authoring tools do. Once it exists,
// the default descriptor set becomes {Primary(), Joliet(), Terminator()}.
//
// Builder and image are test support: a misuse (an unknown name, a record that cannot be encoded)
// prints a message and aborts, because it is a fault of the test and not of the code under test.
#ifndef ISO9660_TESTS_SUPPORT_IMAGEBUILDER_H_
#define ISO9660_TESTS_SUPPORT_IMAGEBUILDER_H_

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "types.h"

// Seven date bytes of a directory record: years since 1900, month, day, hour, minute, second,
// offset from Greenwich in 15-minute units.
using IsoDate = std::array<byte, 7>;

// Generated file content: returns the byte at `offset`, counted from the start of the file.
// Generated data is computed when it is read or written out and held in memory only for sectors
// that are poked, so a file of several gigabytes costs nothing until somebody reads it.
using Pattern = std::function<byte(uint64_t offset)>;

// A pattern whose bytes differ within a sector and between neighbouring sectors, so that a read
// from the wrong offset or the wrong sector shows up in a comparison.
inline byte DefaultPattern(uint64_t offset) {
  return static_cast<byte>(offset % 251 + offset / 2048);
}

// Bits of a directory record's flags byte.
const byte kFlagExistence = 0x01;  // hidden
const byte kFlagDirectory = 0x02;
const byte kFlagAssociatedFile = 0x04;
const byte kFlagRecord = 0x08;
const byte kFlagProtection = 0x10;
const byte kFlagLastRecord = 0x80;  // set on every section of a file but its final one

const dword kSectorSize = 2048;
// The largest section of a multi-section file: the largest multiple of the sector size that a
// 32-bit size field holds, so that the next section's extent follows without a gap.
const dword kMaxSectionSize = 0xFFFFF800u;

// The identifiers of a directory's own record and of its parent's record.
inline const std::string kSelfName(1, '\0');
inline const std::string kParentName(1, '\1');

// The UCS-2 big-endian form of UTF-8 text, as Joliet records names; characters beyond U+FFFF
// become surrogate pairs. The text must be valid UTF-8.
std::string Ucs2(const std::string& utf8);

class Image;

// One block of the volume-descriptor set, as placed by ImageBuilder::SetDescriptors().
class Descriptor {
 public:
  // The primary volume descriptor of the built tree: path tables, root record and volume size
  // filled in. Several of them may be listed; each is the same until poked.
  static Descriptor Primary();
  // The descriptor-set terminator: type 255, "CD001", the rest zero.
  static Descriptor Terminator();
  // A supplementary descriptor: type 2, "CD001", the rest zero. A reader that took it for the
  // primary would find an empty path table.
  static Descriptor Supplementary();
  // The Joliet descriptor of the builder's Joliet tree: type 2, version 1, the escape sequence of
  // `level` (1 "%/@", 2 "%/C", 3 "%/E") at offset 88, the Joliet path tables, the Joliet root's
  // record and the volume size filled in; the volume identifier in UCS-2. Building one without a
  // Joliet tree is a misuse.
  static Descriptor Joliet(int level = 3);
  // Any head: `type`, the five identifier bytes `id` (padded with zeros or cut to five), version
  // 1, the rest zero.
  static Descriptor Of(byte type, const std::string& id = "CD001");

  // Places the descriptor at `sector`. Without it a descriptor takes the sector after the
  // previous one of the list (the first takes 16). Sectors between descriptors stay zero, which a
  // reader sees as descriptors of type 0.
  Descriptor& At(dword sector);
  // Replaces the five identifier bytes, e.g. Primary().Id("CD002").
  Descriptor& Id(const std::string& id);
  // Changes bytes of this descriptor after it is made; `offset` counts from its first byte, so
  // the offsets of ISOPrimaryVolumeDescriptor apply.
  Descriptor& Poke(size_t offset, const std::string& bytes);
  Descriptor& Poke(size_t offset, std::initializer_list<byte> bytes);
  Descriptor& PokeLE32(size_t offset, dword value);
  Descriptor& PokeBoth32(size_t offset, dword value);  // little-endian copy, then big-endian

 private:
  friend class ImageBuilder;
  enum Kind { kPrimary, kJoliet, kHead };
  Kind kind_ = kHead;
  byte type_ = 0;
  std::string id_ = "CD001";
  std::optional<dword> sector_;
  std::vector<std::pair<size_t, std::string>> pokes_;
};

class ImageBuilder {
 public:
  // A directory of the tree being built. Cheap to copy; valid as long as its builder. Its setters
  // change the directory's own records (its record in the parent, its "." record and the ".."
  // records of its subdirectories; for the root, the root record of every primary descriptor)
  // and return the handle, so that calls chain.
  class Dir {
   public:
    Dir WithDate(const IsoDate& date) const;
    // Default kFlagDirectory.
    Dir WithFlags(byte flags) const;
    // Overrides the recorded size (default: the bytes its records use, rounded up to whole
    // sectors). A size larger than that makes the extent that many sectors long, the rest zero;
    // a smaller one (even 0) keeps the records but hides them from a reader that trusts it.
    Dir WithSize(dword size) const;
    // Leaves the directory out of its parent's records; it stays in the path table. A reader
    // then finds no details for it.
    Dir WithoutParentRecord() const;
    // Leaves the directory and everything below it out of the path table; its record in the
    // parent and its extent stay.
    Dir WithoutPathTableRecord() const;
    // Bytes recorded after the name (and its fill byte) of the directory's record in its parent,
    // of its own "." record, and of its ".." record, inside each record's length. The root's
    // record in a volume descriptor has no room for any and stays 34 bytes long.
    Dir WithSystemUse(const std::string& bytes) const;
    Dir WithSelfSystemUse(const std::string& bytes) const;
    Dir WithParentSystemUse(const std::string& bytes) const;
    int index() const { return index_; }

   private:
    friend class ImageBuilder;
    Dir(ImageBuilder* builder, int index) : builder_(builder), index_(index) {}
    ImageBuilder* builder_;
    int index_;
  };

  // A file record added to a directory. Valid as long as its builder; setters chain.
  class Record {
   public:
    Record WithDate(const IsoDate& date) const;
    // Default 0.
    Record WithFlags(byte flags) const;
    // Overrides the recorded size only; the data written stays as it is.
    Record WithSize(dword size) const;
    // Places the file's data at `extent` instead of letting the builder allocate it.
    Record WithExtent(dword extent) const;
    // Overrides the length byte only: the record is still written whole and the next record
    // still follows its true end, so a reader that trusts the byte lands inside the record.
    Record WithLength(byte length) const;
    // Bytes recorded after the name (and its fill byte), inside the record's length.
    Record WithSystemUse(const std::string& bytes) const;

   private:
    friend class ImageBuilder;
    Record(ImageBuilder* builder, int dir, int item) : builder_(builder), dir_(dir), item_(item) {}
    ImageBuilder* builder_;
    int dir_;
    int item_;
  };

  ImageBuilder();
  // Handles point into the builder, so it is neither copied nor moved.
  ImageBuilder(const ImageBuilder&) = delete;
  ImageBuilder& operator=(const ImageBuilder&) = delete;

  // The root directory, which exists from the start.
  Dir Root();
  // The root of the Joliet tree, made on the first call.
  Dir JolietRoot();

  // Adds a subdirectory record named `name` (no version suffix) at the current end of `parent`'s
  // records, and the directory to the path table after its earlier siblings.
  Dir AddDirectory(Dir parent, const std::string& name);

  // Adds a file record with `data` as content; the builder allocates its extent. `name` is the
  // identifier exactly as recorded, version suffix included ("README.TXT;1"), and may hold any
  // bytes. An empty file takes no sector; its extent is the next free one.
  Record AddFile(Dir parent, const std::string& name, const std::string& data);
  // Adds a file of `size` bytes whose content `pattern` generates; the builder allocates it.
  Record AddGeneratedFile(Dir parent, const std::string& name, dword size,
                          Pattern pattern = DefaultPattern);
  // Adds a file record with an explicit extent and size. Without a pattern no data is written:
  // the file reads as zeros and the written image file has a hole there. The image grows to
  // cover the file, which is how sparse images of several gigabytes are made.
  Record AddFileAt(Dir parent, const std::string& name, dword extent, dword size,
                   Pattern pattern = nullptr);
  // Adds a file of `size` bytes (more than 4 GiB allowed) as consecutive sections starting at
  // `firstExtent`: one record per kMaxSectionSize bytes, all with the same name, every one but the
  // last with kFlagLastRecord. `pattern`, if any, generates the whole file's content.
  void AddSectionedFile(Dir parent, const std::string& name, uint64_t size, dword firstExtent,
                        Pattern pattern = nullptr);
  // Adds a file record with the extent and recorded size of `target`, a file record of this
  // builder, e.g. a Joliet record for a primary file; it has no data of its own.
  Record AddSharedFile(Dir parent, const std::string& name, Record target);

  // Appends `bytes` verbatim at the current position of `dir`'s records. Unlike the records
  // above they are not moved to the next sector when they do not fit, so they can cross a sector
  // boundary or run past the extent. Bytes that parse as a record are found by Image::RecordOffset.
  void AddRawBytes(Dir dir, const std::string& bytes);
  // Moves `dir`'s position to the start of its next sector, leaving the rest of this one zero;
  // twice in a row leaves a whole sector of zeros. Moves on even from the start of a sector.
  void SkipToNextSector(Dir dir);
  // Moves `dir`'s position to byte `offset` of its extent (not backwards), zero in between.
  void SkipTo(Dir dir, dword offset);

  // The date of every record that was not given one. Default {100, 1, 2, 3, 4, 5, 0}.
  void SetDefaultDate(const IsoDate& date);
  // Replaces the descriptor set, in list order. Default: {Primary(), Terminator()}. The list may
  // have no terminator, no primary, or anything after the terminator, or be empty.
  void SetDescriptors(std::vector<Descriptor> descriptors);
  // Records `bytes` as the little-endian path table instead of the one made from the tree, and
  // path_table_size_l as their length. The big-endian table is still made from the tree.
  void SetPathTableL(const std::string& bytes);
  // Makes the image at least `sectors` sectors long.
  void SetMinimumSectors(dword sectors);

  // Lays the volume out and writes it. The builder is left as it was, so a test can build,
  // change the description and build again.
  Image Build() const;

  // One path-table record: length, 0, extent (little-endian), parent number (little-endian), the
  // name and a fill byte when its length is odd. For composing tables by hand.
  static std::string PathTableRecord(const std::string& name, dword extent, word parent);
  // One directory record: 33 + name length bytes, plus a fill byte when the length is even.
  static std::string DirectoryRecord(const std::string& name, dword extent, dword size,
                                     byte flags = 0, const IsoDate& date = {100, 1, 2, 3, 4, 5, 0});

 private:
  struct FileItem {
    std::string name;
    std::optional<IsoDate> date;
    byte flags = 0;
    std::optional<dword> extent;  // set: data goes here; unset: the builder allocates
    dword recordSize = 0;
    uint64_t dataLength = 0;  // bytes the data occupies from the extent on
    std::string bytes;        // the data, when it is given as bytes
    Pattern pattern;          // the data, when it is generated; neither: a hole
    std::optional<byte> length;
    std::string systemUse;
    std::optional<std::pair<int, int>> sharedWith;  // directory and item of the target
  };
  struct Item {
    enum Kind { kSubdirectory, kFile, kRaw, kNextSector, kSkipTo };
    Kind kind = kRaw;
    int subdirectory = 0;
    FileItem file;
    std::string raw;
    dword offset = 0;
  };
  struct DirNode {
    std::string name;
    int parent = 0;
    std::vector<int> subdirectories;
    std::vector<Item> items;
    std::optional<IsoDate> date;
    byte flags = kFlagDirectory;
    std::optional<dword> size;
    bool parentRecord = true;
    bool inPathTable = true;
    std::string systemUse;        // in its record in the parent
    std::string selfSystemUse;    // in its "." record
    std::string parentSystemUse;  // in its ".." record
  };
  DirNode& Node(Dir dir);
  Record AddFileItem(Dir parent, FileItem file);
  void AddItem(Dir dir, Item item);

  std::vector<DirNode> dirs_;
  IsoDate defaultDate_;
  std::vector<Descriptor> descriptors_;
  bool descriptorsSet_ = false;
  std::optional<int> jolietRoot_;
  std::optional<std::string> pathTableL_;
  dword minimumSectors_ = 0;
};

// A built image: sparse sectors with a total size, plus the offsets of everything the builder
// laid out, for reading and damaging the bytes afterwards. Copies are deep (generated data is
// shared, being immutable). Offsets are byte offsets into the image, 64 bits wide.
class Image {
 public:
  // An empty image of size 0.
  Image() = default;
  // An image of `size` zero bytes that holds no data, e.g. a large blank file.
  static Image Zeros(uint64_t size);

  uint64_t Size() const { return size_; }
  // Whole sectors, the last possibly partial.
  dword Sectors() const;

  // Reading. Bytes past the end read as zero.
  byte Peek(uint64_t offset) const;
  std::vector<byte> Peek(uint64_t offset, size_t count) const;
  std::string PeekText(uint64_t offset, size_t count) const;
  word PeekLE16(uint64_t offset) const;
  dword PeekLE32(uint64_t offset) const;
  dword PeekBE32(uint64_t offset) const;
  // Copies `count` bytes from `offset` into `out` and zero-fills whatever lies past the end.
  // Returns the number of bytes that lay inside the image.
  uint64_t ReadAt(uint64_t offset, byte* out, uint64_t count) const;
  // The whole image as one vector; meant for small images.
  std::vector<byte> Bytes() const;

  // Writing. Writes past the end grow the image to cover them.
  void Poke(uint64_t offset, const std::string& bytes);
  void Poke(uint64_t offset, std::initializer_list<byte> bytes);
  void PokeLE16(uint64_t offset, word value);
  void PokeLE32(uint64_t offset, dword value);
  void PokeBE16(uint64_t offset, word value);
  void PokeBE32(uint64_t offset, dword value);
  void PokeBoth16(uint64_t offset, word value);  // little-endian copy, then big-endian
  void PokeBoth32(uint64_t offset, dword value);
  // Cuts the image to `size` bytes (dropping data behind it) or extends it with zeros.
  void Resize(uint64_t size);
  // Writes the image to `path` as a sparse file: truncates it to Size() and writes only the
  // sectors that hold data, so holes take no disc space. Returns false on any failure.
  bool WriteTo(const std::string& path) const;

  // Layout. Indexes count from 0; an index or name that does not exist aborts.
  // The descriptor at position `index` of the descriptor list.
  uint64_t DescriptorOffset(size_t index) const;
  // The `nth` descriptor of the list that was made as a primary descriptor.
  uint64_t PvdOffset(int nth = 0) const;
  // The root record inside that primary descriptor (34 bytes).
  uint64_t RootRecordOffset(int nth = 0) const;
  dword PathTableLSector() const { return pathTableLSector_; }
  uint64_t PathTableLOffset() const { return uint64_t(pathTableLSector_) * kSectorSize; }
  // Bytes of the little-endian table as recorded in path_table_size_l at build time.
  dword PathTableSize() const { return pathTableSize_; }
  dword PathTableMSector() const { return pathTableMSector_; }
  // The same for the Joliet tree (0 when the image has none), and the `nth` Joliet descriptor.
  dword JolietPathTableLSector() const { return jolietPathTableLSector_; }
  dword JolietPathTableMSector() const { return jolietPathTableMSector_; }
  dword JolietPathTableSize() const { return jolietPathTableSize_; }
  uint64_t JolietDescriptorOffset(int nth = 0) const;
  dword DirectorySector(ImageBuilder::Dir dir) const;
  uint64_t DirectoryOffset(ImageBuilder::Dir dir) const;
  // The directory's recorded size.
  dword DirectorySize(ImageBuilder::Dir dir) const;
  // The `nth` record of `dir` whose identifier is `name` (raw, e.g. "README.TXT;1"; kSelfName and
  // kParentName for "." and ".."), in extent order.
  uint64_t RecordOffset(ImageBuilder::Dir dir, const std::string& name, int nth = 0) const;
  // The extent_l of that record.
  dword ExtentOf(ImageBuilder::Dir dir, const std::string& name, int nth = 0) const;

  // Field overrides of the primary descriptor (the `nth` one); only the copy a reader uses.
  void SetPathTableSizeL(dword size, int nth = 0);
  void SetTypeLPathTable(dword sector, int nth = 0);
  // Writes `bytes` as the little-endian path table and sets the path-table size (both copies) of
  // every primary descriptor to their length; the rest of the table's sectors is zeroed. Returns
  // false (and changes nothing) when they do not fit in the sectors the table was given; the
  // builder's SetPathTableL() has no such limit.
  bool ReplacePathTableL(const std::string& bytes);

  // Field overrides of the directory record at `record` (from RecordOffset or RootRecordOffset).
  // Numbers recorded in both byte orders are set in both.
  void SetRecordLength(uint64_t record, byte length);
  void SetRecordExtent(uint64_t record, dword extent);
  void SetRecordSize(uint64_t record, dword size);
  void SetRecordDate(uint64_t record, const IsoDate& date);
  void SetRecordFlags(uint64_t record, byte flags);
  void SetRecordNameLength(uint64_t record, byte nameLength);

 private:
  friend class ImageBuilder;

  struct Generated {
    uint64_t offset;
    uint64_t length;
    Pattern pattern;
  };
  struct DirInfo {
    dword sector = 0;
    dword size = 0;
    std::vector<std::pair<std::string, uint64_t>> records;  // identifier, offset, extent order
  };

  // The sector's bytes, made (and filled from generated data) if it holds none yet.
  std::vector<byte>& Materialize(uint64_t sector);
  void AddGenerated(uint64_t offset, uint64_t length, Pattern pattern);
  const DirInfo& Info(ImageBuilder::Dir dir) const;

  uint64_t size_ = 0;
  std::map<uint64_t, std::vector<byte>> sectors_;  // sector number -> 2048 bytes
  std::vector<Generated> generated_;

  std::vector<dword> descriptorSectors_;
  std::vector<dword> primarySectors_;
  std::vector<dword> jolietSectors_;
  dword jolietPathTableLSector_ = 0;
  dword jolietPathTableMSector_ = 0;
  dword jolietPathTableSize_ = 0;
  dword pathTableLSector_ = 0;
  dword pathTableLSectors_ = 0;
  dword pathTableSize_ = 0;
  dword pathTableMSector_ = 0;
  std::vector<DirInfo> dirs_;
};

#endif  // ISO9660_TESTS_SUPPORT_IMAGEBUILDER_H_
