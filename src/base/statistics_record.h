#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tallyrix {

// Everything a run counts. Counters are 64-bit so that a log that has grown
// for years never wraps one; they only ever change by one at a time.
struct StatisticsRecord {
  // Main system activity
  std::int64_t totalSystemCalls = 0;
  std::int64_t totalCallsRcvd = 0;
  std::int64_t totalCallsMade = 0;
  std::int64_t mailCallsRcvd = 0;
  std::int64_t bbsCallsRcvd = 0;
  // Connect speeds
  std::int64_t baud300 = 0;
  std::int64_t baud1200 = 0;
  std::int64_t baud2400 = 0;
  std::int64_t baud4800 = 0;
  std::int64_t baud9600 = 0;
  std::int64_t baud12000 = 0;
  std::int64_t baud14400 = 0;
  std::int64_t baud16800 = 0;
  // Connect types
  std::int64_t hst = 0;
  std::int64_t arq = 0;
  std::int64_t v42bis = 0;
  std::int64_t v32bis = 0;
  std::int64_t v32 = 0;
  std::int64_t mnp = 0;
  std::int64_t lapm = 0;
  std::int64_t emsi = 0;
  std::int64_t iemsi = 0;
  std::int64_t nonIemsi = 0;
  // File system, RemoteAccess
  std::int64_t downLoads = 0;
  std::int64_t upLoads = 0;
  // File system, FrontDoor
  std::int64_t filesSent = 0;
  std::int64_t filesPktsRcvd = 0;
  std::int64_t freqRcvd = 0;
  std::int64_t mailFilesRcvd = 0;
  std::int64_t incompletePkts = 0;
  std::int64_t nodeDiffRcvd = 0;
  std::int64_t nodeListRcvd = 0;
  std::int64_t zipFilesRcvd = 0;
  std::int64_t arjFilesRcvd = 0;
  std::int64_t lzhFilesRcvd = 0;
  std::int64_t arcFilesRcvd = 0;
  std::int64_t sdnFilesRcvd = 0;
  std::int64_t sdsFilesRcvd = 0;
  std::int64_t pakFilesRcvd = 0;
  std::int64_t fleFilesRcvd = 0;
  std::int64_t ticFilesRcvd = 0;
  std::int64_t badFilesRcvd = 0;
  std::int64_t zooFilesRcvd = 0;
  // Message system
  std::int64_t readingMessages = 0;
  std::int64_t messagesPosted = 0;
  std::int64_t messagesDeleted = 0;
  std::int64_t msgBasePacked = 0;
  std::int64_t msgBaseLinked = 0;
  std::int64_t fileAttachMessage = 0;
  std::int64_t netMailMsgRcvd = 0;
  std::int64_t nullMsgKilled = 0;
  // Misc
  std::int64_t localLogOn = 0;
  std::int64_t newUserCalls = 0;
  std::int64_t noFullName = 0;
  std::int64_t notInUserFile = 0;
  std::int64_t normalLogOffs = 0;
  std::int64_t timeLimitExceeded = 0;
  std::int64_t inactivityTimeOut = 0;
  std::int64_t lostCarrier = 0;
  std::int64_t questionnaire = 0;
  std::int64_t dosShells = 0;
  std::int64_t sysOpPaged = 0;
  std::int64_t userFileSorted = 0;
  std::int64_t userFilePacked = 0;
  std::int64_t userRemoved = 0;
  std::int64_t secLevelAltered = 0;
  std::int64_t incorrectPw = 0;
  std::int64_t exceededMaxPw = 0;
  std::int64_t raModemFailure = 0;
  std::int64_t fdModemFailure = 0;
  std::int64_t shellFromKyBd = 0;
  std::int64_t protectedSession = 0;
  std::int64_t rejectedCalls = 0;
  std::int64_t passWordErrors = 0;
  std::int64_t unexpectedPw = 0;
  std::int64_t handShakeFailure = 0;
  std::int64_t emsiFailure = 0;
  std::int64_t timeOutRcvd = 0;
  std::int64_t unableToSend = 0;
  std::int64_t errorLevelExits = 0;
  std::int64_t mailRcvdExit = 0;
  std::int64_t truncatedSentFile = 0;
  std::int64_t ignoredFreq = 0;
  // Mailer types
  std::int64_t froDoCommercial = 0;
  std::int64_t froDoNc = 0;
  std::int64_t binkleyTerm = 0;
  std::int64_t interMail = 0;
  std::int64_t tims = 0;
  std::int64_t dBridge = 0;
  std::int64_t dutchie = 0;

  // The date text of the report title.
  std::string activityAsOf;
};

struct CounterField {
  std::string_view name;
  std::int64_t StatisticsRecord::*member;
};

// Fills in the totals that the scanners do not count (calls received, mail
// calls, non-IEMSI sessions) and settles the framed total when no call was
// counted. A result below 1 becomes 0. The run does this once, after the
// scans and before any output is made, so that every output shows the same
// totals.
void computeDerivedTotals(StatisticsRecord& record);

// Every counter, in the order the report shows them.
std::span<const CounterField> counterFields();

// Adds every counter of `counts` to `record`. Exact for a count made apart
// from a record whose counters it touches are still 0: a counter's floor at
// 0 then acts alike in both.
void addCounts(StatisticsRecord& record, const StatisticsRecord& counts);

// "name=value" for every counter that is not 0, joined by blanks: the
// readable form tests compare against.
std::string describeCounters(const StatisticsRecord& record);

}  // namespace tallyrix
