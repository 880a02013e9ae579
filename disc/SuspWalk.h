// The walk over a record's system use areas and the rules of the entries both Rock Ridge walks
// decode, shared by the full walk (RockRidge.cpp) and the listing's (RockRidgeListing.cpp): each
// specializes Walk<Result>::Entry for its own Result before it walks. Internal to the Rock Ridge
// decoder; nothing here allocates, and every entry is read only within its area.
#ifndef ISO9660_SUSPWALK_H_
#define ISO9660_SUSPWALK_H_

#include <cstring>
#include <type_traits>

#include "IStorageDevice.h"
#include "RockRidge.h"

namespace rockridge_walk {

const dword kEntryHead = 4;

// NM flags.
const byte kNmContinue = 0x01;
const byte kNmCurrent = 0x02;
const byte kNmParent = 0x04;
const byte kNmHost = 0x20;
// SL entry flag, and SL component flags.
const byte kLinkContinue = 0x01;
const byte kComponentContinue = 0x01;
const byte kComponentCurrent = 0x02;
const byte kComponentParent = 0x04;
const byte kComponentRoot = 0x08;
const byte kComponentVolumeRoot = 0x10;
const byte kComponentHost = 0x20;
// TF flags: one bit per stamp, and the long form.
const byte kTimeLongForm = 0x80;

inline dword LE32(const byte* p) {
  return dword(p[0]) | dword(p[1]) << 8 | dword(p[2]) << 16 | dword(p[3]) << 24;
}

inline bool Is(const byte* entry, char a, char b) {
  return entry[0] == byte(a) && entry[1] == byte(b);
}

// An entry's two signature bytes as one number, for a switch over the kinds.
constexpr unsigned Signature(char a, char b) { return unsigned(byte(a)) << 8 | unsigned(byte(b)); }
inline unsigned Signature(const byte* entry) { return unsigned(entry[0]) << 8 | entry[1]; }

// Whether the eight bytes of `word` hold a zero byte or a '/'. Exact as a yes or no: a byte that
// is neither can show a hit only through the borrow of a lower byte that is one.
inline bool HoldsSlashOrZero(uint64_t word) {
  const uint64_t kOnes = 0x0101010101010101ull;
  const uint64_t kHighs = 0x8080808080808080ull;
  const uint64_t slashes = word ^ (kOnes * '/');
  return (((word - kOnes) & ~word) | ((slashes - kOnes) & ~slashes)) & kHighs;
}

// Whether text[0, length) holds a '/' or a zero byte: eight bytes at a time, the last eight
// (which may overlap the ones before) for the rest; shorter text byte by byte.
inline bool HoldsSlashOrZero(const char* text, int length) {
  if (length < 8) {
    for (int i = 0; i < length; ++i) {
      if (text[i] == '/' || text[i] == '\0') return true;
    }
    return false;
  }
  uint64_t word;
  for (int i = 0; i + 8 <= length; i += 8) {
    memcpy(&word, text + i, 8);
    if (HoldsSlashOrZero(word)) return true;
  }
  memcpy(&word, text + length - 8, 8);
  return HoldsSlashOrZero(word);
}

// Whether text[0, length) may stand as a name in a directory: not empty, not "." or "..", and
// free of '/' and zero bytes.
inline bool UsableName(const char* text, int length) {
  if (length == 0) return false;
  if (length == 1 && text[0] == '.') return false;
  if (length == 2 && text[0] == '.' && text[1] == '.') return false;
  return !HoldsSlashOrZero(text, length);
}

// What a name comes to: `flags` every flag seen on its NM entries, text[0, length) its bytes,
// `tooLong` when they did not all fit.
inline RockRidgeNameKind JudgeName(byte flags, bool tooLong, const char* text, int length) {
  const byte special = flags & (kNmCurrent | kNmParent | kNmHost);
  if (special == 0 && !tooLong) {  // most names
    return UsableName(text, length) ? RockRidgeNameKind::kText : RockRidgeNameKind::kUnusable;
  }
  if (tooLong || (flags & kNmHost)) return RockRidgeNameKind::kUnusable;
  if (special == kNmCurrent || special == kNmParent) {
    // The flag stands for the whole name; bytes beside it make it something else altogether.
    if (length != 0) return RockRidgeNameKind::kUnusable;
    return special == kNmCurrent ? RockRidgeNameKind::kCurrent : RockRidgeNameKind::kParent;
  }
  if (special != 0) return RockRidgeNameKind::kUnusable;
  return UsableName(text, length) ? RockRidgeNameKind::kText : RockRidgeNameKind::kUnusable;
}

// The entry at *position of area[0, length) when a whole one stands there (its head, and a length
// that covers the head and stays inside the area), *position moved past it and *entryLength its
// length; null at the end of the area's entries.
inline const byte* NextEntry(const byte* area, dword length, dword* position, dword* entryLength) {
  if (length - *position < kEntryHead) return nullptr;
  const byte* e = area + *position;
  *entryLength = e[2];
  if (*entryLength < kEntryHead || *entryLength > length - *position) return nullptr;
  *position += *entryLength;
  return e;
}

// For every TF flags byte, the bytes its stamps take: one stamp per bit of the seven low ones,
// 7 bytes each, or 17 in the long form.
struct StampBytesTable {
  constexpr StampBytesTable() : bytes() {
    for (int flags = 0; flags < 256; ++flags) {
      int stamps = 0;
      for (int s = 0; s < kStampCount; ++s) stamps += (flags >> s) & 1;
      bytes[flags] = byte(stamps * ((flags & kTimeLongForm) ? 17 : 7));
    }
  }
  byte bytes[256];
};
inline constexpr StampBytesTable kStampBytes;

// The state of one walk: the result being filled, and what NM and SL entries spread over several
// entries (and possibly areas) have gathered so far. Result is RockRidgeEntries (everything) or
// RockRidgeListingEntries (what a listing takes); the walk over areas and the rules of every
// entry both decode are the same code for the two.
template <class Result>
class Walk {
 public:
  static constexpr bool kListing = std::is_same<Result, RockRidgeListingEntries>::value;

  explicit Walk(Result* out) : out_(out) {}

  // Decodes the entries of one area; `own` when it is the record's own area, which outlives the
  // walk. Returns true and sets *next when the area holds a sound CE entry (the first one
  // counts); the walk then goes on there.
  bool Area(const byte* area, dword length, bool own, dword* nextSector, dword* nextOffset,
            dword* nextLength);
  // Settles what is still open when no area follows: a name or link whose last entry asked for
  // more is cut short.
  void Finish();

 private:
  enum Progress { kNone, kOpen, kDone };

  void Entry(unsigned signature, const byte* e, dword length, bool own);
  void Name(const byte* e, dword length, bool own);
  void Link(const byte* e, dword length);
  void AppendLink(const char* text, int length);
  void Times(const byte* e, dword length);
  void Extension(const byte* e, dword length);
  // Where a name gathered from its pieces goes.
  char* NameBuffer() {
    if constexpr (kListing) {
      return out_->nameCopy;
    } else {
      return out_->name;
    }
  }
  // A listing records neither damage nor the protocol's own entries.
  void Damaged(dword bit) {
    if constexpr (!kListing) out_->damaged |= bit;
  }
  void Present(dword bit) { out_->present |= bit; }
  void PresentProtocol(dword bit) {
    if constexpr (!kListing) out_->present |= bit;
  }

  Result* out_;
  Progress name_ = kNone;
  byte nameFlags_ = 0;    // every flag seen on the NM entries of the name
  bool nameBad_ = false;  // too long
  Progress link_ = kNone;
  bool linkBad_ = false;
  bool componentOpen_ = false;  // the last component asked for the next one to be joined to it
  bool afterRoot_ = false;      // the last component was the root, which ends with its '/'
};

template <class Result>
bool Walk<Result>::Area(const byte* area, dword length, bool own, dword* nextSector,
                        dword* nextOffset, dword* nextLength) {
  bool continued = false;
  dword position = 0;
  dword entryLength = 0;
  for (const byte* e; (e = NextEntry(area, length, &position, &entryLength)) != nullptr;) {
    const unsigned signature = Signature(e);
    if (signature == Signature('S', 'T')) {
      PresentProtocol(kSuspST);
      break;
    }
    if (signature == Signature('C', 'E')) {
      if (entryLength < 28) {
        Damaged(kSuspCE);
        continue;
      }
      PresentProtocol(kSuspCE);
      if (!continued) {
        continued = true;
        *nextSector = LE32(e + 4);
        *nextOffset = LE32(e + 12);
        *nextLength = LE32(e + 20);
      }
      continue;
    }
    Entry(signature, e, entryLength, own);
  }
  return continued;
}

template <class Result>
void Walk<Result>::Name(const byte* e, dword length, bool own) {
  if (length < 5) return Damaged(kRripNM);
  Present(kRripNM);
  // The first name counts; NM entries after one that did not ask for more are ignored.
  if (name_ == kDone) return;
  Result* out = out_;
  const byte flags = e[4];
  const char* piece = reinterpret_cast<const char*>(e + 5);
  const dword pieceLength = length - 5;
  if constexpr (kListing) {
    if (name_ == kNone && !(flags & kNmContinue) && own) {
      // The whole name in one entry of an area that outlives the walk: taken where it lies. One
      // entry holds at most 250 bytes, never too many.
      name_ = kDone;
      out->name = piece;
      out->nameLength = int(pieceLength);
      out->nameKind = JudgeName(flags, false, piece, int(pieceLength));
      return;
    }
    if (name_ == kNone) out->name = out->nameCopy;
  }
  char* name = NameBuffer();
  if (name_ == kNone) out->nameLength = 0;
  nameFlags_ |= flags;
  if (out->nameLength + pieceLength > dword(kRockRidgeNameMax)) {
    nameBad_ = true;
  } else {
    memcpy(name + out->nameLength, piece, pieceLength);
    out->nameLength += int(pieceLength);
  }
  name_ = (flags & kNmContinue) ? kOpen : kDone;
  if (name_ == kOpen) return;
  // Settle the name now, so that what the walk meets later cannot change it.
  name[out->nameLength] = '\0';
  out->nameKind = JudgeName(nameFlags_, nameBad_, name, out->nameLength);
}

template <class Result>
void Walk<Result>::AppendLink(const char* text, int length) {
  Result* out = out_;
  if (linkBad_) return;
  if (out->linkLength + length > kRockRidgeLinkMax) {
    linkBad_ = true;
    return;
  }
  memcpy(out->link + out->linkLength, text, size_t(length));
  out->linkLength += length;
}

template <class Result>
void Walk<Result>::Link(const byte* e, dword length) {
  if (length < 5) return Damaged(kRripSL);
  Present(kRripSL);
  if (link_ == kDone) return;
  Result* out = out_;
  if (link_ == kNone) out->linkLength = 0;
  // Each component record is a flags byte, a length byte and its content, and must lie wholly
  // inside its entry: a length byte that claims more than the entry holds is damage, not a
  // reason to read on into the next entry.
  dword position = 5;
  while (position < length && !linkBad_) {
    if (length - position < 2 || e[position + 1] > length - position - 2) {
      linkBad_ = true;
      break;
    }
    const byte flags = e[position];
    const byte contentLength = e[position + 1];
    const char* content = reinterpret_cast<const char*>(e + position + 2);
    position += 2 + dword(contentLength);
    const bool separate = out->linkLength > 0 && !componentOpen_ && !afterRoot_;
    const byte special = flags & (kComponentCurrent | kComponentParent | kComponentRoot);
    if (special != 0 && (contentLength != 0 || (special & (special - 1)) != 0)) {
      linkBad_ = true;  // a special component has no content, and is one thing only
      break;
    }
    if (separate) AppendLink("/", 1);
    afterRoot_ = false;
    if (special == kComponentRoot) {
      AppendLink("/", 1);
      afterRoot_ = true;
    } else if (special == kComponentCurrent) {
      AppendLink(".", 1);
    } else if (special == kComponentParent) {
      AppendLink("..", 2);
    } else if (flags & (kComponentVolumeRoot | kComponentHost)) {
      // Obsolete forms with no meaning inside an image: an empty component.
    } else {
      if (memchr(content, '/', contentLength) != nullptr ||
          memchr(content, '\0', contentLength) != nullptr) {
        linkBad_ = true;
        break;
      }
      AppendLink(content, contentLength);
    }
    componentOpen_ = (flags & kComponentContinue) != 0;
  }
  link_ = (e[4] & kLinkContinue) && !linkBad_ ? kOpen : kDone;
  if (link_ == kOpen) return;
  out->link[out->linkLength] = '\0';
  // A component that asked to be continued by one that never came leaves the target cut short.
  out->linkKind = linkBad_ || componentOpen_ || out->linkLength == 0 ? RockRidgeLinkKind::kUnusable
                                                                     : RockRidgeLinkKind::kText;
}

template <class Result>
void Walk<Result>::Times(const byte* e, dword length) {
  if (length < 5) return Damaged(kRripTF);
  Result* out = out_;
  if (out->Has(kRripTF)) return;
  const byte flags = e[4];
  const dword stampLength = (flags & kTimeLongForm) ? 17 : 7;
  if (length < 5 + dword(kStampBytes.bytes[flags])) return Damaged(kRripTF);
  const byte* stamp = e + 5;
  out->timeFlags = flags;
  out->timeLength = byte(stampLength);
  for (int s = 0; s < kStampCount; ++s) {
    if (!((flags >> s) & 1)) continue;
    memcpy(out->stamps[s], stamp, stampLength);
    stamp += stampLength;
  }
  Present(kRripTF);
}

template <class Result>
void Walk<Result>::Extension(const byte* e, dword length) {
  if constexpr (!kListing) {
    if (length < 8 || dword(8) + e[4] + e[5] + e[6] > length) return Damaged(kSuspER);
    Present(kSuspER);
    RockRidgeEntries* out = out_;
    if (out->extensionCount >= kSuspMaxExtensions) return;
    SuspExtension* extension = &out->extensions[out->extensionCount++];
    extension->idLength = e[4];
    extension->version = e[7];
    const dword kept = e[4] < kSuspExtensionIdKept ? e[4] : kSuspExtensionIdKept;
    memcpy(extension->id, e + 8, kept);
  }
}

template <class Result>
void Walk<Result>::Finish() {
  Result* out = out_;
  if (name_ == kOpen) {
    NameBuffer()[out->nameLength] = '\0';
    out->nameKind = RockRidgeNameKind::kUnusable;
  }
  if (link_ == kOpen) {
    out->link[out->linkLength] = '\0';
    out->linkKind = RockRidgeLinkKind::kUnusable;
  }
}

// Walks the record's area from byte `skip` on, then the continuation areas its CE entries lead
// to, read through `reader` (may be null), into *out (cleared first).
template <class Result>
void WalkAreas(const byte* area, dword length, dword skip, SuspReader* reader, Result* out) {
  out->Clear();
  Walk<Result> walk(out);
  byte continuation[kSuspMaxContinuationLength];
  dword visitedSector[kSuspMaxContinuations];
  dword visitedOffset[kSuspMaxContinuations];
  int followed = 0;
  const byte* data = skip < length ? area + skip : area;
  dword size = skip < length ? length - skip : 0;
  for (bool own = true;; own = false) {
    dword sector = 0;
    dword offset = 0;
    dword next = 0;
    if (!walk.Area(data, size, own, &sector, &offset, &next)) break;
    if (next == 0) break;  // an empty continuation area holds nothing to read
    bool seen = false;
    for (int i = 0; i < followed; ++i) {
      seen = seen || (visitedSector[i] == sector && visitedOffset[i] == offset);
    }
    if (followed == kSuspMaxContinuations || seen || offset >= kStorageSectorSize ||
        next > kStorageSectorSize - offset || reader == nullptr ||
        !reader->ReadContinuation(sector, offset, next, continuation)) {
      out->incomplete = true;
      break;
    }
    visitedSector[followed] = sector;
    visitedOffset[followed] = offset;
    ++followed;
    data = continuation;
    size = next;
  }
  walk.Finish();
}

}  // namespace rockridge_walk

#endif  // ISO9660_SUSPWALK_H_
