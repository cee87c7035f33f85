#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tallyrix {

enum class ErrorClass { FileMissing, FileAlreadyOpen, BadFileName, PathNotFound, OtherError };

// 52, 53 FileMissing; 55 FileAlreadyOpen; 64 BadFileName; 75, 76
// PathNotFound; any other number OtherError.
ErrorClass classifyError(int errorNumber);

// Everything a failed run writes and shows that depends on its error's class.
struct ErrorClassTexts {
  struct ScreenLine {
    int row;
    std::string text;
  };

  ErrorClass errorClass;
  // The class as the line on standard error names it.
  std::string_view shortName;
  // TALLYRIX.LOG's line after the time of the failure; OtherError's is
  // followed by the error number.
  std::string_view logLine;
  // Whether the error files go to the home directory rather than the
  // directory current at the failure.
  bool entersHomeDir;
  // TALLYRIX.ERR: the title before the date, the body's lines (OtherError's
  // single line ends with the error number), the closing rule.
  std::string_view title;
  std::vector<std::string_view> body;
  std::string_view rule;
  // Row 12 of the error screen is this text followed by the error number.
  std::string_view numberPrefix;
  std::vector<ScreenLine> screen;
};

const ErrorClassTexts& errorClassTexts(ErrorClass errorClass);

}  // namespace tallyrix
