// Table tests of the two recorded date forms against the C library's own conversion of the same
// UTC time, so that the expected seconds are not worked out by the code under test.
#include <ctime>
#include <string>

#include "RecordedDate.h"
#include "gtest/gtest.h"
#include "support/SuspEntries.h"
#include "support/UtcTime.h"

namespace {

// One row of either table. `bytes` is a std::string because a recorded date can hold zero bytes,
// which would end a C string early. `seconds` counts only when `valid` is true; rejected rows
// carry a 0 that is never compared.
struct Case {
  const char* what;
  std::string bytes;
  bool valid;
  int64_t seconds;
};

TEST(RecordedDateTest, ShortDatesAreLocalTimeLessTheirOffset) {
  using susp::ShortStamp;
  // The last argument of ShortStamp is the offset in quarter hours, and UTC is the local time
  // minus it. With 22, which is 5:30, 05:06:07 on March 4 becomes 23:36:07 on March 3; with -20,
  // 22:00 on December 31 becomes 03:00 on January 1. The accepted offsets run from -48 to 52, so
  // -49 and 53 sit just outside. The year is one byte counted from 1900, hence the limits 1900 and
  // 2155.
  const Case cases[] = {
      {"UTC", ShortStamp(2026, 12, 22, 9, 16, 34), true, Utc(2026, 12, 22, 9, 16, 34)},
      {"+5:30 crosses back a day", ShortStamp(2021, 3, 4, 5, 6, 7, 22), true,
       Utc(2021, 3, 3, 23, 36, 7)},
      {"-5:00 crosses into a year", ShortStamp(2021, 12, 31, 22, 0, 0, -20), true,
       Utc(2022, 1, 1, 3, 0, 0)},
      {"+13:00, the largest offset", ShortStamp(2000, 1, 1, 12, 0, 0, 52), true,
       Utc(1999, 12, 31, 23, 0, 0)},
      {"-12:00, the smallest", ShortStamp(2000, 1, 1, 12, 0, 0, -48), true,
       Utc(2000, 1, 2, 0, 0, 0)},
      {"1900, the first year", ShortStamp(1900, 1, 1, 0, 0, 0), true, Utc(1900, 1, 1, 0, 0, 0)},
      {"2155, the last year", ShortStamp(2155, 12, 31, 23, 59, 59), true,
       Utc(2155, 12, 31, 23, 59, 59)},
      {"the leap day of 2000", ShortStamp(2000, 2, 29, 1, 2, 3), true, Utc(2000, 2, 29, 1, 2, 3)},
      {"no leap day in 1900", ShortStamp(1900, 2, 29, 0, 0, 0), false, 0},
      {"no leap day in 2001", ShortStamp(2001, 2, 29, 0, 0, 0), false, 0},
      {"April 31", ShortStamp(2001, 4, 31, 0, 0, 0), false, 0},
      {"month 0, as unset records have", ShortStamp(2001, 0, 1, 0, 0, 0), false, 0},
      {"month 13", ShortStamp(2001, 13, 1, 0, 0, 0), false, 0},
      {"day 0", ShortStamp(2001, 1, 0, 0, 0, 0), false, 0},
      {"hour 24", ShortStamp(2001, 1, 1, 24, 0, 0), false, 0},
      {"minute 60", ShortStamp(2001, 1, 1, 0, 60, 0), false, 0},
      {"second 60", ShortStamp(2001, 1, 1, 0, 0, 60), false, 0},
      {"offset 53", ShortStamp(2001, 1, 1, 0, 0, 0, 53), false, 0},
      {"offset -49", ShortStamp(2001, 1, 1, 0, 0, 0, -49), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The decoder receives a pointer without a length, so the row must have the full size before
    // the call.
    ASSERT_EQ(7u, c.bytes.size());
    // No row expects 12345, so finding it afterwards shows that a rejected date left the output
    // untouched.
    int64_t seconds = 12345;
    EXPECT_EQ(c.valid, DecodeShortDate(reinterpret_cast<const byte*>(c.bytes.data()), &seconds));
    EXPECT_EQ(c.valid ? c.seconds : 12345, seconds);
  }
}

TEST(RecordedDateTest, LongDatesAreDigitsAndAnOffset) {
  using susp::LongStamp;
  // Sixteen digits are followed by one offset byte, appended as a char because a '\0' inside a
  // literal would cut the string there. The hundredths are cut off, not rounded: 10.99 seconds
  // gives 10. The row before 1970 yields -1 as a valid result, so only the return value can tell
  // failure from success.
  const Case cases[] = {
      {"UTC", LongStamp(2030, 6, 7, 8, 9, 10), true, Utc(2030, 6, 7, 8, 9, 10)},
      {"+1:00", LongStamp(2030, 6, 7, 8, 9, 10, 4), true, Utc(2030, 6, 7, 7, 9, 10)},
      {"hundredths are dropped", std::string("2030060708091099") + '\0', true,
       Utc(2030, 6, 7, 8, 9, 10)},
      {"before 1970", LongStamp(1969, 12, 31, 23, 59, 59), true, -1},
      {"the year 1", LongStamp(1, 1, 1, 0, 0, 0), true, Utc(1, 1, 1, 0, 0, 0)},
      {"the year 9999", LongStamp(9999, 12, 31, 23, 59, 59), true, Utc(9999, 12, 31, 23, 59, 59)},
      {"unset: sixteen zeros", std::string(16, '0') + '\0', false, 0},
      {"a letter", std::string("20300607080910x0") + '\0', false, 0},
      {"a space", std::string("2030 60708091000") + '\0', false, 0},
      {"zero bytes", std::string(17, '\0'), false, 0},
      {"month 13", LongStamp(2030, 13, 7, 8, 9, 10), false, 0},
      {"offset 60", LongStamp(2030, 6, 7, 8, 9, 10, 60), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Sixteen digits and the offset byte make 17.
    ASSERT_EQ(17u, c.bytes.size());
    int64_t seconds = 12345;
    EXPECT_EQ(c.valid, DecodeLongDate(reinterpret_cast<const byte*>(c.bytes.data()), &seconds));
    EXPECT_EQ(c.valid ? c.seconds : 12345, seconds);
  }
}

}  // namespace
