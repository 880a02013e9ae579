#include "RecordedDate.h"

namespace {

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar, counted in whole
// 400-year cycles (146,097 days each) from 0000-03-01 so that the leap day ends each year.
int64_t DaysFromCivil(int year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

bool Compose(int year, int month, int day, int hour, int minute, int second, int offset,
             int64_t* seconds) {
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 59 || offset < -48 || offset > 52) {
    return false;
  }
  *seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second -
             int64_t(offset) * 15 * 60;
  return true;
}

// The number written in `count` ASCII digits, or -1 when one of them is no digit.
int Digits(const byte* text, int count) {
  int value = 0;
  for (int i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

bool DecodeShortDate(const byte* date, int64_t* seconds) {
  return Compose(1900 + date[0], date[1], date[2], date[3], date[4], date[5],
                 static_cast<int8_t>(date[6]), seconds);
}

bool DecodeLongDate(const byte* date, int64_t* seconds) {
  const int year = Digits(date, 4);
  const int month = Digits(date + 4, 2);
  const int day = Digits(date + 6, 2);
  const int hour = Digits(date + 8, 2);
  const int minute = Digits(date + 10, 2);
  const int second = Digits(date + 12, 2);
  const int hundredths = Digits(date + 14, 2);
  if (year < 1 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || hundredths < 0) {
    return false;  // not digits, or the year 0 that the unset date begins with
  }
  return Compose(year, month, day, hour, minute, second, static_cast<int8_t>(date[16]), seconds);
}
