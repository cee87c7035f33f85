/*
 * Describes the Compact RemoteAccess log as data and runs the shared line counting over it. The
 * rung tables are gathered into three steps and built into one table at compile time, which goes
 * with the layout to countRaLine for each line. Whole-log scans and single-line counting use the
 * same table and layout, so a rung changed here changes both. A scan reads the log to its end and
 * closes it before opening it again to append its stamp.
 */
#include "ra/ra_compact_scanner.h"

#include <array>
#include <span>
#include <string>

#include "base/log_line.h"
#include "ra/ra_line.h"
#include "base/version.h"

namespace tallyrix {

namespace {

using S = StatisticsRecord;

// A day header replaces the title date instead of adding to a counter: in "----------  Fri 04 Jun
// 93, RA 2.02" the weekday stands at column 13, and columns 13 to 25 give "Fri 04 Jun 93". The
// "Removed" and "users deleted)" rungs share one counter but show different marks.
constexpr RaRung kChain[] = {
    dayHeader("Mon"),
    dayHeader("Tue"),
    dayHeader("Wed"),
    dayHeader("Thu"),
    dayHeader("Fri"),
    dayHeader("Sat"),
    dayHeader("Sun"),
    counts(beginsWith("Reading message"), &S::readingMessages, block(colour::LightGreen)),
    counts(beginsWith("Following message has files"), &S::fileAttachMessage),
    messageNumber(),
    counts(beginsWith("Download"), &S::downLoads),
    counts(beginsWith("Upload"), &S::upLoads),
    counts(beginsWith("Established interactive"), &S::iemsi),
    counts(beginsWith("Incorrect password"), &S::incorrectPw),
    counts(beginsWith("! Exceeded maximum password"), &S::exceededMaxPw),
    counts(beginsWith("DOS shell"), &S::dosShells),
    counts(beginsWith("Sorting user"), &S::userFileSorted),
    counts(beginsWith("Packing user"), &S::userFilePacked),
    counts(beginsWith("Removed"), &S::userRemoved, block(colour::Green)),
    counts(beginsWith("Questionnaire completed"), &S::questionnaire),
    counts(beginsWith("Completed new-user procedure"), &S::newUserCalls),
    counts(beginsWith("! Did not enter"), &S::noFullName),
    counts(beginsWith("Name not in user file"), &S::notInUserFile),
    counts(beginsWith("User requested to terminate"), &S::normalLogOffs),
    counts(beginsWith("Lost carrier"), &S::lostCarrier),
    counts(beginsWith("Timelimit exceeded"), &S::timeLimitExceeded),
    counts(beginsWith("Inactivity timeout"), &S::inactivityTimeOut),
    counts(beginsWith("Security level altered"), &S::secLevelAltered),
    counts(beginsWith("! Modem initialisation failure"), &S::raModemFailure,
           block(colour::BrightWhite)),
    counts(beginsWith("Sysop paged"), &S::sysOpPaged, block(colour::LightMagenta)),
    counts(endingWith("users deleted)"), &S::userRemoved),
};

// Columns count from 1: "> 00:19:17  " fills twelve, so the event text starts at 13.
constexpr std::size_t kEventColumn = 13;

constexpr RaRung kUtilityStep[] = {utilityStep(kEventColumn)};

// The order is also the order of the marks. A logon ending in " at 0 BPS" matches in the first
// step, which shows two marks and counts a local logon.
constexpr std::array kSteps = {std::span<const RaRung>(kSpeedSuffixStep),
                               std::span<const RaRung>(kChain),
                               std::span<const RaRung>(kUtilityStep)};

// The sixth byte tells "User off-line" from "User requested to
// terminate", the sixteenth "Security level 100" from "Security level
// altered".
constexpr auto kStepTable = makeStepTable<rungCount(kSteps)>(
    kSteps, {.eventColumn = kEventColumn, .laterOffsets = {1, 2, 5, 15}});

// "RAMSG" fills columns 13 to 17 and one column separates it from its text, hence a packing column
// of 19.
constexpr RaLayout kCompact{
    .eventColumn = kEventColumn,
    .localLogOnMark = kDot,
    .messageMarks = {.first = block(colour::Cyan), .posted = kDot, .deleted = kDot},
    .packingColumn = 19,
    .packedMark = kDot,
    .linkedMark = kDot,
};

// The program's own line ("RemoteAccess" at the event column), or a line
// with "RA" or "FD" at column 28.
bool passesCompactTest(std::string_view line) {
  // A day header passes by its "RA": the date ends at column 25, and a comma and a space put "RA"
  // at 28.
  return beginsWithAt(line, 13, "RemoteAccess") || beginsWithAt(line, 28, "RA") ||
         beginsWithAt(line, 28, "FD");
}

void scanCompact(Files& files, Console& console, Clock& clock, std::string_view logName,
                 StatisticsRecord& record) {
  RaCompactScanner(files, console, clock).scan(logName, record);
}

void countCompactLine(std::string_view line, StatisticsRecord& record, Console& console) {
  countRaLine(kStepTable, kCompact, line, record, console.tape());
}

// Tests rung by rung instead of by table look-up, and leaves even plain counting to doRaWork.
void countCompactLineByWalking(std::string_view line, StatisticsRecord& record, Console& console) {
  countRaLineByWalking(kStepTable, kCompact, line, record, console.tape());
}

}  // namespace

// Day headers give the title date.
const RaLogStyle kCompactStyle{
    .name = "Compact",
    .recognises = passesCompactTest,
    .scan = scanCompact,
    .titleDateFromLog = true,
    .countLine = countCompactLine,
    .countLineByWalking = countCompactLineByWalking,
    .eventColumn = kEventColumn,
    .lineTests = kStepTable.tests,
};

void RaCompactScanner::scan(std::string_view logName, StatisticsRecord& record) {
  // Set before the first line is read, because counting shows marks as it goes.
  console_.setColour(palette::kMarksOnBlack);
  FileId log = files_.openRead(logName);
  forEachLine(files_, log, [&](std::string_view line) {
    countRaLine(kStepTable, kCompact, line, record, console_.tape());
  });
  files_.close(log);

  // Not appendStampLine: the mark belongs between opening the log and
  // writing to it, so that a log that cannot be opened shows no mark.
  log = files_.openAppend(logName);
  console_.write(" \xfe");
  std::string stamp;
  // Without this, a log whose last line is unended would have the stamp joined to that line.
  if (files_.lacksFinalLineEnd(log)) stamp = "\r\n";
  stamp += "> ";
  stamp += clock_.timeOfDay();
  stamp += "  Tallyrix ";
  stamp += kVersionText;
  stamp += " processed this log\r\n";
  files_.write(log, stamp);
  console_.setColour(palette::kMarks);
  files_.close(log);
}

}  // namespace tallyrix
