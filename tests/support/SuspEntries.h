// SuspEntries: byte strings of System Use Sharing Protocol and Rock Ridge entries, for the
// system use areas of test images (ImageBuilder's WithSystemUse) and for table tests of the
// decoders. Each maker writes the entry as a writer would: the two signature bytes, the length
// of the whole entry, version 1, then the fields; numbers recorded in both byte orders are
// written in both. Damage is the test's own work: poke the bytes afterwards.
//
//   std::string area = susp::NM(0, "readme.txt") + susp::PX(0100644) + susp::ST();
//
// An entry longer than its length byte can say is a fault of the test: the maker aborts.
#ifndef ISO9660_TESTS_SUPPORT_SUSPENTRIES_H_
#define ISO9660_TESTS_SUPPORT_SUSPENTRIES_H_

#include <string>
#include <vector>

#include "types.h"

namespace susp {

// Any entry: `signature` (two characters), then `fields`; the length byte is 4 + their size.
std::string Entry(const char* signature, const std::string& fields, byte version = 1);

// The indicator of the root's "." record: check bytes BE EF and the skip count.
std::string SP(byte skip = 0);
// The end of an area.
std::string ST();
// Padding of `length` bytes in all (at least 4).
std::string PD(byte length);
// A continuation area of `length` bytes at byte `offset` of sector `sector`.
std::string CE(dword sector, dword offset, dword length);
// An extension's identifier, descriptor and source texts.
std::string ER(const std::string& id, const std::string& descriptor = "",
               const std::string& source = "", byte extensionVersion = 1);
// The identifier of Rock Ridge 1.10 as both authoring tools write it.
std::string RockRidgeER();

// NM flags, and a name (or part of one).
const byte kNameContinue = 0x01;
const byte kNameCurrent = 0x02;
const byte kNameParent = 0x04;
const byte kNameHost = 0x20;
std::string NM(byte flags, const std::string& name);

// POSIX attributes: the 36-byte form, and the 44-byte form with the file serial number.
std::string PX(dword mode, dword links = 1, dword uid = 0, dword gid = 0);
std::string PX44(dword mode, dword links, dword uid, dword gid, dword serial);

// A symbolic link's target: the SL entry flag (kLinkContinue: the target goes on in the next SL
// entry) and its component records.
const byte kLinkContinue = 0x01;
const byte kComponentContinue = 0x01;
const byte kComponentCurrent = 0x02;
const byte kComponentParent = 0x04;
const byte kComponentRoot = 0x08;
struct Component {
  byte flags;
  std::string text;
};
// One component record: flags, length, content.
std::string ComponentRecord(const Component& component);
std::string SL(byte flags, const std::vector<Component>& components);

// Time stamps: the TF flags (one bit per stamp from 0x01 creation on, 0x80 long form) and the
// stamps in bit order, each 7 or 17 bytes as the flags say.
const byte kTimeCreation = 0x01;
const byte kTimeModify = 0x02;
const byte kTimeAccess = 0x04;
const byte kTimeAttributes = 0x08;
const byte kTimeLongForm = 0x80;
std::string TF(byte flags, const std::vector<std::string>& stamps);
// A 7-byte stamp: years since 1900, month, day, hour, minute, second, offset in 15 minutes.
std::string ShortStamp(int year, int month, int day, int hour, int minute, int second,
                       signed char offset = 0);
// A 17-byte stamp: sixteen digits (hundredths 00) and the offset.
std::string LongStamp(int year, int month, int day, int hour, int minute, int second,
                      signed char offset = 0);

// Relocation: the child link, the parent link and the relocated mark.
std::string CL(dword sector);
std::string PL(dword sector);
std::string RE();

// zisofs: algorithm (two bytes), header size in 4-byte units, log2 block size, size.
std::string ZF(dword uncompressedSize, byte blockLog2 = 15, byte headerSize = 4,
               const std::string& algorithm = "pz");

// The old summary of the entries present.
std::string RR(byte flags);

}  // namespace susp

#endif  // ISO9660_TESTS_SUPPORT_SUSPENTRIES_H_
