// Table tests of the UTF-16 big-endian to UTF-8 conversion: plain and wide characters, surrogate
// pairs, every way a surrogate can be left alone, an odd byte count, and a capacity that runs
// out. Input goes through a heap block of exactly its size, so a read past it shows under
// AddressSanitizer.
#include <string>
#include <vector>

#include "Utf16.h"
#include "gtest/gtest.h"

namespace {

std::string Convert(const std::vector<byte>& in, dword capacity) {
  std::vector<byte> exact(in);
  std::vector<char> out(capacity + 1, '#');
  dword written = Utf16BeToUtf8(exact.data(), dword(exact.size()), out.data(), capacity);
  EXPECT_LE(written, capacity);
  EXPECT_EQ('#', out[capacity]) << "wrote past the capacity";
  return std::string(out.data(), written);
}

std::string Convert(const std::vector<byte>& in) {
  return Convert(in, Utf8Capacity(dword(in.size())));
}

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(Utf16Test, ConvertsEveryKindOfCharacter) {
  struct Case {
    const char* what;
    std::vector<byte> in;
    std::string out;
  } cases[] = {
      {"nothing", {}, ""},
      {"ASCII", {0x00, 0x41}, "A"},
      {"a name", {0x00, 0x61, 0x00, 0x2E, 0x00, 0x74, 0x00, 0x78, 0x00, 0x74}, "a.txt"},
      {"U+0000 stays a zero byte", {0x00, 0x00}, std::string(1, '\0')},
      {"U+007F, the last single byte", {0x00, 0x7F}, "\x7F"},
      {"U+0080, the first of two", {0x00, 0x80}, "\xC2\x80"},
      {"e acute", {0x00, 0xE9}, "\xC3\xA9"},
      {"U+07FF, the last of two", {0x07, 0xFF}, "\xDF\xBF"},
      {"U+0800, the first of three", {0x08, 0x00}, "\xE0\xA0\x80"},
      {"CJK", {0x65, 0xE5, 0x67, 0x2C}, "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"U+FFFD itself", {0xFF, 0xFD}, kReplacement},
      {"U+FFFF", {0xFF, 0xFF}, "\xEF\xBF\xBF"},
      {"a surrogate pair: U+1F600", {0xD8, 0x3D, 0xDE, 0x00}, "\xF0\x9F\x98\x80"},
      {"the first pair: U+10000", {0xD8, 0x00, 0xDC, 0x00}, "\xF0\x90\x80\x80"},
      {"the last pair: U+10FFFF", {0xDB, 0xFF, 0xDF, 0xFF}, "\xF4\x8F\xBF\xBF"},
      {"a lone high surrogate", {0xD8, 0x3D}, kReplacement},
      {"a lone high surrogate before a letter", {0xD8, 0x3D, 0x00, 0x41}, kReplacement + "A"},
      {"two high surrogates",
       {0xD8, 0x3D, 0xD8, 0x3D, 0xDE, 0x00},
       kReplacement + "\xF0\x9F\x98\x80"},
      {"a lone low surrogate", {0xDE, 0x00}, kReplacement},
      {"a low surrogate before a high one", {0xDE, 0x00, 0xD8, 0x3D}, kReplacement + kReplacement},
      {"a high surrogate and half a unit", {0xD8, 0x3D, 0xDE}, kReplacement + kReplacement},
      {"an odd final byte", {0x00, 0x41, 0x42}, "A" + kReplacement},
      {"a single byte", {0x41}, kReplacement},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.out, Convert(c.in));
  }
}

TEST(Utf16Test, CapacityBoundsTheOutputWithoutSplittingACharacter) {
  // Three bytes a unit is the most any input can need.
  EXPECT_EQ(0u, Utf8Capacity(0));
  EXPECT_EQ(3u, Utf8Capacity(1));
  EXPECT_EQ(3u, Utf8Capacity(2));
  EXPECT_EQ(6u, Utf8Capacity(3));
  std::vector<byte> worst;
  for (int i = 0; i < 103; ++i) worst.insert(worst.end(), {0xDC, 0x00});  // lone low surrogates
  EXPECT_EQ(std::string(), Convert(worst, 0));
  std::string all;
  for (int i = 0; i < 103; ++i) all += kReplacement;
  EXPECT_EQ(all, Convert(worst));

  struct Case {
    dword capacity;
    std::string out;
  } cases[] = {
      {0, ""},          {1, "A"},         {2, "A"},
      {3, "A\xC3\xA9"}, {6, "A\xC3\xA9"}, {7, "A\xC3\xA9\xF0\x9F\x98\x80"},
  };
  const std::vector<byte> text = {0x00, 0x41, 0x00, 0xE9, 0xD8, 0x3D, 0xDE, 0x00};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    EXPECT_EQ(c.out, Convert(text, c.capacity));
  }
}

}  // namespace
