// info on images made by the authoring tools: every field against what the tool was told (-V,
// -publisher, -p, -A, -sysid, -volset, the volume dates), the dates' offsets under time zones east
// and west of Greenwich, boot images for two platforms, an image without Joliet or Rock Ridge and
// one cut short. Where the tool chooses a value itself (an extent, a sector of the boot catalog)
// the test looks at the image's bytes there: the root's "." record, the boot image's bytes.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/RunTool.h"

namespace {

// A small source tree: a file, and the images a boot entry names (four 512-byte sectors each).
const std::string kReadme = "readme\n";
// Four 512-byte sectors make 2048 bytes, exactly one image sector, so ExpectBootEntries can
// compare a whole sector read at the load address. The fill character tells two boot images apart:
// an entry pointing at the wrong one fails the comparison.
std::string BootImage(char fill) {
  std::string bytes(2048, fill);
  bytes[0] = '\xEB';  // a jump, as a boot sector starts
  return bytes;
}

// Kept as text because it goes into the tool's environment; the test turns it into a number again
// for the comparison.
const char kSourceDateEpoch[] = "1790000000";  // 2026-09-21 14:13:20 UTC

class InfoRealImageTest : public ::testing::Test {
 protected:
  // Directories come before the files in them, and the parent before "boot", since mkdir makes one
  // level at a time. The members are already constructed when this body runs, so Source() can use
  // scratch_.
  InfoRealImageTest() {
    mkdir(Source().c_str(), 0755);
    mkdir((Source() + "/boot").c_str(), 0755);
    WriteHostFile(Source() + "/README.TXT", kReadme);
    WriteHostFile(Source() + "/boot/boot.img", BootImage('B'));
    WriteHostFile(Source() + "/boot/efi.img", BootImage('E'));
  }

  std::string Source() const { return scratch_.File("source"); }

  // Runs an authoring tool; "SOURCE" and "IMAGE" in args stand for the paths. Returns the image's
  // path, or the empty string after a test failure.
  std::string Author(const std::string& program, std::vector<std::string> args,
                     const std::vector<std::string>& env = {}) {
    // The counter rises before use, so the first image is image1.iso and the next image2.iso. A
    // test that authors several images in a loop thus gives each run its own output path.
    const std::string image = scratch_.File("image" + std::to_string(++images_) + ".iso");
    // An argument is replaced when it equals the word as a whole; a path built into a longer
    // argument would reach the tool unchanged. The vector is a copy, so the caller's list stays as
    // it was.
    for (std::string& arg : args) {
      if (arg == "SOURCE") arg = Source();
      if (arg == "IMAGE") arg = image;
    }
    ToolRun made = RunProgram(program, args, env);
    // The fatal ASSERT macros need a function returning void, so a failure is recorded here and
    // signalled by the empty path. Callers check for that path before they use the image.
    if (made.status != 0) {
      ADD_FAILURE() << program << " failed: " << made.out << made.err;
      return std::string();
    }
    return image;
  }

  // info's output as a map of key to value, in order; a line without ": " keeps its whole text.
  std::vector<std::pair<std::string, std::string>> Info(const std::string& image) {
    // These checks are not fatal: after a bad status the output is still parsed, so the caller's
    // field checks show what was printed. An image cut short must also give status 0 and nothing
    // on stderr.
    ToolRun run = RunTool({image, "info"});
    EXPECT_EQ(0, run.status) << run.out;
    EXPECT_EQ("", run.err);
    std::vector<std::pair<std::string, std::string>> lines;
    size_t at = 0;
    // A last line without a newline is kept too: find gives npos, substr clamps the oversized
    // count to the rest of the text, and the step below moves to the end and stops the loop.
    while (at < run.out.size()) {
      const size_t end = run.out.find('\n', at);
      const std::string line = run.out.substr(at, end - at);
      // The split is at the first ": ", since a value may hold another. "El Torito: catalog at
      // sector 20: x86 ..." gives the key "El Torito" and leaves the second colon in the value.
      // The colons in a time have no space after them.
      const size_t colon = line.find(": ");
      if (colon == std::string::npos) {
        lines.emplace_back(line, "");
      } else {
        lines.emplace_back(line.substr(0, colon), line.substr(colon + 2));
      }
      at = end == std::string::npos ? run.out.size() : end + 1;
    }
    return lines;
  }

  // The first line with the key wins. A missing key gives "(absent)" rather than an empty string,
  // so a test can tell a line that was not printed from one printed with no value.
  static std::string Value(const std::vector<std::pair<std::string, std::string>>& lines,
                           const std::string& key) {
    for (const auto& line : lines) {
      if (line.first == key) return line.second;
    }
    return "(absent)";
  }

  // Order and repeats are kept, so a single comparison with an expected list also catches a line
  // that is extra, missing or out of place.
  static std::vector<std::string> Keys(
      const std::vector<std::pair<std::string, std::string>>& lines) {
    std::vector<std::string> keys;
    for (const auto& line : lines) keys.push_back(line.first);
    return keys;
  }

  // An offset at or past the end gives an empty string, where substr would throw for one past it.
  // A range that crosses the end comes back shorter than asked, so callers check the length before
  // they index into the bytes.
  static std::string Bytes(const std::string& image, uint64_t offset, size_t count) {
    std::string all;
    EXPECT_TRUE(ReadHostFile(image, &all));
    return offset < all.size() ? all.substr(offset, count) : std::string();
  }

  // Checks the root directory line against the record the image holds there: a "." record whose
  // size is the one printed.
  static void ExpectRootRecordThere(const std::string& image, const std::string& value) {
    std::smatch m;
    // The fatal checks return from this helper alone, and the calling test goes on with its later
    // checks. Matching the whole value also rejects any text after "bytes".
    ASSERT_TRUE(std::regex_match(value, m, std::regex("extent (\\d+), (\\d+) bytes")));
    // Extents count 2048-byte sectors. A directory record has 33 fixed bytes before its name, and
    // the "." name is a single zero byte, which makes 34.
    const std::string dot = Bytes(image, std::stoull(m[1]) * 2048, 34);
    ASSERT_EQ(34u, dot.size());
    EXPECT_EQ(1, dot[32]) << "name length of the \".\" record";
    EXPECT_EQ(0, dot[33]) << "name of the \".\" record";
    // The size is stored low byte first at offset 10: bytes 00 08 00 00 give 0x800, or 2048. The
    // casts to uint8_t stop a char of 0x80 or more from being sign-extended over the other bytes,
    // and the top byte is widened to unsigned so that its shift cannot overflow an int.
    const uint32_t size = uint8_t(dot[10]) | uint8_t(dot[11]) << 8 | uint8_t(dot[12]) << 16 |
                          uint32_t(uint8_t(dot[13])) << 24;
    EXPECT_EQ(std::stoull(m[2]), size);
  }

  // Checks the El Torito line: the catalog's sector starts with a validation entry for
  // `firstPlatform`, and each entry's load sector holds the boot image it was given.
  static void ExpectBootEntries(const std::string& image, const std::string& value,
                                const std::vector<std::pair<std::string, char>>& entries) {
    // The pattern grows with the entries, ": " before the first and "; " before later ones. Group
    // 1 is the catalog sector and group i + 2 the load sector of entry i. Platform names go into
    // the expression unescaped, so they must hold no regex characters.
    std::string pattern = "catalog at sector (\\d+)";
    for (size_t i = 0; i < entries.size(); ++i) {
      pattern += std::string(i == 0 ? ": " : "; ") + entries[i].first +
                 " no emulation, load sector (\\d+), sector count 4";
    }
    std::smatch m;
    ASSERT_TRUE(std::regex_match(value, m, std::regex(pattern))) << value;
    // A validation entry is 32 bytes long: it starts with the header byte 1 and ends with the key
    // bytes 55 AA at offsets 30 and 31.
    const std::string validation = Bytes(image, std::stoull(m[1]) * 2048, 32);
    ASSERT_EQ(32u, validation.size());
    EXPECT_EQ(1, validation[0]);
    EXPECT_EQ("\x55\xAA", validation.substr(30));
    for (size_t i = 0; i < entries.size(); ++i) {
      SCOPED_TRACE(entries[i].first);
      // The load sector counts 2048-byte sectors, while the sector count of 4 in the pattern
      // counts 512-byte ones; both describe the same 2048 bytes of boot image.
      EXPECT_EQ(BootImage(entries[i].second), Bytes(image, std::stoull(m[i + 2]) * 2048, 2048));
    }
  }

  // Checks the volume space and image size lines against the image file.
  static void ExpectSizes(const std::string& image,
                          const std::vector<std::pair<std::string, std::string>>& lines) {
    struct stat st;
    ASSERT_EQ(0, stat(image.c_str(), &st));
    std::smatch m;
    // The matches point into the string they came from, so the value needs a variable that
    // outlives them; regex_match does not accept a temporary string here.
    const std::string space = Value(lines, "volume space");
    ASSERT_TRUE(std::regex_match(space, m, std::regex("(\\d+) sectors \\((\\d+) bytes\\)")));
    EXPECT_EQ(std::stoull(m[1]) * 2048, std::stoull(m[2]));
    // The file may be longer than the volume space but not shorter, so this helper does not suit
    // an image that has been cut.
    EXPECT_LE(std::stoull(m[2]), uint64_t(st.st_size));
    EXPECT_EQ(std::to_string(st.st_size) + " bytes", Value(lines, "image size"));
  }

  TempDir scratch_;
  int images_ = 0;
};

// The recorded time as UTC seconds, from "YYYY-MM-DDTHH:MM:SS.hh+HH:MM"; -1 when it is not one.
time_t UtcOf(const std::string& value) {
  std::smatch m;
  if (!std::regex_match(value, m,
                        std::regex("(\\d{4})-(\\d\\d)-(\\d\\d)T(\\d\\d):(\\d\\d):(\\d\\d)\\."
                                   "\\d\\d([+-])(\\d\\d):(\\d\\d)"))) {
    return -1;
  }
  // Zeroed first, so that the fields not set below, such as the daylight saving flag, do not hold
  // stray values.
  struct tm tm = {};
  // struct tm counts years from 1900 and months from 0, so 2026-09 becomes 126 and 8.
  tm.tm_year = std::stoi(m[1]) - 1900;
  tm.tm_mon = std::stoi(m[2]) - 1;
  tm.tm_mday = std::stoi(m[3]);
  tm.tm_hour = std::stoi(m[4]);
  tm.tm_min = std::stoi(m[5]);
  tm.tm_sec = std::stoi(m[6]);
  const int offset = (std::stoi(m[8]) * 60 + std::stoi(m[9])) * 60;
  // timegm reads the fields as UTC, where mktime would apply the host's zone. Taking the offset
  // away then gives the real instant: 17:30+05:30 loses 19800 seconds and 07:00-05:00 gains 18000,
  // and both come to 12:00 UTC. The hundredths are matched but not counted.
  return timegm(&tm) - (m[7] == "-" ? -offset : offset);
}

TEST_F(InfoRealImageTest, GenisoimageRecordsWhatItWasGiven) {
  // The tool stamps the image with the current time, so the test can only bracket it: clock
  // readings before and after the run bound the recorded dates in whole seconds.
  const time_t before = time(nullptr);
  const std::string image = Author("/usr/bin/genisoimage",
                                   {"-quiet",
                                    "-R",
                                    "-J",
                                    "-V",
                                    "GEN VOLUME",
                                    "-publisher",
                                    "THE PUBLISHER",
                                    "-p",
                                    "THE PREPARER",
                                    "-A",
                                    "THE APPLICATION",
                                    "-sysid",
                                    "THE SYSTEM",
                                    "-volset",
                                    "THE SET",
                                    "-b",
                                    "boot/boot.img",
                                    "-c",
                                    "boot/boot.cat",
                                    "-no-emul-boot",
                                    "-boot-load-size",
                                    "4",
                                    "-o",
                                    "IMAGE",
                                    "SOURCE"},
                                   {"TZ=UTC0"});
  const time_t after = time(nullptr);
  ASSERT_FALSE(image.empty());
  const auto lines = Info(image);
  // This is the complete output in order. There is no "expires" line, as the image is expected to
  // have no expiration date.
  const std::vector<std::string> keys = {"system id",        "volume id",
                                         "volume set id",    "publisher id",
                                         "data preparer id", "application id",
                                         "volume space",     "logical block size",
                                         "volume set size",  "volume sequence number",
                                         "path table size",  "root directory",
                                         "created",          "modified",
                                         "effective",        "descriptors",
                                         "Joliet",           "Rock Ridge",
                                         "El Torito",        "image size"};
  EXPECT_EQ(keys, Keys(lines));
  EXPECT_EQ("THE SYSTEM", Value(lines, "system id"));
  EXPECT_EQ("GEN VOLUME", Value(lines, "volume id"));
  EXPECT_EQ("THE SET", Value(lines, "volume set id"));
  EXPECT_EQ("THE PUBLISHER", Value(lines, "publisher id"));
  EXPECT_EQ("THE PREPARER", Value(lines, "data preparer id"));
  EXPECT_EQ("THE APPLICATION", Value(lines, "application id"));
  EXPECT_EQ("2048", Value(lines, "logical block size"));
  EXPECT_EQ("1", Value(lines, "volume set size"));
  EXPECT_EQ("1", Value(lines, "volume sequence number"));
  // Volume descriptors start at sector 16, so with primary at 16, boot at 17 and supplementary at
  // 18 the terminator falls at 19.
  EXPECT_EQ("primary, boot, supplementary (Joliet level 3), terminator at sector 19",
            Value(lines, "descriptors"));
  EXPECT_EQ("GEN VOLUME", Value(lines, "Joliet"));
  EXPECT_EQ("RRIP_1991A", Value(lines, "Rock Ridge"));
  for (const char* date : {"created", "modified", "effective"}) {
    SCOPED_TRACE(date);
    const std::string value = Value(lines, date);
    // The guard keeps a value shorter than six characters from wrapping the unsigned subtraction,
    // which would make substr throw instead of letting the comparison fail.
    EXPECT_EQ("+00:00", value.substr(value.size() < 6 ? 0 : value.size() - 6));
    EXPECT_GE(UtcOf(value), before);
    EXPECT_LE(UtcOf(value), after);
  }
  ExpectRootRecordThere(image, Value(lines, "root directory"));
  ExpectBootEntries(image, Value(lines, "El Torito"), {{"x86", 'B'}});
  ExpectSizes(image, lines);
}

TEST_F(InfoRealImageTest, DatesKeepTheOffsetOfTheirTimeZone) {
  // In a POSIX TZ string the sign counts hours west of Greenwich, the reverse of the printed
  // offset: IST-5:30 lies east and prints +05:30, EST+5 lies west and prints -05:00. The half hour
  // shows that minutes survive too.
  const struct {
    const char* tz;
    const char* offset;
  } cases[] = {{"TZ=IST-5:30", "+05:30"}, {"TZ=EST+5", "-05:00"}, {"TZ=UTC0", "+00:00"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    const time_t before = time(nullptr);
    const std::string image =
        Author("/usr/bin/genisoimage", {"-quiet", "-o", "IMAGE", "SOURCE"}, {c.tz});
    const time_t after = time(nullptr);
    ASSERT_FALSE(image.empty());
    const std::string created = Value(Info(image), "created");
    EXPECT_EQ(c.offset, created.substr(created.size() < 6 ? 0 : created.size() - 6));
    // The suffix alone would not prove the clock time belongs to it. A UTC time wrongly labelled
    // +05:30 would come out 19800 seconds early and miss this lower bound.
    EXPECT_GE(UtcOf(created), before);
    EXPECT_LE(UtcOf(created), after);
  }
}

TEST_F(InfoRealImageTest, XorrisoWithTwoBootImagesAndAFixedDate) {
  const std::string image = Author("/usr/bin/xorriso",
                                   {"-as",
                                    "mkisofs",
                                    "-quiet",
                                    "-R",
                                    "-J",
                                    "-V",
                                    "XOR VOLUME",
                                    "-publisher",
                                    "XPUB",
                                    "-p",
                                    "XPREP",
                                    "-A",
                                    "XAPP",
                                    "-sysid",
                                    "XSYS",
                                    "-volset",
                                    "XSET",
                                    "-eltorito-boot",
                                    "boot/boot.img",
                                    "-no-emul-boot",
                                    "-boot-load-size",
                                    "4",
                                    "-eltorito-alt-boot",
                                    "-e",
                                    "boot/efi.img",
                                    "-no-emul-boot",
                                    "-o",
                                    "IMAGE",
                                    "SOURCE"},
                                   {std::string("SOURCE_DATE_EPOCH=") + kSourceDateEpoch});
  ASSERT_FALSE(image.empty());
  const auto lines = Info(image);
  EXPECT_EQ("XSYS", Value(lines, "system id"));
  EXPECT_EQ("XOR VOLUME", Value(lines, "volume id"));
  EXPECT_EQ("XSET", Value(lines, "volume set id"));
  EXPECT_EQ("XPUB", Value(lines, "publisher id"));
  EXPECT_EQ("XPREP", Value(lines, "data preparer id"));
  EXPECT_EQ("XAPP", Value(lines, "application id"));
  const time_t epoch = std::stol(kSourceDateEpoch);
  // With the date fixed through the environment, equality replaces the before-and-after bracket.
  // UtcOf removes the offset, so the comparison does not depend on the zone the tool writes.
  EXPECT_EQ(epoch, UtcOf(Value(lines, "created")));
  EXPECT_EQ(epoch, UtcOf(Value(lines, "modified")));
  EXPECT_EQ("(absent)", Value(lines, "expires"));
  EXPECT_EQ("primary, boot, supplementary (Joliet level 3), terminator at sector 19",
            Value(lines, "descriptors"));
  EXPECT_EQ("XOR VOLUME", Value(lines, "Joliet"));
  EXPECT_EQ("RRIP_1991A", Value(lines, "Rock Ridge"));
  ExpectRootRecordThere(image, Value(lines, "root directory"));
  // The arguments set a load size for the first entry alone. The EFI entry is still expected to
  // show a sector count of 4, which matches its 2048-byte image.
  ExpectBootEntries(image, Value(lines, "El Torito"), {{"x86", 'B'}, {"EFI", 'E'}});
  ExpectSizes(image, lines);
}

TEST_F(InfoRealImageTest, XorrisoSetsEveryVolumeDate) {
  // Four different dates are given, so two swapped fields would show. The digits run from year to
  // hundredths: 2026122208172800 is 2026-12-22, 08:17:28.00. Here c, m, x and f come back as
  // created, modified, expires and effective.
  const std::string image =
      Author("/usr/bin/xorriso", {"-report_about", "FAILURE", "-outdev",
                                  "IMAGE",         "-volid",  "DATED",
                                  "-volume_date",  "c",       "2026122208172800",
                                  "-volume_date",  "m",       "2026122209000000",
                                  "-volume_date",  "x",       "2030010100000000",
                                  "-volume_date",  "f",       "2027063012000000",
                                  "-map",          "SOURCE",  "/",
                                  "-commit"});
  ASSERT_FALSE(image.empty());
  const auto lines = Info(image);
  EXPECT_EQ("DATED", Value(lines, "volume id"));
  EXPECT_EQ("2026-12-22T08:17:28.00+00:00", Value(lines, "created"));
  EXPECT_EQ("2026-12-22T09:00:00.00+00:00", Value(lines, "modified"));
  EXPECT_EQ("2030-01-01T00:00:00.00+00:00", Value(lines, "expires"));
  EXPECT_EQ("2027-06-30T12:00:00.00+00:00", Value(lines, "effective"));
  // With no boot or supplementary descriptor the terminator directly follows the primary one at
  // sector 16.
  EXPECT_EQ("primary, terminator at sector 17", Value(lines, "descriptors"));
  ExpectSizes(image, lines);
}

TEST_F(InfoRealImageTest, PlainImageAndOneCutShort) {
  const std::string image = Author("/usr/bin/genisoimage", {"-quiet", "-o", "IMAGE", "SOURCE"});
  ASSERT_FALSE(image.empty());
  const auto lines = Info(image);
  for (const char* key : {"Joliet", "Rock Ridge", "El Torito"}) {
    EXPECT_EQ("(absent)", Value(lines, key)) << key;
  }
  EXPECT_EQ("primary, terminator at sector 17", Value(lines, "descriptors"));
  ExpectRootRecordThere(image, Value(lines, "root directory"));
  ExpectSizes(image, lines);

  struct stat st;
  ASSERT_EQ(0, stat(image.c_str(), &st));
  // The cut takes bytes from the tail, so the descriptors near the start stay readable. As 10000
  // is not a multiple of 2048, the file now ends inside a sector. st keeps the size from before
  // the cut for the sums below.
  ASSERT_EQ(0, truncate(image.c_str(), st.st_size - 10000));
  const auto cut = Info(image);
  EXPECT_EQ(Value(lines, "volume id"), Value(cut, "volume id"));
  EXPECT_EQ(std::to_string(st.st_size - 10000) + " bytes", Value(cut, "image size"));
  // The warning is the last line and has no ": ", so Info puts its whole text in the key. The
  // figure is exactly 10000 only because the uncut file is as long as its volume space, which is
  // stricter than what ExpectSizes checks.
  EXPECT_EQ("image shorter than its volume space by 10000 bytes", cut.back().first);
}

}  // namespace
