// ProgressLine: one line on a terminal that says how far a long command has come (files and
// bytes done of the total, and the rate), redrawn in place at most ten times a second and cleared
// when the command ends. It writes only when its descriptor is a terminal; otherwise every call
// does nothing, so the command's other output stays exactly as it would be.
//
// The descriptor stays the caller's. Writes that fail are dropped: the line only informs.
// Single-threaded; never copied. A CountingFile (below) counts the bytes of a copy on it.
#ifndef ISO9660_PROGRESSLINE_H_
#define ISO9660_PROGRESSLINE_H_

#include <time.h>

#include <cstdint>

#include "File.h"

class ProgressLine {
 public:
  // `fd` is where the line goes, usually standard error; `label` starts it (not copied: it must
  // outlive the object).
  ProgressLine(int fd, const char* label);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  // Clears the line.
  ~ProgressLine();

  // Whether the line is drawn at all.
  bool Shown() const { return shown_; }
  void SetTotals(uint64_t files, uint64_t bytes);
  // Counts bytes and files done, and redraws the line when the last drawing is a tenth of a
  // second old.
  void AddBytes(uint64_t bytes);
  void AddFile();
  // Takes the line off the terminal; a later count draws it again.
  void Clear();

 private:
  void MaybeDraw();
  void Draw(const struct timespec& now);

  int fd_;
  const char* label_;
  bool shown_;
  bool drawn_;  // something of the line stands on the terminal
  uint64_t files_;
  uint64_t bytes_;
  uint64_t totalFiles_;
  uint64_t totalBytes_;
  struct timespec start_;
  struct timespec last_;
};

// An open file of the volume that tells a progress line what it hands out: the bytes are counted
// as a copy moves past them, whether it read them or had the kernel copy them from the image's
// host file (which it may, through HostRun). Keeps both, which must outlive it; owns neither.
class CountingFile : public File {
 public:
  CountingFile(File* file, ProgressLine* progress) : file_(file), progress_(progress) {}
  dword Read(void* buffer, dword size) override { return file_->Read(buffer, size); }
  bool Seek(int position, int flag) override {
    if (flag == FILE_SEEK_CURRENT && position > 0) progress_->AddBytes(dword(position));
    return file_->Seek(position, flag);
  }
  uint64_t GetSize() const override { return file_->GetSize(); }
  bool HostRun(int* fd, uint64_t* offset, uint64_t* length) const override {
    return file_->HostRun(fd, offset, length);
  }

 private:
  File* file_;
  ProgressLine* progress_;
};

#endif  // ISO9660_PROGRESSLINE_H_
