/*
 * Prints names or paths with a NUL after each, using JsonWriter purely as a buffer through Raw()
 * and Char(), so no JSON punctuation appears. lsNul fetches one directory's entries and writes
 * them itself, while lsRecursiveNul passes a NulPaths sink to WalkSections, which calls back with
 * sections and problems. Buffered text reaches the stream at the latest when the local writer is
 * destroyed on return.
 */
#include "NulListing.h"

#include <unistd.h>

#include <cstring>

#include "FailureWords.h"
#include "JsonWriter.h"
#include "SectionWalk.h"
#include "TerminalText.h"

using TarnAPI::CString;

namespace {

// The output goes through the JSON writer's block buffer, as raw text.
void Text(JsonWriter* out, const CString& text, bool terminal) {
  const char* bytes = text;
  if (bytes == nullptr) return;
  const char* end = bytes + text.getLength();
  if (!terminal) {
    out->Raw(bytes, size_t(end - bytes));
    return;
  }
  while (bytes < end) {
    const size_t length = PrintableCharLength(bytes, end);
    if (length == 0) {
      out->Char('?');
      ++bytes;
    } else {
      out->Raw(bytes, length);
      bytes += length;
    }
  }
}

// "ls:PATH: reason" or "ls:reason", ended by a NUL byte.
void Message(JsonWriter* out, const CString* path, const char* reason) {
  out->Raw("ls:", 3);
  if (path != nullptr) {
    const CString shown = EscapedText(*path);
    out->Raw(shown.getText(), size_t(shown.getLength()));
    out->Raw(": ", 2);
  }
  out->Raw(reason, strlen(reason));
  out->Char('\0');
}

class NulPaths : public SectionSink {
 public:
  NulPaths(JsonWriter* out, bool terminal) : out_(out), terminal_(terminal) {}
  void Section(WalkFrame& frame) override {
    // The root's path is ".", and its entries go out as "a" rather than "./a".
    const bool root = frame.path.getLength() == 1 && frame.path.getText()[0] == '.';
    for (int i = 0; i < frame.entries.get_Length(); ++i) {
      // Only a directory's own records are dropped; entries marked unsafe or duplicate are still
      // printed, even though the walk does not descend into them.
      if (frame.kinds[size_t(i)] == kEntryOwnRecord) continue;
      if (!root) {
        Text(out_, frame.path, terminal_);
        out_->Char('/');
      }
      Text(out_, frame.entries[i]->name, terminal_);
      out_->Char('\0');
    }
  }
  void Problem(const CString& path, const char* reason) override { Message(out_, &path, reason); }

 private:
  JsonWriter* out_;
  bool terminal_;
};

}  // namespace

bool lsNul(ISO9660* iso, const char* path, FILE* out, bool* failed) {
  if (path == nullptr) return false;
  bool unreadable = false;
  System::Array<DirectoryEntry*> files = iso->GetFileSystemEntries(CString(path, -1), &unreadable);
  const bool terminal = isatty(fileno(out)) == 1;
  JsonWriter text(out);
  // As ls prints none of the names of a listing that failed.
  for (int i = 0; i < files.get_Length() && !unreadable; ++i) {
    Text(&text, files[i]->name, terminal);
    text.Char('\0');
  }
  // An empty result alone does not tell an empty directory from a path that names none, so
  // NamesDirectory() decides. It may itself meet a read error, which is why `unreadable` is tested
  // again below.
  if (!unreadable && files.get_Length() == 0) {
    if (iso->NamesDirectory(CString(path, -1), &unreadable)) return true;
    if (!unreadable) SayNoDirectory(path);
  }
  if (unreadable) {
    Message(&text, nullptr, "read error");
    *failed = true;
    return false;
  }
  return files.get_Length() > 0;
}

bool lsRecursiveNul(ISO9660* iso, const char* path, FILE* out, bool* failed) {
  JsonWriter text(out);
  NulPaths paths(&text, isatty(fileno(out)) == 1);
  return WalkSections(iso, path, &paths, failed);
}
