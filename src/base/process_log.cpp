#include "base/process_log.h"

#include <cmath>

#include "base/number_fields.h"
#include "base/version.h"

namespace tallyrix {

namespace {

constexpr std::string_view kLogName = "TALLYRIX.LOG";
constexpr int kSecondsPerDay = 86400;

void addLine(std::string& out, std::string_view text) {
  out += text;
  out += "\r\n";
}

}  // namespace

std::string ProcessLog::firstLines(std::string_view raLogStyle) {
  std::string out;
  addLine(out, "<> " + state_.startTimeText + "  Tallyrix " + std::string(kVersionText) +
                   " began processing the Log file(s) on " + clock_.date());
  addLine(out, "<> --------  Using the " + std::string(raLogStyle) + " type of RemoteAccess Log");
  return out;
}

std::string ProcessLog::successEntry(std::string_view raLogStyle, bool ansiReportCreated) {
  std::string out = firstLines(raLogStyle);
  addLine(out, "<> --------  Sucessful operation...!");
  if (!ansiReportCreated) addLine(out, "<> --------  No ANSI Report created");
  addLine(out, "<> " + formatPicture(" ###,###  seconds elapsed time", state_.elapsedSeconds));
  addLine(out, std::string(76, '-'));
  addLine(out, " ");
  return out;
}

std::string ProcessLog::failureEntry(ErrorClass errorClass, std::string_view errorNumberText) {
  std::string out = firstLines(state_.raLogStyleName());
  std::string line = "<> " + clock_.timeOfDay() + std::string(errorClassTexts(errorClass).logLine);
  if (errorClass == ErrorClass::OtherError) line += errorNumberText;
  addLine(out, line);
  addLine(out, "<> " + clock_.timeOfDay() + "  Tallyrix stopped all operations..!");
  addLine(out, std::string(76, '-'));
  addLine(out, " ");
  return out;
}

void ProcessLog::appendSuccess(std::string_view raLogStyle, bool ansiReportCreated) {
  // The clock is read in single precision, as the elapsed time always was;
  // at a day's worth of seconds that still resolves well below one second.
  const float now = static_cast<float>(clock_.secondsSinceMidnight());
  auto elapsed =
      static_cast<std::int32_t>(std::nearbyint(now - static_cast<float>(state_.startSeconds)));
  // The clock starts again from 0 at midnight. Checked after rounding, so a
  // start rounded up past a clock still short of it gives 0, not a day.
  if (elapsed < 0) elapsed += kSecondsPerDay;
  state_.elapsedSeconds = elapsed;
  append(successEntry(raLogStyle, ansiReportCreated));
}

void ProcessLog::appendFailure(ErrorClass errorClass, std::string_view errorNumberText) {
  append(failureEntry(errorClass, errorNumberText));
}

void ProcessLog::append(const std::string& entry) {
  FileId log = files_.openAppend(kLogName);
  // An entry cut short by an earlier failure (a full disk) must not swallow
  // the first line of this one.
  if (files_.lacksFinalLineEnd(log)) {
    files_.write(log, "\r\n" + entry);
  } else {
    files_.write(log, entry);
  }
  ++state_.logEntriesWritten;
  std::string path = files_.writtenPath(log);
  files_.close(log);
  lastEntryPath_ = std::move(path);
}

}  // namespace tallyrix
