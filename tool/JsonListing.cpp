#include "JsonListing.h"

#include <cstring>

#include "FailureWords.h"
#include "RecordedDate.h"
#include "SectionWalk.h"

using TarnAPI::CString;

namespace {

// Raw text of a string literal.
template <size_t N>
void Put(JsonWriter* json, const char (&text)[N]) {
  json->Raw(text, N - 1);
}

// The member's string, and beside it the "_hex" member when the bytes were not valid UTF-8.
// `hexKey` is the text from the comma to the hex member's colon.
template <size_t N>
void StringAndHex(JsonWriter* json, const JsonPiece* pieces, int count, const char (&hexKey)[N]) {
  if (json->RawString(pieces, count)) return;
  Put(json, hexKey);
  json->RawHex(pieces, count);
}

// The POSIX file-type bits of a mode, and the schema's name of each type.
const dword kTypeMask = 0170000;

const char* ModeType(dword mode) {
  switch (mode & kTypeMask) {
    case 0100000:
      return "file";
    case 0040000:
      return "directory";
    case 0120000:
      return "symlink";
    case 0020000:
      return "char-device";
    case 0060000:
      return "block-device";
    case 0010000:
      return "fifo";
    case 0140000:
      return "socket";
  }
  return nullptr;
}

// What the entry is to the volume decides a directory and a link; the recorded mode tells the
// other types. A mode that claims a directory the record does not hold, or names no type, leaves
// a plain file.
const char* EntryType(const DirectoryEntry* entry, const EntryAttributes* attributes) {
  if (attributes != nullptr && attributes->isLink) return "symlink";
  if (entry->isDirectory) return "directory";
  if (attributes == nullptr || !attributes->hasMode) return "file";
  const char* type = ModeType(attributes->mode);
  if (type == nullptr || strcmp(type, "directory") == 0) return "file";
  return type;
}

// Writes value as `width` decimal digits ending at end; returns where they start.
char* Digits(unsigned value, int width, char* end) {
  for (int i = 0; i < width; ++i) {
    *--end = char('0' + value % 10);
    value /= 10;
  }
  return end;
}

// The civil date of a day counted from 1970-01-01 (the inverse of the calendar's day count).
void CivilFromDays(int64_t days, int64_t* year, unsigned* month, unsigned* day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned dayOfEra = unsigned(days - era * 146097);
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned mp = (5 * dayOfYear + 2) / 153;
  *day = dayOfYear - (153 * mp + 2) / 5 + 1;
  *month = mp < 10 ? mp + 3 : mp - 9;
  *year = int64_t(yearOfEra) + era * 400 + (*month <= 2 ? 1 : 0);
}

// "YYYY-MM-DDTHH:MM:SSZ" for seconds since the epoch, UTC. Every date a record or a stamp can
// hold has a year of four digits.
void UtcText(int64_t seconds, char text[21]) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  CivilFromDays(days, &year, &month, &day);
  if (year < 0) year = 0;
  if (year > 9999) year = 9999;
  char* end = text + 20;
  *end = '\0';
  *--end = 'Z';
  end = Digits(unsigned(rest % 60), 2, end);
  *--end = ':';
  end = Digits(unsigned(rest / 60 % 60), 2, end);
  *--end = ':';
  end = Digits(unsigned(rest / 3600), 2, end);
  *--end = 'T';
  end = Digits(day, 2, end);
  *--end = '-';
  end = Digits(month, 2, end);
  *--end = '-';
  Digits(unsigned(year), 4, end);
}

// The seven date bytes of the entry's record, as recorded.
void RecordDate(const DirectoryEntry* entry, byte date[7]) {
  date[0] = byte(entry->year - 1900);
  date[1] = entry->month;
  date[2] = entry->day;
  date[3] = entry->hour;
  date[4] = entry->min;
  date[5] = entry->sec;
  date[6] = byte(entry->offset);
}

// "YYYY-MM-DDTHH:MM:SS+HH:MM": the record's local date and its offset, as recorded. False when
// the record holds no valid date.
bool RecordedText(const DirectoryEntry* entry, char text[26]) {
  byte date[7];
  RecordDate(entry, date);
  int64_t seconds = 0;
  if (!DecodeShortDate(date, &seconds)) return false;
  const int offset = entry->offset;
  const unsigned minutes = unsigned(offset < 0 ? -offset : offset) * 15;
  char* end = text + 25;
  *end = '\0';
  end = Digits(minutes % 60, 2, end);
  *--end = ':';
  end = Digits(minutes / 60, 2, end);
  *--end = offset < 0 ? '-' : '+';
  end = Digits(entry->sec, 2, end);
  *--end = ':';
  end = Digits(entry->min, 2, end);
  *--end = ':';
  end = Digits(entry->hour, 2, end);
  *--end = 'T';
  end = Digits(entry->day, 2, end);
  *--end = '-';
  end = Digits(entry->month, 2, end);
  *--end = '-';
  Digits(unsigned(entry->year), 4, end);
  return true;
}

// The path of an entry below `directory`, in pieces: the name alone below the root.
int PathPieces(const CString& directory, const CString& name, JsonPiece pieces[3]) {
  const char* nameText = name;
  const JsonPiece namePiece = {nameText != nullptr ? nameText : "", size_t(name.getLength())};
  const char* directoryText = directory;
  if (directory.getLength() == 1 && directoryText[0] == '.') {
    pieces[0] = namePiece;
    return 1;
  }
  pieces[0] = {directoryText != nullptr ? directoryText : "", size_t(directory.getLength())};
  pieces[1] = {"/", 1};
  pieces[2] = namePiece;
  return 3;
}

// The texts of the last dates written: the entries of a directory mostly share one date, and
// working a date out costs more than writing it. The tool runs on one thread.
struct DateTexts {
  bool known = false;
  byte date[7] = {};
  bool recordedValid = false;  // the record's date is a date
  char recorded[26] = {};
  bool modifyKnown = false;
  int64_t modify = 0;
  char mtime[21] = {};
};
DateTexts lastDates;

void WriteDates(JsonWriter* json, const ISO9660* iso, const DirectoryEntry* entry) {
  DateTexts& d = lastDates;
  byte date[7];
  RecordDate(entry, date);
  if (!d.known || memcmp(d.date, date, sizeof(date)) != 0) {
    memcpy(d.date, date, sizeof(date));
    d.known = true;
    d.recordedValid = RecordedText(entry, d.recorded);
  }
  int64_t seconds = 0;
  if (iso->ModificationTime(entry, &seconds)) {
    if (!d.modifyKnown || d.modify != seconds) {
      UtcText(seconds, d.mtime);
      d.modify = seconds;
      d.modifyKnown = true;
    }
    Put(json, ",\"mtime\":\"");
    json->Raw(d.mtime, 20);
    json->Char('"');
  }
  if (d.recordedValid) {
    Put(json, ",\"recorded\":\"");
    json->Raw(d.recorded, 25);
    json->Char('"');
  }
}

class JsonSections : public SectionSink {
 public:
  JsonSections(JsonWriter* json, const ISO9660* iso) : json_(json), iso_(iso) {}
  void Section(WalkFrame& frame) override {
    for (int i = 0; i < frame.entries.get_Length(); ++i) {
      WriteEntryJson(json_, iso_, frame.path, frame.entries[i]);
      json_->Char('\n');
    }
  }
  void Problem(const CString& path, const char* reason) override {
    WriteErrorJson(json_, reason, path);
    json_->Char('\n');
  }

 private:
  JsonWriter* json_;
  const ISO9660* iso_;
};

}  // namespace

const char* NameSourceText(ISO9660NameSource source) {
  switch (source) {
    case ISO9660_NAMES_JOLIET:
      return "joliet";
    case ISO9660_NAMES_ROCK_RIDGE:
      return "rockridge";
    case ISO9660_NAMES_UDF:
      return "udf";
    default:
      return "iso";
  }
}

void WriteEntryJson(JsonWriter* json, const ISO9660* iso, const CString& directory,
                    const DirectoryEntry* entry) {
  // The object has a fixed shape and is written raw, member by member: a listing writes a
  // hundred thousand of them.
  const EntryAttributes* attributes = iso->GetAttributes(entry);
  JsonPiece path[3];
  const int pathCount = PathPieces(directory, entry->name, path);
  Put(json, "{\"path\":");
  StringAndHex(json, path, pathCount, ",\"path_hex\":");
  Put(json, ",\"name\":");
  StringAndHex(json, &path[pathCount - 1], 1, ",\"name_hex\":");
  Put(json, ",\"type\":\"");
  const char* type = EntryType(entry, attributes);
  json->Raw(type, strlen(type));
  Put(json, "\",\"size\":");
  json->RawUnsigned(entry->size);
  WriteDates(json, iso, entry);
  if (attributes != nullptr && attributes->hasMode) {
    // The permission bits, set-id and sticky bits in four octal digits.
    const dword bits = attributes->mode & 07777;
    const char mode[] = {',',
                         '"',
                         'm',
                         'o',
                         'd',
                         'e',
                         '"',
                         ':',
                         '"',
                         char('0' + (bits >> 9)),
                         char('0' + ((bits >> 6) & 7)),
                         char('0' + ((bits >> 3) & 7)),
                         char('0' + (bits & 7)),
                         '"'};
    json->Raw(mode, sizeof(mode));
  }
  if (attributes != nullptr && attributes->hasOwner) {
    Put(json, ",\"uid\":");
    json->RawUnsigned(attributes->uid);
    Put(json, ",\"gid\":");
    json->RawUnsigned(attributes->gid);
  }
  if (attributes != nullptr && attributes->hasLinkCount) {
    Put(json, ",\"nlink\":");
    json->RawUnsigned(attributes->linkCount);
  }
  if (attributes != nullptr && attributes->isLink) {
    const char* target = attributes->linkTarget;
    const JsonPiece piece = {target != nullptr ? target : "",
                             size_t(attributes->linkTarget.getLength())};
    Put(json, ",\"target\":");
    StringAndHex(json, &piece, 1, ",\"target_hex\":");
  }
  Put(json, ",\"extent\":");
  json->RawUnsigned(entry->extent);
  Put(json, ",\"sections\":");
  const int sections = entry->sections.get_Length();
  json->RawUnsigned(uint64_t(sections == 0 ? 1 : sections));
  if (entry->recordFlags & kRecordHidden) Put(json, ",\"hidden\":true");
  if (entry->recordFlags & kRecordAssociated) Put(json, ",\"associated\":true");
  Put(json, ",\"source\":\"");
  const char* source = NameSourceText(iso->GetNameSource());
  json->Raw(source, strlen(source));
  Put(json, "\"}");
}

void WriteErrorJson(JsonWriter* json, const char* reason, const CString& path) {
  json->BeginObject();
  json->Member("error", reason);
  json->Member("path", path);
  json->EndObject();
}

bool lsJson(ISO9660* iso, const char* path, FILE* out, bool* failed) {
  if (path == nullptr) return false;
  const CString directory(path, -1);
  bool unreadable = false;
  System::Array<DirectoryEntry*> files = iso->GetFileSystemEntries(directory, &unreadable);
  JsonWriter json(out);
  for (int i = 0; i < files.get_Length(); ++i) {
    WriteEntryJson(&json, iso, directory, files[i]);
    json.Char('\n');
  }
  // A directory lists its own "." and ".." but for one whose extent holds no records.
  if (!unreadable && files.get_Length() == 0) {
    if (iso->NamesDirectory(directory, &unreadable)) return true;
    if (!unreadable) SayNoDirectory(path);
  }
  if (unreadable) {
    WriteErrorJson(&json, "read error", directory);
    json.Char('\n');
    *failed = true;
    return false;
  }
  return files.get_Length() > 0;
}

bool lsRecursiveJson(ISO9660* iso, const char* path, FILE* out, bool* failed) {
  JsonWriter json(out);
  JsonSections sections(&json, iso);
  return WalkSections(iso, path, &sections, failed);
}
