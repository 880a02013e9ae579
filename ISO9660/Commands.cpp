#include "Commands.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

using TarnAPI::CString;

namespace {

// Files move in pieces of this size, so a command's memory stays small whatever the file's size.
const dword kPieceSize = 1 << 20;
const uintptr_t kPageSize = 4096;

const char* const kMonth[13] = {"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A month number outside the table prints as the empty text, like the month 0.
const char* MonthName(int month) { return month >= 0 && month <= 12 ? kMonth[month] : ""; }

const char* Printable(const CString& text) {
  const char* p = text;
  return p != nullptr ? p : "";
}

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
  line->Text(Printable(entry->name));
  if (entry->isDirectory) line->Char('/');
  line->Char('\n');
}

enum CopyResult { kCopied, kReadFailed, kWriteFailed };

// Moves the whole file into `to`, one piece at a time. The file's position is left at the end.
CopyResult CopyFile(File* file, FILE* to) {
  // The kernel copies into and out of a page-aligned buffer several times faster.
  byte* block = new (std::nothrow) byte[kPieceSize + kPageSize];
  if (block == nullptr) return kReadFailed;
  byte* piece = block + (kPageSize - reinterpret_cast<uintptr_t>(block) % kPageSize) % kPageSize;
  CopyResult result = kCopied;
  uint64_t left = file->GetSize();
  file->Seek(0, 0);
  while (left > 0) {
    dword wanted = left < kPieceSize ? dword(left) : kPieceSize;
    dword got = file->Read(piece, wanted);
    if (got != wanted) {
      result = kReadFailed;
      break;
    }
    if (fwrite(piece, 1, got, to) != got) {
      result = kWriteFailed;
      break;
    }
    // Read does not move the position; the next piece starts after this one.
    file->Seek(int(got), 1);
    left -= got;
  }
  delete[] block;
  return result;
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
      lines.Text(Printable(entry->name));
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
  CopyResult result = CopyFile(file, out);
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
  FILE* to = fopen(outPath, "wb");
  if (to == nullptr) {
    delete file;
    fprintf(out, "cp:write error\n");
    *failed = true;
    return false;
  }
  // Pieces are large and whole: written as they are, each in one request, without the stream's
  // own buffer cutting them up.
  setvbuf(to, nullptr, _IONBF, 0);
  CopyResult result = CopyFile(file, to);
  delete file;
  struct stat st;
  bool regular = fstat(fileno(to), &st) == 0 && S_ISREG(st.st_mode);
  if (fclose(to) != 0 && result == kCopied) result = kWriteFailed;
  if (result == kCopied) return true;
  // A partial copy would pass for the file; only a regular file is removed, never a device such
  // as /dev/full that the destination may name.
  if (regular) ::remove(outPath);
  fprintf(out, result == kReadFailed ? "cp:read error\n" : "cp:write error\n");
  *failed = true;
  return false;
}
