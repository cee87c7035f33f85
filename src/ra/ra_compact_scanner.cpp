#include "ra/ra_compact_scanner.h"

#include <string>

#include "ra/ra_line.h"
#include "base/version.h"

namespace tallyrix {

namespace {

using S = StatisticsRecord;

constexpr Rung kChain[] = {
    dayHeader("Mon"),
    dayHeader("Tue"),
    dayHeader("Wed"),
    dayHeader("Thu"),
    dayHeader("Fri"),
    dayHeader("Sat"),
    dayHeader("Sun"),
    beginsWith("Reading message", &S::readingMessages, colour::LightGreen),
    beginsWith("Following message has files", &S::fileAttachMessage, kPlainMark),
    messageNumber(),
    beginsWith("Download", &S::downLoads, kPlainMark),
    beginsWith("Upload", &S::upLoads, kPlainMark),
    beginsWith("Established interactive", &S::iemsi, kPlainMark),
    beginsWith("Incorrect password", &S::incorrectPw, kPlainMark),
    beginsWith("! Exceeded maximum password", &S::exceededMaxPw, kPlainMark),
    beginsWith("DOS shell", &S::dosShells, kPlainMark),
    beginsWith("Sorting user", &S::userFileSorted, kPlainMark),
    beginsWith("Packing user", &S::userFilePacked, kPlainMark),
    beginsWith("Removed", &S::userRemoved, colour::Green),
    beginsWith("Questionnaire completed", &S::questionnaire, kPlainMark),
    beginsWith("Completed new-user procedure", &S::newUserCalls, kPlainMark),
    beginsWith("! Did not enter", &S::noFullName, kPlainMark),
    beginsWith("Name not in user file", &S::notInUserFile, kPlainMark),
    beginsWith("User requested to terminate", &S::normalLogOffs, kPlainMark),
    beginsWith("Lost carrier", &S::lostCarrier, kPlainMark),
    beginsWith("Timelimit exceeded", &S::timeLimitExceeded, kPlainMark),
    beginsWith("Inactivity timeout", &S::inactivityTimeOut, kPlainMark),
    beginsWith("Security level altered", &S::secLevelAltered, kPlainMark),
    beginsWith("! Modem initialisation failure", &S::raModemFailure, colour::BrightWhite),
    beginsWith("Sysop paged", &S::sysOpPaged, colour::LightMagenta),
    endsWith("users deleted)", &S::userRemoved, kPlainMark),
};
static_assert(chainFitsIndex(kChain));

constexpr ChainIndex kIndex = indexChain(kChain);

constexpr RaLayout kCompact{
    .eventColumn = 13,
    .chain = kChain,
    .index = &kIndex,
    .localLogOnMark = kPlainMark,
    .messageMarks = {.first = colour::Cyan, .posted = kPlainMark, .deleted = kPlainMark},
    .utilityColumn = 13,
    .packingColumn = 19,
    .packedMark = kPlainMark,
    .linkedMark = kPlainMark,
};

}  // namespace

void RaCompactScanner::scan(std::string_view logName, StatisticsRecord& record) {
  console_.setColour(colour::LightCyan, colour::Black);
  FileId log = files_.openRead(logName);
  forEachLine(files_, log, [&](std::string_view line) { countRaLine(kCompact, line, record, console_); });
  files_.close(log);

  // Not appendStampLine: the mark belongs between opening the log and
  // writing to it, so that a log that cannot be opened shows no mark.
  log = files_.openAppend(logName);
  console_.write(" \xfe");
  std::string stamp;
  if (files_.lacksFinalLineEnd(log)) stamp = "\r\n";
  stamp += "> ";
  stamp += clock_.timeOfDay();
  stamp += "  Tallyrix ";
  stamp += kVersionText;
  stamp += " processed this log\r\n";
  files_.write(log, stamp);
  console_.setColour(colour::LightCyan);
  files_.close(log);
}

}  // namespace tallyrix
