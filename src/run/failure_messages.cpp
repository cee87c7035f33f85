/*
 * Builds the text for a fatal error: one line that names the failure, lines that say what to fix,
 * and a line that says where it was reported. For the hints, failureHints turns the failed action
 * into a kind of use, finds the control file lines of that kind that hold the failing name, and
 * keeps them in Facts. It then goes through kHints in order and adds the text of every entry whose
 * test holds, so one failure can get several hints.
 */
#include "run/failure_messages.h"

#include <array>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "base/error_classes.h"

namespace tallyrix {

namespace {

constexpr std::string_view kIndent = "tallyrix:   ";
constexpr std::string_view kControlName = "TALLYRIX.CTL";

// The operations of the file layer (RunError::action) that use a name of
// each kind of control line.
enum class Use { None, Directory, Log, Written };

struct ControlLine {
  std::string RunSettings::*field;
  Use use;
  // What the line holds, for one that is empty or missing.
  std::string_view meaning;
};

// The position in this table is the control file's line number less one, so the order must match
// that file. kFdLogDirLine, kFdLogNameLine and the numbers 4, 7, 8 and 10 in kHints depend on it
// too. Lines with Use::None are never matched to a failing name.
constexpr std::array<ControlLine, 10> kControlLines{{
    {&RunSettings::systemName, Use::None, "the system's name"},
    {&RunSettings::netmailMatchText, Use::None, "the netmail match text"},
    {&RunSettings::raLogDir, Use::Directory, "the activity log's directory"},
    {&RunSettings::raLogName, Use::Log, "the activity log's file name"},
    {&RunSettings::homeDir, Use::Directory, "the home directory"},
    {&RunSettings::reportDir, Use::Directory, "the report's directory"},
    {&RunSettings::reportName, Use::Written, "the report's file name"},
    {&RunSettings::ansiReportName, Use::Written, "the ANSI copy's file name, or ; for none"},
    {&RunSettings::fdLogDir, Use::Directory, "the FrontDoor log's directory, or ; for none"},
    {&RunSettings::fdLogName, Use::Log, "the FrontDoor log's file name"},
}};

constexpr int kFdLogDirLine = 9;
constexpr int kFdLogNameLine = 10;

// The words must match RunError::action exactly. One that is not listed gives Use::None, which
// leaves Facts::lines empty and so silences the hints that need a line.
Use useOf(std::string_view action) {
  if (action == "entering") return Use::Directory;
  if (action == "opening" || action == "reading" || action == "closing" || action == "appending to")
    return Use::Log;
  if (action == "writing" || action == "writing to") return Use::Written;
  return Use::None;
}

// What a hint looks at: the failure, the control file's lines, and which
// of them (1-based) hold the failing name for the operation that failed.
struct Facts {
  const RunError& failure;
  const RunSettings& settings;
  std::vector<int> lines;

  bool namedOn(int line) const {
    for (int l : lines) {
      if (l == line) return true;
    }
    return false;
  }
  bool numberIs(std::initializer_list<int> numbers) const {
    for (int n : numbers) {
      if (failure.number == n) return true;
    }
    return false;
  }
};

// Returns the letter in upper case, or 0 for a name without a drive: "d:\fd" gives 'D', while "FD"
// and "1:" give 0.
char driveLetterOf(std::string_view name) {
  if (name.size() < 2 || name[1] != ':') return 0;
  const char c = name[0];
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  return c >= 'A' && c <= 'Z' ? c : 0;
}

std::string drive(char letter) { return std::string(1, letter) + ":"; }

// "4", "3 or 5", "3, 5 or 6".
std::string listed(const std::vector<std::string>& items, std::string_view last) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // With two items the second is also the last, so it gets the word alone and no comma: "3 or
    // 5".
    if (i > 0) out += i + 1 == items.size() ? " " + std::string(last) + " " : ", ";
    out += items[i];
  }
  return out;
}

std::string lineNumbers(const std::vector<int>& lines) {
  std::vector<std::string> numbers;
  for (int l : lines) numbers.push_back(std::to_string(l));
  return listed(numbers, "or");
}

std::string fromLine(const Facts& f) {
  return "from " + std::string(kControlName) + " line " + lineNumbers(f.lines) + ": " +
         f.failure.name;
}

std::string emptyLines(const Facts& f) {
  std::string out;
  for (std::size_t i = 0; i < f.lines.size(); ++i) {
    const int line = f.lines[i];
    // failureHints puts the indent before the whole hint and a line end after it, so only the
    // breaks between lines are made here.
    if (i > 0) out += "\n" + std::string(kIndent);
    out += std::string(kControlName) + " line " + std::to_string(line) +
           " is empty; it must hold " + std::string(kControlLines[line - 1].meaning);
  }
  return out;
}

std::string shortControlFile(const Facts& f) {
  const auto had = static_cast<std::size_t>(f.failure.linesRead);
  return std::string(kControlName) + " has " + std::to_string(had) + " of its " +
         std::to_string(kControlLines.size()) + " lines; line " + std::to_string(had + 1) + ", " +
         std::string(kControlLines[had].meaning) + ", is missing";
}

std::string caseClash(const Facts& f) {
  return f.failure.caseDir + " holds " + listed(f.failure.caseMatches, "and") + ", which match " +
         f.failure.caseWanted + " only by case, so none is used; rename or remove all but one";
}

std::string unmountedDrive(const Facts& f) {
  const std::string letter(1, f.failure.unmountedDrive);
  return "drive " + letter + ": is not mounted (use --drive " + letter + "=DIR)";
}

// True when the mailer log's directory is on one drive and its bare file name was looked for on
// another, as with directory D:\FD, name FD.LOG and failure.drive 'C'. A directory without a
// drive, a name with one, or a failure.drive of 0 gives false.
bool mailerLogOnOtherDrive(const Facts& f) {
  const char dirDrive = driveLetterOf(f.settings.fdLogDir);
  return f.numberIs({errnum::FileNotFound, errnum::PathNotFound}) && f.namedOn(kFdLogNameLine) &&
         dirDrive != 0 && driveLetterOf(f.failure.name) == 0 && f.failure.drive != 0 &&
         dirDrive != f.failure.drive;
}

std::string mailerLogDrive(const Facts& f) {
  const std::string dirDrive = drive(driveLetterOf(f.settings.fdLogDir));
  return "line " + std::to_string(kFdLogDirLine) + " enters drive " + dirDrive +
         ", but a name without a drive is looked for on " + "the current drive, " +
         drive(f.failure.drive) + ", as DOS does; write " + dirDrive + f.failure.name +
         " on line " + std::to_string(kFdLogNameLine);
}

// says() runs only after applies() has returned true, and some texts rely on that for an index in
// range or a drive letter that is not 0. Plain function pointers accept only lambdas without
// captures, so what a hint needs must come through Facts.
struct Hint {
  bool (*applies)(const Facts&);
  std::string (*says)(const Facts&);
};

// The texts added to a fatal error's line, in the order they are said.
const Hint kHints[] = {
    {[](const Facts& f) { return !f.lines.empty() && !f.failure.name.empty(); }, fromLine},
    {[](const Facts& f) { return !f.lines.empty() && f.failure.name.empty(); }, emptyLines},
    {[](const Facts& f) {
       return f.failure.number == errnum::InputPastEnd && f.failure.name == kControlName &&
              f.failure.linesRead >= 0 &&
              f.failure.linesRead < static_cast<long long>(kControlLines.size());
     },
     shortControlFile},
    {[](const Facts& f) {
       return f.failure.number == errnum::FileAlreadyOpen && f.namedOn(7) && f.namedOn(8);
     },
     [](const Facts&) -> std::string {
       return "the report and its ANSI copy need names of their own";
     }},
    {[](const Facts& f) { return f.failure.caseMatches.size() > 1; }, caseClash},
    {[](const Facts& f) {
       return f.failure.unmountedDrive != 0 &&
              f.numberIs({errnum::FileNotFound, errnum::PathNotFound});
     },
     unmountedDrive},
    {mailerLogOnOtherDrive, mailerLogDrive},
    {[](const Facts& f) {
       return f.failure.action == "appending to" && (f.namedOn(4) || f.namedOn(10)) &&
              f.numberIs({errnum::PathFileAccess, errnum::PermissionDenied});
     },
     [](const Facts&) -> std::string {
       return "a stamp line needs write access to the log; --no-stamp counts it without one";
     }},
};

}  // namespace

std::string failureMessage(const RunError& failure) {
  std::string line = "tallyrix: error " + std::to_string(failure.number) + " (";
  // 75 shares its class, and so its screen and report, with a missing
  // path, but nothing is missing.
  if (failure.number == errnum::PathFileAccess) {
    line += "access refused";
  } else {
    line += errorClassTexts(classifyError(failure.number)).shortName;
  }
  line += ')';
  if (!failure.action.empty()) {
    line += " " + failure.action + " " + (failure.name.empty() ? "\"\"" : failure.name);
    if (!failure.hostPath.empty()) line += " (" + failure.hostPath + ")";
  }
  // The system's error text takes precedence; `reason` is used only when osError is 0.
  const std::string reason = failure.osError != 0 ? std::strerror(failure.osError) : failure.reason;
  if (!reason.empty()) line += ": " + reason;
  line += '\n';
  return line;
}

std::string failureHints(const RunError& failure, const RunSettings& settings) {
  Facts facts{failure, settings, {}};
  const Use use = useOf(failure.action);
  if (use != Use::None && failure.name != kControlName) {
    for (std::size_t i = 0; i < kControlLines.size(); ++i) {
      const ControlLine& line = kControlLines[i];
      // An empty failing name matches the empty fields, which is how emptyLines learns which lines
      // to name. Several lines can match one name, and all are kept.
      if (line.use == use && settings.*line.field == failure.name) {
        facts.lines.push_back(static_cast<int>(i) + 1);
      }
    }
  }
  std::string out;
  for (const Hint& hint : kHints) {
    if (hint.applies(facts)) out += std::string(kIndent) + hint.says(facts) + "\n";
  }
  return out;
}

std::string reportedInMessage(std::string_view errorReportPath, std::string_view failureEntryPath) {
  std::vector<std::string> written;
  if (!errorReportPath.empty()) written.emplace_back(errorReportPath);
  if (!failureEntryPath.empty()) written.emplace_back(failureEntryPath);
  if (written.empty()) return {};
  return std::string(kIndent) + "reported in " + listed(written, "and") + "\n";
}

}  // namespace tallyrix
