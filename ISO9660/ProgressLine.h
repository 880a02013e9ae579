// ProgressLine: one line on a terminal that says how far a long command has come (files and
// bytes done of the total, and the rate), redrawn in place at most ten times a second and cleared
// when the command ends. It writes only when its descriptor is a terminal; otherwise every call
// does nothing, so the command's other output stays exactly as it would be.
//
// The descriptor stays the caller's. Writes that fail are dropped: the line only informs.
// Single-threaded; never copied.
#ifndef ISO9660_PROGRESSLINE_H_
#define ISO9660_PROGRESSLINE_H_

#include <time.h>

#include <cstdint>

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

#endif  // ISO9660_PROGRESSLINE_H_
