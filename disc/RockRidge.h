// RockRidge: the System Use Sharing Protocol walk over a directory record's system use area, and
// the Rock Ridge entries found there, decoded into one plain result: every entry
// (RockRidgeEntries), or only what a directory listing takes (RockRidgeListingEntries, by the same
// walk and the same rules).
//
// The walk reads the record's own area, then every continuation area that a CE entry points at,
// through a reader that the caller supplies and keeps (the walk never owns it). It follows at
// most kSuspMaxContinuations of them, never the same place twice, and only areas that lie inside
// one sector. Within an area an entry shorter than its 4-byte head, or one that runs past the
// area's end, ends that area; ST ends it too.
//
// Nothing is allocated: the result keeps the longest name and link it accepts in fixed arrays,
// and a caller reuses one result for many records. Nothing fails either. What could not be read
// or made sense of is absent from the result: an entry whose bytes do not hold what its kind
// needs is left out and flagged in `damaged`, a name or link that cannot serve as one is marked
// unusable (the caller then falls back to the primary name), and a continuation area that could
// not be followed sets `incomplete`.
#ifndef ISO9660_ROCKRIDGE_H_
#define ISO9660_ROCKRIDGE_H_

#include "Zisofs.h"
#include "types.h"

// Continuation areas followed from one record at most, and the largest area accepted: areas lie
// inside one sector.
const int kSuspMaxContinuations = 16;
const dword kSuspMaxContinuationLength = 2048;
// The longest Rock Ridge name and symbolic-link target accepted, in bytes; a longer one is
// refused whole rather than cut.
const int kRockRidgeNameMax = 255;
const int kRockRidgeLinkMax = 4095;
// ER entries kept, and the bytes of each identifier kept.
const int kSuspMaxExtensions = 4;
const int kSuspExtensionIdKept = 32;

// One bit per kind of entry, for RockRidgeEntries::present and ::damaged.
enum SuspEntryBit : dword {
  kSuspSP = 1u << 0,   // the protocol's indicator, in the root's "." record
  kSuspCE = 1u << 1,   // a continuation area
  kSuspPD = 1u << 2,   // padding
  kSuspST = 1u << 3,   // the end of an area
  kSuspER = 1u << 4,   // an extension's identifier
  kSuspES = 1u << 5,   // an extension selector
  kRripPX = 1u << 6,   // POSIX attributes
  kRripPN = 1u << 7,   // device numbers
  kRripSL = 1u << 8,   // symbolic-link target
  kRripNM = 1u << 9,   // name
  kRripCL = 1u << 10,  // child link: where a relocated directory went
  kRripPL = 1u << 11,  // parent link: where a relocated directory came from
  kRripRE = 1u << 12,  // relocated directory
  kRripTF = 1u << 13,  // time stamps
  kRripSF = 1u << 14,  // sparse file
  kRripRR = 1u << 15,  // the old summary of the entries present
  kRripZF = 1u << 16,  // zisofs compression
};

// What the NM entries of a record came to.
enum class RockRidgeNameKind {
  kAbsent = 0,  // no NM entry
  kText,        // name[0, nameLength) is a usable name
  kCurrent,     // the CURRENT flag alone: the directory itself
  kParent,      // the PARENT flag alone: its parent
  kUnusable,    // empty, ".", "..", holds '/' or a zero byte, too long, cut short, or HOST
};

// What the SL entries of a record came to.
enum class RockRidgeLinkKind {
  kAbsent = 0,  // no SL entry
  kText,        // link[0, linkLength) is the target, components joined with '/'
  kUnusable,    // empty, too long, a component holding '/' or a zero byte, damaged, cut short
};

// The time stamps of a TF entry, in the order their flag bits give.
enum RockRidgeStamp {
  kStampCreation = 0,
  kStampModify,
  kStampAccess,
  kStampAttributes,  // status change
  kStampBackup,
  kStampExpiration,
  kStampEffective,
  kStampCount,
};

// One ER entry: the identifier's first bytes (not terminated) and its full length.
struct SuspExtension {
  byte idLength;
  byte version;
  char id[kSuspExtensionIdKept];
};

// Everything the walk found in one record. Fields are valid only as `present` (and the kinds)
// say; the arrays are not cleared between records.
struct RockRidgeEntries {
  RockRidgeEntries() { Clear(); }
  // Forgets everything found so far; cheap, the arrays are left as they are.
  void Clear();

  bool Has(dword bits) const { return (present & bits) == bits; }
  bool HasTime(RockRidgeStamp stamp) const {
    int64_t seconds;
    return Time(stamp, &seconds);
  }

  dword present;    // SuspEntryBit of every kind of entry seen and decoded
  dword damaged;    // SuspEntryBit of every kind seen whose bytes could not be decoded
  bool incomplete;  // a continuation area could not be followed: no reader, read failure, an
                    // area outside one sector, one met before, or one past the bound

  RockRidgeNameKind nameKind;
  int nameLength;
  char name[kRockRidgeNameMax + 1];  // zero-terminated when nameKind == RockRidgeNameKind::kText

  // PX: the POSIX mode (file type and permissions), link count, owner and group; the 44-byte
  // form adds the file serial number.
  dword mode;
  dword links;
  dword uid;
  dword gid;
  dword serial;
  bool hasSerial;

  // PN: a device's number.
  dword deviceHigh;
  dword deviceLow;

  RockRidgeLinkKind linkKind;
  int linkLength;
  char link[kRockRidgeLinkMax + 1];  // zero-terminated when linkKind == RockRidgeLinkKind::kText

  // TF: the recorded flags, and each stamp the flags announce as recorded (7 or 17 bytes, as
  // timeLength says). Time() decodes one when it is asked for: most readers want one stamp of
  // several, and a listing meets one TF entry per record.
  byte timeFlags;
  byte timeLength;
  byte stamps[kStampCount][17];
  // The stamp in seconds since 1970-01-01 00:00:00 UTC (the recorded offset from Greenwich
  // applied). False when the flags announce no such stamp, its fields are out of range, or a
  // long-form stamp is left unset.
  bool Time(RockRidgeStamp stamp, int64_t* seconds) const;

  dword childLink;   // CL: the sector of the relocated directory's extent
  dword parentLink;  // PL: the sector of the original parent's extent

  ZisofsParameters zisofs;  // ZF, version 1

  byte skip;  // SP's count of bytes to skip at the start of every other record's area

  int extensionCount;  // ER entries kept, at most kSuspMaxExtensions
  SuspExtension extensions[kSuspMaxExtensions];
};

// What a directory listing takes of one record's system use area, and no more: the name, the
// POSIX mode, the symbolic-link target, the modification stamp, the child link, the relocation
// mark and the zisofs parameters. ReadListingEntries() walks the areas as ReadSystemUse() does and
// decodes these entries by the same rules, so every field here equals the one of RockRidgeEntries
// that it mirrors; entries of other kinds are stepped over undecoded, and damage is not recorded.
//
// The name is not copied when one NM entry of the record's own area holds all of it: it then
// points into that area, and is valid only while the area is. A name gathered from several
// entries or found in a continuation area is copied into nameCopy. Nothing is allocated; a caller
// reuses one result for many records.
struct RockRidgeListingEntries {
  RockRidgeListingEntries() : attributes(true) { Clear(); }
  // Clears what a walk fills; `attributes` stays as it is.
  void Clear();

  // Whether a walk takes the mode, the modification stamp and the zisofs parameters (PX, TF,
  // ZF); when not, they stay as Clear() left them, and only names, links, child links and
  // relocation marks are taken: what a list of names needs.
  bool attributes;

  bool Has(dword bits) const { return (present & bits) == bits; }

  // Of the SuspEntryBit kinds kRripNM, kRripPX, kRripSL, kRripTF, kRripCL, kRripRE and kRripZF,
  // those ReadSystemUse() would set.
  dword present;
  bool incomplete;  // as in RockRidgeEntries

  RockRidgeNameKind nameKind;
  int nameLength;
  // name[0, nameLength) when nameKind == RockRidgeNameKind::kText: no zero byte, no '/'. Not
  // terminated when it points into the area.
  const char* name;

  // PX: the mode, the link count, the owner and the group.
  dword mode;
  dword links;
  dword uid;
  dword gid;

  RockRidgeLinkKind linkKind;
  int linkLength;
  char link[kRockRidgeLinkMax + 1];  // zero-terminated when linkKind == RockRidgeLinkKind::kText

  // The modification stamp of the TF entry that counts, as recorded: modifyLength bytes (7, or
  // 17 for the long form); 0 when there is no sound TF entry or it records no such stamp.
  byte modifyLength;
  byte modify[17];

  dword childLink;          // CL
  ZisofsParameters zisofs;  // ZF, version 1

  char nameCopy[kRockRidgeNameMax + 1];
};

// Decodes recorded stamps as RockRidgeEntries::Time() does (DecodeShortDate, DecodeLongDate),
// for many records in a row: the day of the last short-form stamp and what it came to are kept,
// so that a stamp of the same day costs no calendar sums. Results equal those of the decoders for
// every input.
class StampDecoder {
 public:
  StampDecoder() : known_(false), dayValid_(false), dayStart_(0) {}
  // The stamp `length` bytes long (7 or 17; any other length is no stamp) in seconds since
  // 1970-01-01 00:00:00 UTC. False when it is not a valid date; *seconds is then left alone.
  bool Decode(const byte* stamp, dword length, int64_t* seconds) {
    if (length != 7) return DecodeOther(stamp, length, seconds);
    if (!known_ || stamp[0] != day_[0] || stamp[1] != day_[1] || stamp[2] != day_[2]) {
      NewDay(stamp);
    }
    // The rest of DecodeShortDate's checks and sum, for the time of day and the offset.
    const int hour = stamp[3];
    const int minute = stamp[4];
    const int second = stamp[5];
    const int offset = static_cast<int8_t>(stamp[6]);
    if (!dayValid_ || hour > 23 || minute > 59 || second > 59 || offset < -48 || offset > 52) {
      return false;
    }
    *seconds = dayStart_ + hour * 3600 + minute * 60 + second - int64_t(offset) * 15 * 60;
    return true;
  }

 private:
  bool DecodeOther(const byte* stamp, dword length, int64_t* seconds);
  // Judges the day of a short-form stamp and keeps what it came to.
  void NewDay(const byte* stamp);

  bool known_;     // day_ holds the year, month and day of a stamp decoded before
  bool dayValid_;  // that day exists; dayStart_ is its midnight, offset 0
  byte day_[3];
  int64_t dayStart_;
};

// Reads continuation areas for the walk.
class SuspReader {
 public:
  virtual ~SuspReader() {}
  // Copies `length` bytes from byte `offset` of sector `sector` into `out`, which the caller owns
  // and which holds at least `length` bytes. The walk asks only for bytes inside that one sector
  // (offset + length <= 2048) and never for 0 bytes. True only when every byte arrived.
  virtual bool ReadContinuation(dword sector, dword offset, dword length, byte* out) = 0;
};

// The system use area of a directory record: the bytes after its identifier and the fill byte
// that follows an even-length identifier, up to the record's length. `record` holds `length`
// bytes, its whole record as its length byte gives it, already checked against the buffer it
// lies in. Sets *area and *areaLength; the area is empty when the identifier fills the record.
inline void SystemUseArea(const byte* record, dword length, const byte** area, dword* areaLength) {
  // 33 bytes of head, then the identifier, then a fill byte when the identifier's length is even.
  const dword nameLength = length > 32 ? record[32] : 0;
  const dword start = 33 + nameLength + (nameLength % 2 == 0 ? 1 : 0);
  if (start >= length) {
    *area = record + length;
    *areaLength = 0;
    return;
  }
  *area = record + start;
  *areaLength = length - start;
}

// Whether `area`, the system use area of the primary root's "." record, opens with the
// protocol's indicator (SP with the check bytes BE EF). Sets *skip to the number of bytes that
// every other record's area skips before its entries.
bool FindSuspIndicator(const byte* area, dword length, byte* skip);

// Walks the area's entries from byte `skip` on (0 for the root's "." record, the indicator's
// skip for every other record) and the continuation areas they lead to, read through `reader`
// (may be null: then none is followed). Clears *out first and fills it.
void ReadSystemUse(const byte* area, dword length, dword skip, SuspReader* reader,
                   RockRidgeEntries* out);

// The same walk as ReadSystemUse(), filling only what a listing takes (RockRidgeListingEntries).
// Clears *out first. An area of the common layout (the name in one NM entry without flags, no
// symbolic link, no continuation area) is taken on a quick way with little state; any other
// starts over on the full walk.
void ReadListingEntries(const byte* area, dword length, dword skip, SuspReader* reader,
                        RockRidgeListingEntries* out);

// Whether an ER identifier names the Rock Ridge extension (RRIP_1991A, IEEE_P1282, IEEE_1282).
bool IsRockRidgeExtension(const SuspExtension& extension);

#endif  // ISO9660_ROCKRIDGE_H_
