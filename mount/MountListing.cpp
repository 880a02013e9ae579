// The mount's listings: read from the volume when first needed, sorted out as extract sorts a
// directory's entries, kept up to the cap and let go together.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "MountTreeParts.h"

using TarnAPI::CString;

namespace {

bool NameIs(const CString& name, const char* text) {
  const char* bytes = name;
  return bytes != nullptr && size_t(name.getLength()) == strlen(text) && strcmp(bytes, text) == 0;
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

// A name a host directory can hold as one name.
bool SafeName(const CString& name) {
  const char* text = name;
  const size_t length = size_t(name.getLength());
  if (text == nullptr || length == 0 || NameIs(name, ".") || NameIs(name, "..")) return false;
  return memchr(text, '/', length) == nullptr && memchr(text, '\0', length) == nullptr;
}

bool IsLink(ISO9660* iso, const DirectoryEntry* entry) {
  const EntryAttributes* attributes = iso->GetAttributes(entry);
  return attributes != nullptr && attributes->isLink;
}

}  // namespace

bool MountTree::PathOf(uint64_t ino, CString* path) const {
  // Directory nodes hold their names; the chain up ends at the root, which every node below it
  // holds (a node is never let go before the nodes below it).
  System::Vector<const Text*> names;
  for (uint64_t at = ino; at != 1;) {
    NodeMap::const_iterator found = nodes_.find(at);
    if (found == nodes_.end() || !found->second.name) return false;
    names.push_back(found->second.name.get());
    at = found->second.parent;
  }
  if (names.empty()) {
    *path = ".";
    return true;
  }
  Text joined;
  for (size_t i = names.size(); i-- > 0;) {
    joined += *names[i];
    if (i != 0) joined += '/';
  }
  *path = CString(joined.data(), int(joined.size()));
  return true;
}

MountTree::Listing* MountTree::ListingAt(uint64_t ino, const CString& path, int* error) {
  ListingMap::iterator cached = listings_.find(ino);
  if (cached != listings_.end()) return cached->second;
  bool failed = false;
  System::Vector<bool> forks;
  System::Array<DirectoryEntry*> entries = iso_->GetFileSystemEntries(path, &failed, &forks);
  const int count = entries.get_Length();
  if (count == 0) {
    *error = failed ? EIO : ENOTDIR;
    return nullptr;
  }
  Listing* listing = new (std::nothrow) Listing;
  if (listing == nullptr) {
    *error = ENOMEM;
    return nullptr;
  }
  listing->path = path;
  listing->ino = ino;
  listing->entries = entries;
  listing->damaged = failed;
  // The directory's own "." record, first in its extent, tells where it lies; the numbers of
  // its entries are made from that.
  listing->extent = NameIs(entries[0]->name, ".") ? entries[0]->extent : 0;

  System::Vector<int> named;
  for (int i = 0; i < count; ++i) {
    const CString& name = entries[i]->name;
    if ((i == 0 && NameIs(name, ".")) || (i <= 1 && NameIs(name, ".."))) continue;
    if (size_t(i) < forks.size() && forks[size_t(i)]) {
      listing->forks = true;
      continue;
    }
    if (SafeName(name)) named.push_back(i);
  }
  // Entries of one name stand together once sorted, each run in record order. Most directories
  // are recorded in the order of their names already: one pass tells, and saves the sort.
  auto before = [&entries](int a, int b) { return NameBefore(entries[a]->name, entries[b]->name); };
  const bool inNameOrder = std::is_sorted(named.begin(), named.end(), before);
  if (!inNameOrder) std::stable_sort(named.begin(), named.end(), before);
  for (size_t run = 0; run < named.size();) {
    size_t end = run + 1;
    while (end < named.size() && SameName(entries[named[run]]->name, entries[named[end]]->name)) {
      ++end;
    }
    size_t chosen = run;
    for (size_t i = run; i < end; ++i) {
      if (!IsLink(iso_, entries[named[i]])) {
        chosen = i;
        break;
      }
    }
    listing->byName.push_back(named[chosen]);
    run = end;
  }
  listing->shown = listing->byName;
  if (!inNameOrder) std::sort(listing->shown.begin(), listing->shown.end());
  for (int index : listing->shown) {
    const DirectoryEntry* entry = entries[index];
    if (entry->isDirectory && !IsLink(iso_, entry)) ++listing->subdirectories;
  }
  listings_[ino] = listing;
  listedEntries_ += count;
  return listing;
}

MountTree::Listing* MountTree::ListingOf(uint64_t ino, int* error) {
  ListingMap::iterator cached = listings_.find(ino);
  if (cached != listings_.end()) return cached->second;
  CString path;
  if (!PathOf(ino, &path)) {
    *error = nodes_.count(ino) != 0 ? ENOTDIR : ENOENT;
    return nullptr;
  }
  return ListingAt(ino, path, error);
}

int MountTree::FindShown(Listing* listing, const char* name, size_t length) const {
  System::Array<DirectoryEntry*>& entries = listing->entries;
  const System::Vector<int>& byName = listing->byName;
  size_t low = 0;
  size_t high = byName.size();
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    const CString& at = entries[byName[middle]]->name;
    const size_t atLength = size_t(at.getLength());
    int order = memcmp(at.getText(), name, atLength < length ? atLength : length);
    if (order == 0) order = atLength < length ? -1 : (atLength > length ? 1 : 0);
    if (order == 0) return byName[middle];
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return -1;
}

void MountTree::Trim() {
  if (listedEntries_ <= kListingCap) return;
  // The deepest first: releasing a directory's listing lets go of what lies below it.
  System::Vector<Listing*> all;
  for (ListingMap::value_type& cached : listings_) all.push_back(cached.second);
  auto depth = [](const Listing* listing) {
    const char* text = listing->path.getText();
    return std::count(text, text + listing->path.getLength(), '/');
  };
  std::sort(all.begin(), all.end(),
            [&depth](const Listing* a, const Listing* b) { return depth(a) > depth(b); });
  for (Listing* listing : all) {
    iso_->ReleaseListing(listing->path);
    delete listing;
  }
  listings_.clear();
  listedEntries_ = 0;
  // Directories that paths went through were read too.
  iso_->ReleaseListing(CString("."));
}
