/*
 * Decodes UDF records by reading little-endian fields at fixed offsets, with no state kept between
 * calls. DecodeFileEntry yields the offset, length and form that select what DecodeAllocation
 * walks; when that walk answers kAdContinue, the block its next extent names goes through
 * DecodeAllocationExtent, which gives the range for another walk. Only DecodeFileIdentifier checks
 * a tag, so the other decoders need to be handed the right kind of record.
 */
#include "UdfAllocation.h"

#include <sys/stat.h>

#include <cstring>

#include "UdfTags.h"
#include "UdfTime.h"

namespace udf {

namespace {

const size_t kFileEntryBase = 176;
const size_t kExtendedEntryBase = 216;
const size_t kFidHead = 38;

}  // namespace

bool DecodeFileEntry(const byte* data, size_t size, bool extended, FileEntry* entry) {
  const size_t base = extended ? kExtendedEntryBase : kFileEntryBase;
  if (size < base) return false;
  memset(entry, 0, sizeof(*entry));
  entry->extended = extended;
  entry->strategy = Le16(data + 20);
  entry->fileType = data[27];
  entry->icbFlags = Le16(data + 34);
  entry->uid = Le32(data + 36);
  entry->gid = Le32(data + 40);
  entry->permissions = Le32(data + 44);
  entry->size = Le64(data + 56);
  entry->hasModifyTime = TimestampSeconds(data + (extended ? 92 : 84), &entry->modifyTime);
  entry->eaLength = Le32(data + (extended ? 208 : 168));
  entry->adLength = Le32(data + (extended ? 212 : 172));
  // Subtracting from what is left, rather than adding the two lengths, keeps huge values from
  // wrapping: with size 2048, base 176 and eaLength 100, adLength may be at most 1772. On failure
  // *entry is already partly filled.
  if (entry->eaLength > size - base || entry->adLength > size - base - entry->eaLength) {
    return false;
  }
  entry->adOffset = base + entry->eaLength;
  return true;
}

dword PosixMode(const FileEntry& entry) {
  const dword p = entry.permissions;
  // Each class has five bits here, others lowest and owner highest, and the low three of each are
  // read, write and execute in POSIX order: 0x1CA5 gives 0755.
  dword mode = ((p >> 10) & 7) << 6 | ((p >> 5) & 7) << 3 | (p & 7);
  if ((entry.icbFlags & 0x40) != 0) mode |= 04000;
  if ((entry.icbFlags & 0x80) != 0) mode |= 02000;
  if ((entry.icbFlags & 0x100) != 0) mode |= 01000;
  switch (entry.fileType) {
    case kFileDirectory:
    case kFileStreamDirectory:
      return mode | S_IFDIR;
    case kFileSymlink:
      return mode | S_IFLNK;
    case kFileBlockDevice:
      return mode | S_IFBLK;
    case kFileCharDevice:
      return mode | S_IFCHR;
    case kFileFifo:
      return mode | S_IFIFO;
    case kFileSocket:
      return mode | S_IFSOCK;
    default:
      return mode | S_IFREG;
  }
}

AdWalk DecodeAllocation(const byte* data, size_t length, byte form, word partition, size_t most,
                        System::Vector<Extent>* extents, Extent* next) {
  size_t step = 0;
  if (form == kShortAd) step = 8;
  if (form == kLongAd) step = 16;
  if (form == kExtAd) step = 20;
  // Embedded data stops here too, as it holds no descriptors to step over.
  if (step == 0) return kAdBad;
  for (size_t at = 0; length - at >= step; at += step) {
    const byte* p = data + at;
    const dword raw = Le32(p);
    Extent extent;
    extent.length = raw & 0x3FFFFFFF;
    extent.kind = byte(raw >> 30);
    if (form == kShortAd) {
      extent.lbn = Le32(p + 4);
      extent.partition = partition;
    } else if (form == kLongAd) {
      extent.lbn = Le32(p + 4);
      extent.partition = Le16(p + 8);
    } else {
      extent.lbn = Le32(p + 12);
      extent.partition = Le16(p + 16);
    }
    // Tested before the kind, so a zero length ends the list even when marked as a continuation.
    if (extent.length == 0) return kAdEnd;
    if (extent.kind == kContinuation) {
      *next = extent;
      return kAdContinue;
    }
    // The limit counts what *extents held before the call, so it spans a chain of continued lists;
    // extents already appended stay there on failure.
    if (extents->size() >= most) return kAdBad;
    extents->push_back(extent);
  }
  return kAdEnd;
}

bool DecodeAllocationExtent(const byte* data, size_t size, size_t* offset, size_t* length) {
  if (size < 24) return false;
  const dword used = Le32(data + 20);
  if (used > size - 24) return false;
  *offset = 24;
  *length = used;
  return true;
}

bool DecodeIndirectEntry(const byte* data, size_t size, LongAd* next) {
  if (size < 52) return false;
  *next = DecodeLongAd(data + 36);
  return true;
}

FidResult DecodeFileIdentifier(const byte* data, size_t available, dword location,
                               FileIdentifier* fid) {
  if (available < kFidHead) return kFidShort;
  const size_t nameLength = data[19];
  const size_t useLength = Le16(data + 36);
  const size_t length = kFidHead + useLength + nameLength;
  if (length > available) return kFidShort;
  // The CRC may cover the padding too.
  const size_t used = (length + 3) & ~size_t(3);
  Tag tag;
  // Padding missing at the end of the data is left out: a length of 43 rounds up to 44, but with
  // 43 bytes available only those are checked.
  if (CheckTag(data, used < available ? used : available, kTagFileIdentifier, false, location,
               &tag) != kTagGood) {
    return kFidBad;
  }
  fid->characteristics = data[18];
  fid->icb = DecodeLongAd(data + 20);
  fid->nameOffset = kFidHead + useLength;
  fid->nameLength = nameLength;
  fid->length = length;
  fid->used = used;
  return kFidGood;
}

bool DecodeVat(const byte* data, size_t length, byte fileType, VatLayout* vat) {
  if (fileType == kFileVat) {
    if (length < 152) return false;
    const size_t header = Le16(data);
    if (header < 152 || header > length) return false;
    vat->offset = header;
    vat->count = (length - header) / 4;
    return true;
  }
  // The older table: entries, then its identifier and the previous table's place.
  if (length < 36) return false;
  // The comparison starts one byte in because the identifier's first byte holds flags, not text.
  const byte* regid = data + length - 36;
  if (memcmp(regid + 1, "*UDF Virtual Alloc Tbl", 22) != 0) return false;
  vat->offset = 0;
  vat->count = (length - 36) / 4;
  return true;
}

}  // namespace udf
