/*
 * Converts by integer arithmetic on years that start in March, which puts the leap day last. Both
 * directions share two constants: 146097 days in 400 years, and 719468 days from 0000-03-01 to
 * 1970-01-01.
 */
#include "UdfTime.h"

#include "UdfTags.h"

namespace udf {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // March 1 gives 0 and January 1 gives 306. For 1970-01-01, era 4 and doe 135080 add up to
  // 719468, so the result is 0.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Rounds down where C++ division truncates: second -1 falls on day -1, leaving 86399, or 23:59:59.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

}  // namespace

bool TimestampSeconds(const byte* bytes, int64_t* seconds) {
  bool zero = true;
  for (int i = 0; i < 12; ++i) zero = zero && bytes[i] == 0;
  if (zero) return false;
  const word typeAndZone = Le16(bytes);
  int offset = typeAndZone & 0x0FFF;
  // Sign-extends the 12-bit offset in minutes: 0xFC4 becomes -60, an hour behind UTC.
  if (offset >= 0x800) offset -= 0x1000;
  if (offset < -1440 || offset > 1440) offset = 0;
  const int year = int16_t(Le16(bytes + 2));
  const int month = bytes[4];
  const int day = bytes[5];
  const int hour = bytes[6];
  const int minute = bytes[7];
  const int second = bytes[8];
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
      minute > 59 || second > 60) {
    return false;
  }
  const int64_t local =
      DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  *seconds = local - int64_t(offset) * 60;
  return true;
}

CivilTime UtcCivil(int64_t seconds) {
  const int64_t days = FloorDiv(seconds, 86400);
  const int64_t rest = seconds - days * 86400;
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp counts months from March as 0, so 10 and 11 are January and February of the next calendar
  // year.
  const int64_t mp = (5 * doy + 2) / 153;
  CivilTime t;
  t.day = int(doy - (153 * mp + 2) / 5 + 1);
  t.month = int(mp < 10 ? mp + 3 : mp - 9);
  t.year = int(yoe + era * 400 + (t.month <= 2 ? 1 : 0));
  t.hour = int(rest / 3600);
  t.minute = int(rest / 60 % 60);
  t.second = int(rest % 60);
  return t;
}

}  // namespace udf
