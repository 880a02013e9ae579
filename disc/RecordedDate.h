// RecordedDate: the two forms of date that the disc records, turned into seconds since
// 1970-01-01 00:00:00 UTC. Both carry the local time of the recording and its offset from
// Greenwich in 15-minute units (-48 to +52); the offset is taken off, so the result is UTC.
//
// The functions read exactly 7 or 17 bytes from `date`, which the caller vouches for, and report
// a date they cannot stand behind by returning false; *seconds is then left alone.
#ifndef ISO9660_RECORDEDDATE_H_
#define ISO9660_RECORDEDDATE_H_

#include "types.h"

// The 7-byte form of directory records and of short TF stamps: years since 1900, month 1 to 12,
// day 1 to the month's last, hour 0 to 23, minute 0 to 59, second 0 to 59, offset. False when a
// field is out of its range.
bool DecodeShortDate(const byte* date, int64_t* seconds);

// The 17-byte form of volume descriptors and of long TF stamps: sixteen ASCII digits (year 1 to
// 9999, month, day, hour, minute, second, hundredths, which are dropped) and the offset. False
// when a field is out of its range or not digits, and for the digits all zero, which mean "not
// set".
bool DecodeLongDate(const byte* date, int64_t* seconds);

#endif  // ISO9660_RECORDEDDATE_H_
