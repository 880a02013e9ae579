#include "DirectoryRecords.h"

#include <cstring>

namespace iso9660 {

namespace {

// The rule that makes a proper name of the identifier text[0, length), length > 0, other than
// those of the directory itself and its parent: the bytes before the first ';', less one final
// '.' unless that leaves "." or ".." behind. A string stops at its first zero byte, so the ';'
// and the final '.' count only before it (*visible, the bytes up to that zero byte); without a
// ';' every byte is kept. Returns how many bytes of text the name keeps.
int ProperLength(const char* text, int length, int* visible) {
  const void* zero = memchr(text, '\0', size_t(length));
  *visible = zero != nullptr ? int(static_cast<const char*>(zero) - text) : length;
  const void* semicolon = memchr(text, ';', size_t(*visible));
  int kept = semicolon != nullptr ? int(static_cast<const char*>(semicolon) - text) : length;
  if (kept > 1 && kept <= *visible && text[kept - 1] == '.' && !(kept == 2 && text[0] == '.')) {
    --kept;
  }
  return kept;
}

}  // namespace

CString RawName(const ISODirectoryEntry* record) {
  return CString(record->identifier(), record->name_len);
}

bool ReadSections(const ISODirectoryEntry* first, RecordWalk* walk,
                  System::Vector<FileSection>* sections, dword* brokenAt) {
  if (!first->flags.lastRecord || first->flags.directory) return false;
  CString raw = RawName(first);
  System::Vector<FileSection> found(1, FileSection{first->extent_l, first->size_l});
  RecordWalk look = *walk;
  for (const ISODirectoryEntry* record = look.Next(); record != nullptr; record = look.Next()) {
    if (record->flags.directory || RawName(record) != raw) break;
    found.push_back(FileSection{record->extent_l, record->size_l});
    if (!record->flags.lastRecord) {
      sections->swap(found);
      *walk = look;
      return true;
    }
  }
  *brokenAt = look.Position();
  return false;
}

void SetSections(DirectoryEntry* node, const System::Vector<FileSection>& sections) {
  node->sections.Alloc(int(sections.size()));
  uint64_t total = 0;
  for (size_t i = 0; i < sections.size(); ++i) {
    node->sections[int(i)] = sections[i];
    total += sections[i].size;
  }
  node->size = total;
}

CString ProperName(const char* text, int length) {
  if (text[0] == 0) return CString(".");
  if (text[0] == 1) return CString("..");
  int visible = 0;
  int kept = ProperLength(text, length, &visible);
  if (kept == 0) return CString();  // nothing before the ';'
  return CString(text, kept);
}

void SetDetails(DirectoryEntry* to, const ISODirectoryEntry* from) {
  to->extent = from->extent_l;
  to->size = from->size_l;
  to->year = 1900 + from->date[0];
  to->month = from->date[1];
  to->day = from->date[2];
  to->hour = from->date[3];
  to->min = from->date[4];
  to->sec = from->date[5];
  to->offset = int8_t(from->date[6]);
  memcpy(&to->recordFlags, &from->flags, 1);
  to->isDirectory = from->flags.directory != 0;
  to->hasDetail = true;
}

bool NameIs(const CString& name, const char* text, int length) {
  const char* bytes = name;
  return bytes != nullptr && name.getLength() == length && memcmp(bytes, text, size_t(length)) == 0;
}

bool PlainProperName(const ISODirectoryEntry* record, const char** text, int* length) {
  const int nameLength = record->name_len;
  const char* name = record->identifier();
  if (nameLength == 0 || name[0] == 0 || name[0] == 1) return false;
  int visible = 0;
  int kept = ProperLength(name, nameLength, &visible);
  if (visible != nameLength || kept == 0) return false;
  *text = name;
  *length = kept;
  return true;
}

CString ProperName(const ISODirectoryEntry* record) {
  if (record->name_len == 0) return CString(record->identifier(), 0);
  return ProperName(record->identifier(), record->name_len);
}

}  // namespace iso9660
