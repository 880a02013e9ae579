// UdfBuilder: writes byte-exact UDF images for the tests: a recognition sequence, anchors at
// block 256 and at the last block, main and reserve volume descriptor sequences (primary,
// implementation use, partition, logical volume, unallocated space, terminator), an integrity
// descriptor, the file set descriptor and a tree of file entries (or extended ones), identifier
// descriptors and data, every tag sealed with its checksum and CRC. Options choose the block size,
// a metadata partition (UDF 2.50, with a mirror copy), embedded directories and extent splitting;
// each node's plan can be bent (raw names, file types, claimed sizes, explicit extents, chains of
// allocation extent descriptors, hard links) to make the odd and hostile images the tests need.
//
//   UdfBuilder b;
//   int docs = b.Directory(b.Root(), "docs");
//   b.File(docs, "a.txt", "hello");
//   std::vector<byte> image = b.Build();
//
// After Build() the places of what was written are known (EntryBlock, FidOffset, DataBlock),
// so a test can damage exactly one thing, and Seal() makes a changed tag sound again.
#ifndef ISO9660_TESTS_SUPPORT_UDFBUILDER_H_
#define ISO9660_TESTS_SUPPORT_UDFBUILDER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "types.h"

// An allocation descriptor of a plan: lbn counts from the node's first data block.
struct UdfTestAd {
  dword length;
  byte kind;  // 0 recorded, 1 allocated, 2 not allocated
  dword lbn;
};

// A timestamp as recorded: local time and its offset from UTC in minutes.
struct UdfTestTime {
  int year, month, day, hour, minute, second;
  int offset;
};

struct UdfNodePlan {
  std::string name;            // UTF-8; recorded in the 8-bit form when it can be, else 16-bit
  std::vector<byte> rawName;   // when not empty: the identifier as recorded, compression id first
  byte fileType = 5;           // 4 directory, 5 file, 12 symlink, 6/7/9/10 devices and the like
  byte characteristics = 0;    // FID bits beyond the directory bit (hidden 1, deleted 4)
  dword permissions = 0x1884;  // UDF bits: rw-r--r-- (directories get r-xr-xr-x, 0x14A5)
  word icbFlags = 0;           // bits beyond the descriptor form (setuid 0x40, ...)
  std::string data;            // file data, or a symlink's path components
  bool embedded = false;       // data inside the entry
  bool hasSize = false;        // claim `size` as the information length instead of the data's
  uint64_t size = 0;
  std::vector<UdfTestAd> ads;  // explicit extents in place of the data's own
  int aedAfter = 0;            // descriptors in the entry (and in each AED) before a chain link
  UdfTestTime modified = {2021, 3, 4, 5, 6, 7, 0};
  // Filled by the builder.
  int parent = -1;
  int linkTo = -1;  // a hard link: the FID names this node's entry
  std::vector<int> children;
};

class UdfBuilder {
 public:
  struct Options {
    dword blockSize = 2048;
    bool metadata = false;  // file entries and identifiers in a 2.50 metadata partition
    bool extended = false;  // extended file entries
    word revision = 0x0102;
    bool embedDirectories = false;
    dword maxExtent = 0x3FFFF800;  // bytes of a file's extent at most
    dword blocks = 0;              // the image's blocks at least
    std::string label = "UDFVOL";
  };
  UdfBuilder();
  explicit UdfBuilder(const Options& options);

  int Root() const { return 0; }
  int Directory(int parent, const std::string& name);
  int File(int parent, const std::string& name, const std::string& data);
  int Symlink(int parent, const std::string& name, const std::string& components);
  int HardLink(int parent, const std::string& name, int target);
  UdfNodePlan& Plan(int node) { return nodes_[size_t(node)]; }

  // Path components of a symbolic link: (type, name) pairs.
  static std::string Components(const std::vector<std::pair<int, std::string>>& parts);

  std::vector<byte> Build();

  // Where Build() put things (absolute blocks and bytes of the image).
  dword BlockSize() const { return options_.blockSize; }
  uint64_t EntryBlock(int node) const;
  uint64_t FidOffset(int node) const;  // the node's identifier in its parent's data
  uint64_t DataBlock(int node) const;
  const std::vector<uint64_t>& AedBlocks(int node) const { return aeds_[size_t(node)]; }
  uint64_t AnchorBlock() const { return 256; }
  uint64_t MainSequence() const { return 160; }
  uint64_t ReserveSequence() const { return 176; }
  uint64_t LogicalVolumeBlock() const { return 163; }  // in the main sequence
  uint64_t FileSetBlock() const;
  uint64_t MetadataEntryBlock() const { return kPartitionStart; }
  uint64_t PartitionStart() const { return kPartitionStart; }
  // The image block of metadata (or, without a metadata partition, partition) block lbn.
  uint64_t MetaBlock(dword lbn) const { return kPartitionStart + metaBase_ + lbn; }

  // Recomputes the checksum and CRC of the tag at byte `offset` of image, over the CRC length
  // its tag records (or the bytes to the end of image, when that is less).
  static void Seal(std::vector<byte>* image, uint64_t offset);

 private:
  static const dword kPartitionStart = 257;
  int Add(int parent, const std::string& name, byte fileType);
  std::vector<byte> NameBytes(const UdfNodePlan& plan) const;
  std::vector<byte> Identifiers(int directory, uint64_t dataStart) const;

  Options options_;
  std::vector<UdfNodePlan> nodes_;
  // Layout, in blocks of the metadata (or partition) space and of the partition.
  dword metaBase_ = 0;
  std::vector<dword> entryLbn_;  // meta space
  std::vector<dword> dataLbn_;   // meta space for directories, partition for files
  std::vector<uint64_t> fidOffset_;
  std::vector<std::vector<uint64_t>> aeds_;
};

#endif  // ISO9660_TESTS_SUPPORT_UDFBUILDER_H_
