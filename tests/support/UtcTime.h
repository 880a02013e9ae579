// Seconds since 1970-01-01 00:00:00 UTC of a UTC calendar time, from the C library: what the
// tests check the tool's own date decoding against.
#ifndef ISO9660_TESTS_SUPPORT_UTCTIME_H_
#define ISO9660_TESTS_SUPPORT_UTCTIME_H_

#include <cstdint>
#include <ctime>

inline int64_t Utc(int year, int month, int day, int hour, int minute, int second) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return int64_t(timegm(&t));
}

#endif  // ISO9660_TESTS_SUPPORT_UTCTIME_H_
