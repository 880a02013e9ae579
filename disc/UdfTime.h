// UdfTime: the 12-byte timestamp of UDF (local time and its offset from UTC) as seconds since
// 1970-01-01 00:00:00 UTC, and back into the calendar fields of UTC. Plain functions; nothing
// depends on the host's time zone.
#ifndef ISO9660_UDFTIME_H_
#define ISO9660_UDFTIME_H_

#include <cstdint>

#include "types.h"

namespace udf {

// Decodes the timestamp at bytes[0, 12). False when it is all zeros or a field lies outside its
// range (month 1-12, day 1-31, hour 0-23, minute 0-59, second 0-60, year 1-9999); an offset
// that is not given (-2047) or out of range counts as UTC.
bool TimestampSeconds(const byte* bytes, int64_t* seconds);

// The UTC calendar date and time of `seconds` since the epoch.
struct CivilTime {
  int year;
  int month;
  int day;
  int hour;
  int minute;
  int second;
};
CivilTime UtcCivil(int64_t seconds);

}  // namespace udf

#endif  // ISO9660_UDFTIME_H_
