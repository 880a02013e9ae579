/*
 * Walks a directory tree depth first without recursion, giving the sink each directory before its
 * subdirectories and each problem as it is met. TreeWalk holds the stack of open directories and
 * `next` the position within each, so the two must grow and shrink together.
 */
#include "SectionWalk.h"

#include "FailureWords.h"

using TarnAPI::CString;

bool WalkSections(ISO9660* iso, const char* path, SectionSink* sink, bool* failed) {
  if (path == nullptr) return false;
  TreeWalk walk(iso, false);
  bool unreadable = false;
  if (!walk.Start(CString(path, -1), &unreadable)) {
    if (unreadable) {
      sink->Problem(CString(path, -1), "read error");
      *failed = true;
    } else {
      SayNoDirectory(path);
    }
    return false;
  }
  bool whole = true;
  // next[depth] is the entry of that frame to look at next; a frame's section is given when it
  // is entered.
  System::Vector<int> next;
  while (!walk.Done()) {
    WalkFrame& frame = walk.Top();
    // A successful Descend() leaves the walk one level deeper than `next`, which marks the top
    // frame as new.
    if (next.size() < size_t(walk.Depth())) {
      sink->Section(frame);
      if (frame.failed) {
        sink->Problem(frame.path, "read error");
        whole = false;
      }
      next.push_back(0);
    }
    // Advanced before any descent, so that the walk resumes at the following sibling once the
    // child is left.
    const int index = next.back()++;
    if (index >= frame.entries.get_Length()) {
      walk.Leave();
      next.pop_back();
      continue;
    }
    const DirectoryEntry* entry = frame.entries[index];
    const EntryKind kind = frame.kinds[size_t(index)];
    if (!walk.IsDirectory(entry) || kind == kEntryOwnRecord) continue;
    const char* reason = nullptr;
    if (kind == kEntryUnsafe) {
      reason = "unsafe name, skipped";
    } else if (kind == kEntryDuplicate) {
      reason = "duplicate name, skipped";
    } else if (walk.Descend(index) == TreeWalk::kLoop) {
      reason = "directory loop, skipped";
    }
    if (reason != nullptr) {
      sink->Problem(TreeWalk::ChildPath(frame.path, entry->name), reason);
      whole = false;
    }
  }
  // The flag is set but never cleared, so a caller can gather several walks in one.
  if (!whole) *failed = true;
  return whole;
}
