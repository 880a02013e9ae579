#include "Commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FailureWords.h"
#include "Fatal.h"
#include "FileCopy.h"
#include "HostFile.h"
#include "SectionWalk.h"
#include "TerminalText.h"
#include "TreeWalk.h"

using TarnAPI::CString;

namespace {

const char* const kMonth[13] = {"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A month number outside the table prints as the empty text, like the month 0.
const char* MonthName(int month) { return month >= 0 && month <= 12 ? kMonth[month] : ""; }

// Writes the decimal digits of value at the end of [begin, end) and returns where they start.
char* FormatUnsigned(unsigned long long value, char* end) {
  do {
    *--end = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return end;
}

// Listing lines are gathered here and written in large blocks; formatted printing of each line
// would cost more than everything else a listing does. A failed write shows in the stream's
// error indicator, which the tool checks before it ends.
class LineBuffer {
 public:
  explicit LineBuffer(FILE* out) : out_(out), used_(0) {}
  ~LineBuffer() { Flush(); }

  void Text(const char* text) {
    size_t left = strlen(text);
    while (left > 0) {
      if (used_ == sizeof(block_)) Flush();
      size_t n = sizeof(block_) - used_ < left ? sizeof(block_) - used_ : left;
      memcpy(block_ + used_, text, n);
      used_ += n;
      text += n;
      left -= n;
    }
  }
  void Char(char c) {
    if (used_ == sizeof(block_)) Flush();
    block_[used_++] = c;
  }
  void Unsigned(unsigned long long value) {
    char digits[24];
    char* end = digits + sizeof(digits);
    for (char* p = FormatUnsigned(value, end); p != end; ++p) Char(*p);
  }
  void Signed(int value) {
    if (value >= 0) {
      Unsigned(static_cast<unsigned long long>(value));
      return;
    }
    Char('-');
    Unsigned(0ull - static_cast<unsigned long long>(value));
  }
  void Flush() {
    if (used_ > 0) fwrite(block_, 1, used_, out_);
    used_ = 0;
  }

 private:
  FILE* out_;
  size_t used_;
  char block_[1 << 14];
};

// Writes a name, text[0, length) with no byte but zeros after a zero byte, as its string prints:
// as recorded up to a zero byte, or for a terminal with every byte that does not print as '?'.
void Name(LineBuffer* line, const char* text, int length, bool terminal) {
  if (!terminal) {
    line->Text(text);
    return;
  }
  const char* end = text + length;
  while (text < end) {
    size_t length = PrintableCharLength(text, end);
    if (length == 0) {
      line->Char('?');
      length = 1;
    } else {
      for (size_t i = 0; i < length; ++i) line->Char(text[i]);
    }
    text += length;
  }
}

void Name(LineBuffer* line, const CString& name, bool terminal) {
  Name(line, name.getText(), name.getLength(), terminal);
}

// One line of the long listing, the same text as "%llu %s %d %d %s%s\n" would give, and
// " -> target" after a symbolic link.
void LongLine(LineBuffer* line, const DirectoryEntry* entry, const EntryAttributes* attributes,
              bool terminal) {
  line->Unsigned(entry->isDirectory ? 0 : entry->size);
  line->Char(' ');
  line->Text(MonthName(entry->month));
  line->Char(' ');
  line->Signed(entry->day);
  line->Char(' ');
  line->Signed(entry->year);
  line->Char(' ');
  Name(line, entry->name, terminal);
  if (entry->isDirectory) line->Char('/');
  if (attributes != nullptr && attributes->isLink) {
    line->Text(" -> ");
    Name(line, attributes->linkTarget, terminal);
  }
  line->Char('\n');
}

// The lines of one listing, plain or long.
void ListingLines(LineBuffer* lines, ISO9660* iso, System::Array<DirectoryEntry*>& files,
                  bool longForm, bool terminal) {
  for (int i = 0; i < files.get_Length(); ++i) {
    const DirectoryEntry* entry = files[i];
    if (longForm) {
      LongLine(lines, entry, iso->GetAttributes(entry), terminal);
    } else {
      Name(lines, entry->name, terminal);
      lines->Char('\n');
    }
  }
}

// "ls:PATH: reason", the path shown as messages show names.
void ReportLine(LineBuffer* lines, const CString& path, const char* reason) {
  lines->Text("ls:");
  lines->Text(EscapedText(path).getText());
  lines->Text(": ");
  lines->Text(reason);
  lines->Char('\n');
}

// Opens the file `path` names for `command`, or prints why not: "read error" when the image
// could not be read on the way (which is no proof that the file is missing), else "file not
// found". The file is the caller's.
File* OpenOrReport(ISO9660* iso, const char* command, const char* path, FILE* out, bool* failed) {
  bool unreadable = false;
  File* file = iso->GetFile(CString(path, -1), &unreadable);
  if (file != nullptr) return file;
  fprintf(out, unreadable ? "%s:read error\n" : "%s:file not found\n", command);
  if (unreadable) *failed = true;
  return nullptr;
}

// The names of a plain listing, kept until the listing is known to have succeeded (a failed one
// prints none of them), each as its length, its bytes and a zero byte.
class NameLines : public ISO9660::NameSink {
 public:
  NameLines() : bytes_(nullptr), used_(0), capacity_(0), count_(0) {}
  NameLines(const NameLines&) = delete;
  NameLines& operator=(const NameLines&) = delete;
  ~NameLines() { free(bytes_); }

  void Name(const char* text, int length) override {
    const size_t size = size_t(length);
    if (capacity_ - used_ < sizeof(length) + size + 1) Grow(sizeof(length) + size + 1);
    memcpy(bytes_ + used_, &length, sizeof(length));
    memcpy(bytes_ + used_ + sizeof(length), text, size);
    used_ += sizeof(length) + size;
    bytes_[used_++] = '\0';
    ++count_;
  }
  int Count() const { return count_; }
  // Writes one line for each name, as ListingLines writes them.
  void Write(LineBuffer* lines, bool terminal) const {
    for (size_t at = 0; at < used_;) {
      int length = 0;
      memcpy(&length, bytes_ + at, sizeof(length));
      ::Name(lines, bytes_ + at + sizeof(length), length, terminal);
      lines->Char('\n');
      at += sizeof(length) + size_t(length) + 1;
    }
  }

 private:
  void Grow(size_t more) {
    size_t capacity = capacity_ < 4096 ? 4096 : capacity_ * 2;
    while (capacity - used_ < more) capacity *= 2;
    char* grown = static_cast<char*>(realloc(bytes_, capacity));
    SYSTEM_CHECK(grown != nullptr);
    bytes_ = grown;
    capacity_ = capacity;
  }

  char* bytes_;  // owned
  size_t used_;
  size_t capacity_;
  int count_;
};

// For a listing that came back empty without a failure: whether path names a directory after
// all, one whose extent holds no records (a directory lists its own "." and ".." otherwise).
// A path that names none prints nothing here, and says so in words on a terminal.
bool NamesEmptyDirectory(ISO9660* iso, const char* path, FILE* out, bool* failed) {
  bool unreadable = false;
  if (iso->NamesDirectory(CString(path, -1), &unreadable)) return true;
  if (unreadable) {
    fprintf(out, "ls:read error\n");
    *failed = true;
  } else {
    SayNoDirectory(path);
  }
  return false;
}

// The lines of a long listing as its entries come, without a node kept for any of them.
class LongLines : public ISO9660::EntrySink {
 public:
  LongLines(LineBuffer* lines, bool terminal) : lines_(lines), terminal_(terminal), count_(0) {}
  void Entry(const DirectoryEntry* entry, const EntryAttributes* attributes) override {
    LongLine(lines_, entry, attributes, terminal_);
    ++count_;
  }
  int Count() const { return count_; }

 private:
  LineBuffer* lines_;  // the caller's
  const bool terminal_;
  int count_;
};

}  // namespace

bool ls(ISO9660* iso, const char* path, bool longForm, FILE* out, bool* failed) {
  bool unreadable = false;
  if (!longForm) {
    NameLines names;
    if (iso->ListNames(CString(path, -1), &names, &unreadable)) {
      LineBuffer lines(out);
      if (!unreadable) names.Write(&lines, isatty(fileno(out)) == 1);
      lines.Flush();
      if (unreadable) {
        fprintf(out, "ls:read error\n");
        *failed = true;
        return false;
      }
      return names.Count() > 0 || NamesEmptyDirectory(iso, path, out, failed);
    }
  }
  const bool terminal = isatty(fileno(out)) == 1;
  if (longForm) {
    LineBuffer lines(out);
    LongLines entries(&lines, terminal);
    if (iso->ListEntries(CString(path, -1), &entries, &unreadable)) {
      lines.Flush();
      if (unreadable) {
        fprintf(out, "ls:read error\n");
        *failed = true;
        return false;
      }
      return entries.Count() > 0 || NamesEmptyDirectory(iso, path, out, failed);
    }
  }
  System::Array<DirectoryEntry*> files = iso->GetFileSystemEntries(CString(path, -1), &unreadable);
  LineBuffer lines(out);
  ListingLines(&lines, iso, files, longForm, terminal);
  lines.Flush();
  if (unreadable) {
    fprintf(out, "ls:read error\n");
    *failed = true;
    return false;
  }
  return files.get_Length() > 0 || NamesEmptyDirectory(iso, path, out, failed);
}

bool read(ISO9660* iso, const char* filePath, FILE* out, bool* failed) {
  File* file = OpenOrReport(iso, "read", filePath, out, failed);
  if (file == nullptr) return false;
  CopyResult result = CopyToStream(file, out);
  delete file;
  if (result == kCopied && fflush(out) == 0) return true;
  fprintf(out, result == kReadFailed ? "read:read error\n" : "read:write error\n");
  *failed = true;
  return false;
}

bool cp(ISO9660* iso, const char* filePath, const char* outPath, FILE* out, bool* failed) {
  File* file = OpenOrReport(iso, "cp", filePath, out, failed);
  if (file == nullptr) return false;
  if (outPath == nullptr) {
    delete file;
    return false;
  }
  // The copy goes to a temporary file beside the destination and takes its place only once it is
  // whole, so a failure leaves the destination as it was.
  HostFile to;
  if (!to.Open(AT_FDCWD, outPath)) {
    delete file;
    fprintf(out, "cp:write error\n");
    *failed = true;
    return false;
  }
  CopyResult result = CopyToDescriptor(file, to.fd());
  delete file;
  if (result == kCopied && !to.Commit()) result = kWriteFailed;
  if (result == kCopied) return true;
  to.Abandon();
  fprintf(out, result == kReadFailed ? "cp:read error\n" : "cp:write error\n");
  *failed = true;
  return false;
}

namespace {

// The lines of ls -R for each section of the walk: "PATH:", the listing's lines, an empty line
// between sections, and "ls:PATH: reason" for what was not entered.
class SectionLines : public SectionSink {
 public:
  SectionLines(ISO9660* iso, FILE* out, bool longForm)
      : iso_(iso), lines_(out), longForm_(longForm), terminal_(isatty(fileno(out)) == 1) {}
  void Section(WalkFrame& frame) override {
    if (!first_) lines_.Char('\n');
    first_ = false;
    Name(&lines_, frame.path, terminal_);
    lines_.Text(":\n");
    ListingLines(&lines_, iso_, frame.entries, longForm_, terminal_);
  }
  void Problem(const CString& path, const char* reason) override {
    ReportLine(&lines_, path, reason);
  }
  void Flush() { lines_.Flush(); }

 private:
  ISO9660* iso_;
  LineBuffer lines_;
  const bool longForm_;
  const bool terminal_;
  bool first_ = true;
};

}  // namespace

bool lsRecursive(ISO9660* iso, const char* path, bool longForm, FILE* out, bool* failed) {
  SectionLines lines(iso, out, longForm);
  const bool whole = WalkSections(iso, path, &lines, failed);
  lines.Flush();
  return whole;
}
