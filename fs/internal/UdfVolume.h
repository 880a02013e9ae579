// UdfVolume: the UDF volume structure of an image, read through its device: the block size and
// anchor, the volume descriptor sequence (main, else reserve), the partitions and the maps that
// translate a logical block of a partition reference into a block of the image (physical,
// sparable, virtual through the VAT, metadata through the metadata file or its mirror), and the
// file set's root. Internal to the file-system layer: the UDF tree, its files and the info
// command stand on it.
//
// The volume keeps the device, which it does not own and which must outlive it; it owns what it
// read (the VAT, the sparing entries, the metadata file's extents), all bounded. Open() reads
// everything once; a failure leaves a reason and the block it was met at (Failure()), and a volume
// that did not open serves nothing. Reads afterwards fail softly: false, nothing to use in the
// buffer. Every chain the image controls (descriptor pointers, file set descriptors, allocation
// extents) is bounded and loop-checked. Never copied.
#ifndef ISO9660_UDFVOLUME_H_
#define ISO9660_UDFVOLUME_H_

#include "CString.h"
#include "Fatal.h"
#include "IStorageDevice.h"
#include "UdfAllocation.h"
#include "UdfDescriptors.h"
#include "UdfTags.h"
#include "types.h"

class UdfVolume {
 public:
  enum Failure {
    kNoFailure,
    kNoUdf,            // no NSR descriptor in a recognition sequence, and no anchor
    kNoAnchor,         // recognised, but no anchor at block 256, N - 256 or N
    kBadChecksum,      // a tag's checksum, at block FailureBlock()
    kBadCrc,           // a descriptor's CRC
    kBadLocation,      // a tag's recorded location
    kReadError,        // a read, at block FailureBlock()
    kNoLogicalVolume,  // the sequence holds no logical volume descriptor
    kBadLogicalVolume,
    kNoPartition,  // a map names a partition no descriptor describes
    kBlockSize,    // the logical volume's block size is not the anchor's
    kNoVat,        // a virtual map, and no VAT near the end of the image
    kNoMetadata,   // neither the metadata file nor its mirror can be read
    kNoFileSet,    // no file set descriptor where the logical volume says
    kMemory,
  };

  // One partition map as the volume uses it.
  struct Map {
    udf::MapKind kind;
    word partitionNumber;
    int physical;  // index of the map blocks of this one lie in (itself for physical ones)
    dword start;   // the partition's first block
    dword length;  // its blocks
    dword access;
    word packetLength;
    System::Vector<udf::SparingEntry> spared;
    System::Vector<dword> vat;               // virtual block -> lbn of the physical map
    System::Vector<udf::Extent> metadata;    // the metadata file's extents (physical map)
    System::Vector<uint64_t> metadataStart;  // byte offset in the metadata file of each extent
    System::Vector<udf::Extent> mirror;
    System::Vector<uint64_t> mirrorStart;
  };

  explicit UdfVolume(IStorageDevice* device);
  UdfVolume(const UdfVolume&) = delete;
  UdfVolume& operator=(const UdfVolume&) = delete;

  // Whether the image has a recognition sequence with an NSR descriptor; reads nothing else.
  static bool Recognised(IStorageDevice* device);

  // Reads the volume structure. False with Failure() set.
  bool Open();

  Failure GetFailure() const { return failure_; }
  dword FailureBlock() const { return failureBlock_; }
  // Whether a recognition sequence named the volume (NSR02 or NSR03), which Open found.
  int NsrVersion() const { return nsr_; }

  dword BlockSize() const { return blockSize_; }
  const udf::LogicalVolume& Logical() const { return logical_; }
  int MapCount() const { return int(maps_.size()); }
  const Map& GetMap(int index) const { return maps_[size_t(index)]; }
  const udf::LongAd& Root() const { return root_; }
  const udf::LongAd& FileSetAd() const { return logical_.fileSet; }
  TarnAPI::CString VolumeIdentifier() const;

  // The image block that logical block lbn of map `partition` lies in, and how many blocks from
  // there (at most `count`, at least 1) follow it in the image as they follow it in the
  // partition. False when the map does not translate it (out of the partition, unmapped).
  bool MapRun(word partition, dword lbn, dword count, uint64_t* block, dword* run) const;
  // Reads `count` image blocks from `block` into buffer (count * BlockSize() bytes).
  bool ReadBlocks(uint64_t block, dword count, byte* buffer) const;
  // Reads logical block lbn of map `partition` into buffer (BlockSize() bytes).
  bool ReadLogical(word partition, dword lbn, byte* buffer) const;
  // The device's host file (IStorageDevice::hostDescriptor), -1 when there is none.
  int HostDescriptor() const { return device_->hostDescriptor(); }

 private:
  bool Fail(Failure failure, dword block);
  bool FailTag(udf::TagStatus status, dword block);
  bool ReadBytes(uint64_t offset, size_t size, byte* buffer) const;
  bool FindAnchor(udf::Anchor* anchor, dword* anchorBlock);
  uint64_t CountBlocks() const;
  int ScanRecognition() const;
  // Reads the sequence in `extent` (and the pointers from it); false on damage.
  bool ReadSequence(const udf::ExtentAd& extent);
  bool SetUpMaps();
  bool LoadSparing(Map* map, const udf::PartitionMap& recorded);
  bool LoadVat(Map* map);
  bool LoadMetadata(Map* map, int index, const udf::PartitionMap& recorded);
  bool ReadFileSet();
  // Through a metadata map's main file or, failing it, its mirror.
  bool MetadataRun(const Map& map, dword lbn, dword count, uint64_t* block, dword* run) const;

  IStorageDevice* device_;
  dword blockSize_;
  uint64_t blocks_;  // in the image, 0 when not known
  int nsr_;
  Failure failure_;
  dword failureBlock_;
  bool haveLogical_;
  udf::LogicalVolume logical_;
  System::Vector<udf::PartitionDescriptor> partitions_;
  System::Vector<Map> maps_;
  udf::LongAd root_;
};

#endif  // ISO9660_UDFVOLUME_H_
