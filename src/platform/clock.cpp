/*
 * Formats the local time of day, the date and a timestamp from the system clock. Each method takes
 * one reading through now() and builds its whole result from it, so the fields of one result
 * belong together, while two calls may fall on either side of midnight.
 */
#include "platform/clock.h"

#include <sys/time.h>

#include <cstdio>
#include <ctime>

namespace tallyrix {

namespace {
struct LocalNow {
  std::tm tm{};
  double fraction = 0;
};

LocalNow now() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  LocalNow n;
  time_t secs = tv.tv_sec;
  localtime_r(&secs, &n.tm);
  n.fraction = static_cast<double>(tv.tv_usec) / 1e6;
  return n;
}
}  // namespace

std::string SystemClock::timeOfDay() {
  LocalNow n = now();
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", n.tm.tm_hour, n.tm.tm_min, n.tm.tm_sec);
  return buf;
}

std::string SystemClock::date() {
  LocalNow n = now();
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", n.tm.tm_mon + 1, n.tm.tm_mday,
                n.tm.tm_year + 1900);
  return buf;
}

double SystemClock::secondsSinceMidnight() {
  LocalNow n = now();
  return n.tm.tm_hour * 3600.0 + n.tm.tm_min * 60.0 + n.tm.tm_sec + n.fraction;
}

std::string SystemClock::isoTimestamp() {
  LocalNow n = now();
  char buf[64];
  const long offset = n.tm.tm_gmtoff;
  // The sign is split off first so that division works on a positive number: an offset of -12600
  // seconds gives 210 minutes, printed as "-03:30".
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", n.tm.tm_year + 1900,
                n.tm.tm_mon + 1, n.tm.tm_mday, n.tm.tm_hour, n.tm.tm_min, n.tm.tm_sec,
                offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return buf;
}

}  // namespace tallyrix
