#include "ra/ra_expanded_scanner.h"

#include <array>
#include <span>
#include <string>

#include "ra/ra_line.h"
#include "base/log_line.h"
#include "base/version.h"

namespace tallyrix {

namespace {

using S = StatisticsRecord;

constexpr RaRung kChain[] = {
    messageNumber(),
    counts(beginsWith("Reading message"), &S::readingMessages),
    counts(beginsWith("Following message has files"), &S::fileAttachMessage),
    counts(beginsWith("Download"), &S::downLoads),
    counts(beginsWith("Upload"), &S::upLoads),
    counts(beginsWith("Established interactive"), &S::iemsi),
    counts(beginsWith("! Exceeded maximum password"), &S::exceededMaxPw),
    counts(beginsWith("Incorrect password"), &S::incorrectPw),
    counts(beginsWith("Inactivity timeout"), &S::inactivityTimeOut),
    counts(beginsWith("Name not in user file"), &S::notInUserFile),
    counts(beginsWith("DOS shell"), &S::dosShells),
    counts(beginsWith("Sorting user"), &S::userFileSorted),
    counts(beginsWith("Packing user"), &S::userFilePacked),
    counts(beginsWith("Removed"), &S::userRemoved),
    counts(endingWith("users deleted)"), &S::userRemoved, block(colour::Yellow)),
    counts(beginsWith("Questionnaire completed"), &S::questionnaire),
    counts(beginsWith("Completed new-user procedure"), &S::newUserCalls, block(colour::Magenta)),
    counts(beginsWith("! Did not enter"), &S::noFullName),
    counts(beginsWith("User requested to terminate"), &S::normalLogOffs),
    counts(beginsWith("Lost carrier"), &S::lostCarrier),
    counts(beginsWith("Timelimit exceeded"), &S::timeLimitExceeded),
    counts(beginsWith("Security level altered"), &S::secLevelAltered),
    counts(beginsWith("! Modem initialisation failure"), &S::raModemFailure),
    counts(beginsWith("Sysop paged"), &S::sysOpPaged),
};

constexpr std::size_t kEventColumn = 24;

// A utility writes its name where the other lines hold their source.
constexpr RaRung kUtilityStep[] = {utilityStep(19)};

constexpr std::array kSteps = {std::span<const RaRung>(kSpeedSuffixStep),
                               std::span<const RaRung>(kChain),
                               std::span<const RaRung>(kUtilityStep)};

// The sixth byte tells "User off-line" from "User requested to
// terminate", the sixteenth "Security level 100" from "Security level
// altered".
constexpr auto kStepTable = makeStepTable<rungCount(kSteps)>(
    kSteps, {.eventColumn = kEventColumn, .laterOffsets = {1, 2, 5, 15}});

constexpr RaLayout kExpanded{
    .eventColumn = kEventColumn,
    .localLogOnMark = block(colour::LightRed),
    .messageMarks = {.first = kDot, .posted = block(colour::LightGreen), .deleted = kDot},
    .packingColumn = 25,
    .packedMark = block(colour::Red),
    .linkedMark = block(colour::LightGreen),
};

// A line dated "dd-Mon" with its source at column 19, a user-file line or a
// message-base utility's line.
bool passesExpandedTest(std::string_view line) {
  return (beginsWithAt(line, 5, "-") && beginsWithAt(line, 19, "RA")) ||
         beginsWithAt(line, 24, "RAUSER;") || beginsWithAt(line, 19, "RAMSG");
}

void scanExpanded(Files& files, Console& console, Clock& clock, std::string_view logName,
                  StatisticsRecord& record) {
  RaExpandedScanner(files, console, clock).scan(logName, record);
}

void countExpandedLine(std::string_view line, StatisticsRecord& record, Console& console) {
  countRaLine(kStepTable, kExpanded, line, record, console.tape());
}

void countExpandedLineByWalking(std::string_view line, StatisticsRecord& record, Console& console) {
  countRaLineByWalking(kStepTable, kExpanded, line, record, console.tape());
}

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

// The log has no day headers: the title date is the run's.
const RaLogStyle kExpandedStyle{
    .name = "Expanded",
    .recognises = passesExpandedTest,
    .scan = scanExpanded,
    .titleDateFromLog = false,
    .countLine = countExpandedLine,
    .countLineByWalking = countExpandedLineByWalking,
    .eventColumn = kEventColumn,
    .lineTests = kStepTable.tests,
};

void RaExpandedScanner::scan(std::string_view logName, StatisticsRecord& record) {
  // The stamp copies the date and source of the last line read. Which line
  // is the last is known only once the reading is past it, so the columns
  // are copied from each batch's last line, before the next batch takes
  // the place its lines stand in.
  Field<6> stampDate;
  Field<4> stampSource;
  FileId log = files_.openRead(logName);
  forEachBatch(files_, log, [&](std::span<const std::string_view> batch) {
    for (const std::string_view line : batch) {
      countRaLine(kStepTable, kExpanded, line, record, console_.tape());
    }
    stampDate.copy(columns(batch.back(), 3, 8));
    stampSource.copy(columns(batch.back(), 19, 22));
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
