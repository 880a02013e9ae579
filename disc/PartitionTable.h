// PartitionTable: the partition table a hybrid image carries in its system area (the first 16
// sectors), so that the same image boots from a disk: a classic MBR (four slots at byte 446, key
// bytes 55 AA at 510) or a GPT (a header at block 1, "EFI PART", and an array of 128-byte
// entries), the GPT with its header's CRC and its entry array's CRC checked.
//
// Which table is used: a GPT whose header and entries are whole and whose two CRCs agree; else
// the MBR (the protective or hybrid MBR a GPT image carries too), and `gpt` says why the GPT was
// not taken. Blocks of 512 bytes are looked at first, then blocks of 2048 (a GPT written for
// optical sectors).
//
// The decoder knows only a small source of bytes (PartitionBytes) and nothing of volumes or nodes.
// Every field is decoded against its limits: the header's size must lie within its block, the
// entry array within kGptMaxEntryBytes, and at most kMaxPartitions partitions are kept (more sets
// `more`). The result is a plain value with a fixed-size array: it owns no memory and may be
// copied. The entry array is read into one heap block of at most kGptMaxEntryBytes for the
// time of the call; when it cannot be had, the GPT counts as unreadable. Nothing is printed.
#ifndef ISO9660_PARTITIONTABLE_H_
#define ISO9660_PARTITIONTABLE_H_

#include <cstddef>
#include <cstdint>

#include "IStorageDevice.h"
#include "types.h"

// Where the decoder gets the image's bytes.
class PartitionBytes {
 public:
  virtual ~PartitionBytes() {}
  // Copies `length` bytes from byte `offset` of the image into `out`, which the caller owns and
  // which holds at least `length` bytes. True only when every byte arrived.
  virtual bool Read(uint64_t offset, size_t length, byte* out) = 0;
};

// The image's bytes through a device, each Read() one device read of the sectors it covers into
// a heap block of that size (false when the block cannot be had). Keeps the device, which it does
// not own.
class DevicePartitionBytes : public PartitionBytes {
 public:
  explicit DevicePartitionBytes(IStorageDevice* device) : device_(device) {}
  bool Read(uint64_t offset, size_t length, byte* out) override;

 private:
  IStorageDevice* device_;
};

// At most this many partitions are kept (an MBR has four slots; a GPT usually 128 entries).
const int kMaxPartitions = 128;
// The largest GPT entry array that is read: 2048 entries of 128 bytes, sixteen times what any
// writer makes.
const uint64_t kGptMaxEntryBytes = 256 * 1024;
// ReadPartitionTable() makes at most this many calls of PartitionBytes::Read(): the first 4096
// bytes (the MBR and a GPT header at 512 or at 2048 bytes), and one entry array.
const int kPartitionTableMaxReads = 2;

// What a partition is for, from its MBR type byte or its GPT type GUID.
enum PartitionKind {
  kPartitionOther,       // a type this decoder does not name
  kPartitionEfiSystem,   // MBR 0xEF, GPT C12A7328-F81F-11D2-BA4B-00A0C93EC93B
  kPartitionBasicData,   // GPT EBD0A0A2-B9E5-4433-87C0-68B6B72699C7
  kPartitionFat,         // MBR 0x01, 0x04, 0x06, 0x0B, 0x0C, 0x0E
  kPartitionLinux,       // MBR 0x83, GPT 0FC63DAF-8483-4772-8E79-3D69D8477DE4
  kPartitionHfs,         // MBR 0xAF, GPT 48465300-0000-11AA-AA11-00306543ECAC
  kPartitionBiosBoot,    // GPT 21686148-6449-6E6F-744E-656564454649
  kPartitionProtective,  // MBR 0xEE: the whole disk, for a GPT
};

struct Partition {
  int index;            // 1-based: the MBR's slot, or the entry's place in the GPT array
  byte mbrType;         // an MBR partition's type byte
  byte mbrStatus;       // an MBR partition's status byte (0x80 active)
  byte gptType[16];     // a GPT partition's type GUID as recorded (the first three fields LE)
  uint64_t firstBlock;  // in the table's blocks (blockSize)
  uint64_t blockCount;
};

struct PartitionTable {
  enum Kind {
    kNoTable,  // neither a GPT nor an MBR with a partition
    kMbr,
    kGpt,
  };
  // Why a GPT header that was found is not used; kGptNone when there is none, kGptUsed when it is.
  enum GptState {
    kGptNone,
    kGptUsed,
    kGptHeaderCrcMismatch,
    kGptEntryCrcMismatch,
    kGptOutOfLimits,        // a header size, entry size or entry array beyond the limits above
    kGptEntriesUnreadable,  // the entry array could not be read
  };
  Kind kind;
  GptState gpt;
  dword blockSize;          // 512, or 2048 for a GPT of optical sectors
  uint64_t gptHeaderBlock;  // where the GPT header was found, in blocks (when gpt != kGptNone)
  Partition partitions[kMaxPartitions];  // of the table `kind` names, in their order
  int count;
  bool more;  // the table holds more partitions than are kept
};

// Reads the table from the image behind `bytes`. A table that cannot be read (an image shorter
// than 4096 bytes, a read that fails) is no table. Always fills *table.
void ReadPartitionTable(PartitionBytes* bytes, PartitionTable* table);

// Decodes the MBR in the 512 bytes at `sector` into *table: kMbr with the used slots (a count of
// blocks other than zero; status bytes 0x00 or 0x80 in all four slots; key bytes 55 AA), else
// kNoTable. For a hard-disk image of an El Torito entry as well as for the system area.
void DecodeMbr(const byte* sector, PartitionTable* table);

// What the partition is for, by the table it comes from.
PartitionKind KindOf(const PartitionTable& table, const Partition& partition);

// Why a GPT that was found is not used, in words ("GPT header CRC mismatch", "GPT entry CRC
// mismatch", "GPT header out of limits", "GPT entries unreadable"); null when it is used or
// there is none.
const char* GptProblemText(PartitionTable::GptState state);

#endif  // ISO9660_PARTITIONTABLE_H_
