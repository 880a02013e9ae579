// The decoding of directory records, shared by the volume's lookups and listings: the walk over
// an extent's records against its limit, a record's raw and proper names, and the runs of records
// that make one file of several sections. Internal to the file-system layer; ISO9660.h does not
// include it.
#ifndef ISO9660_DIRECTORYRECORDS_H_
#define ISO9660_DIRECTORYRECORDS_H_

#include <cstring>

#include "Fatal.h"
#include "File.h"
#include "Vocabulary.h"
#include "VolumeRecords.h"

namespace iso9660 {

using TarnAPI::CString;

// The raw identifier of a directory record, version suffix and all.
CString RawName(const ISODirectoryEntry* record);

// Walks the directory records in buffer[0, readSize) in order. A zero length byte means that the
// rest of the sector holds no record, so the walk goes on at the start of the next sector. A
// record whose head or name would run past the buffer, or whose length is too short for its head
// and name, cannot be trusted either, and neither can anything after it in its sector: it is
// treated like the zero length byte. Every record handed out therefore lies wholly inside the
// buffer. A walk is a plain value; a copy looks ahead without moving the original.
class RecordWalk {
 public:
  RecordWalk(const byte* buffer, dword readSize)
      : buffer_(buffer), readSize_(readSize), position_(0), horizon_(readSize), paused_(false) {}
  // A walk over a window of a longer extent, whose bytes end after readSize: it starts at
  // `position` and pauses, Paused() telling, before it would judge a record at an offset beyond
  // `horizon`, where the window may not hold all of a record that the extent does. With horizon
  // at least 255 bytes before the window's end, it hands out what a walk over the whole extent
  // would. REQUIRES: position is a multiple of the sector size or the end of a record.
  RecordWalk(const byte* buffer, dword readSize, dword position, dword horizon)
      : buffer_(buffer),
        readSize_(readSize),
        position_(position),
        horizon_(horizon),
        paused_(false) {}

  // Where the walk stands: the byte offset past the last record handed out, or further.
  dword Position() const { return position_; }
  // Whether the last Next() stopped at the horizon rather than at the end of the buffer.
  bool Paused() const { return paused_; }

  // The next record, or null at the end of the buffer or at the horizon.
  const ISODirectoryEntry* Next() {
    while (position_ < readSize_) {
      if (position_ > horizon_) {
        paused_ = true;
        return nullptr;
      }
      dword rest = readSize_ - position_;
      const ISODirectoryEntry* record =
          reinterpret_cast<const ISODirectoryEntry*>(buffer_ + position_);
      bool sound = record->length != 0 && rest >= ISO_DIRECTORY_RECORD_HEAD &&
                   record->length >= ISO_DIRECTORY_RECORD_HEAD + record->name_len &&
                   record->length <= rest;
      if (!sound) {
        position_ = (position_ / ISO9660_SECTOR_SIZE + 1) * ISO9660_SECTOR_SIZE;
        continue;
      }
      position_ += record->length;
      return record;
    }
    return nullptr;
  }

 private:
  const byte* buffer_;
  dword readSize_;
  dword position_;
  dword horizon_;
  bool paused_;
};

// A file larger than one record can describe is recorded as a run of records with one name,
// every one but the last flagged as not the file's final record. When `first` opens such a run
// and the records after it in `walk` complete it, returns its sections in order and moves `walk`
// past the run. A run that another name or a directory record interrupts, or that the directory
// ends, is no such file: then `first` stands alone, `walk` is left where it was, and *brokenAt
// tells where the run was found broken. Every later record of the same run would find it broken at
// the same place, so a caller asks again only past that point; that keeps a long broken run from
// costing a scan per record.
bool ReadSections(const ISODirectoryEntry* first, RecordWalk* walk,
                  System::Vector<FileSection>* sections, dword* brokenAt);

// Gives node the sections of a multi-record file: its size becomes their total.
void SetSections(DirectoryEntry* node, const System::Vector<FileSection>& sections);

// The proper name of the identifier text[0, length), length > 0, as if it were first made a
// string: bytes after a zero byte count as zeros. "." and ".." for the names of the directory
// itself and its parent; otherwise the text before the first ';', less one final '.' unless that
// leaves "." or ".." behind. Made straight from a record's bytes, without a raw string between.
CString ProperName(const char* text, int length);

// Fills every detail of `to` but its name from one directory record.
void SetDetails(DirectoryEntry* to, const ISODirectoryEntry* from);

// Gives an open file the recording date and time of the node it was opened from.
inline void SetFileDate(File* file, const DirectoryEntry* node) {
  file->year = node->year;
  file->month = node->month;
  file->day = node->day;
  file->hour = node->hour;
  file->min = node->min;
  file->sec = node->sec;
  file->offset = node->offset;
}

// Orders byte strings: below 0, 0 or above 0 as a sorts before, equal to or after b.
inline int CompareBytes(const char* a, int aLength, const char* b, int bLength) {
  int shorter = aLength < bLength ? aLength : bLength;
  int order = memcmp(a, b, size_t(shorter));
  if (order != 0) return order;
  return aLength - bLength;
}

// Whether name is the string of the length bytes of text, which hold no zero byte.
bool NameIs(const CString& name, const char* text, int length);

// When a record's proper name is plainly a run of its identifier's bytes (no zero byte, not the
// names of the directory itself or its parent, something before any ';'), gives that run
// without making a string of it: the same name ProperName(record) makes, by the same rule.
bool PlainProperName(const ISODirectoryEntry* record, const char** text, int* length);

// The proper name of a directory record.
CString ProperName(const ISODirectoryEntry* record);

}  // namespace iso9660

#endif  // ISO9660_DIRECTORYRECORDS_H_
