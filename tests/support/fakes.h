#pragma once

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/terminal.h"

namespace tallyrix::testing {

// A clock that says what the test tells it. Each reading of the seconds
// returns `seconds` and then advances it by `secondsStep`.
class FakeClock : public Clock {
 public:
  std::string timeOfDay() override { return time; }
  std::string date() override { return today; }
  double secondsSinceMidnight() override {
    double s = seconds;
    seconds += secondsStep;
    return s;
  }

  std::string time = "23:15:42";
  std::string today = "12-23-2026";
  double seconds = 83742.0;
  double secondsStep = 0;
};

// Remembers what the console asked of the real screen.
class RecordingTerminal : public Terminal {
 public:
  void update(const Screen&) override { ++updates; }
  void flush(const Screen& screen) override { flushed.push_back(screen); }
  void beep() override { ++beeps; }
  void pause(const Screen&, double seconds) override { pauses.push_back(seconds); }
  void finish(const Screen& screen) override {
    ++finishes;
    finalScreen = screen;
  }

  int updates = 0;
  std::vector<Screen> flushed;
  int beeps = 0;
  int finishes = 0;
  std::vector<double> pauses;
  Screen finalScreen;
};

}  // namespace tallyrix::testing
