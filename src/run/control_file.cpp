/*
 * Turns the ten lines of the control file into settings by position alone. ControlFile::read walks
 * a table that pairs a field with a cleaning, and stores each line as cleanControlLine returns it,
 * so a blank line still uses up its place.
 */
#include "run/control_file.h"

#include <array>

namespace tallyrix {

std::string cleanControlLine(std::string_view line, Cleaning kind) {
  if (!line.empty()) {
    const char last = line.back();
    const bool separator = kind == Cleaning::Directory
                               ? (last == '\\' || last == '/' || last == '|')
                               : (kind == Cleaning::FileName && last == '\\');
    if (separator) line.remove_suffix(1);
  }
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = line.find_last_not_of(' ');
  return std::string(line.substr(first, last - first + 1));
}

void ControlFile::read(FileId ctl, RunSettings& settings) {
  struct Line {
    std::string RunSettings::*field;
    Cleaning cleaning;
  };
  // The order of the rows is the order of the lines in the file; moving one changes what existing
  // control files mean.
  static constexpr std::array<Line, 10> kLines{{
      {&RunSettings::systemName, Cleaning::Plain},
      {&RunSettings::netmailMatchText, Cleaning::Plain},
      {&RunSettings::raLogDir, Cleaning::Directory},
      {&RunSettings::raLogName, Cleaning::FileName},
      {&RunSettings::homeDir, Cleaning::Directory},
      {&RunSettings::reportDir, Cleaning::Directory},
      {&RunSettings::reportName, Cleaning::FileName},
      {&RunSettings::ansiReportName, Cleaning::Plain},
      {&RunSettings::fdLogDir, Cleaning::Directory},
      {&RunSettings::fdLogName, Cleaning::Plain},
  }};
  bool first = true;
  long long linesRead = 0;
  for (const Line& line : kLines) {
    std::string_view text;
    try {
      text = files_.readLine(ctl);
    } catch (RunError& failure) {
      // The count covers completed reads: a seven-line file fails on the eighth read with 7. The
      // file is still open when the error leaves here.
      if (failure.number == errnum::InputPastEnd) failure.linesRead = linesRead;
      throw;
    }
    ++linesRead;
    if (first && text.starts_with("\xef\xbb\xbf") && warn_) {
      warn_("tallyrix: warning: " + std::string(kName) +
            " begins with a UTF-8 byte-order mark (EF BB BF), which stays part of line 1: the "
            "report's title shows it; save the file without one\n");
    }
    first = false;
    console_.write(" \xe8");
    settings.*line.field = cleanControlLine(text, line.cleaning);
  }
  files_.close(ctl);
}

}  // namespace tallyrix
