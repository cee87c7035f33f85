#include "run/error_reporter.h"

#include <cstring>
#include <string>

#include "platform/interrupt.h"
#include "platform/run_error.h"
#include "base/notices.h"
#include "base/version.h"

namespace tallyrix {

namespace {

constexpr std::string_view kErrorReportName = "TALLYRIX.ERR";

void addLine(std::string& out, std::string_view text) {
  out += text;
  out += "\r\n";
}

}  // namespace

int ErrorReporter::handle(int errorNumber) noexcept {
  const ErrorClass errorClass = classifyError(errorNumber);
  std::string errorNumberText;
  try {
    errorNumberText = std::to_string(errorNumber);
  } catch (...) {
  }
  files_.closeAll();
  try {
    console_.beep();
  } catch (...) {
  }
  if (errorClassTexts(errorClass).entersHomeDir) enterHomeDir();
  writeErrorReport(errorClass, errorNumberText);
  std::string failureEntryPath;
  if (interruptedBy_ == 0) {
    const int entriesBefore = state_.logEntriesWritten;
    writeFailureEntry(errorClass, errorNumberText);
    if (state_.logEntriesWritten > entriesBefore) failureEntryPath = processLog_.lastEntryPath();
  }
  sayWhereReported(failureEntryPath);
  // A signal that came before the failure entry was written leaves the run
  // without an account, as any stopped run; one that comes later only cuts
  // the error screen's pause short.
  if (interruptedBy_ != 0) {
    files_.closeAll();
    return 128 + interruptedBy_;
  }
  showErrorScreen(errorClass, errorNumberText);
  return 1;
}

void ErrorReporter::enterHomeDir() noexcept {
  // homeDir is empty when the control file failed before its fifth line, and
  // may name a directory that does not exist; the error files then land in
  // the directory that is current, where they can still be found.
  try {
    files_.changeDir(state_.settings.homeDir);
  } catch (...) {
  }
}

void ErrorReporter::writeErrorReport(ErrorClass errorClass,
                                     const std::string& errorNumberText) noexcept {
  try {
    const ErrorClassTexts& texts = errorClassTexts(errorClass);
    std::string report;
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict)
    // about a literal joined to a std::string with operator+.
    std::string heading = " ";
    heading += clock_.timeOfDay();
    heading += "  **  Tallyrix ";
    heading += kVersionText;
    heading += kErrorNotice;
    addLine(report, heading);
    addLine(report, std::string(texts.title) + clock_.date());
    for (std::string_view line : texts.body) {
      if (errorClass == ErrorClass::OtherError) {
        addLine(report, std::string(line) + errorNumberText);
      } else {
        addLine(report, line);
      }
    }
    addLine(report, texts.rule);
    addLine(report, " ");

    FileId file = files_.openAppend(kErrorReportName);
    try {
      if (files_.lacksFinalLineEnd(file)) report.insert(0, "\r\n");
      files_.write(file, report);
      std::string path = files_.writtenPath(file);
      files_.close(file);
      errorReportPath_ = std::move(path);
    } catch (...) {
      files_.closeAll();
      throw;
    }
  } catch (const Interrupted& interruption) {
    interruptedBy_ = interruption.signal;
  } catch (const RunError& failure) {
    reportOwnFailure("TALLYRIX.ERR", errorNumberText, "error " + std::to_string(failure.number));
  } catch (...) {
    reportOwnFailure("TALLYRIX.ERR", errorNumberText, "out of memory");
  }
}

void ErrorReporter::writeFailureEntry(ErrorClass errorClass,
                                      const std::string& errorNumberText) noexcept {
  try {
    processLog_.appendFailure(errorClass, errorNumberText);
  } catch (const Interrupted& interruption) {
    interruptedBy_ = interruption.signal;
  } catch (const RunError& failure) {
    files_.closeAll();
    reportOwnFailure("TALLYRIX.LOG", errorNumberText, "error " + std::to_string(failure.number));
  } catch (...) {
    files_.closeAll();
    reportOwnFailure("TALLYRIX.LOG", errorNumberText, "out of memory");
  }
}

void ErrorReporter::showErrorScreen(ErrorClass errorClass,
                                    const std::string& errorNumberText) noexcept {
  try {
    const ErrorClassTexts& texts = errorClassTexts(errorClass);
    console_.setColour(palette::kError);
    console_.clearWindow();
    console_.resetWindow();
    console_.clearScreen();
    console_.beep();
    console_.printCentred(8, "*** ERROR ***** ERROR ***");
    console_.printCentred(12, std::string(texts.numberPrefix) + errorNumberText);
    for (const ErrorClassTexts::ScreenLine& line : texts.screen)
      console_.printCentred(line.row, line.text);
    console_.pause(5);
    console_.setColour(palette::kScreen);
  } catch (...) {
    // Nothing is left to tell the operator with; the exit status still says
    // that the run failed.
  }
}

void ErrorReporter::sayWhereReported(const std::string& failureEntryPath) noexcept {
  try {
    const std::string line = reportedInMessage(errorReportPath_, failureEntryPath);
    if (line.empty()) return;
    diagnostics_ << line;
    diagnostics_.flush();
  } catch (...) {
  }
}

void ErrorReporter::reportOwnFailure(std::string_view what, const std::string& errorNumberText,
                                     std::string_view why) noexcept {
  try {
    diagnostics_ << "tallyrix: " << what << " could not be written (" << why
                 << ") while reporting error " << errorNumberText << '\n';
    diagnostics_.flush();
  } catch (...) {
  }
}

}  // namespace tallyrix
