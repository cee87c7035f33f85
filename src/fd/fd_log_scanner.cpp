#include "fd/fd_log_scanner.h"

#include <array>
#include <string>

#include "fd/fd_line.h"
#include "fd/received_files.h"
#include "fd/session_events.h"
#include "run/log_line.h"
#include "run/run_state.h"

namespace tallyrix {

namespace {

using namespace fd;
using R = StatisticsRecord;

constexpr CountRung kIncomingCall{
    beginsWith("Incoming call at"), {" #", colour::BrightWhite}, &R::bbsCallsRcvd};

constexpr CountRung kIncompletePacket{endingWith("(incomplete)"), kDot, &R::incompletePkts};

// Every rung also adds 1 to totalSystemCalls. 1200 alone needs the byte
// after its digits, so that "CONNECT 12000" is not taken for it.
constexpr CountRung kConnectSpeeds[] = {
    {beginsWith("CONNECT 300"), kDot, &R::baud300},
    {beginsWith("CONNECT 1200 "), kBlock, &R::baud1200},
    {beginsWith("CONNECT 1200/"), kBlock, &R::baud1200},
    {beginsWith("CONNECT 2400"), kDot, &R::baud2400},
    {beginsWith("CONNECT 4800"), kDot, &R::baud4800},
    {beginsWith("CONNECT 9600"), block(colour::BrightWhite), &R::baud9600},
    {beginsWith("CONNECT 12000"), kDot, &R::baud12000},
    {beginsWith("CONNECT 14400"), kDot, &R::baud14400},
    {beginsWith("CONNECT 16800"), kDot, &R::baud16800},
};

constexpr CountRung kSessionTypeOrRejection[] = {
    {beginsWith("sType: EMSI"), kDot, &R::emsi},
    {beginsWith("Rejecting"), kDot, &R::rejectedCalls},
};

constexpr CountRung kOutgoingCall{beginsWith("Calling "), kDot, &R::totalCallsMade};
constexpr LineTest kNoCarrier = endingWith("NO CARRIER");
constexpr Mark kCallTakenBack = block(colour::LightBlue);

enum class Outcome {
  Count,           // show the mark, add 1 to the counter
  DialFailure,     // show the mark, take one call back, not below 0
  NetmailMessage,  // see countNetmailMessage
  ReceivedFile,    // see countReceivedFile
};

struct OutcomeRung {
  LineTest test;
  Outcome action;
  Mark mark = {};
  Counter counter = nullptr;
};

constexpr OutcomeRung kOutcomeChain[] = {
    {beginsWith("BUSY"), Outcome::DialFailure, kDot},
    {beginsWith("VOICE"), Outcome::DialFailure, kDot},
    {beginsWith("NO DIAL"), Outcome::DialFailure, kDot},
    {beginsWith("ERROR"), Outcome::DialFailure, kDot},
    {beginsWith("NO ANSWER"), Outcome::DialFailure, kDot},
    {beginsWith("Session handshake failure"), Outcome::Count, block(colour::Yellow),
     &R::handShakeFailure},
    {beginsWith("EMSI-Recv: Failed"), Outcome::Count, kDot, &R::emsiFailure},
    {beginsWith("Timeout waiting for hello"), Outcome::Count, kBlock, &R::timeOutRcvd},
    {beginsWith("Password protected mail"), Outcome::Count, kDot, &R::protectedSession},
    {beginsWith("Msg #"), Outcome::NetmailMessage},
    {beginsWith("Ignored file request"), Outcome::Count, kDot, &R::ignoredFreq},
    {beginsWith("Mail received, errorlevel="), Outcome::Count, kDot, &R::mailRcvdExit},
    {beginsWith("Rcvd "), Outcome::ReceivedFile},
    {beginsWith("Sent"), Outcome::Count, block(colour::LightRed), &R::filesSent},
    {beginsWith("FREQ:"), Outcome::Count, kDot, &R::freqRcvd},
    {endingWith("; exiting"), Outcome::Count, kDot, &R::errorLevelExits},
    {beginsWith("Password error"), Outcome::Count, kDot, &R::passWordErrors},
    {beginsWith("Unexpected password,"), Outcome::Count, kDot, &R::unexpectedPw},
    {beginsWith("Unable to send"), Outcome::Count, kDot, &R::unableToSend},
    {beginsWith("Truncating sent file"), Outcome::Count, kDot, &R::truncatedSentFile},
    {endingWith("Null message killed"), Outcome::Count, kDot, &R::nullMsgKilled},
};

constexpr LineTest kConnect = beginsWith("CONNECT");

// Searched in every "CONNECT" line; each counts at most once per line.
constexpr CountRung kConnectionTypes[] = {
    {containing("/HST/HST"), block(colour::LightRed), &R::hst},
    {containing("/ARQ"), kDot, &R::arq},
    {containing("/V42BIS"), kDot, &R::v42bis},
    {containing("/V32BIS"), kDot, &R::v32bis},
    {containing("/V32/"), kDot, &R::v32},
    {containing("/LAPM"), kDot, &R::lapm},
    {containing("/MNP"), kDot, &R::mnp},
};

// Most lines of a mailer log (session data, file names, banners) match no
// test. A begins-with test can only match a line whose column-13 byte is the
// first byte of its text, and an ends-with test only a line whose last byte
// is the last of its text, so a line with neither byte is passed over in two
// look-ups. The sets are gathered from the tables of every step; the
// contains tests need no place here, as each is only made on a line that
// already passed a begins-with test.
class LineFilter {
 public:
  LineFilter() {
    add(kIncomingCall.test);
    add(kIncompletePacket.test);
    for (const CountRung& rung : kConnectSpeeds) add(rung.test);
    for (const CountRung& rung : kSessionTypeOrRejection) add(rung.test);
    add(kOutgoingCall.test);
    add(kNoCarrier);
    for (const OutcomeRung& rung : kOutcomeChain) add(rung.test);
    add(kConnect);
    for (const CountRung& rung : mailerChain()) add(rung.test);
  }

  bool mayMatch(std::string_view line) const {
    if (line.empty()) return false;
    return (line.size() >= kTextColumn && leads_[byte(line[kTextColumn - 1])]) ||
           lasts_[byte(line.back())];
  }

 private:
  static unsigned char byte(char c) { return static_cast<unsigned char>(c); }

  void add(LineTest test) {
    if (test.kind == TestKind::BeginsWith) leads_[byte(test.text.front())] = true;
    if (test.kind == TestKind::EndsWith) lasts_[byte(test.text.back())] = true;
  }

  std::array<bool, 256> leads_{};
  std::array<bool, 256> lasts_{};
};

}  // namespace

void FdLogScanner::scan(std::string_view logName, StatisticsRecord& record,
                        std::string_view netmailMatchText) {
  callPending_ = false;
  FileId log = files_.openRead(logName);
  std::string_view line;
  while (files_.nextLine(log, line)) scanLine(line, record, netmailMatchText);
  files_.close(log);

  std::string stamp = "+ ";
  stamp += clock_.timeOfDay();
  stamp += "  Tallyrix ";
  stamp += kVersionText;
  stamp += " processed this log";
  appendStampLine(files_, logName, stamp);
}

void FdLogScanner::scanLine(std::string_view line, StatisticsRecord& record,
                            std::string_view netmailMatchText) {
  static const LineFilter filter;
  if (!filter.mayMatch(line)) return;

  // Nine independent steps in a fixed order, so one line can count in
  // several; within a chain only the first matching rung acts.
  countIfMatches(kIncomingCall, line, record, console_);

  countIfMatches(kIncompletePacket, line, record, console_);

  if (countFirstMatch(kConnectSpeeds, line, record, console_)) ++record.totalSystemCalls;

  countFirstMatch(kSessionTypeOrRejection, line, record, console_);

  if (countIfMatches(kOutgoingCall, line, record, console_)) callPending_ = true;

  if (callPending_ && kNoCarrier.matches(line)) {
    show(console_, kCallTakenBack);
    --record.totalCallsMade;
    callPending_ = false;
  }

  for (const OutcomeRung& rung : kOutcomeChain) {
    if (!rung.test.matches(line)) continue;
    switch (rung.action) {
      case Outcome::Count:
        show(console_, rung.mark);
        ++(record.*rung.counter);
        break;
      case Outcome::DialFailure:
        // Taken back whether or not a call is pending; a pending call stays
        // pending, as only the lines named where callPending_ lives end it.
        show(console_, rung.mark);
        takeBackWithFloor(record.totalCallsMade);
        break;
      case Outcome::NetmailMessage:
        countNetmailMessage(line, netmailMatchText, record, console_);
        break;
      case Outcome::ReceivedFile:
        countReceivedFile(line, record, console_);
        break;
    }
    break;
  }

  const bool connectLine = kConnect.matches(line);
  if (connectLine) {
    show(console_, kDot);
    for (const CountRung& type : kConnectionTypes) countIfMatches(type, line, record, console_);
  }

  countMailerEvent(line, record, console_);

  if (connectLine || kIncomingCall.test.matches(line)) callPending_ = false;
}

}  // namespace tallyrix
