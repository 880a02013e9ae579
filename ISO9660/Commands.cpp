#include "Commands.h"

#include <fcntl.h>

#include <cstdio>
#include <cstring>

#include "FileCopy.h"
#include "HostFile.h"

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

// One line of the long listing, the same text as "%llu %s %d %d %s%s\n" would give.
void LongLine(LineBuffer* line, const DirectoryEntry* entry) {
  line->Unsigned(entry->isDirectory ? 0 : entry->size);
  line->Char(' ');
  line->Text(MonthName(entry->month));
  line->Char(' ');
  line->Signed(entry->day);
  line->Char(' ');
  line->Signed(entry->year);
  line->Char(' ');
  line->Text(entry->name.getText());
  if (entry->isDirectory) line->Char('/');
  line->Char('\n');
}

}  // namespace

bool ls(ISO9660* iso, const char* path, bool longForm, FILE* out, bool* failed) {
  const int before = iso->GetLastError();
  System::Array<DirectoryEntry*> files = iso->GetFileSystemEntries(CString(path, -1));
  LineBuffer lines(out);
  for (int i = 0; i < files.get_Length(); ++i) {
    const DirectoryEntry* entry = files[i];
    if (longForm) {
      LongLine(&lines, entry);
    } else {
      lines.Text(entry->name.getText());
      lines.Char('\n');
    }
  }
  lines.Flush();
  // The volume records each failure to read or allocate; the listing alone cannot tell an
  // unreadable directory from an empty one.
  if (iso->GetLastError() != before) {
    fprintf(out, "ls:read error\n");
    *failed = true;
    return false;
  }
  // A directory lists its own "." and ".." at least, so an empty listing names no directory (or
  // one whose records are all gone).
  return files.get_Length() > 0;
}

bool read(ISO9660* iso, const char* filePath, FILE* out, bool* failed) {
  const int before = iso->GetLastError();
  File* file = iso->GetFile(CString(filePath, -1));
  if (file == nullptr) {
    // A directory on the way that cannot be read is no proof that the file is missing.
    if (iso->GetLastError() != before) {
      fprintf(out, "read:read error\n");
      *failed = true;
      return false;
    }
    fprintf(out, "read:file not found\n");
    return false;
  }
  CopyResult result = CopyToStream(file, out);
  delete file;
  if (result == kCopied && fflush(out) == 0) return true;
  fprintf(out, result == kReadFailed ? "read:read error\n" : "read:write error\n");
  *failed = true;
  return false;
}

bool cp(ISO9660* iso, const char* filePath, const char* outPath, FILE* out, bool* failed) {
  const int before = iso->GetLastError();
  File* file = iso->GetFile(CString(filePath, -1));
  if (file == nullptr) {
    if (iso->GetLastError() != before) {
      fprintf(out, "cp:read error\n");
      *failed = true;
      return false;
    }
    fprintf(out, "cp:file not found\n");
    return false;
  }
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
