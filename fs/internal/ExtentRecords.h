// ExtentRecords: the directory records of an extent, read through a window of a few sectors that
// moves along it, rather than all at once: listing a directory of a hundred thousand entries then
// needs no buffer of its whole extent. Internal to the file-system layer.
//
// It hands out exactly the records, in the same order and at the same positions, that a
// RecordWalk over the whole extent would, and ReadSections over them gives the same runs: the
// window is moved on only where no record can straddle its end, and a run of sections is looked
// up with the rest of the extent in the window.
//
// A directory no larger than the window is read with one request, as a whole buffer would be. A
// larger one is first probed at its last sector, so that a damaged size that the image cannot
// serve fails before anything is walked. Failures set the volume's code through *error:
// ISO9660_ERROR_MEMORY for a window that cannot be had, ISO9660_ERROR_READ for a read that fails.
// Never copied.
#ifndef ISO9660_EXTENTRECORDS_H_
#define ISO9660_EXTENTRECORDS_H_

#include "DirectoryRecords.h"
#include "IStorageDevice.h"
#include "Vocabulary.h"
#include "VolumeRecords.h"

class ExtentRecords {
 public:
  // The readSize bytes (whole sectors) from sector lba of device (not owned; outlives this).
  // *error receives the codes above and must outlive this.
  ExtentRecords(IStorageDevice* device, dword lba, dword readSize, int* error);
  ExtentRecords(const ExtentRecords&) = delete;
  ExtentRecords& operator=(const ExtentRecords&) = delete;
  ~ExtentRecords();

  // Reads the first window; false on failure.
  bool Start();

  // The next record, or null at the end of the extent or on failure (Failed() tells). A record
  // is valid until the next call of Next() or Sections().
  const ISODirectoryEntry* Next();
  bool Failed() const { return failed_; }

  // The offset in the extent past the last record handed out, or further (RecordWalk's Position).
  dword Position() const { return base_ + walk_.Position(); }

  // ReadSections for *record, the record Next() handed out last, with *brokenAt an offset in the
  // extent. The window may have to take in the rest of the extent for that, and *record then
  // moves with it. False as well when that cannot be read (Failed() tells).
  bool Sections(const ISODirectoryEntry** record, System::Vector<FileSection>* sections,
                dword* brokenAt) {
    // Only a record that opens a run is looked past.
    if (!(*record)->flags.lastRecord || (*record)->flags.directory) return false;
    return RunSections(record, sections, brokenAt);
  }

 private:
  // Sections() for a record that opens a run: it needs what follows it, up to the end.
  bool RunSections(const ISODirectoryEntry** record, System::Vector<FileSection>* sections,
                   dword* brokenAt);
  // Reads the extent's bytes [from, from + count) to window_ + at. False on failure.
  bool Load(dword from, dword count, dword at);
  // Walks window_[0, length_) from position.
  void Walk(dword position);

  IStorageDevice* device_;
  dword lba_;
  dword readSize_;
  int* error_;
  byte* window_;    // owned
  dword capacity_;  // the window's size in bytes
  dword base_;      // the offset in the extent of window_[0], a multiple of the sector size
  dword length_;    // the bytes of the extent the window holds
  iso9660::RecordWalk walk_;
  bool failed_;
};

#endif  // ISO9660_EXTENTRECORDS_H_
