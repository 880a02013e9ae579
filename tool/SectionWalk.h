// SectionWalk: the order in which ls -R goes through a tree, for the listings that print it in
// other forms (JSON lines, NUL-terminated paths): each directory's listing as one section, in
// pre-order and record order, and every subdirectory that is not entered, or a listing that met a
// read failure, as a problem with its path and reason, where ls -R prints "ls:PATH: reason".
// Symbolic links are not entered; a directory's own "." and ".." records neither.
//
// The walk runs on a TreeWalk (see there for memory and loops); the sink is the caller's and sees
// each section only during the call, before the walk has entered any directory below it.
// Nothing is printed here.
#ifndef ISO9660_SECTIONWALK_H_
#define ISO9660_SECTIONWALK_H_

#include "CString.h"
#include "ISO9660.h"
#include "TreeWalk.h"

class SectionSink {
 public:
  virtual ~SectionSink() {}
  // A directory's listing: frame.path as ls -R writes it, frame.entries in record order.
  virtual void Section(WalkFrame& frame) = 0;
  // reason: "read error" (after the section of a directory that met one, or for the first
  // directory when it could not be read at all), "unsafe name, skipped", "duplicate name,
  // skipped" or "directory loop, skipped".
  virtual void Problem(const TarnAPI::CString& path, const char* reason) = 0;
};

// Walks the tree at `path`. Returns false when path names no directory (said in words on a
// terminal, as ls -R says it) and when anything was skipped or unreadable; *failed is set in the
// latter case, and when the first directory could not be read.
bool WalkSections(ISO9660* iso, const char* path, SectionSink* sink, bool* failed);

#endif  // ISO9660_SECTIONWALK_H_
