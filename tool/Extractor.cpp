#include "Commands.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "FileCopy.h"
#include "HostEntries.h"
#include "HostFile.h"
#include "ProgressLine.h"
#include "TerminalText.h"
#include "TreeWalk.h"

using TarnAPI::CString;

namespace {

// Host directories held open at once: the target's, and those of the innermost directories of
// the walk. One further up is closed while the walk is below it and opened again through ".."
// from its child when the walk comes back.
const size_t kOpenDirectories = 200;

// A host directory of the walk, beside its frame.
struct HostDirectory {
  int fd;  // -1 while closed to keep few open, or when it could not be opened again
  struct stat st;
  bool created;  // made by this run: gets its mode when the walk leaves it
  bool lost;     // could not be opened again: the rest of its entries are skipped
};

// An entry's path in the image, for its messages and for a lookup by path: put together only when
// one needs it, since a deep directory's path is long and most entries never need theirs. Points
// at the directory's path and the entry's name, which must outlive it; a null directory makes
// the name the whole path.
struct EntryPath {
  const CString* directory;
  const CString* name;
  CString Text() const {
    return directory == nullptr ? *name : TreeWalk::ChildPath(*directory, *name);
  }
};

class Extractor {
 public:
  Extractor(ISO9660* iso, FILE* out, bool keep)
      : iso_(iso),
        out_(out),
        keep_(keep),
        mask_(0),
        whole_(true),
        walk_(iso, true),
        progress_(2, "extract") {
    mask_ = umask(0);
    umask(mask_);
  }
  ~Extractor() {
    for (const HostDirectory& dir : dirs_) {
      if (dir.fd >= 0) close(dir.fd);
    }
  }
  Extractor(const Extractor&) = delete;
  Extractor& operator=(const Extractor&) = delete;

  bool Run(const char* path, const char* target);

 private:
  bool OpenTarget(const char* target);
  void CountTotals(const CString& path);
  void Walk();
  void Enter(int index);
  void LeaveDirectory();
  // Writes a file, link or nothing for an entry that is no directory.
  void Entry(int parent, const EntryPath& path, const DirectoryEntry* entry);
  void WriteFile(int parent, const EntryPath& path, const DirectoryEntry* entry);
  void WriteLink(int parent, const EntryPath& path, const DirectoryEntry* entry,
                 const EntryAttributes* attributes);

  bool Regular(const DirectoryEntry* entry) const;
  mode_t Mode(const DirectoryEntry* entry, mode_t standard) const;

  void Report(const CString& path, const char* reason);
  // "what: <the reason errno holds>".
  void ReportError(const CString& path, const char* what);
  void ReportOutcome(const CString& path, HostOutcome outcome, const char* what);
  // The same for an entry's path, put together once errno is read.
  void ReportError(const EntryPath& path, const char* what);
  void ReportOutcome(const EntryPath& path, HostOutcome outcome, const char* what);

  ISO9660* iso_;
  FILE* out_;
  bool keep_;
  mode_t mask_;
  bool whole_;
  TreeWalk walk_;
  System::Vector<HostDirectory> dirs_;  // one for each frame of the walk
  System::Vector<int> next_;            // the next entry to take, for each frame
  ProgressLine progress_;
};

bool Extractor::Run(const char* path, const char* target) {
  const CString source(path, -1);
  bool unreadable = false;
  // Counted first: a walk that leaves a directory releases every listing of it.
  if (progress_.Shown()) CountTotals(source);
  if (walk_.Start(source, &unreadable)) {
    if (!OpenTarget(target)) return false;
    if (walk_.Top().failed) Report(source, "read error");
    Walk();
    return whole_;
  }
  if (unreadable) {
    Report(source, "read error");
    return false;
  }
  // A file: its entry in its directory's listing, which tells its mode, time and kind.
  const int slash = source.lastIndexOf('/');
  const CString directory = slash < 0 ? CString(".") : source.substring(0, slash);
  const CString name = source.substring(slash + 1, source.getLength() - slash - 1);
  const DirectoryEntry* entry = nullptr;
  if (name.getLength() > 0 && walk_.Start(directory, &unreadable)) {
    WalkFrame& frame = walk_.Top();
    for (int i = 0; i < frame.entries.get_Length() && entry == nullptr; ++i) {
      if (frame.kinds[size_t(i)] == kEntryTaken && frame.entries[i]->name == name &&
          !walk_.IsDirectory(frame.entries[i])) {
        entry = frame.entries[i];
      }
    }
  }
  if (entry == nullptr) {
    Report(source, unreadable ? "read error" : "not found");
    return false;
  }
  if (!OpenTarget(target)) return false;
  if (Regular(entry)) progress_.SetTotals(1, entry->size);
  Entry(dirs_.back().fd, EntryPath{nullptr, &source}, entry);
  return whole_;
}

bool Extractor::OpenTarget(const char* target) {
  const int fd = OpenTargetDirectory(target);
  HostDirectory dir = {fd, {}, false, false};
  if (fd < 0 || fstat(fd, &dir.st) != 0) {
    ReportError(CString(target, -1), "cannot create the target directory");
    if (fd >= 0) close(fd);
    return false;
  }
  dirs_.push_back(dir);
  next_.push_back(0);
  return true;
}

void Extractor::CountTotals(const CString& path) {
  TreeWalk count(iso_, true);
  bool unreadable = false;
  if (!count.Start(path, &unreadable)) return;
  uint64_t files = 0;
  uint64_t bytes = 0;
  System::Vector<int> next(1, 0);
  while (!count.Done()) {
    const int index = next.back()++;
    WalkFrame& frame = count.Top();
    if (index >= frame.entries.get_Length()) {
      count.Leave();
      next.pop_back();
      continue;
    }
    const DirectoryEntry* entry = frame.entries[index];
    if (frame.kinds[size_t(index)] != kEntryTaken) continue;
    if (count.IsDirectory(entry)) {
      if (count.Descend(index) == TreeWalk::kEntered) next.push_back(0);
    } else if (!count.IsLink(entry) && Regular(entry)) {
      ++files;
      bytes += entry->size;
    }
  }
  progress_.SetTotals(files, bytes);
}

void Extractor::Walk() {
  while (!walk_.Done()) {
    WalkFrame& frame = walk_.Top();
    const int index = next_.back()++;
    if (index >= frame.entries.get_Length() || dirs_.back().lost) {
      LeaveDirectory();
      continue;
    }
    const DirectoryEntry* entry = frame.entries[index];
    const EntryKind kind = frame.kinds[size_t(index)];
    // A resource fork is never extracted, under any names.
    if (kind == kEntryOwnRecord || kind == kEntryFork) continue;
    const EntryPath path = {&frame.path, &entry->name};
    if (kind == kEntryUnsafe) {
      Report(path.Text(), "unsafe name, skipped");
    } else if (kind == kEntryDuplicate) {
      Report(path.Text(), "duplicate name, skipped");
    } else if (walk_.IsDirectory(entry)) {
      Enter(index);
    } else {
      Entry(dirs_.back().fd, path, entry);
    }
  }
}

void Extractor::Enter(int index) {
  const DirectoryEntry* entry = walk_.Top().entries[index];
  const CString path = TreeWalk::ChildPath(walk_.Top().path, entry->name);
  if (walk_.Descend(index) == TreeWalk::kLoop) {
    Report(path, "directory loop, skipped");
    return;
  }
  HostDirectory dir = {-1, {}, false, false};
  const HostOutcome outcome =
      EnterDirectory(dirs_.back().fd, entry->name, &dir.fd, &dir.created, &dir.st);
  if (outcome != kHostDone) {
    ReportOutcome(path, outcome, "cannot make the directory");
    walk_.Leave();
    return;
  }
  if (walk_.Top().failed) Report(path, "read error");
  dirs_.push_back(dir);
  next_.push_back(0);
  // The target's descriptor stays open throughout.
  if (dirs_.size() > kOpenDirectories + 1) {
    HostDirectory& far = dirs_[dirs_.size() - 1 - kOpenDirectories];
    if (far.fd >= 0) close(far.fd);
    far.fd = -1;
  }
}

void Extractor::LeaveDirectory() {
  HostDirectory dir = dirs_.back();
  const DirectoryEntry* entry = walk_.Top().entry;
  // A directory made here gets its mode; every directory entered gets its time, which writing
  // its contents has just changed.
  if (entry != nullptr && dir.fd >= 0) {
    const CString path = walk_.Top().path;
    if (dir.created && fchmod(dir.fd, Mode(entry, 0777)) != 0) {
      ReportError(path, "cannot set the mode");
    }
    int64_t seconds = 0;
    if (iso_->ModificationTime(entry, &seconds) && !SetTime(dir.fd, time_t(seconds))) {
      ReportError(path, "cannot set the time");
    }
  }
  if (dirs_.size() > 1) {
    HostDirectory& parent = dirs_[dirs_.size() - 2];
    if (parent.fd < 0 && !parent.lost) {
      parent.fd = dir.fd >= 0 ? ReopenParent(dir.fd, &parent.st) : -1;
      if (parent.fd < 0) {
        parent.lost = true;
        ReportError(walk_.Path(walk_.Depth() - 2), "cannot open the directory again, rest skipped");
      }
    }
  }
  if (dir.fd >= 0) close(dir.fd);
  dirs_.pop_back();
  next_.pop_back();
  walk_.Leave();
}

void Extractor::Entry(int parent, const EntryPath& path, const DirectoryEntry* entry) {
  const EntryAttributes* attributes = iso_->GetAttributes(entry);
  if (attributes != nullptr && attributes->isLink) {
    WriteLink(parent, path, entry, attributes);
  } else if (!Regular(entry)) {
    Report(path.Text(), "device, FIFO or socket, skipped");
  } else {
    WriteFile(parent, path, entry);
    progress_.AddFile();
  }
}

void Extractor::WriteFile(int parent, const EntryPath& path, const DirectoryEntry* entry) {
  bool replace = false;
  const HostOutcome outcome = PrepareFile(parent, entry->name, keep_, &replace);
  if (outcome == kHostKept) {
    progress_.AddBytes(entry->size);
    return;
  }
  if (outcome != kHostDone) {
    ReportOutcome(path, outcome, "cannot write the file");
    return;
  }
  bool failed = false;
  File* file =
      walk_.Top().forks ? iso_->GetDataFile(path.Text(), &failed) : iso_->OpenEntry(entry, &failed);
  if (file == nullptr) {
    Report(path.Text(), "read error");
    return;
  }
  HostFile to;
  if (!to.OpenEntry(parent, entry->name, replace)) {
    ReportError(path, "cannot create the file");
    delete file;
    return;
  }
  CountingFile counted(file, &progress_);
  CopyResult result = CopyToDescriptor(&counted, to.fd());
  int error = errno;
  // The record date is the open file's: a data file opened by its path has its own record's,
  // where the entry may carry a fork's.
  int64_t seconds = 0;
  const bool timed = iso_->ModificationTime(entry, file, &seconds);
  delete file;
  const EntryAttributes* attributes = iso_->GetAttributes(entry);
  // A new file has 0666 limited by the umask already.
  if (result == kCopied && attributes != nullptr && attributes->hasMode &&
      fchmod(to.fd(), Mode(entry, 0666)) != 0) {
    result = kWriteFailed;
    error = errno;
  }
  if (result == kCopied && timed && !SetTime(to.fd(), time_t(seconds))) {
    result = kWriteFailed;
    error = errno;
  }
  if (result == kCopied && !to.Commit()) {
    result = kWriteFailed;
    error = errno;
  }
  if (result == kCopied) return;
  to.Abandon();
  errno = error;
  if (result == kReadFailed) {
    Report(path.Text(), "read error");
  } else {
    ReportError(path, "write error");
  }
}

void Extractor::WriteLink(int parent, const EntryPath& path, const DirectoryEntry* entry,
                          const EntryAttributes* attributes) {
  const CString& target = attributes->linkTarget;
  if (strlen(target.getText()) != size_t(target.getLength())) {
    Report(path.Text(), "link target holds a zero byte, skipped");
    return;
  }
  const HostOutcome outcome = MakeLink(parent, entry->name, target.getText(), keep_);
  if (outcome == kHostKept) return;
  if (outcome != kHostDone) {
    ReportOutcome(path, outcome, "cannot make the link");
    return;
  }
  int64_t seconds = 0;
  if (iso_->ModificationTime(entry, &seconds) && !SetLinkTime(parent, entry->name, time_t(seconds))) {
    ReportError(path, "cannot set the time");
  }
}

bool Extractor::Regular(const DirectoryEntry* entry) const {
  const EntryAttributes* attributes = iso_->GetAttributes(entry);
  if (attributes == nullptr || !attributes->hasMode) return true;
  // The recorded type bits are POSIX's, which the host's names stand for.
  const dword type = attributes->mode & S_IFMT;
  return type == 0 || type == S_IFREG || type == S_IFDIR || type == S_IFLNK;
}

mode_t Extractor::Mode(const DirectoryEntry* entry, mode_t standard) const {
  const EntryAttributes* attributes = iso_->GetAttributes(entry);
  const mode_t mode =
      attributes != nullptr && attributes->hasMode ? mode_t(attributes->mode & 0777) : standard;
  return mode & ~mask_;
}

void Extractor::Report(const CString& path, const char* reason) {
  whole_ = false;
  progress_.Clear();
  fprintf(out_, "extract:%s: %s\n", EscapedText(path).getText(), reason);
}

void Extractor::ReportError(const CString& path, const char* what) {
  const int error = errno;
  CString reason(what, -1);
  reason += ": ";
  reason += strerror(error);
  Report(path, reason);
}

void Extractor::ReportError(const EntryPath& path, const char* what) {
  const int error = errno;
  const CString text = path.Text();
  errno = error;
  ReportError(text, what);
}

void Extractor::ReportOutcome(const EntryPath& path, HostOutcome outcome, const char* what) {
  const int error = errno;
  const CString text = path.Text();
  errno = error;
  ReportOutcome(text, outcome, what);
}

void Extractor::ReportOutcome(const CString& path, HostOutcome outcome, const char* what) {
  switch (outcome) {
    case kHostLinkInTheWay:
      return Report(path, "symbolic link in the way, left alone");
    case kHostDirectoryInTheWay:
      return Report(path, "directory in the way, left alone");
    case kHostFileInTheWay:
      return Report(path, "file in the way, left alone");
    case kHostOtherInTheWay:
      return Report(path, "device, FIFO or socket in the way, left alone");
    default:
      return ReportError(path, what);
  }
}

}  // namespace

bool extract(ISO9660* iso, int count, char** argv, FILE* out, bool* failed) {
  bool keep = false;
  if (count > 0 && strcmp(argv[0], "-k") == 0) {
    keep = true;
    ++argv;
    --count;
  }
  if (count != 2) {
    fprintf(out, "usage: ISO9660 [--names=...] isoImage extract [-k] path hostDir\n");
    return false;
  }
  Extractor extractor(iso, out, keep);
  const bool whole = extractor.Run(argv[0], argv[1]);
  if (!whole) *failed = true;
  return whole;
}
