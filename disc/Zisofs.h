// Zisofs: reading a file that was stored compressed in the zisofs format, which a Rock Ridge
// `ZF` entry announces. The stored bytes open with a 16-byte header and a table of block
// pointers; each block of the uncompressed file (32, 64 or 128 KiB, the last one shorter) is a
// zlib stream of its own, or nothing at all for a block of zeros.
//
// A reader keeps the source of the stored bytes, which it does not own and which must outlive
// it, and owns two block buffers and the inflate state. Memory stays bounded whatever the file's
// size: one compressed block in, one uncompressed block out, and a window of the pointer table.
//
// Failure is reported by false from Open() and Read(), with the reason in LastError(). Any
// damage (a header that does not match the ZF entry, a pointer table that runs backwards or past
// the stored bytes, a block that does not inflate to exactly its size) is a failure: a reader
// never hands out bytes that the file does not hold. Not copied; one thread.
#ifndef ISO9660_ZISOFS_H_
#define ISO9660_ZISOFS_H_

#include "types.h"

// The fields of a Rock Ridge ZF entry, as recorded.
struct ZisofsParameters {
  byte algorithm[2];       // 'p' 'z' for zlib; anything else is not supported
  byte headerSize;         // the stored header's size in 4-byte units
  byte blockLog2;          // log2 of the block size, 15 to 17 when supported
  dword uncompressedSize;  // the file's size once inflated
};

// The smallest and largest block sizes a zisofs file may use, as powers of two.
const byte kZisofsMinBlockLog2 = 15;
const byte kZisofsMaxBlockLog2 = 17;

// Where a zisofs reader gets the file's stored bytes.
class ZisofsSource {
 public:
  virtual ~ZisofsSource() {}
  // Copies `length` bytes of the stored file from `offset` into `out`, which the caller owns and
  // which holds at least `length` bytes. The reader asks only for bytes inside the stored size
  // it was given. True only when every byte arrived.
  virtual bool ReadStored(uint64_t offset, dword length, byte* out) = 0;
};

// Why a zisofs reader failed.
enum ZisofsError {
  kZisofsOk = 0,
  kZisofsUnsupported,  // the ZF entry names another algorithm or block size
  kZisofsBadHeader,    // the stored header's magic or fields do not match the ZF entry
  kZisofsBadTable,     // a block pointer runs backwards, before the data or past the stored bytes
  kZisofsBadBlock,     // a block does not inflate to exactly its size
  kZisofsReadFailed,   // the source could not deliver stored bytes
  kZisofsMemory,       // a block buffer or the inflate state could not be had
  kZisofsOutOfRange,   // a request outside the uncompressed file, or before a successful Open()
};

class ZisofsReader {
 public:
  // Keeps `source` (not owned) and the ZF entry's fields; `storedSize` is the stored file's size
  // (its directory record's data length). Reads nothing.
  ZisofsReader(ZisofsSource* source, uint64_t storedSize, const ZisofsParameters& parameters);
  ZisofsReader(const ZisofsReader&) = delete;
  ZisofsReader& operator=(const ZisofsReader&) = delete;
  // Releases the buffers and the inflate state.
  ~ZisofsReader();

  // Checks the stored header against the ZF entry and every pointer of the block table, then
  // allocates the buffers. False, with LastError() set, when the file cannot be read as zisofs.
  // Only one call counts; later calls return the first one's outcome.
  bool Open();

  // The uncompressed size, as the ZF entry gives it.
  uint64_t Size() const { return size_; }

  // Copies the `length` bytes of the uncompressed file that start at `offset` into `out` (owned
  // by the caller, at least `length` bytes). True only when every byte was inflated; false with
  // LastError() set otherwise, and then `out` holds nothing to use. A request past Size() fails
  // whole. A request of 0 bytes inside the file succeeds.
  bool Read(uint64_t offset, byte* out, dword length);

  // The reason for the latest failure; kZisofsOk when nothing has failed.
  ZisofsError LastError() const { return error_; }

 private:
  struct Inflater;  // the zlib state, kept out of this header

  bool Fail(ZisofsError error);
  bool CheckHeader();
  bool CheckTable();
  // Makes sure pointers block and block + 1 are in the table window.
  bool LoadPointers(dword block);
  // Inflates block into dest, which holds at least BlockLength(block) bytes.
  bool DecodeBlock(dword block, byte* dest);
  dword BlockLength(dword block) const;

  ZisofsSource* source_;
  uint64_t storedSize_;
  ZisofsParameters parameters_;
  uint64_t size_;
  dword blockSize_;
  dword blocks_;         // blocks in the file; the table holds one pointer more
  dword tableOffset_;    // where the pointer table starts in the stored bytes
  dword maxCompressed_;  // the largest compressed block accepted
  bool opened_;
  ZisofsError error_;
  ZisofsError openError_;

  byte* in_;   // one compressed block; owned
  byte* out_;  // one uncompressed block, for requests that do not cover a whole block; owned
  dword cachedBlock_;  // the block that out_ holds, when cached_
  bool cached_;
  Inflater* inflater_;  // owned

  static const dword kWindow = 512;  // pointers kept from the table at a time
  dword window_[kWindow];
  dword windowFirst_;  // the number of window_[0] in the table
  dword windowCount_;  // 0 when nothing is loaded
};

#endif  // ISO9660_ZISOFS_H_
