// The modification time of an entry, in every name mode.
#include "ISO9660.h"
#include "RecordedDate.h"

namespace {

// The 7-byte record date of the given fields, decoded with its offset taken off.
bool RecordTime(int year, int month, int day, int hour, int min, int sec, int offset,
                int64_t* seconds) {
  // The date holds the year as one byte counted from 1900, so only 1900 to 2155 fit. Unchecked,
  // 2156 would wrap to 0 and pass for 1900.
  if (year < 1900 || year > 1900 + 255) return false;
  // A negative offset keeps its bit pattern in the cast: -20 is stored as 236.
  const byte date[7] = {byte(year - 1900), byte(month), byte(day),   byte(hour),
                        byte(min),         byte(sec),   byte(offset)};
  return DecodeShortDate(date, seconds);
}

}  // namespace

bool ISO9660::ModificationTime(const DirectoryEntry* entry, int64_t* seconds) const {
  const EntryAttributes* attributes = GetAttributes(entry);
  if (attributes != nullptr && attributes->hasModifyTime) {
    *seconds = attributes->modifyTime;
    return true;
  }
  // Testing hasDetail first keeps the date fields of an entry without details from being read.
  return entry->hasDetail && RecordTime(entry->year, entry->month, entry->day, entry->hour,
                                        entry->min, entry->sec, entry->offset, seconds);
}

bool ISO9660::ModificationTime(const DirectoryEntry* entry, const File* opened,
                               int64_t* seconds) const {
  const EntryAttributes* attributes = GetAttributes(entry);
  if (attributes != nullptr && attributes->hasModifyTime) {
    *seconds = attributes->modifyTime;
    return true;
  }
  // Needs no hasDetail, but the creator of opened must have set year to sec: File's constructor
  // initialises only offset.
  return RecordTime(opened->year, opened->month, opened->day, opened->hour, opened->min,
                    opened->sec, opened->offset, seconds);
}
