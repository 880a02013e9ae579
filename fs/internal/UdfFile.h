// UdfFile: an open file of the UDF tree, read over the extents its entry records: recorded
// extents from their blocks (through the partition maps), extents allocated but not recorded and
// holes as zeros, data embedded in the entry from there. A file may have many extents, and more
// than 4 GiB. Internal to the file-system layer; users see the File it is.
//
// The file keeps the volume, which must outlive it, and owns a copy of the extent list and the
// embedded bytes. A byte the extents do not cover (the entry claims more than they hold), or one
// whose block cannot be translated or read, makes the read fail: Read returns 0. Never copied.
#ifndef ISO9660_UDFFILE_H_
#define ISO9660_UDFFILE_H_

#include "CString.h"
#include "File.h"
#include "UdfEntries.h"
#include "UdfVolume.h"

class UdfFile : public File {
 public:
  // Takes the extents and embedded data of *entry (left empty); the position starts at 0.
  UdfFile(const UdfVolume* volume, UdfEntry* entry, const TarnAPI::CString& name);
  virtual ~UdfFile();

  virtual dword Read(void* buffer, dword size);
  virtual bool Seek(int position, int flag);
  virtual uint64_t GetSize() const;
  // The run of the recorded extent the position stands in, in the device's host file; false in
  // an unrecorded extent, for embedded data and where blocks do not follow one another.
  virtual bool HostRun(int* fd, uint64_t* offset, uint64_t* length) const;
  virtual const char* GetName();

  // Moves the position to `position` bytes from the start (kept within the file), for positions
  // past what an int holds.
  void SeekTo(uint64_t position);
  // The logical block (of the entry's partition for embedded data) that byte `offset` of the
  // data lies in: what a descriptor starting there records as its tag location.
  bool LogicalBlockAt(uint64_t offset, dword* lbn) const;

 private:
  // Reads count bytes from byte `within` of extent `index` into out; false when they cannot be
  // had.
  bool ReadExtent(size_t index, uint64_t within, byte* out, dword count);

  const UdfVolume* volume_;
  TarnAPI::CString name_;
  uint64_t size_;
  bool embedded_;
  dword entryLbn_;
  System::Vector<udf::Extent> extents_;
  System::Vector<uint64_t> starts_;  // byte offset in the file of each extent
  uint64_t covered_;                 // bytes the extents cover
  System::Vector<byte> data_;        // embedded
  byte* block_;                      // one block, for reads that start or end inside one
  mutable size_t lastExtent_;        // where the last LogicalBlockAt found its offset
  uint64_t pointer_;
};

#endif  // ISO9660_UDFFILE_H_
