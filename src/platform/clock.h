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
};

class SystemClock : public Clock {
 public:
  std::string timeOfDay() override;
  std::string date() override;
  double secondsSinceMidnight() override;
};

}  // namespace tallyrix
