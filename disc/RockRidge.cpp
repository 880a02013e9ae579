/*
 * Decodes one directory record's system use entries into a RockRidgeEntries. ReadSystemUse()
 * starts the walk over the area and its continuations, and Entry() sorts what it meets by
 * signature: kinds with a fixed layout are decoded in place, while names, links, time stamps and
 * extension identifiers go to other methods of the walk. Stamps stay in their recorded form until
 * Time() is asked for one. FindSuspIndicator() stands apart from the walk, since its result
 * supplies the skip that a walk of the other records needs.
 */
#include "RockRidge.h"

#include <cstring>

#include "IStorageDevice.h"
#include "RecordedDate.h"
#include "SuspWalk.h"

using rockridge_walk::Is;
using rockridge_walk::LE32;
using rockridge_walk::WalkAreas;

namespace rockridge_walk {

// The fixed-layout cases check the length before reading a field, and a repeated entry returns
// before it can overwrite values already taken, so the first sound one counts.
template <>
void Walk<RockRidgeEntries>::Entry(unsigned signature, const byte* e, dword length, bool own) {
  RockRidgeEntries* out = out_;
  // One test of the signature for every kind: a record holds several entries, a listing many
  // records.
  switch (signature) {
    case Signature('N', 'M'):
      return Name(e, length, own);
    case Signature('S', 'L'):
      return Link(e, length);
    case Signature('T', 'F'):
      return Times(e, length);
    case Signature('E', 'R'):
      return Extension(e, length);
    case Signature('P', 'X'):
      // Four numbers of 8 bytes each follow the 4-byte head, giving 36; a serial number makes it
      // 44. LE32() takes the little-endian first half of each, hence offsets 4, 12, 20 and 28.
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

}  // namespace rockridge_walk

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
  // The stamp and extension arrays keep old bytes; zero timeFlags and extensionCount put them out
  // of use.
  memset(&zisofs, 0, sizeof(zisofs));
  skip = 0;
  extensionCount = 0;
}

bool FindSuspIndicator(const byte* area, dword length, byte* skip) {
  // The length test must come first, as the others read up to area[5] and the result comes from
  // area[6].
  if (length < 7 || !Is(area, 'S', 'P') || area[2] < 7 || area[2] > length || area[4] != 0xBE ||
      area[5] != 0xEF) {
    return false;
  }
  *skip = area[6];
  return true;
}

void ReadSystemUse(const byte* area, dword length, dword skip, SuspReader* reader,
                   RockRidgeEntries* out) {
  WalkAreas(area, length, skip, reader, out);
}

bool RockRidgeEntries::Time(RockRidgeStamp stamp, int64_t* seconds) const {
  // Each stamp has its own flag bit: timeFlags 0x02 announces only kStampModify, because 0x02 >> 1
  // is 1.
  if (!Has(kRripTF) || !((timeFlags >> stamp) & 1)) return false;
  return timeLength == 17 ? DecodeLongDate(stamps[stamp], seconds)
                          : DecodeShortDate(stamps[stamp], seconds);
}

bool IsRockRidgeExtension(const SuspExtension& extension) {
  static const char* const kIdentifiers[] = {"RRIP_1991A", "IEEE_P1282", "IEEE_1282"};
  for (const char* id : kIdentifiers) {
    const size_t length = strlen(id);
    // The identifier is not terminated and idLength may exceed the bytes kept, so equal lengths,
    // at most 10 here, are required before comparing.
    if (extension.idLength == length && memcmp(extension.id, id, length) == 0) return true;
  }
  return false;
}
