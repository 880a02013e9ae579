#include "Zisofs.h"

#include <zlib.h>

#include <cstring>
#include <new>

namespace {

const byte kMagic[8] = {0x37, 0xE4, 0x53, 0x96, 0xC9, 0xDB, 0xD6, 0x07};
const dword kHeaderBytes = 16;

dword LE32(const byte* p) {
  return dword(p[0]) | dword(p[1]) << 8 | dword(p[2]) << 16 | dword(p[3]) << 24;
}

}  // namespace

struct ZisofsReader::Inflater {
  z_stream stream;
  bool ready;
};

ZisofsReader::ZisofsReader(ZisofsSource* source, uint64_t storedSize,
                           const ZisofsParameters& parameters)
    : source_(source),
      storedSize_(storedSize),
      parameters_(parameters),
      size_(parameters.uncompressedSize),
      blockSize_(0),
      blocks_(0),
      tableOffset_(0),
      maxCompressed_(0),
      opened_(false),
      error_(kZisofsOk),
      openError_(kZisofsOk),
      in_(nullptr),
      out_(nullptr),
      cachedBlock_(0),
      cached_(false),
      inflater_(nullptr),
      windowFirst_(0),
      windowCount_(0) {}

ZisofsReader::~ZisofsReader() {
  if (inflater_ != nullptr && inflater_->ready) inflateEnd(&inflater_->stream);
  delete inflater_;
  delete[] in_;
  delete[] out_;
}

bool ZisofsReader::Fail(ZisofsError error) {
  error_ = error;
  return false;
}

bool ZisofsReader::Open() {
  if (opened_) {
    if (openError_ != kZisofsOk) return Fail(openError_);
    return true;
  }
  opened_ = true;
  bool ok = CheckHeader() && CheckTable();
  if (ok) {
    in_ = new (std::nothrow) byte[maxCompressed_];
    out_ = new (std::nothrow) byte[blockSize_];
    inflater_ = new (std::nothrow) Inflater;
    ok = in_ != nullptr && out_ != nullptr && inflater_ != nullptr;
    if (ok) {
      memset(&inflater_->stream, 0, sizeof(inflater_->stream));
      inflater_->ready = inflateInit(&inflater_->stream) == Z_OK;
      ok = inflater_->ready;
    }
    if (!ok) Fail(kZisofsMemory);
  }
  openError_ = error_;
  return ok;
}

bool ZisofsReader::CheckHeader() {
  if (parameters_.algorithm[0] != 'p' || parameters_.algorithm[1] != 'z' ||
      parameters_.blockLog2 < kZisofsMinBlockLog2 || parameters_.blockLog2 > kZisofsMaxBlockLog2) {
    return Fail(kZisofsUnsupported);
  }
  // The header's own fields must agree with the entry that announced it: a disagreement means
  // that one of them is damaged, and neither can be trusted to place the blocks.
  byte header[kHeaderBytes];
  if (storedSize_ < kHeaderBytes) return Fail(kZisofsBadHeader);
  if (!source_->ReadStored(0, kHeaderBytes, header)) return Fail(kZisofsReadFailed);
  if (memcmp(header, kMagic, sizeof(kMagic)) != 0 ||
      LE32(header + 8) != parameters_.uncompressedSize || header[12] != parameters_.headerSize ||
      header[13] != parameters_.blockLog2 || dword(header[12]) * 4 < kHeaderBytes) {
    return Fail(kZisofsBadHeader);
  }
  blockSize_ = dword(1) << parameters_.blockLog2;
  blocks_ = dword((size_ + blockSize_ - 1) >> parameters_.blockLog2);
  tableOffset_ = dword(header[12]) * 4;
  // zlib never makes a stream longer than this from one block, whatever the block holds.
  maxCompressed_ = dword(compressBound(blockSize_));
  return true;
}

bool ZisofsReader::CheckTable() {
  // Every pointer is checked once here, a window at a time, so that a damaged table fails the
  // file before any of its bytes are handed out.
  const uint64_t tableEnd = uint64_t(tableOffset_) + 4 * (uint64_t(blocks_) + 1);
  if (tableEnd > storedSize_) return Fail(kZisofsBadTable);
  dword previous = 0;
  for (dword block = 0; block <= blocks_; ++block) {
    if (block < windowFirst_ || block >= windowFirst_ + windowCount_) {
      if (!LoadPointers(block)) return false;
    }
    dword pointer = window_[block - windowFirst_];
    if (block == 0 && pointer < tableEnd) return Fail(kZisofsBadTable);
    if (block > 0 && (pointer < previous || pointer - previous > maxCompressed_)) {
      return Fail(kZisofsBadTable);
    }
    if (pointer > storedSize_) return Fail(kZisofsBadTable);
    previous = pointer;
  }
  return true;
}

bool ZisofsReader::LoadPointers(dword block) {
  if (block >= windowFirst_ && block + 1 < windowFirst_ + windowCount_) return true;
  // The table holds blocks_ + 1 pointers; a window starts at the block asked for, so that a run
  // of reads forward finds its pointers in one load.
  dword count = blocks_ + 1 - block;
  if (count > kWindow) count = kWindow;
  byte bytes[kWindow * 4];
  windowCount_ = 0;
  if (!source_->ReadStored(uint64_t(tableOffset_) + uint64_t(block) * 4, count * 4, bytes)) {
    return Fail(kZisofsReadFailed);
  }
  for (dword i = 0; i < count; ++i) window_[i] = LE32(bytes + 4 * i);
  windowFirst_ = block;
  windowCount_ = count;
  return true;
}

dword ZisofsReader::BlockLength(dword block) const {
  if (block + 1 < blocks_) return blockSize_;
  return dword(size_ - uint64_t(block) * blockSize_);
}

bool ZisofsReader::DecodeBlock(dword block, byte* dest) {
  if (!LoadPointers(block)) return false;
  const dword start = window_[block - windowFirst_];
  const dword end = window_[block + 1 - windowFirst_];
  const dword expected = BlockLength(block);
  // The pointers were checked at Open(); they are checked again because the window was read
  // again, and a source whose bytes changed must not steer a read outside the buffer.
  if (end < start || end - start > maxCompressed_ || end > storedSize_) {
    return Fail(kZisofsBadTable);
  }
  const dword compressed = end - start;
  if (compressed == 0) {
    // A block recorded without bytes holds zeros.
    memset(dest, 0, expected);
    return true;
  }
  if (!source_->ReadStored(start, compressed, in_)) return Fail(kZisofsReadFailed);
  z_stream* stream = &inflater_->stream;
  if (inflateReset(stream) != Z_OK) return Fail(kZisofsBadBlock);
  stream->next_in = in_;
  stream->avail_in = compressed;
  stream->next_out = dest;
  stream->avail_out = expected;
  // One call with room for exactly the block: the stream must end there. A stream that wants
  // more room inflates to more than the block; one that ends early, to less; and one cut short
  // or damaged reports an error or asks for input that is not there.
  int result = inflate(stream, Z_FINISH);
  if (result != Z_STREAM_END || stream->avail_out != 0) return Fail(kZisofsBadBlock);
  return true;
}

bool ZisofsReader::Read(uint64_t offset, byte* out, dword length) {
  if (!opened_ || openError_ != kZisofsOk) return Fail(kZisofsOutOfRange);
  if (offset > size_ || length > size_ - offset) return Fail(kZisofsOutOfRange);
  while (length > 0) {
    const dword block = dword(offset >> parameters_.blockLog2);
    const dword within = dword(offset & (blockSize_ - 1));
    const dword blockLength = BlockLength(block);
    dword take = blockLength - within;
    if (take > length) take = length;
    if (within == 0 && take == blockLength) {
      // A whole block goes straight into the caller's buffer.
      if (!DecodeBlock(block, out)) return false;
    } else {
      if (!cached_ || cachedBlock_ != block) {
        cached_ = false;
        if (!DecodeBlock(block, out_)) return false;
        cachedBlock_ = block;
        cached_ = true;
      }
      memcpy(out, out_ + within, take);
    }
    out += take;
    offset += take;
    length -= take;
  }
  return true;
}
