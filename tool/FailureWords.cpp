#include "FailureWords.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "CString.h"
#include "ISO9660.h"
#include "TerminalText.h"
#include "UdfInfo.h"
#include "VolumeInfo.h"

using TarnAPI::CString;

namespace {

// Where the words go, -1 while they are off.
int wordsFd = -1;
bool said = false;

// The first sector of the descriptor set, and the sector before which an image that reports a read
// error cannot even hold that sector whole.
const dword kFirstDescriptor = 16;
const uint64_t kFirstDescriptorEnd = uint64_t(kFirstDescriptor + 1) * ISO9660_SECTOR_SIZE;

// Whether sector 16 holds a volume descriptor's standard identifier.
bool DescriptorAtSixteen(IStorageDevice* device) {
  byte sector[ISO9660_SECTOR_SIZE];
  return device->read(kFirstDescriptor, sector, int(sizeof(sector))) == 0 &&
         memcmp(sector + 1, "CD001", 5) == 0;
}

}  // namespace

void EnableFailureWords(int fd) { wordsFd = isatty(fd) == 1 ? fd : -1; }

bool FailureWordsWanted() { return wordsFd >= 0 && !said; }

void SayFailure(const char* a, const char* b, const char* c, const char* d, const char* e) {
  if (!FailureWordsWanted()) return;
  said = true;
  CString line("ISO9660: ");
  for (const char* part : {a, b, c, d, e}) {
    if (part == nullptr) break;
    line += part;
  }
  line += '\n';
  // One write, so that the line comes whole; a terminal that takes nothing more is let be.
  const char* text = line;
  size_t left = size_t(line.getLength());
  while (left > 0) {
    const ssize_t n = write(wordsFd, text, left);
    if (n <= 0) break;
    text += n;
    left -= size_t(n);
  }
}

void SayNoDirectory(const char* path) {
  if (!FailureWordsWanted()) return;
  if (path == nullptr) return SayFailure("ls: no directory given");
  SayFailure("ls: ", EscapedText(CString(path, -1)).getText(), ": no such directory");
}

void SayOpenFailure(const char* image, int error, IStorageDevice* device, uint64_t imageSize) {
  if (!FailureWordsWanted()) return;
  const CString name = EscapedText(CString(image, -1));
  const char* reason = nullptr;
  switch (error) {
    case ISO9660_ERROR_MEMORY:
      reason = "out of memory";
      break;
    case ISO9660_ERROR_VOLUME_DESCRIPTOR: {
      // The volume's scan passes over sectors without the identifier, so a primary descriptor
      // found by the same rules leaves only the terminator missing.
      VolumeInfo info;
      UdfInfo udf;
      if (ReadVolumeInfo(device, &info)) {
        reason = "damaged image (no volume descriptor set terminator in sectors 16 to 99)";
      } else if (!DescriptorAtSixteen(device) && ReadUdfInfo(device, &udf)) {
        reason = "no ISO 9660 volume; the image holds a UDF file system (--names=udf)";
      } else if (!DescriptorAtSixteen(device)) {
        reason = "not an ISO 9660 image (no volume descriptor at sector 16)";
      } else {
        reason = "not an ISO 9660 image (no primary volume descriptor)";
      }
      break;
    }
    case ISO9660_ERROR_PATH_TABLE_EMPTY:
      reason = "damaged image (its path table is empty)";
      break;
    case ISO9660_ERROR_READ:
      if (imageSize < kFirstDescriptorEnd) {
        reason = "not an ISO 9660 image (too short for a volume descriptor at sector 16)";
      } else {
        reason =
            "read error (a sector the volume needs lies past the end of the image, or could "
            "not be read)";
      }
      break;
    default:
      return;
  }
  SayFailure(name.getText(), ": ", reason);
}

void SayOutputFailure(int error) {
  if (error != 0) {
    SayFailure("standard output: cannot write: ", strerror(error));
  } else {
    SayFailure("standard output: cannot write");
  }
}
