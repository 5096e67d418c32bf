/*
 * Reads the wall clock and breaks seconds into local calendar fields through localtime_r, and
 * formats dates and times under the environment's time locale. NowLocal and ToLocal share Fill and
 * differ only in where the milliseconds come from.
 */
#include "platform/clock.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <sys/time.h>

namespace platform {

// tm_year counts years from 1900 and tm_mon months from 0, so both are shifted; tm_gmtoff is the
// offset east of UTC in seconds.
static LocalTime Fill(time_t sec, int ms) {
  struct tm tm;
  localtime_r(&sec, &tm);
  LocalTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  t.millisecond = ms;
  t.dayOfWeek = tm.tm_wday;
  t.utcOffsetSeconds = tm.tm_gmtoff;
  return t;
}

LocalTime NowLocal() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return Fill(tv.tv_sec, static_cast<int>(tv.tv_usec / 1000));
}

// A time_t carries whole seconds only, so millisecond is 0.
LocalTime ToLocal(time_t when) { return Fill(when, 0); }

time_t NowUtc() { return time(nullptr); }

// Formats under the environment's LC_TIME without touching the process locale,
// which other threads may be using.
static std::string FormatWith(const char* fmt, time_t when) {
  // Checked in POSIX order, LC_ALL, then LC_TIME, then LANG; an empty value counts as unset.
  const char* name = std::getenv("LC_ALL");
  if (!name || !*name) name = std::getenv("LC_TIME");
  if (!name || !*name) name = std::getenv("LANG");
  locale_t loc = newlocale(LC_TIME_MASK, name && *name ? name : "C", static_cast<locale_t>(0));
  // An unknown locale name makes newlocale fail, so it falls back to "C".
  if (!loc) loc = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
  struct tm tm;
  localtime_r(&when, &tm);
  char buf[128];
  // strftime_l returns 0 when the text does not fit in 128 bytes, which gives an empty string.
  size_t n = strftime_l(buf, sizeof buf, fmt, &tm, loc);
  freelocale(loc);
  return std::string(buf, n);
}

std::string FormatShortDate(time_t when) { return FormatWith("%x", when); }
std::string FormatLongTime(time_t when) { return FormatWith("%X", when); }

}  // namespace platform
