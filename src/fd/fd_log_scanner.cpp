#include "fd/fd_log_scanner.h"

#include <array>
#include <bit>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>

#include "fd/fd_line.h"
#include "fd/received_files.h"
#include "fd/session_events.h"
#include "base/log_line.h"
#include "base/stamp.h"
#include "base/state_text.h"
#include "platform/candidate_search.h"

namespace tallyrix {

namespace {

using namespace fd;
using R = StatisticsRecord;

constexpr Rung kIncomingCall[] = {
    {beginsWith("Incoming call at"),
     Action::IncomingCall,
     {" #", colour::BrightWhite},
     &R::bbsCallsRcvd},
};

constexpr Rung kIncompletePacket[] = {
    counts(endingWith("(incomplete)"), kDot, &R::incompletePkts),
};

constexpr Rung kConnectSpeed[] = {{beginsWith("CONNECT "), Action::ConnectSpeed}};

constexpr Rung kSessionTypeOrRejection[] = {
    counts(beginsWith("sType: EMSI"), kDot, &R::emsi),
    counts(beginsWith("Rejecting"), kDot, &R::rejectedCalls),
};

constexpr Rung kOutgoingCall[] = {
    {beginsWith("Calling "), Action::OutgoingCall, kDot, &R::totalCallsMade},
};

constexpr Rung kNoCarrier[] = {
    {endingWith("NO CARRIER"), Action::CallTakenBack, block(colour::LightBlue), &R::totalCallsMade},
};

constexpr Rung kOutcomeChain[] = {
    {beginsWith("BUSY"), Action::DialFailure},
    {beginsWith("VOICE"), Action::DialFailure},
    {beginsWith("NO DIAL"), Action::DialFailure},
    {beginsWith("ERROR"), Action::DialFailure},
    {beginsWith("NO ANSWER"), Action::DialFailure},
    counts(beginsWith("Session handshake failure"), block(colour::Yellow), &R::handShakeFailure),
    counts(beginsWith("EMSI-Recv: Failed"), kDot, &R::emsiFailure),
    counts(beginsWith("Timeout waiting for hello"), kBlock, &R::timeOutRcvd),
    counts(beginsWith("Password protected mail"), kDot, &R::protectedSession),
    {beginsWith("Msg #"), Action::NetmailMessage},
    counts(beginsWith("Ignored file request"), kDot, &R::ignoredFreq),
    counts(beginsWith("Mail received, errorlevel="), kDot, &R::mailRcvdExit),
    {beginsWith("Rcvd "), Action::ReceivedFile},
    counts(beginsWith("Sent"), block(colour::LightRed), &R::filesSent),
    counts(beginsWith("FREQ:"), kDot, &R::freqRcvd),
    counts(endingWith("; exiting"), kDot, &R::errorLevelExits),
    counts(beginsWith("Password error"), kDot, &R::passWordErrors),
    counts(beginsWith("Unexpected password,"), kDot, &R::unexpectedPw),
    counts(beginsWith("Unable to send"), kDot, &R::unableToSend),
    counts(beginsWith("Truncating sent file"), kDot, &R::truncatedSentFile),
    counts(endingWith("Null message killed"), kDot, &R::nullMsgKilled),
};

constexpr Rung kConnect[] = {{beginsWith("CONNECT"), Action::ConnectionTypes}};

// The steps in the order every line runs through them.
constexpr std::array kSteps = {
    std::span<const Rung>(kIncomingCall), std::span<const Rung>(kIncompletePacket),
    std::span<const Rung>(kConnectSpeed), std::span<const Rung>(kSessionTypeOrRejection),
    std::span<const Rung>(kOutgoingCall), std::span<const Rung>(kNoCarrier),
    std::span<const Rung>(kOutcomeChain), std::span<const Rung>(kConnect),
    std::span<const Rung>(kMailerChain),
};

// The texts of a family share their first seven bytes ("Using: ",
// "CONNECT"), so bytes past those tell the rungs of a family apart: the
// eighth and ninth, and the 21st for the FrontDoor versions. The fourth
// tells the commonest lines from short texts of their lead byte ("Begin"
// from "BUSY", "NO CARRIER" from "NO DIAL").
constexpr auto kStepTable = makeStepTable<rungCount(kSteps)>(
    kSteps, {.eventColumn = kTextColumn, .laterOffsets = {3, 7, 8, 20}});

// A "CONNECT " line's speed is the run of digits after the blank. A row
// matches its speed exactly, so that "CONNECT 24000" is not taken for 2400;
// a speed without a row (the V.32terbo, V.34 and V.90 modems and telnet
// bridges) is still a call and shows a plain mark.
struct SpeedRow {
  std::string_view text;
  Mark mark;
  Counter counter;
};

constexpr SpeedRow kConnectSpeeds[] = {
    {"CONNECT 300", kDot, &R::baud300},
    {"CONNECT 1200", kBlock, &R::baud1200},
    {"CONNECT 2400", kDot, &R::baud2400},
    {"CONNECT 4800", kDot, &R::baud4800},
    {"CONNECT 9600", block(colour::BrightWhite), &R::baud9600},
    {"CONNECT 12000", kDot, &R::baud12000},
    {"CONNECT 14400", kDot, &R::baud14400},
    {"CONNECT 16800", kDot, &R::baud16800},
};

constexpr std::size_t kSpeedAt = kTextColumn - 1 + std::string_view("CONNECT ").size();

constexpr bool allAreConnectSpeeds(std::span<const SpeedRow> rows) {
  for (const SpeedRow& row : rows) {
    if (row.text.size() <= kSpeedAt - (kTextColumn - 1) || !row.text.starts_with("CONNECT ")) {
      return false;
    }
  }
  return true;
}
static_assert(allAreConnectSpeeds(kConnectSpeeds));

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Every call adds 1 to totalSystemCalls, whether its speed has a row or not;
// a "CONNECT " line with no digit after the blank is no call.
template <bool kPlainly>
void countConnectSpeed(std::string_view line, StatisticsRecord& record, MarkTape& marks) {
  if (line.size() <= kSpeedAt || !isDigit(line[kSpeedAt])) return;
  const SpeedRow* found = nullptr;
  if constexpr (kPlainly) {
    for (const SpeedRow& row : kConnectSpeeds) {
      const std::size_t end = kTextColumn - 1 + row.text.size();
      if (beginsWithAt(line, kTextColumn, row.text) &&
          (line.size() == end || !isDigit(line[end]))) {
        found = &row;
        break;
      }
    }
  } else {
    std::size_t end = kSpeedAt;
    while (end < line.size() && isDigit(line[end])) ++end;
    const std::string_view digits = line.substr(kSpeedAt, end - kSpeedAt);
    for (const SpeedRow& row : kConnectSpeeds) {
      if (row.text.substr(kSpeedAt - (kTextColumn - 1)) == digits) {
        found = &row;
        break;
      }
    }
  }
  if (found != nullptr) {
    marks.showMark(found->mark);
    ++(record.*found->counter);
  } else {
    marks.showMark(kDot);
  }
  ++record.totalSystemCalls;
}

// Searched in every "CONNECT" line; each counts at most once per line, and
// those found show their marks in this order.
struct ConnectionType {
  std::string_view text;
  Mark mark;
  Counter counter;
};

constexpr ConnectionType kConnectionTypes[] = {
    {"/HST/HST", block(colour::LightRed), &R::hst},
    {"/ARQ", kDot, &R::arq},
    {"/V42BIS", kDot, &R::v42bis},
    {"/V32BIS", kDot, &R::v32bis},
    {"/V32/", kDot, &R::v32},
    {"/LAPM", kDot, &R::lapm},
    {"/MNP", kDot, &R::mnp},
};

constexpr bool allStartWithSlash(std::span<const ConnectionType> types) {
  for (const ConnectionType& type : types) {
    if (type.text.size() < 2 || type.text.front() != '/') return false;
  }
  return true;
}
static_assert(allStartWithSlash(kConnectionTypes));
static_assert(std::size(kConnectionTypes) == kConnectionTypeCount);

// Bit i of entry b is set when connection type i's text has b for its
// second byte.
constexpr auto kTypesBySecondByte = [] {
  std::array<std::uint32_t, 256> types{};
  for (std::size_t i = 0; i < std::size(kConnectionTypes); ++i) {
    types[static_cast<unsigned char>(kConnectionTypes[i].text[1])] |= std::uint32_t{1} << i;
  }
  return types;
}();

// The places a type's text may start: a "/" followed by the second byte
// of some type's text, each such byte once.
constexpr auto kTypeStarts = [] {
  struct {
    std::array<BytePair, std::size(kConnectionTypes)> pairs{};
    std::size_t size = 0;
  } starts;
  for (std::size_t b = 0; b < kTypesBySecondByte.size(); ++b) {
    if (kTypesBySecondByte[b] != 0) starts.pairs[starts.size++] = {'/', static_cast<char>(b)};
  }
  return starts;
}();
static_assert(kTypeStarts.size <= kMostCandidatePairs);

// Every connection type's text starts with "/", so the types a line holds
// are exactly those whose text starts at one of its "/" bytes, and only
// where the byte after it is the second of some text. Those places are
// found 16 bytes at a time (the last step overlapping the one before rather
// than reading past the line), so a line of nothing but "/" costs no more
// than any other, and one walk over them finds all seven types, where seven
// searches would each walk the line. At each place only the types of that
// second byte not found yet are compared, so a line of one type over and
// over costs little more.
// Returns the types found, bit i for kConnectionTypes[i], the order of the
// ConnectionType bits that a CallTally is given.
template <bool kPlainly>
std::uint32_t countConnectionTypes(std::string_view line, StatisticsRecord& record,
                                   MarkTape& marks) {
  std::uint32_t found = 0;
  if constexpr (kPlainly) {
    for (std::size_t i = 0; i < std::size(kConnectionTypes); ++i) {
      if (contains(line, kConnectionTypes[i].text)) found |= std::uint32_t{1} << i;
    }
  } else {
    const auto findAt = [&](std::size_t p) {
      const char* const at = line.data() + p;
      const std::size_t left = line.size() - p;
      for (std::uint32_t types = kTypesBySecondByte[static_cast<unsigned char>(at[1])] & ~found;
           types != 0; types &= types - 1) {
        const std::size_t i = static_cast<std::size_t>(std::countr_zero(types));
        const std::string_view text = kConnectionTypes[i].text;
        if (left >= text.size() && sameBytes(at, text.data(), text.size()))
          found |= std::uint32_t{1} << i;
      }
    };
    forEachCandidate(line, std::span(kTypeStarts.pairs.data(), kTypeStarts.size), 1, findAt);
  }
  for (std::uint32_t left = found; left != 0; left &= left - 1) {
    const ConnectionType& type = kConnectionTypes[static_cast<std::size_t>(std::countr_zero(left))];
    marks.showMark(type.mark);
    ++(record.*type.counter);
  }
  return found;
}

}  // namespace

template <bool kPlainly, typename Rung>
void FdLineCounter::act(const Rung& rung, std::string_view line, bool& endsPendingCall) {
  switch (rung.action) {
    case Action::Count:
      marks_.showMark(rung.mark);
      ++(record_.*rung.counter);
      return;
    case Action::IncomingCall:
      marks_.showMark(rung.mark);
      ++(record_.*rung.counter);
      endsPendingCall = true;
      if (calls_ != nullptr) calls_->endDial();
      return;
    case Action::ConnectSpeed:
      countConnectSpeed<kPlainly>(line, record_, marks_);
      return;
    case Action::OutgoingCall:
      marks_.showMark(rung.mark);
      ++(record_.*rung.counter);
      callPending_ = true;
      stateKnown_ = true;
      if (calls_ != nullptr) calls_->startDial();
      return;
    case Action::CallTakenBack:
      if (!stateKnown_) needsStartState_ = true;
      if (!callPending_) return;
      marks_.showMark(rung.mark);
      --(record_.*rung.counter);
      callPending_ = false;
      if (calls_ != nullptr) calls_->endDial();
      return;
    case Action::DialFailure:
      // Taken back whether or not a call is pending; a pending call stays
      // pending, as only the lines named where callPending_ lives end it.
      marks_.showMark(rung.mark);
      if (record_.totalCallsMade <= 0) callsFloored_ += 1 - record_.totalCallsMade;
      takeBackWithFloor(record_.totalCallsMade);
      if (calls_ != nullptr) calls_->endDial();
      return;
    case Action::NetmailMessage:
      countNetmailMessage(line, netmailMatchText_, record_, marks_);
      return;
    case Action::ReceivedFile:
      if constexpr (kPlainly) {
        countReceivedFileByWalking(line, record_, marks_);
      } else {
        countReceivedFile(line, record_, marks_);
      }
      return;
    case Action::ConnectionTypes:
      marks_.showMark(rung.mark);
      {
        const std::uint32_t types = countConnectionTypes<kPlainly>(line, record_, marks_);
        if (calls_ != nullptr) calls_->countConnect(line, types);
      }
      endsPendingCall = true;
      return;
  }
}

inline void FdLineCounter::countInLoop(std::string_view line) {
  bool endsPendingCall = false;
  kStepTable.forEachMatch(line, [&](const Rung& rung) {
    // Most matching rungs only count: that work is done here, without a
    // call.
    if (rung.action == Action::Count) [[likely]] {
      marks_.showMark(rung.mark);
      ++(record_.*rung.counter);
      return;
    }
    act<false>(rung, line, endsPendingCall);
  });
  if (endsPendingCall) {
    callPending_ = false;
    stateKnown_ = true;
  }
}

void FdLineCounter::count(std::string_view line) {
  countInLoop(line);
}

void FdLineCounter::countByWalkingTables(std::string_view line) {
  bool endsPendingCall = false;
  kStepTable.forEachMatchByWalking(
      line, [&](const Rung& rung) { act<true>(rung, line, endsPendingCall); });
  if (endsPendingCall) {
    callPending_ = false;
    stateKnown_ = true;
  }
}

std::span<const LineTest> FdLineCounter::lineTests() {
  return kStepTable.tests;
}

std::vector<std::string_view> FdLogScanner::searchedTexts(std::string_view netmailMatchText) {
  std::vector<std::string_view> texts;
  for (const LineTest& test : kStepTable.tests) {
    if (test.kind == TestKind::Contains) texts.push_back(test.text);
  }
  for (const auto& type : kConnectionTypes) texts.push_back(type.text);
  for (const ReceivedFileTable::Entry& entry : ReceivedFileTable::instance().entries()) {
    texts.push_back(entry.text);
  }
  texts.push_back(netmailMatchText);
  return texts;
}

void FdLogScanner::scan(std::string_view logName, StatisticsRecord& record,
                        std::string_view netmailMatchText, LogKeeping* keeping) {
  FdLineCounter counter(record, console_.tape(), netmailMatchText);
  files_.searchLongLinesFor(searchedTexts(netmailMatchText));
  FileId log = files_.openRead(logName);
  if (keeping != nullptr) {
    bool pending = false;
    keeping->opened(files_, log, record, calls_, [&pending](std::string_view state) {
      return loadScanState(state, pending);
    });
    counter.setCallPending(pending);
    counter.tallyCallsInto(calls_);
    DayBook& book = keeping->book();
    forEachBatch(files_, log, [&](std::span<const std::string_view> batch) {
      book.countBatch(batch, [&](std::span<const std::string_view> lines) {
        countLines(counter, calls_, lines);
      });
    });
    keeping->ended(files_, log);
    scanState_ = scanState(counter.callPending());
  } else {
    counter.tallyCallsInto(calls_);
    forEachBatch(files_, log, [&](std::span<const std::string_view> batch) {
      countLines(counter, calls_, batch);
    });
  }
  finishAside(log, logName);
}

void FdLogScanner::countLines(FdLineCounter& counter, CallTally* calls,
                              std::span<const std::string_view> lines) {
  // Chosen once a batch, so that a run that counts no calls pays nothing
  // for the tally on any line.
  if (calls != nullptr) {
    for (const std::string_view line : lines) {
      if (CallTally::mayBeDayHeader(line)) calls->noteDayHeader(line);
      counter.countInLoop(line);
    }
  } else {
    for (const std::string_view line : lines) counter.countInLoop(line);
  }
}

std::string FdLogScanner::scanState(bool callPending) {
  StateWriter out;
  out.number("callPending", callPending ? 1 : 0);
  return out.text();
}

bool FdLogScanner::loadScanState(std::string_view state, bool& callPending) {
  callPending = false;
  if (state.empty()) return true;
  StateReader in(state);
  callPending = in.number("callPending") != 0;
  return in.done();
}

void FdLogScanner::countAside(LineFeed& feed, StatisticsRecord& record, MarkTape& tape,
                              CallTally* calls, std::string_view netmailMatchText,
                              const std::atomic<bool>& stop, DayBook* book, bool* pending) {
  // Split by nothing and begun at a log's start, the count can be made in
  // parts.
  if (calls == nullptr && book == nullptr && (pending == nullptr || !*pending)) {
    if (ByteRanges* ranges = feed.ranges()) {
      bool pendingAtEnd = false;
      if (countInParts(*ranges, record, tape, netmailMatchText, stop, pendingAtEnd)) {
        if (pending != nullptr) *pending = pendingAtEnd;
        return;
      }
    }
  }
  FdLineCounter counter(record, tape, netmailMatchText);
  counter.tallyCallsInto(calls);
  if (pending != nullptr) counter.setCallPending(*pending);
  std::array<std::string_view, 512> room;
  const auto count = [&](std::span<const std::string_view> lines) {
    countLines(counter, calls, lines);
  };
  while (!stop.load(std::memory_order_relaxed)) {
    const std::span<const std::string_view> batch = feed.next(room);
    if (batch.empty()) break;
    if (book != nullptr) {
      book->countBatch(batch, count);
    } else {
      count(batch);
    }
  }
  if (pending != nullptr) *pending = counter.callPending();
}

void FdLogScanner::finishAside(FileId log, std::string_view logName) {
  files_.close(log);

  std::string stamp = "+ ";
  stamp += clock_.timeOfDay();
  stamp += "  ";
  stamp += kStampSign;
  appendStampLine(files_, logName, stamp);
}

}  // namespace tallyrix
