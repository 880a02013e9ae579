// Helpers for the tests of the system use walk: a continuation reader over sectors in memory, and
// a decoder that hands the walk exactly the bytes of an area, so that a read past them shows
// under AddressSanitizer.
#ifndef ISO9660_TESTS_SUPPORT_SUSPTESTING_H_
#define ISO9660_TESTS_SUPPORT_SUSPTESTING_H_

#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "RockRidge.h"
#include "gtest/gtest.h"

// Continuation areas from a few sectors held in memory. Logs every read; a sector it does not
// hold fails, as one past the end of the image would.
class SectorReader : public SuspReader {
 public:
  typedef std::tuple<dword, dword, dword> Read;  // sector, offset, length

  void Put(dword sector, dword offset, const std::string& bytes) {
    std::string& s = sectors_[sector];
    s.resize(2048, '\0');
    ASSERT_LE(offset + bytes.size(), 2048u) << "test area crosses its sector";
    s.replace(offset, bytes.size(), bytes);
  }

  bool ReadContinuation(dword sector, dword offset, dword length, byte* out) override {
    reads.emplace_back(sector, offset, length);
    EXPECT_GT(length, 0u);
    EXPECT_LE(uint64_t(offset) + length, 2048u) << "asked across a sector";
    auto it = sectors_.find(sector);
    if (it == sectors_.end() || uint64_t(offset) + length > 2048) return false;
    memcpy(out, it->second.data() + offset, length);
    return true;
  }

  std::vector<Read> reads;

 private:
  std::map<dword, std::string> sectors_;
};

inline RockRidgeEntries Decode(const std::string& area, SuspReader* reader = nullptr,
                               dword skip = 0) {
  std::vector<byte> exact(area.begin(), area.end());
  RockRidgeEntries out;
  ReadSystemUse(exact.data(), dword(exact.size()), skip, reader, &out);
  return out;
}

inline std::string Name(const RockRidgeEntries& e) {
  return std::string(e.name, size_t(e.nameLength));
}
inline std::string Link(const RockRidgeEntries& e) {
  return std::string(e.link, size_t(e.linkLength));
}

// An entry with its length byte replaced.
inline std::string WithLength(std::string entry, int length) {
  entry[2] = char(length);
  return entry;
}

#endif  // ISO9660_TESTS_SUPPORT_SUSPTESTING_H_
