// The listing's walk over a record's system use areas: what a listing takes, by the rules of the
// full walk, and a quick way for the common layout.
#include <cstring>

#include "RecordedDate.h"
#include "RockRidge.h"
#include "SuspWalk.h"

using rockridge_walk::WalkAreas;

namespace rockridge_walk {

// The entries a listing takes that each stand alone, decided by their own bytes (PX, TF, CL, RE,
// ZF), by the rules of the full walk above: damage only leaves an entry out, and the first sound
// entry of a kind counts.
inline void ListingPX(const byte* e, dword length, RockRidgeListingEntries* out) {
  if (!out->attributes) return;
  if ((length == 36 || length == 44) && !out->Has(kRripPX)) {
    out->mode = LE32(e + 4);
    out->links = LE32(e + 12);
    out->uid = LE32(e + 20);
    out->gid = LE32(e + 28);
    out->present |= kRripPX;
  }
}

inline void ListingTF(const byte* e, dword length, RockRidgeListingEntries* out) {
  if (!out->attributes) return;
  if (length < 5 || out->Has(kRripTF)) return;
  const byte flags = e[4];
  if (length < 5 + dword(kStampBytes.bytes[flags])) return;
  // Only the modification stamp: the one after the creation stamp, when that is recorded.
  if ((flags >> kStampModify) & 1) {
    const byte* stamp = e + 5;
    if (flags & kTimeLongForm) {
      if (flags & (1u << kStampCreation)) stamp += 17;
      memcpy(out->modify, stamp, 17);
      out->modifyLength = 17;
    } else {
      if (flags & (1u << kStampCreation)) stamp += 7;
      memcpy(out->modify, stamp, 7);
      out->modifyLength = 7;
    }
  }
  out->present |= kRripTF;
}

inline void ListingCL(const byte* e, dword length, RockRidgeListingEntries* out) {
  if (length >= 12 && !out->Has(kRripCL)) {
    out->childLink = LE32(e + 4);
    out->present |= kRripCL;
  }
}

inline void ListingZF(const byte* e, dword length, RockRidgeListingEntries* out) {
  if (!out->attributes) return;
  if (length >= 16 && e[3] == 1 && !out->Has(kRripZF)) {
    out->zisofs.algorithm[0] = e[4];
    out->zisofs.algorithm[1] = e[5];
    out->zisofs.headerSize = e[6];
    out->zisofs.blockLog2 = e[7];
    out->zisofs.uncompressedSize = LE32(e + 8);
    out->present |= kRripZF;
  }
}

// The listing's kinds: names and links as the full walk gathers them, the rest standing alone.
template <>
void Walk<RockRidgeListingEntries>::Entry(unsigned signature, const byte* e, dword length,
                                          bool own) {
  switch (signature) {
    case Signature('N', 'M'):
      return Name(e, length, own);
    case Signature('S', 'L'):
      return Link(e, length);
    case Signature('P', 'X'):
      return ListingPX(e, length, out_);
    case Signature('T', 'F'):
      return ListingTF(e, length, out_);
    case Signature('C', 'L'):
      return ListingCL(e, length, out_);
    case Signature('R', 'E'):
      out_->present |= kRripRE;
      return;
    case Signature('Z', 'F'):
      return ListingZF(e, length, out_);
    default:
      return;
  }
}

// The listing's walk for the common layout, where the record's own area holds everything: its
// name in one NM entry without flags, no link, no continuation area. Fills *out as the walk of
// WalkAreas would, with far less state, and returns true; returns false (*out then in no
// particular state) at the first entry it leaves to that walk: CE, SL, or a first NM entry with
// flags.
bool QuickListing(const byte* area, dword length, RockRidgeListingEntries* out) {
  out->Clear();
  dword position = 0;
  dword entryLength = 0;
  for (const byte* e; (e = NextEntry(area, length, &position, &entryLength)) != nullptr;) {
    switch (Signature(e)) {
      case Signature('N', 'M'): {
        // A short NM entry is damage, left out; after the first name, NM entries are ignored.
        if (entryLength < 5 || out->Has(kRripNM)) break;
        if (e[4] != 0) return false;
        const char* name = reinterpret_cast<const char*>(e + 5);
        const int nameLength = int(entryLength - 5);
        out->present |= kRripNM;
        out->name = name;
        out->nameLength = nameLength;
        out->nameKind =
            UsableName(name, nameLength) ? RockRidgeNameKind::kText : RockRidgeNameKind::kUnusable;
        break;
      }
      case Signature('P', 'X'):
        ListingPX(e, entryLength, out);
        break;
      case Signature('T', 'F'):
        ListingTF(e, entryLength, out);
        break;
      case Signature('C', 'L'):
        ListingCL(e, entryLength, out);
        break;
      case Signature('R', 'E'):
        out->present |= kRripRE;
        break;
      case Signature('Z', 'F'):
        ListingZF(e, entryLength, out);
        break;
      case Signature('S', 'T'):
        return true;
      case Signature('C', 'E'):
      case Signature('S', 'L'):
        return false;
      default:
        break;
    }
  }
  return true;
}

}  // namespace rockridge_walk

void RockRidgeListingEntries::Clear() {
  present = 0;
  incomplete = false;
  nameKind = RockRidgeNameKind::kAbsent;
  nameLength = 0;
  name = nameCopy;
  nameCopy[0] = '\0';
  mode = links = uid = gid = 0;
  linkKind = RockRidgeLinkKind::kAbsent;
  linkLength = 0;
  link[0] = '\0';
  modifyLength = 0;
  childLink = 0;
  memset(&zisofs, 0, sizeof(zisofs));
}

bool StampDecoder::DecodeOther(const byte* stamp, dword length, int64_t* seconds) {
  return length == 17 && DecodeLongDate(stamp, seconds);
}

void StampDecoder::NewDay(const byte* stamp) {
  // The day's midnight at Greenwich passes every check on the time of day and the offset, so the
  // decoder judges the day alone.
  const byte midnight[7] = {stamp[0], stamp[1], stamp[2], 0, 0, 0, 0};
  int64_t start = 0;
  dayValid_ = DecodeShortDate(midnight, &start);
  dayStart_ = start;
  memcpy(day_, stamp, 3);
  known_ = true;
}

void ReadListingEntries(const byte* area, dword length, dword skip, SuspReader* reader,
                        RockRidgeListingEntries* out) {
  if (skip < length && rockridge_walk::QuickListing(area + skip, length - skip, out)) return;
  WalkAreas(area, length, skip, reader, out);
}
