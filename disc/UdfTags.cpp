#include "UdfTags.h"

namespace udf {

namespace {

// The tables of the CRC's steps, made once: step[0][v] is the CRC of the byte v, step[k][v] that
// of v followed by k zero bytes, so that sixteen bytes take one step (identifiers by the hundred
// thousand are checked in a listing, each a few dozen bytes long).
struct CrcTable {
  CrcTable() {
    for (int i = 0; i < 256; ++i) {
      word crc = word(i << 8);
      for (int bit = 0; bit < 8; ++bit) {
        crc = (crc & 0x8000) != 0 ? word((crc << 1) ^ 0x1021) : word(crc << 1);
      }
      step[0][i] = crc;
    }
    for (int k = 1; k < 16; ++k) {
      for (int i = 0; i < 256; ++i) {
        const word before = step[k - 1][i];
        step[k][i] = word((before << 8) ^ step[0][before >> 8]);
      }
    }
  }
  word step[16][256];
};

const CrcTable kCrc;

}  // namespace

word Crc16(const byte* data, size_t length) {
  word crc = 0;
  size_t i = 0;
  for (; i + 16 <= length; i += 16) {
    const byte* p = data + i;
    word next = word(kCrc.step[15][(crc >> 8) ^ p[0]] ^ kCrc.step[14][(crc & 0xFF) ^ p[1]]);
    for (int k = 2; k < 16; ++k) next ^= kCrc.step[15 - k][p[k]];
    crc = next;
  }
  for (; i < length; ++i) {
    crc = word((crc << 8) ^ kCrc.step[0][((crc >> 8) ^ data[i]) & 0xFF]);
  }
  return crc;
}

bool DecodeTag(const byte* data, size_t size, Tag* tag) {
  if (size < kTagSize) return false;
  tag->id = Le16(data);
  tag->version = Le16(data + 2);
  tag->serial = Le16(data + 6);
  tag->crc = Le16(data + 8);
  tag->crcLength = Le16(data + 10);
  tag->location = Le32(data + 12);
  return true;
}

TagStatus CheckTag(const byte* data, size_t size, word id, bool anyId, dword location, Tag* tag) {
  if (!DecodeTag(data, size, tag)) return kTagShort;
  if (!anyId && tag->id != id) return kTagWrongId;
  byte sum = 0;
  for (size_t i = 0; i < kTagSize; ++i) {
    if (i != 4) sum = byte(sum + data[i]);
  }
  if (sum != data[4]) return kTagChecksum;
  if (size_t(tag->crcLength) > size - kTagSize) return kTagCrc;
  if (Crc16(data + kTagSize, tag->crcLength) != tag->crc) return kTagCrc;
  if (tag->location != location) return kTagLocation;
  return kTagGood;
}

}  // namespace udf
