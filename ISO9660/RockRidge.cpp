#include "RockRidge.h"

#include <cstring>

#include "IStorageDevice.h"
#include "RecordedDate.h"

namespace {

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

dword LE32(const byte* p) {
  return dword(p[0]) | dword(p[1]) << 8 | dword(p[2]) << 16 | dword(p[3]) << 24;
}

bool Is(const byte* entry, char a, char b) { return entry[0] == byte(a) && entry[1] == byte(b); }

// An entry's two signature bytes as one number, for a switch over the kinds.
constexpr unsigned Signature(char a, char b) { return unsigned(byte(a)) << 8 | unsigned(byte(b)); }
unsigned Signature(const byte* entry) { return unsigned(entry[0]) << 8 | entry[1]; }

// Whether text[0, length) may stand as a name in a directory: not empty, not "." or "..", and
// free of '/' and zero bytes.
bool UsableName(const char* text, int length) {
  if (length == 0) return false;
  if (length == 1 && text[0] == '.') return false;
  if (length == 2 && text[0] == '.' && text[1] == '.') return false;
  for (int i = 0; i < length; ++i) {
    if (text[i] == '/' || text[i] == '\0') return false;
  }
  return true;
}

// The state of one walk: the result being filled, and what NM and SL entries spread over several
// entries (and possibly areas) have gathered so far.
class Walk {
 public:
  explicit Walk(RockRidgeEntries* out) : out_(out) {}

  // Decodes the entries of one area. Returns true and sets *next when the area holds a sound CE
  // entry (the first one counts); the walk then goes on there.
  bool Area(const byte* area, dword length, dword* nextSector, dword* nextOffset,
            dword* nextLength);
  // Settles what is still open when no area follows: a name or link whose last entry asked for
  // more is cut short.
  void Finish();

 private:
  enum Progress { kNone, kOpen, kDone };

  void Entry(const byte* e, dword length);
  void Name(const byte* e, dword length);
  void Link(const byte* e, dword length);
  void AppendLink(const char* text, int length);
  void Times(const byte* e, dword length);
  void Extension(const byte* e, dword length);
  void Damaged(dword bit) { out_->damaged |= bit; }
  void Present(dword bit) { out_->present |= bit; }

  RockRidgeEntries* out_;
  Progress name_ = kNone;
  byte nameFlags_ = 0;    // every flag seen on the NM entries of the name
  bool nameBad_ = false;  // too long
  Progress link_ = kNone;
  bool linkBad_ = false;
  bool componentOpen_ = false;  // the last component asked for the next one to be joined to it
  bool afterRoot_ = false;      // the last component was the root, which ends with its '/'
};

bool Walk::Area(const byte* area, dword length, dword* nextSector, dword* nextOffset,
                dword* nextLength) {
  bool continued = false;
  dword position = 0;
  while (length - position >= kEntryHead) {
    const byte* e = area + position;
    const dword entryLength = e[2];
    if (entryLength < kEntryHead || entryLength > length - position) break;
    position += entryLength;
    if (Is(e, 'S', 'T')) {
      Present(kSuspST);
      break;
    }
    if (Is(e, 'C', 'E')) {
      if (entryLength < 28) {
        Damaged(kSuspCE);
        continue;
      }
      Present(kSuspCE);
      if (!continued) {
        continued = true;
        *nextSector = LE32(e + 4);
        *nextOffset = LE32(e + 12);
        *nextLength = LE32(e + 20);
      }
      continue;
    }
    Entry(e, entryLength);
  }
  return continued;
}

void Walk::Entry(const byte* e, dword length) {
  RockRidgeEntries* out = out_;
  // One test of the signature for every kind: a record holds several entries, a listing many
  // records.
  switch (Signature(e)) {
    case Signature('N', 'M'):
      return Name(e, length);
    case Signature('S', 'L'):
      return Link(e, length);
    case Signature('T', 'F'):
      return Times(e, length);
    case Signature('E', 'R'):
      return Extension(e, length);
    case Signature('P', 'X'):
      if (length != 36 && length != 44) return Damaged(kRripPX);
      if (out->Has(kRripPX)) return;
      out->mode = LE32(e + 4);
      out->links = LE32(e + 12);
      out->uid = LE32(e + 20);
      out->gid = LE32(e + 28);
      out->hasSerial = length == 44;
      out->serial = out->hasSerial ? LE32(e + 36) : 0;
      return Present(kRripPX);
    case Signature('C', 'L'):
    case Signature('P', 'L'): {
      const bool child = e[0] == 'C';
      const dword bit = child ? kRripCL : kRripPL;
      if (length < 12) return Damaged(bit);
      if (out->Has(bit)) return;
      (child ? out->childLink : out->parentLink) = LE32(e + 4);
      return Present(bit);
    }
    case Signature('R', 'E'):
      return Present(kRripRE);
    case Signature('Z', 'F'):
      if (length < 16 || e[3] != 1) return Damaged(kRripZF);
      if (out->Has(kRripZF)) return;
      out->zisofs.algorithm[0] = e[4];
      out->zisofs.algorithm[1] = e[5];
      out->zisofs.headerSize = e[6];
      out->zisofs.blockLog2 = e[7];
      out->zisofs.uncompressedSize = LE32(e + 8);
      return Present(kRripZF);
    case Signature('P', 'N'):
      if (length < 20) return Damaged(kRripPN);
      if (out->Has(kRripPN)) return;
      out->deviceHigh = LE32(e + 4);
      out->deviceLow = LE32(e + 12);
      return Present(kRripPN);
    case Signature('S', 'P'):
      // The indicator counts only where it opens the root's "." area; FindSuspIndicator() looks
      // there. Seen anywhere else it is noted and otherwise ignored.
      if (length < 7 || e[4] != 0xBE || e[5] != 0xEF) return Damaged(kSuspSP);
      if (!out->Has(kSuspSP)) out->skip = e[6];
      return Present(kSuspSP);
    case Signature('R', 'R'):
      return Present(kRripRR);
    case Signature('S', 'F'):
      return Present(kRripSF);
    case Signature('P', 'D'):
      return Present(kSuspPD);
    case Signature('E', 'S'):
      return Present(kSuspES);
    default:
      // Entries of other extensions are none of this walk's business.
      return;
  }
}

void Walk::Name(const byte* e, dword length) {
  if (length < 5) return Damaged(kRripNM);
  Present(kRripNM);
  // The first name counts; NM entries after one that did not ask for more are ignored.
  if (name_ == kDone) return;
  RockRidgeEntries* out = out_;
  if (name_ == kNone) out->nameLength = 0;
  const byte flags = e[4];
  nameFlags_ |= flags;
  const dword pieceLength = length - 5;
  if (out->nameLength + pieceLength > dword(kRockRidgeNameMax)) {
    nameBad_ = true;
  } else {
    memcpy(out->name + out->nameLength, e + 5, pieceLength);
    out->nameLength += int(pieceLength);
  }
  name_ = (flags & kNmContinue) ? kOpen : kDone;
  if (name_ == kOpen) return;
  // Settle the name now, so that what the walk meets later cannot change it.
  out->name[out->nameLength] = '\0';
  const byte special = nameFlags_ & (kNmCurrent | kNmParent | kNmHost);
  if (nameBad_ || (nameFlags_ & kNmHost)) {
    out->nameKind = RockRidgeNameKind::kUnusable;
  } else if (special == kNmCurrent || special == kNmParent) {
    // The flag stands for the whole name; bytes beside it make it something else altogether.
    if (out->nameLength != 0) {
      out->nameKind = RockRidgeNameKind::kUnusable;
    } else {
      out->nameKind =
          special == kNmCurrent ? RockRidgeNameKind::kCurrent : RockRidgeNameKind::kParent;
    }
  } else if (special != 0) {
    out->nameKind = RockRidgeNameKind::kUnusable;
  } else {
    out->nameKind = UsableName(out->name, out->nameLength) ? RockRidgeNameKind::kText
                                                           : RockRidgeNameKind::kUnusable;
  }
}

void Walk::AppendLink(const char* text, int length) {
  RockRidgeEntries* out = out_;
  if (linkBad_) return;
  if (out->linkLength + length > kRockRidgeLinkMax) {
    linkBad_ = true;
    return;
  }
  memcpy(out->link + out->linkLength, text, size_t(length));
  out->linkLength += length;
}

void Walk::Link(const byte* e, dword length) {
  if (length < 5) return Damaged(kRripSL);
  Present(kRripSL);
  if (link_ == kDone) return;
  RockRidgeEntries* out = out_;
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

void Walk::Times(const byte* e, dword length) {
  if (length < 5) return Damaged(kRripTF);
  RockRidgeEntries* out = out_;
  if (out->Has(kRripTF)) return;
  const byte flags = e[4];
  const dword stampLength = (flags & kTimeLongForm) ? 17 : 7;
  dword stamps = 0;
  for (int s = 0; s < kStampCount; ++s) stamps += (flags >> s) & 1;
  if (length < 5 + stamps * stampLength) return Damaged(kRripTF);
  out->timeFlags = flags;
  out->timeLength = byte(stampLength);
  const byte* stamp = e + 5;
  for (int s = 0; s < kStampCount; ++s) {
    if (!((flags >> s) & 1)) continue;
    memcpy(out->stamps[s], stamp, stampLength);
    stamp += stampLength;
  }
  Present(kRripTF);
}

void Walk::Extension(const byte* e, dword length) {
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

void Walk::Finish() {
  RockRidgeEntries* out = out_;
  if (name_ == kOpen) {
    out->name[out->nameLength] = '\0';
    out->nameKind = RockRidgeNameKind::kUnusable;
  }
  if (link_ == kOpen) {
    out->link[out->linkLength] = '\0';
    out->linkKind = RockRidgeLinkKind::kUnusable;
  }
}

}  // namespace

// Zeroing timeFlags and extensionCount is what keeps stamps and extensions left from an earlier
// record from being taken for this one's.
void RockRidgeEntries::Clear() {
  present = 0;
  damaged = 0;
  incomplete = false;
  nameKind = RockRidgeNameKind::kAbsent;
  nameLength = 0;
  name[0] = '\0';
  mode = links = uid = gid = serial = 0;
  hasSerial = false;
  deviceHigh = deviceLow = 0;
  linkKind = RockRidgeLinkKind::kAbsent;
  linkLength = 0;
  link[0] = '\0';
  timeFlags = 0;
  timeLength = 0;
  childLink = parentLink = 0;
  memset(&zisofs, 0, sizeof(zisofs));
  skip = 0;
  extensionCount = 0;
}

void SystemUseArea(const byte* record, dword length, const byte** area, dword* areaLength) {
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

bool FindSuspIndicator(const byte* area, dword length, byte* skip) {
  // The length test comes first so that bytes 0 to 6 can be read; the entry's own length, area[2],
  // must then lie between 7 and the area's.
  if (length < 7 || !Is(area, 'S', 'P') || area[2] < 7 || area[2] > length || area[4] != 0xBE ||
      area[5] != 0xEF) {
    return false;
  }
  *skip = area[6];
  return true;
}

void ReadSystemUse(const byte* area, dword length, dword skip, SuspReader* reader,
                   RockRidgeEntries* out) {
  out->Clear();
  Walk walk(out);
  byte continuation[kSuspMaxContinuationLength];
  dword visitedSector[kSuspMaxContinuations];
  dword visitedOffset[kSuspMaxContinuations];
  int followed = 0;
  const byte* data = skip < length ? area + skip : area;
  dword size = skip < length ? length - skip : 0;
  for (;;) {
    dword sector = 0;
    dword offset = 0;
    dword next = 0;
    if (!walk.Area(data, size, &sector, &offset, &next)) break;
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

bool RockRidgeEntries::Time(RockRidgeStamp stamp, int64_t* seconds) const {
  // Slots go by kind of stamp: with timeFlags 0x02 only kStampModify (1) passes, since 0x02 >> 1
  // leaves bit 0 set.
  if (!Has(kRripTF) || !((timeFlags >> stamp) & 1)) return false;
  return timeLength == 17 ? DecodeLongDate(stamps[stamp], seconds)
                          : DecodeShortDate(stamps[stamp], seconds);
}

bool IsRockRidgeExtension(const SuspExtension& extension) {
  static const char* const kIdentifiers[] = {"RRIP_1991A", "IEEE_P1282", "IEEE_1282"};
  for (const char* id : kIdentifiers) {
    const size_t length = strlen(id);
    // idLength may exceed the 32 bytes kept, but only lengths of 9 or 10 get as far as memcmp.
    if (extension.idLength == length && memcmp(extension.id, id, length) == 0) return true;
  }
  return false;
}
