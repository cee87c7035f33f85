#include "base/statistics_record.h"

namespace tallyrix {

namespace {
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
}  // namespace

std::span<const CounterField> counterFields() { return kFields; }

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

}  // namespace tallyrix
