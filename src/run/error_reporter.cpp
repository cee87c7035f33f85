#include "run/error_reporter.h"

#include <string>
#include <vector>

#include "platform/interrupt.h"
#include "platform/run_error.h"
#include "base/notices.h"
#include "base/version.h"

namespace tallyrix {

namespace {

constexpr std::string_view kErrorReportName = "TALLYRIX.ERR";

struct ScreenLine {
  int row;
  std::string text;
};

struct ClassTexts {
  bool entersHomeDir;
  std::string_view title;
  // The body's lines; OtherError's single line ends with the error number.
  std::vector<std::string_view> body;
  std::string_view rule;
  // Row 12 of the error screen is this text followed by the error number.
  std::string_view numberPrefix;
  std::vector<ScreenLine> screen;
};

const ClassTexts& textsFor(ErrorClass errorClass) {
  static const ClassTexts kFileMissing{
      false,
      " ---------- ERROR REPORT on ",
      {" Tallyrix can't find one or more of the required files needed. ",
       " File Missing - Check for TALLYRIX.CTL in this directory and ",
       " for the RemoteAccess Log (be sure path is correct in the ",
       " TALLYRIX.CTL file along with the path to FrontDoor Log). "},
      " --------------------------------------------------------------",
      "ErrorNumber ",
      {{14, "One or more files are missing.  Please check your setup.!"},
       {15, "Do your RA Log and FD Log actually exist in the named directory.?"},
       {16, "Check TALLYRIX.CTL for correct log names and paths."},
       {18, "Make sure TALLYRIX.EXE and TALLYRIX.CTL reside in the same directory."}}};
  static const ClassTexts kFileAlreadyOpen{
      true,
      " ----------  ERROR REPORT on ",
      {" Tallyrix is trying to open a file that is already open.  Try",
       " rebooting and then running Tallyrix again.  Make sure that",
       " TALLYRIX.EXE and TALLYRIX.CTL are in the same directory"},
      " --------------------------------------------------------------",
      "ErrorNumber ",
      {{15, "Tallyrix is trying to open a file that is already open."},
       {16, "Try rebooting and then running Tallyrix again."},
       {17, "Tallyrix " + std::string(kVersionText) + " is not DESQView aware."},
       {19, "Make sure TALLYRIX.EXE and TALLYRIX.CTL are in the same directory "}}};
  static const ClassTexts kBadFileName{
      true,
      " ----------  ERROR REPORT on ",
      {" Tallyrix is trying to open a file that has an illegal filename ",
       " Look at TALLYRIX.CTL and verify that filenames contain no more than ",
       " 8 characters plus the 3 character extension. "},
      " --------------------------------------------------------------",
      "ErrorNumber ",
      {{15, "Tallyrix is trying to open a file that has an illegal filename.   "},
       {17, "Take a look at TALLYRIX.CTL and verify that all names are spelled "},
       {18, "correctly and contain no more than the 8 characters plus the ext. "},
       {20, "Make sure TALLYRIX.EXE and TALLYRIX.CTL are in the same directory "}}};
  static const ClassTexts kPathNotFound{
      false,
      " ----------  ERROR REPORT on ",
      {" Tallyrix can't find one or more of the required files needed. ",
       " This is because it can't locate one of the PathNames you have ",
       " specified in TALLYRIX.CTL.  Please re-edit this file and make ",
       " sure you have all the PathNames and Log Files correct.        "},
      " --------------------------------------------------------------",
      "ErrorNumber ",
      {{15, "One or more PathNames are incorrect in TALLYRIX.CTL    "},
       {16, "Check TALLYRIX.CTL for correct log names and paths.    "},
       {17, "After verifying the control file, reboot your computer."}}};
  static const ClassTexts kOtherError{
      true,
      " ---------  ERROR REPORT on ",
      {" Tallyrix has encounterd the following Error Number: "},
      " -------------------------------------------------------------- ",
      "Tallyrix has encountered Error #",
      {{14, "Verify that TALLYRIX.CTL is correct on each line"},
       {15, "After verifying that the control file is correct"},
       {16, "try rebooting your computer and trying Tallyrix "},
       {17, "again.                                          "}}};
  switch (errorClass) {
    case ErrorClass::FileMissing:
      return kFileMissing;
    case ErrorClass::FileAlreadyOpen:
      return kFileAlreadyOpen;
    case ErrorClass::BadFileName:
      return kBadFileName;
    case ErrorClass::PathNotFound:
      return kPathNotFound;
    case ErrorClass::OtherError:
      break;
  }
  return kOtherError;
}

void addLine(std::string& out, std::string_view text) {
  out += text;
  out += "\r\n";
}

}  // namespace

ErrorClass classifyError(int errorNumber) {
  switch (errorNumber) {
    case errnum::BadFileNumber:
    case errnum::FileNotFound:
      return ErrorClass::FileMissing;
    case errnum::FileAlreadyOpen:
      return ErrorClass::FileAlreadyOpen;
    case errnum::BadFileName:
      return ErrorClass::BadFileName;
    case errnum::PathFileAccess:
    case errnum::PathNotFound:
      return ErrorClass::PathNotFound;
    default:
      return ErrorClass::OtherError;
  }
}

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
  if (textsFor(errorClass).entersHomeDir) enterHomeDir();
  writeErrorReport(errorClass, errorNumberText);
  if (interruptedBy_ == 0) writeFailureEntry(errorClass, errorNumberText);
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
    const ClassTexts& texts = textsFor(errorClass);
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
      files_.close(file);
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
    const ClassTexts& texts = textsFor(errorClass);
    console_.setColour(colour::Yellow, colour::Black);
    console_.clearWindow();
    console_.resetWindow();
    console_.clearScreen();
    console_.beep();
    console_.printCentred(8, "*** ERROR ***** ERROR ***");
    console_.printCentred(12, std::string(texts.numberPrefix) + errorNumberText);
    for (const ScreenLine& line : texts.screen) console_.printCentred(line.row, line.text);
    console_.pause(5);
    console_.setColour(colour::LightGrey, colour::Black);
  } catch (...) {
    // Nothing is left to tell the operator with; the exit status still says
    // that the run failed.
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
