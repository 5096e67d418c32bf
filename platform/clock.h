// Wall-clock time: the local calendar time with its UTC offset, UTC seconds and
// the locale's short date and long time texts.
#pragma once
#include <ctime>
#include <string>

namespace platform {

struct LocalTime {
  int year = 0, month = 0, day = 0;        // month 1..12
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  int dayOfWeek = 0;                       // 0 = Sunday
  long utcOffsetSeconds = 0;               // local time minus UTC
};

LocalTime NowLocal();
LocalTime ToLocal(time_t when);
time_t NowUtc();

// The date and time as the environment's LC_TIME writes them (%x and %X;
// the "C" locale when none is set).
std::string FormatShortDate(time_t when);
std::string FormatLongTime(time_t when);

}  // namespace platform
