#include "ra/ra_expanded_scanner.h"

#include <string>

#include "ra/ra_line.h"
#include "base/log_line.h"
#include "base/version.h"

namespace tallyrix {

namespace {

using S = StatisticsRecord;

constexpr Rung kChain[] = {
    messageNumber(),
    beginsWith("Reading message", &S::readingMessages, kPlainMark),
    beginsWith("Following message has files", &S::fileAttachMessage, kPlainMark),
    beginsWith("Download", &S::downLoads, kPlainMark),
    beginsWith("Upload", &S::upLoads, kPlainMark),
    beginsWith("Established interactive", &S::iemsi, kPlainMark),
    beginsWith("! Exceeded maximum password", &S::exceededMaxPw, kPlainMark),
    beginsWith("Incorrect password", &S::incorrectPw, kPlainMark),
    beginsWith("Inactivity timeout", &S::inactivityTimeOut, kPlainMark),
    beginsWith("Name not in user file", &S::notInUserFile, kPlainMark),
    beginsWith("DOS shell", &S::dosShells, kPlainMark),
    beginsWith("Sorting user", &S::userFileSorted, kPlainMark),
    beginsWith("Packing user", &S::userFilePacked, kPlainMark),
    beginsWith("Removed", &S::userRemoved, kPlainMark),
    endsWith("users deleted)", &S::userRemoved, colour::Yellow),
    beginsWith("Questionnaire completed", &S::questionnaire, kPlainMark),
    beginsWith("Completed new-user procedure", &S::newUserCalls, colour::Magenta),
    beginsWith("! Did not enter", &S::noFullName, kPlainMark),
    beginsWith("User requested to terminate", &S::normalLogOffs, kPlainMark),
    beginsWith("Lost carrier", &S::lostCarrier, kPlainMark),
    beginsWith("Timelimit exceeded", &S::timeLimitExceeded, kPlainMark),
    beginsWith("Security level altered", &S::secLevelAltered, kPlainMark),
    beginsWith("! Modem initialisation failure", &S::raModemFailure, kPlainMark),
    beginsWith("Sysop paged", &S::sysOpPaged, kPlainMark),
};
static_assert(chainFitsIndex(kChain));

constexpr ChainIndex kIndex = indexChain(kChain);

constexpr RaLayout kExpanded{
    .eventColumn = 24,
    .chain = kChain,
    .index = &kIndex,
    .localLogOnMark = colour::LightRed,
    .messageMarks = {.first = kPlainMark, .posted = colour::LightGreen, .deleted = kPlainMark},
    .utilityColumn = 19,
    .packingColumn = 25,
    .packedMark = colour::Red,
    .linkedMark = colour::LightGreen,
};

// A few bytes copied out of a line, kept in place so that the copy made for
// every line of the log costs no allocation.
template <std::size_t N>
class Field {
 public:
  void copy(std::string_view text) {
    size_ = text.size() < N ? text.size() : N;
    text.copy(bytes_, size_);
  }
  std::string_view view() const { return {bytes_, size_}; }

 private:
  char bytes_[N] = {};
  std::size_t size_ = 0;
};

}  // namespace

void RaExpandedScanner::scan(std::string_view logName, StatisticsRecord& record) {
  // The stamp copies the date and source of the last line read; those
  // columns are taken from every line because the reader cannot tell which
  // line is the last until it has read past it.
  Field<6> stampDate;
  Field<4> stampSource;
  FileId log = files_.openRead(logName);
  forEachLine(files_, log, [&](std::string_view line) {
    stampDate.copy(columns(line, 3, 8));
    stampSource.copy(columns(line, 19, 22));
    countRaLine(kExpanded, line, record, console_);
  });
  files_.close(log);

  std::string stamp = "> ";
  stamp += stampDate.view();
  stamp += ' ';
  stamp += clock_.timeOfDay();
  stamp += ' ';
  stamp += stampSource.view();
  stamp += " Tallyrix ";
  stamp += kVersionText;
  stamp += " processed this log";
  appendStampLine(files_, logName, stamp);
}

}  // namespace tallyrix
