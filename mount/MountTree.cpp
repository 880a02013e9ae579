// The mount's nodes: lookups, attributes, links and listings by offset.
#include "MountTree.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "MountTreeParts.h"

using TarnAPI::CString;

namespace {

// Nodes the kernel never forgets hold this many lookups.
const uint64_t kPinned = uint64_t(1) << 62;

CString ChildPath(const CString& path, const CString& name) {
  if (path.getLength() == 1 && path.getText()[0] == '.') return name;
  CString child = path;
  child += '/';
  child += name;
  return child;
}

void Fill(uint64_t ino, const NodeAttributes& a, const MountIdentity& owner, struct stat* st) {
  memset(st, 0, sizeof(*st));
  st->st_ino = ino;
  st->st_mode = a.mode;
  st->st_nlink = a.nlink;
  st->st_uid = owner.uid;
  st->st_gid = owner.gid;
  st->st_size = off_t(a.size);
  st->st_blksize = 2048;
  st->st_blocks = blkcnt_t((a.size + 511) / 512);
  st->st_mtim.tv_sec = time_t(a.mtime);
  st->st_atim = st->st_mtim;
  st->st_ctim = st->st_mtim;
}

}  // namespace

MountTree::MountTree(ISO9660* iso, int imageFd, uint64_t imageSize, const MountIdentity& identity)
    : iso_(iso),
      imageFd_(imageFd),
      imageEnd_(imageSize / kStorageSectorSize * kStorageSectorSize),
      blocks_(imageSize / kStorageSectorSize),
      identity_(identity),
      listedEntries_(0),
      nextHandle_(1) {}

MountTree::~MountTree() {
  for (FileMap::value_type& open : files_) {
    delete open.second->file;
    delete open.second;
  }
  for (ListingMap::value_type& cached : listings_) delete cached.second;
}

void MountTree::SetBlocks(uint64_t blocks) { blocks_ = blocks; }

uint32_t MountTree::Permissions(const EntryAttributes* attributes, uint32_t standard) const {
  const uint32_t bits =
      attributes != nullptr && attributes->hasMode ? (attributes->mode & 07777) : standard;
  return bits & ~uint32_t(identity_.umask);
}

int MountTree::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  Node& root = nodes_[1];
  root.parent = 1;
  root.lookups = kPinned;
  int error = 0;
  Listing* listing = ListingAt(1, CString("."), 0, &error);
  if (listing == nullptr) return error;
  NodeAttributes& a = root.attributes;
  // The root's own "." record carries its attributes.
  const DirectoryEntry* own = listing->extent != 0 ? listing->entries[0] : nullptr;
  const EntryAttributes* attributes = own != nullptr ? iso_->GetAttributes(own) : nullptr;
  a.mode = S_IFDIR | Permissions(attributes, 0555);
  a.nlink = uint32_t(2 + listing->subdirectories);
  a.size = own != nullptr ? own->size : 0;
  int64_t seconds = 0;
  a.mtime = own != nullptr && iso_->ModificationTime(own, &seconds) ? seconds : 0;
  return 0;
}

bool MountTree::Attributes(Listing* listing, int index, NodeAttributes* a, int* error) {
  const DirectoryEntry* entry = listing->entries[index];
  const EntryAttributes* attributes = iso_->GetAttributes(entry);
  const bool link = attributes != nullptr && attributes->isLink;
  a->nlink = 1;
  int64_t seconds = 0;
  a->mtime = iso_->ModificationTime(entry, &seconds) ? seconds : 0;
  if (link) {
    a->mode = S_IFLNK | Permissions(attributes, 0777);
    a->size = uint64_t(attributes->linkTarget.getLength());
    return true;
  }
  if (entry->isDirectory) {
    a->mode = S_IFDIR | Permissions(attributes, 0555);
    a->size = entry->size;
    // A directory's link count is 2 and one for each subdirectory: as Rock Ridge records it
    // where it does (an author that does not count records 1), else from its own listing.
    if (attributes != nullptr && attributes->hasLinkCount && attributes->linkCount >= 2) {
      a->nlink = attributes->linkCount;
      return true;
    }
    // A directory that cannot be listed is still there: its own listing fails when asked for,
    // its attributes do not, and its count is that of a directory with no subdirectory.
    int unlisted = 0;
    Listing* own = ListingAt(EntryNumber(listing->extent, index),
                             ChildPath(listing->path, entry->name), entry->size, &unlisted);
    a->nlink = own != nullptr ? uint32_t(2 + own->subdirectories) : 2;
    return true;
  }
  a->mode = FileType(attributes) | Permissions(attributes, 0444);
  a->size = entry->size;
  if (attributes != nullptr && attributes->hasLinkCount && attributes->linkCount >= 1) {
    a->nlink = attributes->linkCount;
  }
  if (listing->forks) {
    // A data file beside a fork may share its node with the fork: its own size and date come
    // from opening it by its path, as extract opens it.
    bool failed = false;
    File* file = iso_->GetDataFile(ChildPath(listing->path, entry->name), &failed);
    if (file == nullptr) {
      *error = EIO;
      return false;
    }
    a->size = file->GetSize();
    if (iso_->ModificationTime(entry, file, &seconds)) a->mtime = seconds;
    delete file;
  }
  return true;
}

void MountTree::Hold(uint64_t parent, Listing* listing, int index, const NodeAttributes& a) {
  const uint64_t ino = EntryNumber(listing->extent, index);
  NodeMap::iterator found = nodes_.find(ino);
  if (found != nodes_.end()) {
    ++found->second.lookups;
    return;
  }
  Node& node = nodes_[ino];
  node.parent = parent;
  node.lookups = 1;
  node.attributes = a;
  if (S_ISDIR(a.mode)) {
    node.name.reset(new (std::nothrow) Text(listing->NameText(index), listing->NameLength(index)));
    SYSTEM_CHECK(node.name != nullptr);
  }
  ++nodes_[parent].children;
}

int MountTree::Lookup(uint64_t parent, const char* name, struct stat* st) {
  std::lock_guard<std::mutex> lock(mutex_);
  Trim();
  int error = 0;
  Listing* listing = ListingOf(parent, &error);
  if (listing == nullptr) return error;
  const int index = FindShown(listing, name, strlen(name));
  if (index < 0) return listing->damaged ? EIO : ENOENT;
  error = Whole(listing);
  if (error != 0) return error;
  NodeAttributes a;
  if (!Attributes(listing, index, &a, &error)) return error;
  Hold(parent, listing, index, a);
  Fill(EntryNumber(listing->extent, index), a, identity_, st);
  return 0;
}

void MountTree::Forget(uint64_t ino, uint64_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  ForgetLocked(ino, count);
}

void MountTree::ForgetLocked(uint64_t ino, uint64_t count) {
  NodeMap::iterator found = nodes_.find(ino);
  if (found == nodes_.end() || ino == 1) return;
  Node& node = found->second;
  node.lookups = node.lookups > count ? node.lookups - count : 0;
  // A node goes once nothing holds it; its parent may then go too.
  while (found != nodes_.end() && found->first != 1 && found->second.lookups == 0 &&
         found->second.children == 0) {
    const uint64_t parent = found->second.parent;
    nodes_.erase(found);
    found = nodes_.find(parent);
    if (found != nodes_.end()) --found->second.children;
  }
}

int MountTree::GetAttributes(uint64_t ino, struct stat* st) {
  std::lock_guard<std::mutex> lock(mutex_);
  NodeMap::const_iterator found = nodes_.find(ino);
  if (found == nodes_.end()) return ENOENT;
  Fill(ino, found->second.attributes, identity_, st);
  return 0;
}

int MountTree::Entry(uint64_t ino, Listing** listing, int* index) {
  NodeMap::const_iterator found = nodes_.find(ino);
  if (found == nodes_.end() || ino == 1) return ENOENT;
  int error = 0;
  *listing = ListingOf(found->second.parent, &error);
  if (*listing == nullptr) return error;
  error = Whole(*listing);
  if (error != 0) return error;
  *index = EntryIndex(ino);
  // The listing is the image's, read again the same: the number names the same record.
  if (*index < 0 || *index >= (*listing)->Count() ||
      EntryNumber((*listing)->extent, *index) != ino) {
    return EIO;
  }
  return 0;
}

int MountTree::ReadLink(uint64_t ino, Text* target) {
  std::lock_guard<std::mutex> lock(mutex_);
  Trim();
  Listing* listing = nullptr;
  int index = 0;
  const int error = Entry(ino, &listing, &index);
  if (error != 0) return error;
  const EntryAttributes* attributes = iso_->GetAttributes(listing->entries[index]);
  if (attributes == nullptr || !attributes->isLink) return EINVAL;
  target->assign(attributes->linkTarget.getText(), size_t(attributes->linkTarget.getLength()));
  return 0;
}

int MountTree::ReadDirectory(uint64_t ino, off_t offset, bool attributes, EntrySink* sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  Trim();
  int error = 0;
  Listing* listing = ListingOf(ino, &error);
  if (listing == nullptr) return error;
  NodeMap::const_iterator self = nodes_.find(ino);
  if (self == nodes_.end()) return ENOENT;
  struct stat st;
  memset(&st, 0, sizeof(st));
  // "." and "..": the kernel keeps no lookup for them.
  if (offset < 1) {
    Fill(ino, self->second.attributes, identity_, &st);
    if (!sink->Entry(".", st, 1, false)) return 0;
  }
  if (offset < 2) {
    NodeMap::const_iterator up = nodes_.find(self->second.parent);
    memset(&st, 0, sizeof(st));
    if (up != nodes_.end()) {
      Fill(up->first, up->second.attributes, identity_, &st);
    } else {
      st.st_ino = self->second.parent;
      st.st_mode = S_IFDIR;
    }
    if (!sink->Entry("..", st, 2, false)) return 0;
  }
  const size_t first = offset > 2 ? size_t(offset - 2) : 0;
  bool given = offset < 2;
  for (size_t k = first; k < listing->shown.size(); ++k) {
    const int index = listing->shown[k];
    const uint64_t number = EntryNumber(listing->extent, index);
    NodeAttributes a;
    // An entry whose attributes cannot be had is given without them; its lookup then fails. A
    // scanned listing gives none: the kernel looks up what it wants of a large directory.
    const bool held = attributes && !listing->Scanned() && Attributes(listing, index, &a, &error);
    if (!held) a.mode = TypeOf(listing, index);
    if (held) {
      Fill(number, a, identity_, &st);
      Hold(ino, listing, index, a);
    } else {
      // All a plain entry tells; a whole Fill for each of a large listing's entries shows.
      st.st_ino = number;
      st.st_mode = a.mode;
    }
    if (!sink->Entry(listing->NameText(index), st, off_t(k + 3), held)) {
      if (held) ForgetLocked(number, 1);
      return 0;
    }
    given = true;
  }
  // A listing the volume could read only in part ends in a failure, after what it holds.
  return listing->damaged && !given ? EIO : 0;
}
