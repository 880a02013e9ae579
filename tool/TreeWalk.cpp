/*
 * Runs a depth-first walk on an explicit stack of frames. Start and Descend both go through Push,
 * which lists a directory, has Classify settle the kind of each entry and only then stacks the
 * frame; Leave undoes one Push. The set of entered extents outlasts the frames and is emptied only
 * by Start, so a directory met again after it was left is still refused. Descend clears the
 * parent's path and Leave restores it from the child's, so the two must pair up.
 */
#include "TreeWalk.h"

#include <algorithm>
#include <cstring>

using TarnAPI::CString;

namespace {

bool NameIs(const CString& name, const char* text) {
  const char* bytes = name;
  // strcmp stops at a zero byte, so the lengths are compared too: a two-byte name made of '.' and
  // a zero byte is not ".".
  return bytes != nullptr && strcmp(bytes, text) == 0 && size_t(name.getLength()) == strlen(text);
}

// Orders names by their bytes, the shorter first where one begins the other.
bool NameBefore(const CString& a, const CString& b) {
  const size_t aLength = size_t(a.getLength());
  const size_t bLength = size_t(b.getLength());
  const int order = memcmp(a.getText(), b.getText(), aLength < bLength ? aLength : bLength);
  return order != 0 ? order < 0 : aLength < bLength;
}

bool SameName(const CString& a, const CString& b) {
  return a.getLength() == b.getLength() &&
         memcmp(a.getText(), b.getText(), size_t(a.getLength())) == 0;
}

}  // namespace

TreeWalk::TreeWalk(ISO9660* iso, bool passForks) : iso_(iso), passForks_(passForks) {}

bool TreeWalk::Start(const CString& path, bool* failed) {
  frames_.clear();
  entered_.clear();
  *failed = false;
  DirectoryEntry* directory = iso_->FindDirectory(path, failed);
  if (directory == nullptr) return false;
  Push(path, nullptr, directory);
  WalkFrame& first = frames_.back();
  *failed = first.failed;
  // A directory lists its own records at least: an empty listing names none, or one whose extent
  // holds no records.
  if (first.entries.get_Length() == 0) {
    // An empty listing that met no failure stays as a frame without entries if the path does name
    // a directory; entered_ is then left empty, as there is no record to take an extent from.
    if (!first.failed && iso_->NamesDirectory(path, failed)) return true;
    frames_.clear();
    return false;
  }
  if (first.kinds[0] == kEntryOwnRecord) entered_.insert(first.entries[0]->extent);
  return true;
}

TreeWalk::Result TreeWalk::Descend(int index) {
  WalkFrame& top = frames_.back();
  DirectoryEntry* entry = top.entries[index];
  if (!entered_.insert(entry->extent).second) return kLoop;
  const CString path = ChildPath(top.path, entry->name);
  // The child's path begins with this one's (but for the first frame's ".", which stays).
  if (frames_.size() > 1) top.path = CString();
  // Push may move the frames as the stack grows, so top must not be used after this call.
  Push(path, entry, entry);
  return kEntered;
}

void TreeWalk::Leave() {
  // What the listing added to the volume's tree goes with the frame, so that the walk holds the
  // nodes of the directories it is in, not of the whole tree.
  iso_->ReleaseDirectoryListing(frames_.back().directory);
  // Copied because pop_back destroys the frame that holds it.
  const CString path = frames_.back().path;
  frames_.pop_back();
  // Leaving a/b/c with a parent pathLength of 3 gives the parent a/b again.
  if (frames_.size() > 1) frames_.back().path = CString(path.getText(), frames_.back().pathLength);
}

CString TreeWalk::Path(int depth) const {
  const WalkFrame& frame = frames_[size_t(depth)];
  if (depth == 0 || size_t(depth) + 1 == frames_.size()) return frame.path;
  return CString(frames_.back().path.getText(), frame.pathLength);
}

bool TreeWalk::IsLink(const DirectoryEntry* entry) const {
  const EntryAttributes* attributes = iso_->GetAttributes(entry);
  return attributes != nullptr && attributes->isLink;
}

bool TreeWalk::IsDirectory(const DirectoryEntry* entry) const {
  return entry->isDirectory && !IsLink(entry);
}

CString TreeWalk::ChildPath(const CString& path, const CString& name) {
  if (NameIs(path, ".")) return name;
  CString child = path;
  child += '/';
  child += name;
  return child;
}

bool TreeWalk::SafeName(const CString& name) {
  const char* text = name;
  const size_t length = size_t(name.getLength());
  if (text == nullptr || length == 0) return false;
  if (NameIs(name, ".") || NameIs(name, "..")) return false;
  return memchr(text, '/', length) == nullptr && memchr(text, '\0', length) == nullptr;
}

void TreeWalk::Push(const CString& path, const DirectoryEntry* entry, DirectoryEntry* directory) {
  WalkFrame frame;
  frame.path = path;
  frame.pathLength = path.getLength();
  frame.entry = entry;
  frame.directory = directory;
  frame.failed = false;
  frame.forks = false;
  System::Vector<bool> forks;
  // Without passForks_ the vector stays empty, and the size check in Classify then lets no entry
  // count as a fork.
  frame.entries = iso_->ListDirectory(directory, &frame.failed, passForks_ ? &forks : nullptr);
  Classify(&frame, forks);
  frames_.push_back(frame);
}

void TreeWalk::Classify(WalkFrame* frame, const System::Vector<bool>& forks) const {
  const int count = frame->entries.get_Length();
  frame->kinds.assign(size_t(count), kEntryTaken);
  System::Vector<int> named;
  for (int i = 0; i < count; ++i) {
    const CString& name = frame->entries[i]->name;
    // Position matters as well as the name: a ".." at index 2 is no own record and, unless marked
    // as a fork, ends up unsafe.
    if ((i == 0 && NameIs(name, ".")) || (i <= 1 && NameIs(name, ".."))) {
      frame->kinds[size_t(i)] = kEntryOwnRecord;
    } else if (size_t(i) < forks.size() && forks[size_t(i)]) {
      frame->kinds[size_t(i)] = kEntryFork;
      frame->forks = true;
    } else if (!SafeName(name)) {
      frame->kinds[size_t(i)] = kEntryUnsafe;
    } else {
      named.push_back(i);
    }
  }
  // Entries of one name stand together once sorted, each run in record order.
  System::Array<DirectoryEntry*>& entries = frame->entries;
  // Indices are sorted, not entries, so the listing keeps its record order; named was filled in
  // ascending order, which the stable sort preserves within a run.
  std::stable_sort(named.begin(), named.end(), [&entries](int a, int b) {
    return NameBefore(entries[a]->name, entries[b]->name);
  });
  for (size_t run = 0; run < named.size();) {
    size_t end = run + 1;
    while (end < named.size() && SameName(entries[named[run]]->name, entries[named[end]]->name)) {
      ++end;
    }
    if (end - run > 1) {
      // If records 2 and 5 share a name and only 2 is a link, 5 is taken and 2 becomes the
      // duplicate; if both are links, 2 stays chosen.
      size_t chosen = run;
      for (size_t i = run; i < end; ++i) {
        if (!IsLink(entries[named[i]])) {
          chosen = i;
          break;
        }
      }
      for (size_t i = run; i < end; ++i) {
        if (i != chosen) frame->kinds[size_t(named[i])] = kEntryDuplicate;
      }
    }
    run = end;
  }
}
