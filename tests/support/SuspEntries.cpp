/*
 * Builds each entry as a std::string of raw bytes, so entries can be joined with + into a whole
 * area. The entry makers lay out their own fields and pass them to Entry, which alone adds the
 * four-byte head and enforces the size limit. ComponentRecord and the two stamp makers return bare
 * pieces without a head, to be placed inside SL and TF entries.
 */
#include "SuspEntries.h"

#include <cstdio>

#include "ByteFields.h"

namespace susp {

using namespace bytefields;

std::string Entry(const char* signature, const std::string& fields, byte version) {
  // The head takes 4 bytes, so 251 bytes of fields give 255; one more would wrap the length byte
  // to 0.
  if (fields.size() > 251) Fail("system use entry longer than 255 bytes");
  std::string e(4, '\0');
  e[0] = signature[0];
  e[1] = signature[1];
  e[2] = static_cast<char>(4 + fields.size());
  e[3] = static_cast<char>(version);
  return e + fields;
}

std::string SP(byte skip) {
  // The explicit length 2 takes just the check bytes, and a skip of 0 is still appended as a real
  // byte, so the entry is 7 bytes long.
  return Entry("SP", std::string("\xBE\xEF", 2) + static_cast<char>(skip));
}

std::string ST() { return Entry("ST", ""); }

std::string PD(byte length) {
  // Must precede the subtraction: a length below 4 would make length - 4 negative, which turns
  // into a huge string size.
  if (length < 4) Fail("PD shorter than its head");
  return Entry("PD", std::string(length - 4, '\0'));
}

std::string CE(dword sector, dword offset, dword length) {
  return Entry("CE", Both32Bytes(sector) + Both32Bytes(offset) + Both32Bytes(length));
}

std::string ER(const std::string& id, const std::string& descriptor, const std::string& source,
               byte extensionVersion) {
  // The three sizes come first because the texts follow with no separators. Their casts lose
  // nothing in an entry that gets built, since Entry refuses any text too long for one byte.
  std::string fields;
  fields += static_cast<char>(id.size());
  fields += static_cast<char>(descriptor.size());
  fields += static_cast<char>(source.size());
  fields += static_cast<char>(extensionVersion);
  return Entry("ER", fields + id + descriptor + source);
}

std::string RockRidgeER() {
  return ER("RRIP_1991A", "THE ROCK RIDGE INTERCHANGE PROTOCOL PROVIDES SUPPORT FOR POSIX",
            "PLEASE CONTACT THE PUBLISHER");
}

std::string NM(byte flags, const std::string& name) {
  // A char plus a string joins them, flags first: "readme.txt" gives 4 + 1 + 10 = 15 bytes.
  return Entry("NM", static_cast<char>(flags) + name);
}

std::string PX(dword mode, dword links, dword uid, dword gid) {
  return Entry("PX", Both32Bytes(mode) + Both32Bytes(links) + Both32Bytes(uid) + Both32Bytes(gid));
}

std::string PX44(dword mode, dword links, dword uid, dword gid, dword serial) {
  return Entry("PX", Both32Bytes(mode) + Both32Bytes(links) + Both32Bytes(uid) + Both32Bytes(gid) +
                         Both32Bytes(serial));
}

std::string ComponentRecord(const Component& component) {
  // Guards the record's own length byte. Inside an SL entry the limit is tighter: 251 less the
  // entry flags and the 2-byte record head leaves 248 for a lone component.
  if (component.text.size() > 255) Fail("SL component longer than 255 bytes");
  return std::string(1, static_cast<char>(component.flags)) +
         static_cast<char>(component.text.size()) + component.text;
}

std::string SL(byte flags, const std::vector<Component>& components) {
  std::string fields(1, static_cast<char>(flags));
  for (const Component& c : components) fields += ComponentRecord(c);
  return Entry("SL", fields);
}

// Stamps are joined as given, so the caller keeps their count, order and width in step with the
// flags.
std::string TF(byte flags, const std::vector<std::string>& stamps) {
  std::string fields(1, static_cast<char>(flags));
  for (const std::string& s : stamps) fields += s;
  return Entry("TF", fields);
}

std::string ShortStamp(int year, int month, int day, int hour, int minute, int second,
                       signed char offset) {
  const char bytes[7] = {static_cast<char>(year - 1900), static_cast<char>(month),
                         static_cast<char>(day),         static_cast<char>(hour),
                         static_cast<char>(minute),      static_cast<char>(second),
                         static_cast<char>(offset)};
  // The explicit length keeps zero bytes, such as midnight's hour; the year 2024 is stored as 124.
  return std::string(bytes, 7);
}

std::string LongStamp(int year, int month, int day, int hour, int minute, int second,
                      signed char offset) {
  char digits[32];
  // The remainders hold each non-negative number to its column width, so the digits fill exactly
  // 16 places; month 13 still passes through as "13".
  std::snprintf(digits, sizeof digits, "%04d%02d%02d%02d%02d%02d00", year % 10000, month % 100,
                day % 100, hour % 100, minute % 100, second % 100);
  return std::string(digits, 16) + static_cast<char>(offset);
}

std::string CL(dword sector) { return Entry("CL", Both32Bytes(sector)); }

std::string PL(dword sector) { return Entry("PL", Both32Bytes(sector)); }

std::string RE() { return Entry("RE", ""); }

std::string ZF(dword uncompressedSize, byte blockLog2, byte headerSize,
               const std::string& algorithm) {
  std::string fields = algorithm.substr(0, 2);
  // Pads a shorter name with zeros so later fields keep their offsets.
  fields.resize(2, '\0');
  // Header size goes before block size in the entry, the reverse of the parameter order.
  fields += static_cast<char>(headerSize);
  fields += static_cast<char>(blockLog2);
  return Entry("ZF", fields + Both32Bytes(uncompressedSize));
}

std::string RR(byte flags) { return Entry("RR", std::string(1, static_cast<char>(flags))); }

}  // namespace susp
