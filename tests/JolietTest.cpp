// Table tests of the Joliet pieces that stand on their own: the escape sequences that make a
// supplementary descriptor a Joliet one, and the clean-up of a converted name.
#include <cstring>
#include <string>
#include <vector>

#include "Joliet.h"
#include "gtest/gtest.h"

namespace {

// Lays the given bytes over a zeroed field of kJolietEscapeLength bytes, starting at `at`. Nothing
// checks the bounds, so `at` plus the number of bytes must not pass the field's length: a
// three-byte sequence fits at kJolietEscapeLength - 3 at the latest.
std::vector<byte> Escapes(const std::string& bytes, size_t at = 0) {
  std::vector<byte> field(kJolietEscapeLength, 0);
  memcpy(field.data() + at, bytes.data(), bytes.size());
  return field;
}

TEST(JolietTest, EscapeSequencesNameTheLevel) {
  struct Case {
    const char* what;
    std::vector<byte> field;
    int level;
  } cases[] = {
      {"level 1", Escapes("%/@"), 1},
      {"level 2", Escapes("%/C"), 2},
      {"level 3", Escapes("%/E"), 3},
      {"later in the field", Escapes("%/E", 6), 3},
      {"at the very end", Escapes("%/C", kJolietEscapeLength - 3), 2},
      {"the highest of several", Escapes("%/@%/E%/C"), 3},
      {"none", Escapes(""), 0},
      {"another sequence", Escapes("%/G"), 0},
      {"lower case", Escapes("%/e"), 0},
      {"cut by the field's end", Escapes("%/", kJolietEscapeLength - 2), 0},
      {"with the ESC byte, as some writers add it", Escapes("\x1b%/E"), 3},
  };
  // The vector ends with the field, so the row with "%/" in the last two bytes has no third byte
  // to read: looking for one would leave the buffer.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.level, JolietLevel(c.field.data()));
  }
}

TEST(JolietTest, DescriptorMustBeASupplementaryOneWithAnEscape) {
  // Fills just the bytes that decide the outcome and leaves the rest of the 2048 zero. Five bytes
  // are copied from `id` whatever its length, so it needs at least five characters.
  auto descriptor = [](byte type, const char* id, byte version, const std::string& escape) {
    std::vector<byte> d(2048, 0);
    d[0] = type;
    memcpy(d.data() + 1, id, 5);
    d[6] = version;
    memcpy(d.data() + kJolietEscapeOffset, escape.data(), escape.size());
    return d;
  };
  struct Case {
    const char* what;
    std::vector<byte> bytes;
    bool joliet;
    int level;
  } cases[] = {
      {"Joliet level 3", descriptor(2, "CD001", 1, "%/E"), true, 3},
      {"Joliet level 1", descriptor(2, "CD001", 1, "%/@"), true, 1},
      {"no escape", descriptor(2, "CD001", 1, ""), false, 0},
      {"a primary descriptor", descriptor(1, "CD001", 1, "%/E"), false, 0},
      {"an enhanced descriptor", descriptor(2, "CD001", 2, "%/E"), false, 0},
      {"another identifier", descriptor(2, "CD002", 1, "%/E"), false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // No level is -1, so finding it afterwards shows that a rejected descriptor left the output
    // untouched. The 0 in the rejected rows is therefore never compared.
    int level = -1;
    EXPECT_EQ(c.joliet, IsJolietDescriptor(c.bytes.data(), &level));
    EXPECT_EQ(c.joliet ? c.level : -1, level);
  }
}

TEST(JolietTest, NamesLoseTheirVersionAndKeepAFinalDot) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"readme.txt", "readme.txt"},
      {"readme.txt;1", "readme.txt"},
      {"readme.txt;12", "readme.txt"},
      {"trailing.;1", "trailing."},
      {"trailing.", "trailing."},
      {"two..", "two.."},
      {"...;1", "..."},
      {"a;b;1", "a"},
      {";1", ""},
      {".", "."},
      {"..", ".."},
      {".;1", "."},
      {"..;1", ".."},
      {"\xC3\xA9t\xC3\xA9.;1", "\xC3\xA9t\xC3\xA9."},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    // The copy has no NUL after its last character, unlike the string, so the function has to stop
    // by the length alone.
    std::vector<char> exact(c.in.begin(), c.in.end());
    dword kept = JolietProperNameLength(exact.data(), dword(exact.size()));
    // The result counts the bytes kept from the front: "a;b;1" gives 1, a cut at the first
    // semicolon, not the last.
    EXPECT_EQ(c.out, c.in.substr(0, kept));
  }
}

}  // namespace
