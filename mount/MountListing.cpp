// The mount's listings: read from the volume when first needed (a large directory scanned, its
// nodes read only when a call needs them), sorted out as extract sorts a directory's entries,
// kept up to the cap and let go together.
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

// Records a scanned listing makes room for at once, at most.
const uint64_t kMostReserved = 1 << 20;

// A name a host directory can hold as one name.
bool SafeName(const char* text, size_t length) {
  if (text == nullptr || length == 0) return false;
  if ((length == 1 && text[0] == '.') || (length == 2 && text[0] == '.' && text[1] == '.')) {
    return false;
  }
  return memchr(text, '/', length) == nullptr && memchr(text, '\0', length) == nullptr;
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

// Keeps a scan's records in a listing: each name's characters, and its type.
class MountTree::ScanSink : public ISO9660::EntrySink {
 public:
  explicit ScanSink(Listing* listing) : listing_(listing) {}
  void Entry(const DirectoryEntry* entry, const EntryAttributes* attributes) override {
    if (listing_->scan.empty()) listing_->extent = NameIs(entry->name, ".") ? entry->extent : 0;
    ScannedEntry scanned;
    scanned.nameAt = uint32_t(listing_->names.size());
    scanned.nameLength = uint32_t(entry->name.getLength());
    scanned.type = attributes != nullptr && attributes->isLink ? S_IFLNK
                   : entry->isDirectory                        ? S_IFDIR
                                                               : FileType(attributes);
    const char* text = entry->name.getText();
    if (text != nullptr)
      listing_->names.insert(listing_->names.end(), text, text + scanned.nameLength);
    listing_->names.push_back('\0');
    listing_->scan.push_back(scanned);
  }

 private:
  Listing* listing_;
};

uint32_t MountTree::TypeOf(const Listing* listing, int index) const {
  if (listing->Scanned()) return listing->scan[size_t(index)].type;
  const DirectoryEntry* entry = listing->entries.GetValue(index);
  const EntryAttributes* attributes = iso_->GetAttributes(entry);
  if (attributes != nullptr && attributes->isLink) return S_IFLNK;
  return entry->isDirectory ? S_IFDIR : FileType(attributes);
}

MountTree::Listing* MountTree::ListingAt(uint64_t ino, const CString& path, uint64_t bytes,
                                         int* error) {
  ListingMap::iterator cached = listings_.find(ino);
  if (cached != listings_.end()) return cached->second;
  Listing* listing = new (std::nothrow) Listing;
  if (listing == nullptr) {
    *error = ENOMEM;
    return nullptr;
  }
  listing->path = path;
  listing->ino = ino;
  System::Vector<bool> forks;
  if (bytes >= kScanFrom) {
    // Room for as many records as the extent can hold (the shortest record has 34 bytes), up to
    // a bound: what is not used is never touched, and nothing is moved as the scan fills it.
    const uint64_t most = bytes / 34 < kMostReserved ? bytes / 34 : kMostReserved;
    listing->scan.reserve(size_t(most));
    listing->names.reserve(size_t(most) * 16);
    ScanSink sink(listing);
    bool failed = false;
    const bool scanned = iso_->ScanEntries(path, &sink, &failed) && !failed;
    // Damage, or nothing to show: the whole listing tells which, as it always has.
    if (!scanned) {
      listing->scan.clear();
      listing->names.clear();
      listing->extent = 0;
    }
  }
  if (!listing->Scanned()) {
    bool failed = false;
    listing->entries = iso_->GetFileSystemEntries(path, &failed, &forks);
    if (listing->entries.get_Length() == 0) {
      *error = failed ? EIO : ENOTDIR;
      delete listing;
      return nullptr;
    }
    listing->damaged = failed;
    // The directory's own "." record, first in its extent, tells where it lies; the numbers of
    // its entries are made from that.
    const DirectoryEntry* own = listing->entries[0];
    listing->extent = NameIs(own->name, ".") ? own->extent : 0;
  }
  const int count = listing->Count();

  auto isNamed = [listing](int i, const char* text) {
    return listing->NameLength(i) == strlen(text) &&
           memcmp(listing->NameText(i), text, listing->NameLength(i)) == 0;
  };
  System::Vector<int> named;
  for (int i = 0; i < count; ++i) {
    if ((i == 0 && isNamed(i, ".")) || (i <= 1 && isNamed(i, ".."))) continue;
    if (size_t(i) < forks.size() && forks[size_t(i)]) {
      listing->forks = true;
      continue;
    }
    if (SafeName(listing->NameText(i), listing->NameLength(i))) named.push_back(i);
  }
  // Entries of one name stand together once sorted, each run in record order. Most directories
  // are recorded in the order of their names already: one pass tells, and saves the sort.
  auto order = [listing](int a, int b) {
    const size_t aLength = listing->NameLength(a);
    const size_t bLength = listing->NameLength(b);
    const int bytes =
        memcmp(listing->NameText(a), listing->NameText(b), aLength < bLength ? aLength : bLength);
    return bytes != 0 ? bytes : (aLength < bLength ? -1 : (aLength > bLength ? 1 : 0));
  };
  auto before = [&order](int a, int b) { return order(a, b) < 0; };
  const bool inNameOrder = std::is_sorted(named.begin(), named.end(), before);
  if (!inNameOrder) std::stable_sort(named.begin(), named.end(), before);
  for (size_t run = 0; run < named.size();) {
    size_t end = run + 1;
    while (end < named.size() && order(named[run], named[end]) == 0) ++end;
    size_t chosen = run;
    for (size_t i = run; i < end; ++i) {
      if (TypeOf(listing, named[i]) != S_IFLNK) {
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
    if (TypeOf(listing, index) == S_IFDIR) ++listing->subdirectories;
  }
  listings_[ino] = listing;
  listedEntries_ += count;
  return listing;
}

int MountTree::Whole(Listing* listing) {
  if (!listing->Scanned()) return 0;
  bool failed = false;
  System::Vector<bool> forks;
  System::Array<DirectoryEntry*> entries =
      iso_->GetFileSystemEntries(listing->path, &failed, &forks);
  // The same records read again give the same listing; anything else is damage met now.
  const int count = entries.get_Length();
  if (count != listing->Count()) return EIO;
  for (int i = 0; i < count; ++i) {
    const size_t length = listing->NameLength(i);
    if (size_t(entries[i]->name.getLength()) != length ||
        (length > 0 && memcmp(entries[i]->name.getText(), listing->NameText(i), length) != 0)) {
      return EIO;
    }
  }
  listing->entries = entries;
  listing->damaged = failed;
  System::Vector<ScannedEntry>().swap(listing->scan);
  System::Vector<char>().swap(listing->names);
  return 0;
}

MountTree::Listing* MountTree::ListingOf(uint64_t ino, int* error) {
  ListingMap::iterator cached = listings_.find(ino);
  if (cached != listings_.end()) return cached->second;
  CString path;
  if (!PathOf(ino, &path)) {
    *error = nodes_.count(ino) != 0 ? ENOTDIR : ENOENT;
    return nullptr;
  }
  NodeMap::const_iterator node = nodes_.find(ino);
  const uint64_t bytes = node != nodes_.end() && ino != 1 ? node->second.attributes.size : 0;
  return ListingAt(ino, path, bytes, error);
}

int MountTree::FindShown(Listing* listing, const char* name, size_t length) const {
  const System::Vector<int>& byName = listing->byName;
  size_t low = 0;
  size_t high = byName.size();
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    const size_t atLength = listing->NameLength(byName[middle]);
    int order =
        memcmp(listing->NameText(byName[middle]), name, atLength < length ? atLength : length);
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
