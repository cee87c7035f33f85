#pragma once

#include <string>
#include <string_view>

#include "base/run_state.h"
#include "platform/run_error.h"

namespace tallyrix {

// What standard error says of a fatal error. The screen, TALLYRIX.ERR and
// TALLYRIX.LOG keep their own fixed texts; these are for the operator who
// has to mend the installation.

// The line that names the failure: "tallyrix: error 76 (path not found)
// entering C:\RA (/srv/bbs/c/RA): No such file or directory", with what
// the failure does not tell left out and an empty name shown as "". The
// word in brackets is the class's, but 75 is "access refused". Ends with a
// line end.
std::string failureMessage(const RunError& failure);

// The lines after it that say what to fix, each "tallyrix:   " + a text +
// "\n", in this order: which line of TALLYRIX.CTL the failing name came
// from, or that the line is empty; how many lines a short control file
// has; a report and ANSI copy of one name; the names that match only by
// case; a drive letter without a mount;
// a mailer log looked for on another drive than its directory's; a stamp
// that needs write access. `settings` holds the control file's lines as
// far as they were read. Empty when there is nothing to add.
std::string failureHints(const RunError& failure, const RunSettings& settings);

// The line that says where the error report and the failure entry were
// appended (host paths; an empty one was not written); empty when neither
// was.
std::string reportedInMessage(std::string_view errorReportPath, std::string_view failureEntryPath);

}  // namespace tallyrix
