/*
 * Checks the arguments, reads the volume info from the device, and gathers the tree files that
 * start at no-emulation boot sectors, so that FindBootPieces can size the pieces it returns. With
 * no directory given, PutPiece prints a line for each piece; otherwise a PieceWriter copies them
 * out one after another. Report clears the writer's whole_, so one problem makes the command fail
 * while the later pieces are still tried. ReportError takes its reason from errno, so that value
 * has to survive from the failed call up to it.
 */
#include "BootCommand.h"

#include <errno.h>
#include <unistd.h>

#include <cinttypes>
#include <cstring>

#include "BootCatalog.h"
#include "BootPieces.h"
#include "FileCopy.h"
#include "HostEntries.h"
#include "HostFile.h"
#include "ImageRange.h"
#include "ProgressLine.h"
#include "TreeWalk.h"
#include "VolumeInfo.h"

using TarnAPI::CString;

namespace {

// The files of the tree that start at one of `sectors`, found by a walk over the whole tree.
System::Vector<TreeFileStart> FilesAt(ISO9660* iso, const System::Vector<dword>& sectors) {
  System::Vector<TreeFileStart> files;
  // With no sector to look for, the volume is not initialised and the tree not walked. An empty
  // list only means that SizeElTorito falls through to its later rules.
  if (sectors.empty() || !iso->Initialize(ISO9660_NAMES_PRIMARY)) return files;
  TreeWalk walk(iso, true);
  bool unreadable = false;
  if (!walk.Start(CString(".", -1), &unreadable)) return files;
  // One entry index per open directory, in step with the walk's frames: pushed when Descend
  // enters, popped with Leave.
  System::Vector<int> next(1, 0);
  while (!walk.Done()) {
    WalkFrame& frame = walk.Top();
    // Advanced before any descent, so that coming back up goes on with the entry after the
    // directory.
    const int index = next.back()++;
    if (index >= frame.entries.get_Length()) {
      walk.Leave();
      next.pop_back();
      continue;
    }
    const DirectoryEntry* entry = frame.entries[index];
    const EntryKind kind = frame.kinds[size_t(index)];
    if (kind == kEntryOwnRecord || kind == kEntryFork) continue;
    if (walk.IsDirectory(entry)) {
      if (kind == kEntryTaken && walk.Descend(index) == TreeWalk::kEntered) next.push_back(0);
      continue;
    }
    if (walk.IsLink(entry)) continue;
    // Several files may start at one sector; each is recorded, and TreeFileSize settles on the
    // largest.
    for (dword sector : sectors) {
      if (entry->extent == sector) files.push_back({sector, entry->size});
    }
  }
  return files;
}

// Null for a kind without a name here; PutPiece then prints the raw type instead.
const char* KindName(PartitionKind kind) {
  switch (kind) {
    case kPartitionEfiSystem:
      return "EFI system partition";
    case kPartitionBasicData:
      return "basic data";
    case kPartitionFat:
      return "FAT";
    case kPartitionLinux:
      return "Linux";
    case kPartitionHfs:
      return "Apple HFS";
    case kPartitionBiosBoot:
      return "BIOS boot";
    case kPartitionProtective:
      return "GPT protective";
    default:
      return nullptr;
  }
}

// The first three fields of a GPT type GUID are stored little-endian, so their bytes are printed
// in reverse: 28 73 2A C1 comes out as C12A7328. The last eight bytes print in stored order.
void PutGuid(FILE* out, const byte* g) {
  fprintf(out, "type %02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", g[3],
          g[2], g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13], g[14],
          g[15]);
}

void PutPiece(FILE* out, const BootPiece& piece) {
  fprintf(out, "%s: ", piece.name);
  if (piece.kind == kPieceElTorito) {
    const InfoBootEntry& e = piece.entry;
    const char* platform = BootPlatformName(e.platform);
    if (platform != nullptr) {
      fputs(platform, out);
    } else {
      fprintf(out, "platform 0x%02X", e.platform);
    }
    if (BootMediaName(e.media) != nullptr) {
      fprintf(out, ", %s", BootMediaName(e.media));
    } else {
      fprintf(out, ", media type %d", e.media);
    }
    fprintf(out, ", sector %" PRIu32 ", ", e.loadSector);
  } else if (piece.kind == kPiecePartition) {
    const bool gpt = piece.table == PartitionTable::kGpt;
    fputs(gpt ? "GPT, " : "MBR, ", out);
    // The piece carries its table's kind but not the table, so KindOf gets a fresh one with that
    // kind filled in.
    PartitionTable table;
    table.kind = piece.table;
    const char* kind = KindName(KindOf(table, piece.partition));
    if (kind != nullptr) {
      fputs(kind, out);
    } else if (gpt) {
      PutGuid(out, piece.partition.gptType);
    } else {
      fprintf(out, "type 0x%02X", piece.partition.mbrType);
    }
    fprintf(out, ", sector %" PRIu64 ", ", piece.partition.firstBlock);
  }
  // The count is of bytes inside the image: a piece of 4096 bytes with 1024 left prints "1024
  // bytes (truncated)".
  fprintf(out, "%" PRIu64 " bytes", piece.available);
  if (piece.available < piece.size) fputs(" (truncated)", out);
  const char* problem = piece.kind == kPieceSystemArea ? GptProblemText(piece.gpt) : nullptr;
  if (problem != nullptr) fprintf(out, " (%s)", problem);
  fputc('\n', out);
}

// Borrows the device and the stream, which must outlive it. Meant for one Run: whole_ starts true
// and is never set back once a problem has cleared it.
class PieceWriter {
 public:
  PieceWriter(IStorageDevice* device, uint64_t imageSize, FILE* out, bool keep)
      : device_(device),
        imageSize_(imageSize),
        out_(out),
        keep_(keep),
        whole_(true),
        progress_(2, "boot") {}
  PieceWriter(const PieceWriter&) = delete;
  PieceWriter& operator=(const PieceWriter&) = delete;

  bool Run(const System::Vector<BootPiece>& pieces, const char* target);

 private:
  void Write(int dir, const BootPiece& piece);
  void Report(const char* name, const char* reason);
  void ReportError(const char* name, const char* what);

  IStorageDevice* device_;
  uint64_t imageSize_;
  FILE* out_;
  bool keep_;
  bool whole_;
  ProgressLine progress_;
};

bool PieceWriter::Run(const System::Vector<BootPiece>& pieces, const char* target) {
  const int dir = OpenTargetDirectory(target);
  if (dir < 0) {
    ReportError(target, "cannot create the target directory");
    return false;
  }
  uint64_t bytes = 0;
  // Totals use the available bytes, not the nominal sizes, because no more than those are copied.
  for (const BootPiece& piece : pieces) bytes += piece.available;
  progress_.SetTotals(pieces.size(), bytes);
  for (const BootPiece& piece : pieces) {
    Write(dir, piece);
    progress_.AddFile();
  }
  close(dir);
  return whole_;
}

void PieceWriter::Write(int dir, const BootPiece& piece) {
  // A piece whose size is itself 0 passes this test and goes on to be written as an empty file.
  if (piece.available == 0 && piece.size > 0) {
    Report(piece.name, "past the end of the image, not written");
    return;
  }
  bool replace = false;
  const HostOutcome outcome = PrepareFile(dir, piece.name, keep_, &replace);
  // A kept file counts as done: its bytes move the progress line on and whole_ stays true.
  if (outcome == kHostKept) {
    progress_.AddBytes(piece.available);
    return;
  }
  switch (outcome) {
    case kHostDone:
      break;
    case kHostLinkInTheWay:
      return Report(piece.name, "symbolic link in the way, left alone");
    case kHostDirectoryInTheWay:
      return Report(piece.name, "directory in the way, left alone");
    case kHostOtherInTheWay:
      return Report(piece.name, "device, FIFO or socket in the way, left alone");
    default:
      return ReportError(piece.name, "cannot write the file");
  }
  HostFile to;
  if (!to.OpenEntry(dir, piece.name, replace)) {
    return ReportError(piece.name, "cannot create the file");
  }
  // Bounded by available, not size, so a truncated piece ends at the image's end rather than as a
  // read error.
  ImageRange range(device_, imageSize_, piece.offset, piece.available);
  CountingFile counted(&range, &progress_);
  CopyResult result = CopyToDescriptor(&counted, to.fd());
  // Saved at once, since Commit or Abandon may change errno before the reason is printed.
  int error = errno;
  if (result == kCopied && !to.Commit()) {
    result = kWriteFailed;
    error = errno;
  }
  if (result != kCopied) {
    to.Abandon();
    errno = error;
    if (result == kReadFailed) return Report(piece.name, "read error");
    return ReportError(piece.name, "write error");
  }
  // The shortened file has already been committed and stays; the report still makes the run count
  // as failed.
  if (piece.available < piece.size) {
    // Two 20-digit numbers and the text need 94 bytes with the terminator.
    char reason[96];
    snprintf(reason, sizeof(reason),
             "truncated at the end of the image, %" PRIu64 " of %" PRIu64 " bytes written",
             piece.available, piece.size);
    Report(piece.name, reason);
  }
}

void PieceWriter::Report(const char* name, const char* reason) {
  whole_ = false;
  progress_.Clear();
  fprintf(out_, "boot:%s: %s\n", name, reason);
}

void PieceWriter::ReportError(const char* name, const char* what) {
  // Taken first, because building the string may allocate and so change errno.
  const int error = errno;
  CString reason(what, -1);
  reason += ": ";
  reason += strerror(error);
  Report(name, reason.getText());
}

}  // namespace

const char kBootUsage[] = "usage: ISO9660 [--names=...] isoImage boot [-k] [hostDir]\n";

// "-k out" leaves one argument after the option and fits; "-k" alone leaves none and is refused,
// as a listing has no files to keep.
bool BootArgumentsFit(int count, char* const* args) {
  const int options = count > 0 && strcmp(args[0], "-k") == 0 ? 1 : 0;
  const int rest = count - options;
  if (rest > 1 || (options == 1 && rest == 0)) return false;
  return rest == 0 || args[options][0] != '-';
}

// On success *failed is left untouched, so the caller must set it to false beforehand.
bool boot(ISO9660* iso, IStorageDevice* device, uint64_t imageSize, int count, char** argv,
          FILE* out, bool* failed) {
  if (!BootArgumentsFit(count, argv)) {
    fputs(kBootUsage, out);
    *failed = true;
    return false;
  }
  const bool keep = count > 0 && strcmp(argv[0], "-k") == 0;
  if (keep) {
    ++argv;
    --count;
  }
  // A few kilobytes that need no heap, as info has them.
  VolumeInfo info;
  if (!ReadVolumeInfo(device, &info)) {
    fputs("boot:read error\n", out);
    *failed = true;
    return false;
  }
  // FilesAt runs before FindBootPieces is entered, so the volume is initialised and walked before
  // any piece is sized.
  const System::Vector<BootPiece> pieces =
      FindBootPieces(device, imageSize, info, FilesAt(iso, NoEmulationSectors(info)));
  if (pieces.empty()) {
    fputs("no boot record on this image\n", out);
    *failed = true;
    return false;
  }
  if (count == 0) {
    for (const BootPiece& piece : pieces) PutPiece(out, piece);
    return true;
  }
  PieceWriter writer(device, imageSize, out, keep);
  if (writer.Run(pieces, argv[0])) return true;
  *failed = true;
  return false;
}
