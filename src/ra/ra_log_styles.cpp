/*
 * Describes two styles of RemoteAccess log as constant tables and offers them as rows that the
 * rest of the program picks by sign or by name. For each style the speed-suffix step, the event
 * chain and the utility step are merged at compile time into one step table. That table and the
 * layout are template arguments of the counting functions, whose addresses the row carries. A
 * caller finds a row through recognises() or raLogStyleNamed(), then counts through its pointers
 * into a record and marks that it owns itself, so nothing is kept here between lines.
 */
#include "ra/ra_log_styles.h"

#include <array>
#include <stdexcept>
#include <string>

#include "base/log_line.h"
#include "base/stamp.h"
#include "ra/ra_line.h"

namespace tallyrix {

namespace {

using S = StatisticsRecord;

// A style's step table and layout made into the row's counting calls. Each
// is compiled for its own style's tables, so the index keys and columns are
// constants in the loop over a log's lines.
template <const auto& Steps, const RaLayout& Layout>
void countLinesOf(std::span<const std::string_view> lines, StatisticsRecord& record,
                  MarkTape& marks) {
  // The loop is inside the instantiation, so a whole batch costs one call through the row's
  // pointer and the tables stay constants for each line.
  for (const std::string_view line : lines) countRaLine(Steps, Layout, line, record, marks);
}

template <const auto& Steps, const RaLayout& Layout>
void countLineOf(std::string_view line, StatisticsRecord& record, Console& console) {
  // Marks go to the console's own tape here, where the batch form takes a tape from its caller.
  countRaLine(Steps, Layout, line, record, console.tape());
}

template <const auto& Steps, const RaLayout& Layout>
void countLineByWalkingOf(std::string_view line, StatisticsRecord& record, Console& console) {
  countRaLineByWalking(Steps, Layout, line, record, console.tape());
}

// The sixth byte tells "User off-line" from "User requested to
// terminate", the sixteenth "Security level 100" from "Security level
// altered".
constexpr std::array<std::size_t, IndexKeys::kLater> kLaterOffsets = {1, 2, 5, 15};

// Compact: the event text at column 13, after the type, the time and two
// blanks; day headers give the date.

constexpr RaRung kCompactChain[] = {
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

// Columns are 1-based, so twelve bytes precede the event text. The utility step, the step table
// and the layout all take this constant and move together, but the first entry of kCompactSigns
// spells out 13 and has to be changed by hand.
constexpr std::size_t kCompactColumn = 13;

// In this style a utility's name is looked for at the event column itself; Expanded looks at
// column 19, before its event text.
constexpr RaRung kCompactUtility[] = {utilityStep(kCompactColumn)};

// The chain and the utility step are arrays of different lengths and so of different types.
// Wrapping them as spans gives std::array one element type to deduce.
constexpr std::array kCompactSteps = {std::span<const RaRung>(kSpeedSuffixStep),
                                      std::span<const RaRung>(kCompactChain),
                                      std::span<const RaRung>(kCompactUtility)};

// The rung count is a template argument, so the steps must be constant expressions. The table
// itself must stay at namespace scope, because the counting templates bind it by reference and
// need an object with static storage. The later offsets count from 0: offset 5 is the sixth byte.
constexpr auto kCompactTable = makeStepTable<rungCount(kCompactSteps)>(
    kCompactSteps, {.eventColumn = kCompactColumn, .laterOffsets = kLaterOffsets});

// Only the first of the message marks is a coloured block in this style. Expanded does nearly the
// reverse, with dots for the first and deleted marks and blocks elsewhere.
constexpr RaLayout kCompactLayout{
    .eventColumn = kCompactColumn,
    .localLogOnMark = kDot,
    .messageMarks = {.first = block(colour::Cyan), .posted = kDot, .deleted = kDot},
    .packingColumn = 19,
    .packedMark = kDot,
    .linkedMark = kDot,
};

// The program's own line ("RemoteAccess" at the event column), or a line
// with "RA" or "FD" at column 28.
constexpr RaSign kCompactSigns[] = {
    {{13, "RemoteAccess"}},
    {{28, "RA"}},
    {{28, "FD"}},
};

// The widths line the stamp up with the log: two bytes of "> ", eight of HH:MM:SS and two blanks
// make twelve, so the sign begins at column 13, the event column.
constexpr StampPiece kCompactStamp[] = {
    stampText("> "),
    kStampTime,
    stampText("  "),
    stampText(kStampSign),
};

// Expanded: the entry's date at columns 3-8, its source at 19-22 and the
// event text at 24; no day headers, so the title date is the run's.

constexpr RaRung kExpandedChain[] = {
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

// kExpandedStamp reaches this column too: "> " fills 1-2, the copied date 3-8, a blank 9, the time
// 10-17, a blank 18, the copied source 19-22 and a blank 23. A last line too short to fill its
// fields moves the sign to the left.
constexpr std::size_t kExpandedColumn = 24;

// A utility writes its name where the other lines hold their source.
constexpr RaRung kExpandedUtility[] = {utilityStep(19)};

constexpr std::array kExpandedSteps = {std::span<const RaRung>(kSpeedSuffixStep),
                                       std::span<const RaRung>(kExpandedChain),
                                       std::span<const RaRung>(kExpandedUtility)};

// The later offsets are shared with Compact because they count from the event text, not from the
// start of the line.
constexpr auto kExpandedTable = makeStepTable<rungCount(kExpandedSteps)>(
    kExpandedSteps, {.eventColumn = kExpandedColumn, .laterOffsets = kLaterOffsets});

constexpr RaLayout kExpandedLayout{
    .eventColumn = kExpandedColumn,
    .localLogOnMark = block(colour::LightRed),
    .messageMarks = {.first = kDot, .posted = block(colour::LightGreen), .deleted = kDot},
    .packingColumn = 25,
    .packedMark = block(colour::Red),
    .linkedMark = block(colour::LightGreen),
};

// A line dated "dd-Mon" with its source at column 19, a user-file line or a
// message-base utility's line.
constexpr RaSign kExpandedSigns[] = {
    {{5, "-"}, {19, "RA"}},
    {{24, "RAUSER;"}},
    {{19, "RAMSG"}},
};

// With full-width fields the stamp keeps the log's own columns.
constexpr StampPiece kExpandedStamp[] = {
    stampText("> "),
    lastLineBytes(3, 8),
    stampText(" "),
    kStampTime,
    stampText(" "),
    lastLineBytes(19, 22),
    stampText(" "),
    stampText(kStampSign),
};

// The order matters to detection: a line that bears signs of both styles is settled for Compact.
// The addresses can be taken before the rows are defined because the header declares them extern.
constexpr const RaLogStyle* kStyles[] = {&kCompactStyle, &kExpandedStyle};

}  // namespace

// The header's extern declaration gives this row external linkage, which a constexpr object would
// otherwise lack. Its spans own nothing; they view the tables above, which last as long as the
// program.
constexpr RaLogStyle kCompactStyle{
    .name = "Compact",
    .signs = kCompactSigns,
    .titleDateFromLog = true,
    .dating = LineDating::DayHeaders,
    .marksTheScan = true,
    .stamp = kCompactStamp,
    .countLines = countLinesOf<kCompactTable, kCompactLayout>,
    .countLine = countLineOf<kCompactTable, kCompactLayout>,
    .countLineByWalking = countLineByWalkingOf<kCompactTable, kCompactLayout>,
    .eventColumn = kCompactColumn,
    .lineTests = kCompactTable.tests,
};

// The three function pointers, eventColumn and lineTests must all come from the same table and
// layout. The tests build their lines from the last two and would otherwise try one style's lines
// on another's counters.
constexpr RaLogStyle kExpandedStyle{
    .name = "Expanded",
    .signs = kExpandedSigns,
    .titleDateFromLog = false,
    .dating = LineDating::DayMonthColumns,
    .marksTheScan = false,
    .stamp = kExpandedStamp,
    .countLines = countLinesOf<kExpandedTable, kExpandedLayout>,
    .countLine = countLineOf<kExpandedTable, kExpandedLayout>,
    .countLineByWalking = countLineByWalkingOf<kExpandedTable, kExpandedLayout>,
    .eventColumn = kExpandedColumn,
    .lineTests = kExpandedTable.tests,
};

namespace {

// This has to follow both rows, since a constant expression can read them only once they are
// defined; hence the second unnamed namespace.
constexpr bool stampsCopyWithinTheRoom() {
  for (const RaLogStyle* style : kStyles) {
    for (const StampPiece& piece : style->stamp) {
      // Only `last` is compared, because the kept bytes start at column 1 wherever the copy
      // begins. Expanded's largest is 22 against a room of 32; a piece ending at 33 would stop the
      // build.
      if (piece.field == StampField::LastLineBytes && piece.last > kStampCopyRoom) return false;
    }
  }
  return true;
}
static_assert(stampsCopyWithinTheRoom(), "a stamp copies more of the last line than is kept");

}  // namespace

bool RaLogStyle::recognises(std::string_view line) const {
  for (const RaSign& sign : signs) {
    // A sign with one text leaves its second at column 0, which is no 1-based column, so the test
    // for an empty text comes before the second lookup. When one text of a pair is missing, the
    // loop goes on to the next sign.
    if (beginsWithAt(line, sign.first.column, sign.first.text) &&
        (sign.second.text.empty() || beginsWithAt(line, sign.second.column, sign.second.text))) {
      return true;
    }
  }
  return false;
}

std::span<const RaLogStyle* const> raLogStyles() { return kStyles; }

// The match is exact, including case, so "compact" throws. The reference is to the constant row
// itself and can be compared by address.
const RaLogStyle& raLogStyleNamed(std::string_view name) {
  for (const RaLogStyle* style : kStyles) {
    if (style->name == name) return *style;
  }
  throw std::logic_error("no RemoteAccess log style is named \"" + std::string(name) + "\"");
}

}  // namespace tallyrix
