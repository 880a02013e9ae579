/*
 * Prints what VolumeInfo and UdfInfo found in an image as lines of text. info() fills both
 * structures from the device and passes their parts to one helper per line or group of lines; a
 * helper whose part is absent prints nothing, so the set of lines varies with the image. Recorded
 * text goes through PutByte() or PutUcs2Text(), which escape what is not printable ASCII. Damage
 * is told in the line it belongs to, and only a failure to read the volume structures makes info()
 * return false.
 */
#include <sys/types.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "BootCatalog.h"
#include "Commands.h"
#include "UdfInfo.h"
#include "VolumeInfo.h"

namespace {

bool Printable(byte b) { return b >= 0x20 && b <= 0x7E; }

// The byte 0x41 prints as A, and 0x1B prints as the four characters \x1B.
void PutByte(FILE* out, byte b) {
  if (Printable(b)) {
    fputc(b, out);
    return;
  }
  fprintf(out, "\\x%02X", b);
}

void PutText(FILE* out, const InfoText& text) {
  for (int i = 0; i < text.length; ++i) PutByte(out, text.bytes[i]);
}

// UCS-2 big-endian text: a character in the printable ASCII range prints as itself, any other as
// its two recorded bytes.
void PutUcs2Text(FILE* out, const InfoText& text) {
  // Takes whole pairs only: an odd byte at the end of the field is not printed.
  for (int i = 0; i + 1 < text.length; i += 2) {
    const byte high = text.bytes[i];
    const byte low = text.bytes[i + 1];
    if (high == 0 && Printable(low)) {
      fputc(low, out);
      continue;
    }
    fprintf(out, "\\x%02X\\x%02X", high, low);
  }
}

// "key: value" for a text field; nothing when the field holds only blanks.
void TextLine(FILE* out, const char* key, const InfoText& text) {
  if (text.length == 0) return;
  fprintf(out, "%s: ", key);
  PutText(out, text);
  fputc('\n', out);
}

// The big-endian copy of a number, when it disagrees with the one the volume uses.
void Mismatch(FILE* out, const char* what, const InfoNumber& number) {
  if (number.Agrees()) return;
  // `what` names the number where one line holds two of them: the root directory line can end in
  // "; big-endian extent 20", while a line with a single number passes "" and gets "; big-endian
  // 20".
  fprintf(out, "; big-endian %s%s%" PRIu32, what, what[0] != '\0' ? " " : "", number.bigEndian);
}

void NumberLine(FILE* out, const char* key, const InfoNumber& number) {
  fprintf(out, "%s: %" PRIu32, key, number.value);
  Mismatch(out, "", number);
  fputc('\n', out);
}

void DateLine(FILE* out, const char* key, const InfoDate& date) {
  if (date.state == InfoDate::kNotSet) return;
  if (date.state == InfoDate::kInvalid) {
    fprintf(out, "%s: invalid\n", key);
    return;
  }
  // The digits are YYYYMMDDHHMMSShh; they print as recorded, the offset as hours and minutes.
  const char* d = date.digits;
  // The offset counts quarter hours. The sign is taken off first, so that the division and the
  // remainder work on a positive number: -20 gives 300 minutes and prints as -05:00, and -2 gives
  // 30 and prints as -00:30, its sign kept though the hours are zero.
  const int minutes = abs(date.offset) * 15;
  // The digits run on without separators, so each precision cuts one part out of them.
  fprintf(out, "%s: %.4s-%.2s-%.2sT%.2s:%.2s:%.2s.%.2s%c%02d:%02d\n", key, d, d + 4, d + 6, d + 8,
          d + 10, d + 12, d + 14, date.offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

// A sector count in bytes: logical blocks of the recorded size when it is one a volume can have,
// else 2048-byte sectors, the size every read of this tool uses.
uint64_t VolumeBytes(const VolumeInfo& v) {
  // A volume space of 1000 gives 512000 bytes when the block size is 512, and 2048000 when it is 0
  // or 3000. The count is widened to 64 bits before the multiplication, which could overflow 32
  // bits.
  const dword block = v.logicalBlockSize.value;
  const dword size = block == 512 || block == 1024 || block == 2048 ? block : 2048;
  return uint64_t(v.volumeSpaceSize.value) * size;
}

// Prints no separator or line break; DescriptorsLine() puts those around it. The Joliet level is
// looked at before the version, so a descriptor that has a level is named by it whatever its
// version says.
void PutDescriptor(FILE* out, const InfoDescriptor& d) {
  switch (d.type) {
    case 0:
      fputs("boot", out);
      return;
    case 1:
      fputs("primary", out);
      return;
    case 2:
      if (d.jolietLevel != 0) {
        fprintf(out, "supplementary (Joliet level %d)", d.jolietLevel);
      } else {
        fputs(d.version == 2 ? "enhanced" : "supplementary", out);
      }
      return;
    case 3:
      fputs("partition", out);
      return;
    case 255:
      fprintf(out, "terminator at sector %" PRIu32, d.sector);
      return;
    default:
      fprintf(out, "type %d", d.type);
  }
}

void DescriptorsLine(FILE* out, const VolumeInfo& v) {
  fputs("descriptors: ", out);
  for (int i = 0; i < v.descriptorCount; ++i) {
    if (i > 0) fputs(", ", out);
    PutDescriptor(out, v.descriptors[i]);
  }
  if (v.readFailed) fprintf(out, ", read error at sector %" PRIu32, v.failedSector);
  // After a read error the scan never got to see whether a terminator follows, so only the read
  // error is told.
  if (!v.readFailed && !v.terminated) fputs(", no terminator", out);
  fputc('\n', out);
}

// A platform or media type without a name is printed as its number, so that an unusual entry still
// shows what was recorded.
void PutBootEntry(FILE* out, const InfoBootEntry& e) {
  const char* platform = BootPlatformName(e.platform);
  if (platform != nullptr) {
    fputs(platform, out);
  } else {
    fprintf(out, "platform 0x%02X", e.platform);
  }
  if (BootMediaName(e.media) != nullptr) {
    fprintf(out, " %s", BootMediaName(e.media));
  } else {
    fprintf(out, " media type %d", e.media);
  }
  if (e.indicator == 0x00) fputs(", not bootable", out);
  // 0x88 marks a bootable entry and adds nothing to the line. Any value but that and 0x00 is
  // neither answer, so it is printed as it stands.
  if (e.indicator != 0x00 && e.indicator != 0x88) {
    fprintf(out, ", boot indicator 0x%02X", e.indicator);
  }
  fprintf(out, ", load sector %" PRIu32 ", sector count %d", e.loadSector, e.sectorCount);
}

void ElToritoLine(FILE* out, const VolumeInfo& v) {
  if (v.catalog == VolumeInfo::kNoCatalog) return;
  fprintf(out, "El Torito: catalog at sector %" PRIu32, v.catalogSector);
  if (v.catalog == VolumeInfo::kCatalogUnreadable) fputs(" (unreadable)", out);
  if (v.catalog == VolumeInfo::kNoValidationEntry) fputs(" (no validation entry)", out);
  if (v.catalog == VolumeInfo::kCatalogRead) {
    // A wrong checksum does not hide the entries: they are listed after the remark, since the
    // catalog itself was read.
    if (!v.catalogChecksumOk) fputs(" (checksum mismatch)", out);
    for (int i = 0; i < v.bootEntryCount; ++i) {
      fputs(i == 0 ? ": " : "; ", out);
      PutBootEntry(out, v.bootEntries[i]);
    }
    if (v.catalogTruncated) fputs("; rest unreadable", out);
  }
  fputc('\n', out);
}

// "partitions: GPT: 3 partitions, header at sector 1" or "partitions: MBR: 2 partitions", and why
// a GPT that is there was not used; nothing when the system area holds no table.
void PartitionsLine(FILE* out, const PartitionTable& t) {
  const char* problem = GptProblemText(t.gpt);
  // A GPT problem alone is enough for a line, even when no table was found.
  if (t.kind == PartitionTable::kNoTable && problem == nullptr) return;
  fputs("partitions: ", out);
  if (t.kind != PartitionTable::kNoTable) {
    // The singular is for exactly one partition: "1 partition", but "1 or more partitions" when
    // the count is a lower bound.
    fprintf(out, "%s: %d%s partition%s", t.kind == PartitionTable::kGpt ? "GPT" : "MBR", t.count,
            t.more ? " or more" : "", t.count == 1 && !t.more ? "" : "s");
  }
  if (t.kind == PartitionTable::kGpt) {
    fprintf(out, ", header at sector %" PRIu64, t.gptHeaderBlock);
    // The header's sector is counted in the table's own blocks, so their size is told when it is
    // not the usual 512 bytes.
    if (t.blockSize != 512) fprintf(out, " of %" PRIu32 " bytes", t.blockSize);
  }
  if (problem != nullptr) {
    // The problem follows a table that was found after "; ", as when the MBR is used in place of a
    // bad GPT; without a table it comes first on the line.
    fprintf(out, "%s%s at sector %" PRIu64, t.kind == PartitionTable::kNoTable ? "" : "; ", problem,
            t.gptHeaderBlock);
  }
  fputc('\n', out);
}

void NameSourceLines(FILE* out, const VolumeInfo& v) {
  if (v.joliet) {
    fputs("Joliet: ", out);
    if (v.jolietVolumeId.length == 0) fputs("(no volume id)", out);
    PutUcs2Text(out, v.jolietVolumeId);
    fputc('\n', out);
  }
  // The three states exclude each other, so at most one Rock Ridge line is printed, and none when
  // the volume has no Rock Ridge.
  if (v.rockRidge == VolumeInfo::kRockRidge) {
    fputs("Rock Ridge: ", out);
    PutText(out, v.rockRidgeId);
    fputc('\n', out);
  }
  if (v.rockRidge == VolumeInfo::kRockRidgeEntries) {
    fputs("Rock Ridge: (no extension identifier)\n", out);
  }
  if (v.rockRidge == VolumeInfo::kRootUnreadable) {
    fputs("Rock Ridge: unknown (root directory unreadable)\n", out);
  }
}

// The UDF lines: the logical volume, its revision, partitions and block size, or why it cannot
// be read.
void UdfLines(FILE* out, const UdfInfo& u) {
  if (!u.present) return;
  if (!u.readable) {
    fprintf(out, "UDF: unreadable (%s)\n", u.failure);
    return;
  }
  fputs("UDF: ", out);
  if (u.volumeIdLength == 0) fputs("(no volume id)", out);
  for (int i = 0; i < u.volumeIdLength; ++i) PutByte(out, byte(u.volumeId[i]));
  fputc('\n', out);
  // The revision is recorded as hexadecimal digits that read as decimal: 0x0250 splits into 2 and
  // 50 and prints as 2.50.
  fprintf(out, "UDF revision: %x.%02x", u.revision >> 8, u.revision & 0xFF);
  if (u.nsr != 0) fprintf(out, " (NSR0%d)", u.nsr);
  fputc('\n', out);
  for (int i = 0; i < u.partitionCount; ++i) {
    const UdfInfoPartition& p = u.partitions[i];
    fprintf(out, "UDF partition: sector %" PRIu32 ", %" PRIu32 " sectors", p.start, p.length);
    if (p.metadata) fputs("; metadata partition", out);
    if (p.virtualMap) fputs("; virtual (VAT)", out);
    if (p.sparable) fputs("; sparable", out);
    fputc('\n', out);
  }
  fprintf(out, "UDF block size: %" PRIu32 "\n", u.blockSize);
}

}  // namespace

// The ISO 9660 volume is tried first and UDF alone second. On the UDF-only path an unreadable UDF
// structure fails the command; beside a readable volume it is only a line of the output, and the
// result stays true.
bool info(IStorageDevice* device, uint64_t imageSize, FILE* out, bool* failed) {
  // Not sized by the image; a few kilobytes that need no heap.
  VolumeInfo v;
  UdfInfo u;
  if (!ReadVolumeInfo(device, &v)) {
    // An image whose only file system is UDF has its lines and nothing else.
    if (ReadUdfInfo(device, &u)) {
      UdfLines(out, u);
      if (imageSize != kUnknownImageSize)
        fprintf(out, "image size: %" PRIu64 " bytes\n", imageSize);
      if (!u.readable) *failed = true;
      return u.readable;
    }
    fputs("info:read error\n", out);
    *failed = true;
    return false;
  }
  TextLine(out, "system id", v.systemId);
  TextLine(out, "volume id", v.volumeId);
  TextLine(out, "volume set id", v.volumeSetId);
  TextLine(out, "publisher id", v.publisherId);
  TextLine(out, "data preparer id", v.preparerId);
  TextLine(out, "application id", v.applicationId);
  TextLine(out, "copyright file id", v.copyrightFileId);
  TextLine(out, "abstract file id", v.abstractFileId);
  TextLine(out, "bibliographic file id", v.bibliographicFileId);
  // Kept for the comparison with the image's size at the end, so that both lines speak of the same
  // number.
  const uint64_t volumeBytes = VolumeBytes(v);
  fprintf(out, "volume space: %" PRIu32 " sectors (%" PRIu64 " bytes)", v.volumeSpaceSize.value,
          volumeBytes);
  Mismatch(out, "", v.volumeSpaceSize);
  fputc('\n', out);
  NumberLine(out, "logical block size", v.logicalBlockSize);
  NumberLine(out, "volume set size", v.volumeSetSize);
  NumberLine(out, "volume sequence number", v.volumeSequenceNumber);
  NumberLine(out, "path table size", v.pathTableSize);
  fprintf(out, "root directory: extent %" PRIu32 ", %" PRIu32 " bytes", v.rootExtent.value,
          v.rootSize.value);
  Mismatch(out, "extent", v.rootExtent);
  Mismatch(out, "size", v.rootSize);
  fputc('\n', out);
  DateLine(out, "created", v.created);
  DateLine(out, "modified", v.modified);
  DateLine(out, "expires", v.expires);
  DateLine(out, "effective", v.effective);
  DescriptorsLine(out, v);
  NameSourceLines(out, v);
  if (ReadUdfInfo(device, &u)) UdfLines(out, u);
  ElToritoLine(out, v);
  PartitionsLine(out, v.partitions);
  // The unknown size is the largest 64-bit value and must not be printed as a length.
  if (imageSize != kUnknownImageSize) {
    fprintf(out, "image size: %" PRIu64 " bytes\n", imageSize);
    // The test also keeps the unsigned subtraction from wrapping. An image longer than its volume
    // space gets no remark.
    if (imageSize < volumeBytes) {
      fprintf(out, "image shorter than its volume space by %" PRIu64 " bytes\n",
              volumeBytes - imageSize);
    }
  }
  return true;
}

uint64_t ImageFileSize(FILE* image) {
  if (fseeko(image, 0, SEEK_END) != 0) return kUnknownImageSize;
  const off_t end = ftello(image);
  // ftello() gives -1 on failure, which must be caught before the conversion to an unsigned type.
  return end < 0 ? kUnknownImageSize : uint64_t(end);
}
