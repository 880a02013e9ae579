#include "ExtentRecords.h"

#include <cstring>
#include <new>

namespace {

// The window: 128 sectors.
const dword kWindow = 128 * ISO9660_SECTOR_SIZE;
// The longest record there can be: its length is one byte.
const dword kLongestRecord = 255;

}  // namespace

ExtentRecords::ExtentRecords(IStorageDevice* device, dword lba, dword readSize, int* error)
    : device_(device),
      lba_(lba),
      readSize_(readSize),
      error_(error),
      window_(nullptr),
      capacity_(0),
      base_(0),
      length_(0),
      walk_(nullptr, 0),
      failed_(false) {}

ExtentRecords::~ExtentRecords() { delete[] window_; }

bool ExtentRecords::Load(dword from, dword count, dword at) {
  if (count > 0 &&
      device_->read(lba_ + from / ISO9660_SECTOR_SIZE, window_ + at, int(count)) != 0) {
    *error_ = ISO9660_ERROR_READ;
    failed_ = true;
    return false;
  }
  return true;
}

void ExtentRecords::Walk(dword position) {
  // Short of the extent's end, the walk pauses where a record could run past the window.
  const bool whole = base_ + length_ == readSize_;
  const dword horizon = whole ? length_ : length_ - kLongestRecord;
  walk_ = iso9660::RecordWalk(window_, length_, position, horizon);
}

bool ExtentRecords::Start() {
  if (readSize_ > kWindow) {
    byte last[ISO9660_SECTOR_SIZE];
    const uint64_t lastSector = uint64_t(lba_) + readSize_ / ISO9660_SECTOR_SIZE - 1;
    if (lastSector > UINT32_MAX ||
        device_->read(dword(lastSector), last, int(ISO9660_SECTOR_SIZE)) != 0) {
      *error_ = ISO9660_ERROR_READ;
      failed_ = true;
      return false;
    }
  }
  capacity_ = readSize_ < kWindow ? readSize_ : kWindow;
  window_ = new (std::nothrow) byte[capacity_];
  if (window_ == nullptr) {
    *error_ = ISO9660_ERROR_MEMORY;
    failed_ = true;
    return false;
  }
  length_ = capacity_;
  if (!Load(0, length_, 0)) return false;
  Walk(0);
  return true;
}

const ISODirectoryEntry* ExtentRecords::Next() {
  for (;;) {
    const ISODirectoryEntry* record = walk_.Next();
    if (record != nullptr || !walk_.Paused()) return record;
    // Move on: the window starts again at the sector the walk stands in, keeps what it holds from
    // there and is filled up from the extent.
    const dword keptFrom = walk_.Position() / ISO9660_SECTOR_SIZE * ISO9660_SECTOR_SIZE;
    const dword kept = length_ - keptFrom;
    memmove(window_, window_ + keptFrom, kept);
    const dword position = walk_.Position() - keptFrom;
    base_ += keptFrom;
    const dword rest = readSize_ - base_ - kept;
    const dword added = rest < capacity_ - kept ? rest : capacity_ - kept;
    if (!Load(base_ + kept, added, kept)) return nullptr;
    length_ = kept + added;
    Walk(position);
  }
}

bool ExtentRecords::RunSections(const ISODirectoryEntry** record,
                                System::Vector<FileSection>* sections, dword* brokenAt) {
  const ISODirectoryEntry* first = *record;
  if (base_ + length_ < readSize_) {
    const dword at = dword(reinterpret_cast<const byte*>(first) - window_);
    const dword position = walk_.Position();
    const dword whole = readSize_ - base_;
    byte* grown = new (std::nothrow) byte[whole];
    if (grown == nullptr) {
      *error_ = ISO9660_ERROR_MEMORY;
      failed_ = true;
      return false;
    }
    memcpy(grown, window_, length_);
    delete[] window_;
    window_ = grown;
    capacity_ = whole;
    const dword held = length_;
    length_ = whole;
    if (!Load(base_ + held, whole - held, held)) return false;
    Walk(position);
    *record = reinterpret_cast<const ISODirectoryEntry*>(window_ + at);
  }
  dword brokenInWindow = 0;
  if (iso9660::ReadSections(*record, &walk_, sections, &brokenInWindow)) return true;
  *brokenAt = base_ + brokenInWindow;
  return false;
}
