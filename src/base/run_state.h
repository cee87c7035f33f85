#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tallyrix {

// The ten lines of TALLYRIX.CTL, cleaned.
struct RunSettings {
  std::string systemName;
  std::string netmailMatchText;
  std::string raLogDir;
  std::string raLogName;
  std::string homeDir;
  std::string reportDir;
  std::string reportName;
  std::string ansiReportName;  // ";" means no ANSI copy
  std::string fdLogDir;        // ";" means no FrontDoor log
  std::string fdLogName;
};

// What the run driver holds for the whole run and the other steps read.
struct RunState {
  std::string startTimeText;      // HH:MM:SS at the start
  std::int32_t startSeconds = 0;  // seconds since midnight at the start
  RunSettings settings;           // filled line by line as the control file is read
  std::string raLogStyle;         // the style's name; empty until it is known
  std::string mailerLogStyle;     // the mailer log's style's name; empty for FrontDoor's
  std::int32_t elapsedSeconds = 0;
  // Entries this run has appended to TALLYRIX.LOG. Once there is one, the
  // run's account stands and a signal no longer changes the exit status.
  int logEntriesWritten = 0;

  // The style's name, or "" while none is known.
  std::string_view raLogStyleName() const { return raLogStyle; }
};

}  // namespace tallyrix
