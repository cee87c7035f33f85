/*
 * Works on the counters of a statistics record through one table of names and member pointers.
 * Describing a record and adding two together both walk that table, so a counter missing from it
 * would silently drop out of each; compile-time checks therefore hold the table to the struct. The
 * derived totals are the exception: they name their members directly, and their steps depend on
 * the order they stand in.
 */
#include "base/statistics_record.h"

#include <cstddef>
#include <iterator>

namespace tallyrix {

namespace {
// The order here is the order counterFields() promises and describeCounters() writes, so moving a
// row changes the output even though the checks below still pass.
constexpr CounterField kFields[] = {
    {"totalSystemCalls", &StatisticsRecord::totalSystemCalls},
    {"totalCallsRcvd", &StatisticsRecord::totalCallsRcvd},
    {"totalCallsMade", &StatisticsRecord::totalCallsMade},
    {"mailCallsRcvd", &StatisticsRecord::mailCallsRcvd},
    {"bbsCallsRcvd", &StatisticsRecord::bbsCallsRcvd},
    {"baud300", &StatisticsRecord::baud300},
    {"baud1200", &StatisticsRecord::baud1200},
    {"baud2400", &StatisticsRecord::baud2400},
    {"baud4800", &StatisticsRecord::baud4800},
    {"baud9600", &StatisticsRecord::baud9600},
    {"baud12000", &StatisticsRecord::baud12000},
    {"baud14400", &StatisticsRecord::baud14400},
    {"baud16800", &StatisticsRecord::baud16800},
    {"hst", &StatisticsRecord::hst},
    {"arq", &StatisticsRecord::arq},
    {"v42bis", &StatisticsRecord::v42bis},
    {"v32bis", &StatisticsRecord::v32bis},
    {"v32", &StatisticsRecord::v32},
    {"mnp", &StatisticsRecord::mnp},
    {"lapm", &StatisticsRecord::lapm},
    {"emsi", &StatisticsRecord::emsi},
    {"iemsi", &StatisticsRecord::iemsi},
    {"nonIemsi", &StatisticsRecord::nonIemsi},
    {"downLoads", &StatisticsRecord::downLoads},
    {"upLoads", &StatisticsRecord::upLoads},
    {"filesSent", &StatisticsRecord::filesSent},
    {"filesPktsRcvd", &StatisticsRecord::filesPktsRcvd},
    {"freqRcvd", &StatisticsRecord::freqRcvd},
    {"mailFilesRcvd", &StatisticsRecord::mailFilesRcvd},
    {"incompletePkts", &StatisticsRecord::incompletePkts},
    {"nodeDiffRcvd", &StatisticsRecord::nodeDiffRcvd},
    {"nodeListRcvd", &StatisticsRecord::nodeListRcvd},
    {"zipFilesRcvd", &StatisticsRecord::zipFilesRcvd},
    {"arjFilesRcvd", &StatisticsRecord::arjFilesRcvd},
    {"lzhFilesRcvd", &StatisticsRecord::lzhFilesRcvd},
    {"arcFilesRcvd", &StatisticsRecord::arcFilesRcvd},
    {"sdnFilesRcvd", &StatisticsRecord::sdnFilesRcvd},
    {"sdsFilesRcvd", &StatisticsRecord::sdsFilesRcvd},
    {"pakFilesRcvd", &StatisticsRecord::pakFilesRcvd},
    {"fleFilesRcvd", &StatisticsRecord::fleFilesRcvd},
    {"ticFilesRcvd", &StatisticsRecord::ticFilesRcvd},
    {"badFilesRcvd", &StatisticsRecord::badFilesRcvd},
    {"zooFilesRcvd", &StatisticsRecord::zooFilesRcvd},
    {"readingMessages", &StatisticsRecord::readingMessages},
    {"messagesPosted", &StatisticsRecord::messagesPosted},
    {"messagesDeleted", &StatisticsRecord::messagesDeleted},
    {"msgBasePacked", &StatisticsRecord::msgBasePacked},
    {"msgBaseLinked", &StatisticsRecord::msgBaseLinked},
    {"fileAttachMessage", &StatisticsRecord::fileAttachMessage},
    {"netMailMsgRcvd", &StatisticsRecord::netMailMsgRcvd},
    {"nullMsgKilled", &StatisticsRecord::nullMsgKilled},
    {"localLogOn", &StatisticsRecord::localLogOn},
    {"newUserCalls", &StatisticsRecord::newUserCalls},
    {"noFullName", &StatisticsRecord::noFullName},
    {"notInUserFile", &StatisticsRecord::notInUserFile},
    {"normalLogOffs", &StatisticsRecord::normalLogOffs},
    {"timeLimitExceeded", &StatisticsRecord::timeLimitExceeded},
    {"inactivityTimeOut", &StatisticsRecord::inactivityTimeOut},
    {"lostCarrier", &StatisticsRecord::lostCarrier},
    {"questionnaire", &StatisticsRecord::questionnaire},
    {"dosShells", &StatisticsRecord::dosShells},
    {"sysOpPaged", &StatisticsRecord::sysOpPaged},
    {"userFileSorted", &StatisticsRecord::userFileSorted},
    {"userFilePacked", &StatisticsRecord::userFilePacked},
    {"userRemoved", &StatisticsRecord::userRemoved},
    {"secLevelAltered", &StatisticsRecord::secLevelAltered},
    {"incorrectPw", &StatisticsRecord::incorrectPw},
    {"exceededMaxPw", &StatisticsRecord::exceededMaxPw},
    {"raModemFailure", &StatisticsRecord::raModemFailure},
    {"fdModemFailure", &StatisticsRecord::fdModemFailure},
    {"shellFromKyBd", &StatisticsRecord::shellFromKyBd},
    {"protectedSession", &StatisticsRecord::protectedSession},
    {"rejectedCalls", &StatisticsRecord::rejectedCalls},
    {"passWordErrors", &StatisticsRecord::passWordErrors},
    {"unexpectedPw", &StatisticsRecord::unexpectedPw},
    {"handShakeFailure", &StatisticsRecord::handShakeFailure},
    {"emsiFailure", &StatisticsRecord::emsiFailure},
    {"timeOutRcvd", &StatisticsRecord::timeOutRcvd},
    {"unableToSend", &StatisticsRecord::unableToSend},
    {"errorLevelExits", &StatisticsRecord::errorLevelExits},
    {"mailRcvdExit", &StatisticsRecord::mailRcvdExit},
    {"truncatedSentFile", &StatisticsRecord::truncatedSentFile},
    {"ignoredFreq", &StatisticsRecord::ignoredFreq},
    {"froDoCommercial", &StatisticsRecord::froDoCommercial},
    {"froDoNc", &StatisticsRecord::froDoNc},
    {"binkleyTerm", &StatisticsRecord::binkleyTerm},
    {"interMail", &StatisticsRecord::interMail},
    {"tims", &StatisticsRecord::tims},
    {"dBridge", &StatisticsRecord::dBridge},
    {"dutchie", &StatisticsRecord::dutchie},
};

// The number of members an aggregate is initialised with: the most values
// of any type that a braced initialiser takes.
struct AnyValue {
  // Needs no body, as the conversion is only named inside a requires expression, which is never
  // evaluated.
  template <typename T>
  operator T() const;
};

// Starts with no values and tries one more each time, until the braces no longer take them. For
// StatisticsRecord the result covers the counters and activityAsOf, which is why the assertion
// below adds 1 to the size of the table.
template <typename T, typename... Values>
constexpr std::size_t memberCount() {
  if constexpr (requires { T{Values{}..., AnyValue{}}; }) {
    return memberCount<T, Values..., AnyValue>();
  } else {
    return sizeof...(Values);
  }
}

// Compares each row with those after it, by member and by name. The count alone would not do: a
// table with one counter listed twice and another left out has the right size.
constexpr bool allDifferent(std::span<const CounterField> fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    for (std::size_t j = i + 1; j < fields.size(); ++j) {
      if (fields[i].member == fields[j].member || fields[i].name == fields[j].name) return false;
    }
  }
  return true;
}

// The name table lists every counter of the record, each once; the report's
// rows are held to it by a test.
static_assert(memberCount<StatisticsRecord>() == std::size(kFields) + 1,
              "every counter of StatisticsRecord needs its row in kFields");
static_assert(allDifferent(kFields), "a counter or a name stands twice in kFields");

}  // namespace

// Must not run twice on a record. With no framed calls and 7 BBS calls the first run leaves 0
// received and a total of 7; a second would start from that 7 and make it 7 received.
void computeDerivedTotals(StatisticsRecord& r) {
  // Without BBS calls there can be no IEMSI session among them, so a stray count is dropped before
  // it enters the subtraction.
  if (r.bbsCallsRcvd < 1) r.iemsi = 0;
  r.nonIemsi = r.bbsCallsRcvd - r.iemsi;
  // More IEMSI sessions than BBS calls give a negative rest: 2 - 5 = -3 becomes 0, while iemsi
  // itself stays 5.
  if (r.nonIemsi < 1) r.nonIemsi = 0;
  // Calls received are worked out before the framed total is settled below.
  r.totalCallsRcvd = r.totalSystemCalls - r.totalCallsMade;
  // Cut off at 0 before the mail calls are taken from it: 3 calls in all with 5 made give -2,
  // shown as 0.
  if (r.totalCallsRcvd < 1) r.totalCallsRcvd = 0;
  r.mailCallsRcvd = r.totalCallsRcvd - r.bbsCallsRcvd;
  if (r.mailCallsRcvd < 1) r.mailCallsRcvd = 0;
  // Stands last because the subtraction above needs the total as it was counted; a negative total
  // is replaced as well, by the BBS calls or by 0.
  if (r.totalSystemCalls < 1) r.totalSystemCalls = r.bbsCallsRcvd < 1 ? 0 : r.bbsCallsRcvd;
}

std::span<const CounterField> counterFields() { return kFields; }

// Writes the counters in table order, for example "totalSystemCalls=10 totalCallsMade=4". Negative
// values appear too, since only 0 is left out, and a record with nothing counted gives an empty
// text.
std::string describeCounters(const StatisticsRecord& record) {
  std::string out;
  for (const CounterField& f : kFields) {
    std::int64_t v = record.*f.member;
    if (v == 0) continue;
    if (!out.empty()) out += ' ';
    out.append(f.name);
    out += '=';
    out += std::to_string(v);
  }
  return out;
}

// Touches the counters alone: activityAsOf is not in the table, so the date text of `record` stays
// as it was.
void addCounts(StatisticsRecord& record, const StatisticsRecord& counts) {
  for (const CounterField& field : counterFields()) record.*field.member += counts.*field.member;
}

}  // namespace tallyrix
