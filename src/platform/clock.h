#pragma once

#include <string>

namespace tallyrix {

// Local wall-clock time, read fresh on every call.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::string timeOfDay() = 0;        // "HH:MM:SS", 24-hour
  virtual std::string date() = 0;             // "MM-DD-YYYY"
  virtual double secondsSinceMidnight() = 0;  // with its fractional part
  // ISO 8601 with the offset from UTC ("2026-12-26T13:30:00+01:00"); a
  // clock that knows no offset gives the local time alone.
  virtual std::string isoTimestamp() {
    const std::string d = date();
    return d.substr(6, 4) + "-" + d.substr(0, 2) + "-" + d.substr(3, 2) + "T" + timeOfDay();
  }
};

class SystemClock : public Clock {
 public:
  std::string timeOfDay() override;
  std::string date() override;
  double secondsSinceMidnight() override;
  std::string isoTimestamp() override;
};

}  // namespace tallyrix
