// Extracted times do not depend on the time zone an image was recorded in, nor on the one the
// tool runs in: images made by genisoimage under zones east and west of Greenwich, one of them
// half an hour off the hour, come out with the source files' times in every name mode.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/RunTool.h"
#include "support/UtcTime.h"

namespace {

// Restores the test process's TZ (which the tool inherits) when it goes.
class ZoneOfTheTool {
 public:
  explicit ZoneOfTheTool(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv("TZ", zone, 1);
  }
  ~ZoneOfTheTool() {
    if (had_) {
      ::setenv("TZ", old_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
  }

 private:
  bool had_ = false;
  std::string old_;
};

time_t ModifiedAt(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return st.st_mtime;
}

void SetTime(const std::string& path, time_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0)) << path;
}

TEST(RecordingZoneTest, ExtractedTimesAreTheSourcesWhateverZoneRecordedOrReads) {
  TempDir scratch;
  const std::string source = scratch.File("source");
  ASSERT_EQ(0, ::mkdir(source.c_str(), 0755));
  ASSERT_EQ(0, ::mkdir((source + "/sub").c_str(), 0755));
  ASSERT_TRUE(WriteHostFile(source + "/noon.txt", "noon"));
  ASSERT_TRUE(WriteHostFile(source + "/sub/late.txt", "late"));
  const time_t noon = time_t(Utc(2020, 6, 1, 12, 0, 0));
  const time_t late = time_t(Utc(2021, 12, 31, 23, 30, 0));  // a day later east of Greenwich
  SetTime(source + "/noon.txt", noon);
  SetTime(source + "/sub/late.txt", late);

  struct Mode {
    const char* option;
    const char* noonName;
    const char* lateName;
  };
  const Mode modes[] = {
      {"--names=iso", "NOON.TXT", "SUB/LATE.TXT"},
      {"--names=joliet", "noon.txt", "sub/late.txt"},
      {"--names=rockridge", "noon.txt", "sub/late.txt"},
  };
  for (const char* recorded : {"Asia/Tokyo", "America/New_York", "Asia/Kolkata"}) {
    std::string stem = recorded;
    stem[stem.find('/')] = '-';
    const std::string image = scratch.File(stem + ".iso");
    ToolRun made =
        RunProgram("/usr/bin/env", {std::string("TZ=") + recorded, "/usr/bin/genisoimage", "-quiet",
                                    "-R", "-J", "-o", image, source});
    ASSERT_EQ(0, made.status) << made.err;
    for (const char* reader : {"UTC", "Asia/Tokyo"}) {
      ZoneOfTheTool zone(reader);
      for (const Mode& mode : modes) {
        SCOPED_TRACE(std::string(recorded) + ", read under " + reader + ", " + mode.option);
        const std::string target = scratch.File(stem + "-" + reader[0] + mode.option);
        ToolRun run = RunTool({mode.option, image, "extract", ".", target});
        ASSERT_EQ(0, run.status) << run.out;
        EXPECT_EQ(noon, ModifiedAt(target + "/" + mode.noonName));
        EXPECT_EQ(late, ModifiedAt(target + "/" + mode.lateName));
      }
    }
  }
}

}  // namespace
