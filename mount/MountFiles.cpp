// The mount's open files: opened through the volume, their reads planned as stretches of the image
// file where the bytes lie there, and read through the file elsewhere.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "MountTreeParts.h"

using TarnAPI::CString;

namespace {

// Reads through a file go in pieces of a sector once a read has failed, so that every byte before
// the damage still arrives.
const size_t kDamagePiece = 2048;

}  // namespace

void MountTree::SeekTo(File* file, uint64_t position) {
  file->Seek(0, FILE_SEEK_BEGIN);
  while (position > 0) {
    const int step = position > uint64_t(INT_MAX) ? INT_MAX : int(position);
    file->Seek(step, FILE_SEEK_CURRENT);
    position -= uint64_t(step);
  }
}

File* MountTree::OpenListed(Listing* listing, int index, int* error) {
  const DirectoryEntry* entry = listing->entries[index];
  bool failed = false;
  File* file = nullptr;
  if (listing->forks) {
    const CString& path = listing->path;
    CString child = path.getLength() == 1 && path.getText()[0] == '.' ? CString(entry->name)
                                                                      : path + "/" + entry->name;
    file = iso_->GetDataFile(child, &failed);
  } else {
    file = iso_->OpenEntry(entry, &failed);
  }
  if (file == nullptr)
    *error = failed && iso_->GetLastError() == ISO9660_ERROR_MEMORY ? ENOMEM : EIO;
  return file;
}

int MountTree::Open(uint64_t ino, uint64_t* handle, bool* damaged) {
  std::lock_guard<std::mutex> lock(mutex_);
  Trim();
  Listing* listing = nullptr;
  int index = 0;
  int error = Entry(ino, &listing, &index);
  if (error != 0) return error;
  const DirectoryEntry* entry = listing->entries[index];
  const EntryAttributes* attributes = iso_->GetAttributes(entry);
  if (attributes != nullptr && attributes->isLink) return ELOOP;
  if (entry->isDirectory) return EISDIR;
  File* file = OpenListed(listing, index, &error);
  if (file == nullptr) return error;
  OpenFile* open = new (std::nothrow) OpenFile;
  if (open == nullptr) {
    delete file;
    return ENOMEM;
  }
  open->file = file;
  open->size = file->GetSize();
  // Where the bytes lie: in runs of the image file, or only through the file. A run that ends
  // past the image's last whole sector is damage the reads will meet.
  open->hostRuns = true;
  open->damaged = false;
  for (uint64_t at = 0; at < open->size;) {
    SeekTo(file, at);
    int fd = -1;
    uint64_t offset = 0;
    uint64_t length = 0;
    if (!file->HostRun(&fd, &offset, &length) || length == 0) {
      open->hostRuns = false;
      break;
    }
    if (offset > imageEnd_ || imageEnd_ - offset < length) open->damaged = true;
    at += length;
  }
  *handle = nextHandle_++;
  files_[*handle] = open;
  *damaged = open->damaged;
  return 0;
}

void MountTree::Release(uint64_t handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  FileMap::iterator found = files_.find(handle);
  if (found == files_.end()) return;
  delete found->second->file;
  delete found->second;
  files_.erase(found);
}

int MountTree::ReadThroughFile(OpenFile* open, uint64_t offset, size_t size, char** buffer,
                               size_t* bytes) {
  char* block = static_cast<char*>(malloc(size));
  if (block == nullptr) return ENOMEM;
  File* file = open->file;
  SeekTo(file, offset);
  size_t got = file->Read(block, dword(size));
  if (got != size) {
    // Something failed: the bytes before it are found a piece at a time.
    got = 0;
    while (got < size) {
      const uint64_t at = offset + got;
      size_t piece = kDamagePiece - size_t(at % kDamagePiece);
      if (piece > size - got) piece = size - got;
      SeekTo(file, at);
      if (file->Read(block + got, dword(piece)) != piece) break;
      got += piece;
    }
    // A short answer to a read through the kernel's cache would be taken for the end of the
    // file: there the whole read fails, and the kernel asks again page by page.
    if (got == 0 || !open->damaged) {
      free(block);
      return EIO;
    }
  }
  *buffer = block;
  *bytes = got;
  return 0;
}

int MountTree::Read(uint64_t handle, uint64_t offset, size_t size, HostStretch* stretches,
                    int* count, char** buffer, size_t* bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  *count = 0;
  *buffer = nullptr;
  *bytes = 0;
  FileMap::iterator found = files_.find(handle);
  if (found == files_.end()) return EBADF;
  OpenFile* open = found->second;
  if (offset >= open->size || size == 0) return 0;
  if (open->size - offset < size) size = size_t(open->size - offset);
  if (open->hostRuns) {
    uint64_t at = offset;
    size_t remaining = size;
    bool damage = false;
    while (remaining > 0 && *count < kMaxStretches && !damage) {
      SeekTo(open->file, at);
      HostStretch& stretch = stretches[*count];
      uint64_t length = 0;
      if (!open->file->HostRun(&stretch.fd, &stretch.offset, &length) || length == 0) break;
      if (length > remaining) length = remaining;
      if (stretch.offset >= imageEnd_) {
        damage = true;
        break;
      }
      if (imageEnd_ - stretch.offset < length) {
        length = imageEnd_ - stretch.offset;
        damage = true;
      }
      stretch.length = length;
      ++*count;
      at += length;
      remaining -= size_t(length);
      *bytes += size_t(length);
    }
    if (remaining == 0 || damage) return *count == 0 ? EIO : 0;
    // More stretches than a reply takes, or no run where one was: through the file.
    *count = 0;
    *bytes = 0;
  }
  return ReadThroughFile(open, offset, size, buffer, bytes);
}
