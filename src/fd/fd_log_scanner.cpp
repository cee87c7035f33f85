#include "fd/fd_log_scanner.h"

#include <array>
#include <bit>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "fd/fd_line.h"
#include "fd/received_files.h"
#include "fd/session_events.h"
#include "base/log_line.h"
#include "base/run_state.h"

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

// Searched in every "CONNECT" line; each counts at most once per line, and
// those found show their marks in this order.
constexpr CountRung kConnectionTypes[] = {
    {containing("/HST/HST"), block(colour::LightRed), &R::hst},
    {containing("/ARQ"), kDot, &R::arq},
    {containing("/V42BIS"), kDot, &R::v42bis},
    {containing("/V32BIS"), kDot, &R::v32bis},
    {containing("/V32/"), kDot, &R::v32},
    {containing("/LAPM"), kDot, &R::lapm},
    {containing("/MNP"), kDot, &R::mnp},
};

constexpr bool allStartWithSlash(std::span<const CountRung> rungs) {
  for (const CountRung& rung : rungs) {
    if (rung.test.text.size() < 2 || rung.test.text.front() != '/') return false;
  }
  return true;
}
static_assert(allStartWithSlash(kConnectionTypes));
static_assert(std::size(kConnectionTypes) <= 32);

// Bit i of entry b is set when connection type i's text has b for its
// second byte.
constexpr auto kTypesBySecondByte = [] {
  std::array<std::uint32_t, 256> types{};
  for (std::size_t i = 0; i < std::size(kConnectionTypes); ++i) {
    types[static_cast<unsigned char>(kConnectionTypes[i].test.text[1])] |= std::uint32_t{1} << i;
  }
  return types;
}();

constexpr bool isTypeStart(const char* bytes) {
  return bytes[0] == '/' && kTypesBySecondByte[static_cast<unsigned char>(bytes[1])] != 0;
}

constexpr std::size_t kTypeChunk = 16;
// A chunk's type starts are told by the byte after each.
constexpr std::size_t kTypeStartReach = kTypeChunk + 1;

// Bit i is set when a connection type's text may start at bytes[i]: a "/"
// followed by the second byte of some type's text. Reads kTypeStartReach
// bytes.
inline std::uint32_t typeStartsIn(const char* bytes) {
#if defined(__SSE2__)
  const __m128i firsts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i seconds = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 1));
  __m128i secondFits = _mm_setzero_si128();
  for (const CountRung& type : kConnectionTypes) {
    secondFits = _mm_or_si128(secondFits, _mm_cmpeq_epi8(seconds, _mm_set1_epi8(type.test.text[1])));
  }
  return static_cast<std::uint32_t>(
      _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(firsts, _mm_set1_epi8('/')), secondFits)));
#else
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < kTypeChunk; ++i) bits |= std::uint32_t{isTypeStart(bytes + i)} << i;
  return bits;
#endif
}

// Every connection type's text starts with "/", so the types a line holds
// are exactly those whose text starts at one of its "/" bytes, and only
// where the byte after it is the second of some text. Those places are
// found 16 bytes at a time (the last step overlapping the one before rather
// than reading past the line), so a line of nothing but "/" costs no more
// than any other, and one walk over them finds all seven types, where seven
// searches would each walk the line. At each place only the types of that
// second byte not found yet are compared, so a line of one type over and
// over costs little more.
void countConnectionTypes(std::string_view line, StatisticsRecord& record, Console& console) {
  std::uint32_t found = 0;
  const auto findAt = [&](std::size_t p) {
    const char* const at = line.data() + p;
    const std::size_t left = line.size() - p;
    for (std::uint32_t types = kTypesBySecondByte[static_cast<unsigned char>(at[1])] & ~found; types != 0;
         types &= types - 1) {
      const std::size_t i = static_cast<std::size_t>(std::countr_zero(types));
      const std::string_view text = kConnectionTypes[i].test.text;
      if (left >= text.size() && sameBytes(at, text.data(), text.size())) found |= std::uint32_t{1} << i;
    }
  };
  const char* const data = line.data();
  if (line.size() < kTypeStartReach) {
    for (std::size_t p = 0; p + 1 < line.size(); ++p) {
      if (isTypeStart(data + p)) findAt(p);
    }
  } else {
    for (std::size_t next = 0;; next += kTypeChunk) {
      const std::size_t start = std::min(next, line.size() - kTypeStartReach);
      // Bytes before `next` were searched by the step before.
      for (std::uint32_t starts = typeStartsIn(data + start) & (~std::uint32_t{0} << (next - start));
           starts != 0; starts &= starts - 1) {
        findAt(start + static_cast<std::size_t>(std::countr_zero(starts)));
      }
      if (start + kTypeStartReach == line.size()) break;
    }
  }
  for (; found != 0; found &= found - 1) {
    const CountRung& type = kConnectionTypes[static_cast<std::size_t>(std::countr_zero(found))];
    show(console, type.mark);
    ++(record.*type.counter);
  }
}

// Most tests fail on a line's first byte: a begins-with test can only
// match a line whose column-13 byte is the first byte of its text, and an
// ends-with test only a line whose last byte is the last of its text. Every
// test of the scan has a bit here, so two table look-ups per line tell
// which tests are worth making, and a line that leaves none (most lines of
// a mailer log) is passed over at once. The contains tests need no bit, as
// each is only made on a line that already passed a begins-with test.
//
// The first byte leaves whole families of tests: nine "CONNECT " speeds,
// eight "Using: " mailers. Those differ in the two bytes after their first
// eight, so a begins-with test also keeps its bit only for the bytes it has
// there (or for any byte, when its text is shorter), and a "CONNECT 14400"
// line is left one speed to compare instead of nine.
class TestIndex {
 public:
  // The bits of one step's tests, in the step's order.
  struct Group {
    unsigned first = 0;
    // The step's bits, kept in place so that telling whether a line has
    // any candidate in the step, which every line asks of every step, is
    // one AND.
    std::uint64_t bits = 0;
    std::uint64_t of(std::uint64_t candidates) const { return (candidates & bits) >> first; }
    bool any(std::uint64_t candidates) const { return (candidates & bits) != 0; }
  };

  Group add(const LineTest& test) { return addAll(std::span(&test, 1), [](const LineTest& t) { return t; }); }

  template <typename Rungs>
  Group addChain(const Rungs& rungs) {
    return addAll(std::span(rungs), [](const auto& rung) { return rung.test; });
  }

  std::uint64_t candidates(std::string_view line) const {
    if (line.empty()) return 0;
    std::uint64_t leading = 0;
    if (line.size() >= kTextColumn) {
      leading = byLead_[byte(line[kTextColumn - 1])];
      for (std::size_t k = 0; k < kLaterBytes; ++k) leading &= byLater_[k][laterKey(line, k)];
    }
    return leading | byLast_[byte(line.back())];
  }

 private:
  static constexpr std::size_t kLaterBytes = 2;
  static constexpr std::size_t kFirstLater = 8;  // after the text's first byte, 0-based
  static constexpr std::size_t kTooShort = 256;

  static unsigned char byte(char c) { return static_cast<unsigned char>(c); }
  // The line's byte at offset kFirstLater + k of its text, or kTooShort.
  static std::size_t laterKey(std::string_view line, std::size_t k) {
    const std::size_t at = kTextColumn - 1 + kFirstLater + k;
    return line.size() > at ? byte(line[at]) : kTooShort;
  }

  template <typename Items, typename TestOf>
  Group addAll(Items items, TestOf testOf) {
    const Group group{used_, ((std::uint64_t{1} << items.size()) - 1) << used_};
    for (const auto& item : items) {
      const LineTest test = testOf(item);
      const std::uint64_t bit = std::uint64_t{1} << used_++;
      if (test.kind == TestKind::BeginsWith) {
        byLead_[byte(test.text.front())] |= bit;
        for (std::size_t k = 0; k < kLaterBytes; ++k) {
          const std::size_t offset = kFirstLater + k;
          if (test.text.size() > offset) {
            byLater_[k][byte(test.text[offset])] |= bit;
          } else {
            for (std::uint64_t& keys : byLater_[k]) keys |= bit;
          }
        }
      }
      if (test.kind == TestKind::EndsWith) byLast_[byte(test.text.back())] |= bit;
    }
    return group;
  }

  unsigned used_ = 0;
  std::array<std::uint64_t, 256> byLead_{};
  std::array<std::uint64_t, 256> byLast_{};
  // Begins-with tests by the line's bytes after the first; the last entry
  // is for lines that end before the byte.
  std::array<std::array<std::uint64_t, 257>, kLaterBytes> byLater_{};
};

struct ScanIndex {
  TestIndex index;
  TestIndex::Group incomingCall = index.add(kIncomingCall.test);
  TestIndex::Group incompletePacket = index.add(kIncompletePacket.test);
  TestIndex::Group connectSpeeds = index.addChain(kConnectSpeeds);
  TestIndex::Group sessionTypeOrRejection = index.addChain(kSessionTypeOrRejection);
  TestIndex::Group outgoingCall = index.add(kOutgoingCall.test);
  TestIndex::Group noCarrier = index.add(kNoCarrier);
  TestIndex::Group outcomeChain = index.addChain(kOutcomeChain);
  TestIndex::Group connect = index.add(kConnect);
  // Kept here so that no line pays for a call into another file to get it.
  std::span<const CountRung> mailers = fd::mailerChain();
  TestIndex::Group mailerChain = index.addChain(mailers);
};

// The first rung of the chain whose test matches, trying only the rungs
// that the line's candidates leave; nullptr when none matches.
template <typename Rung>
const Rung* firstMatch(std::span<const Rung> chain, TestIndex::Group group, std::uint64_t candidates,
                       std::string_view line) {
  for (std::uint64_t left = group.of(candidates); left != 0; left &= left - 1) {
    const Rung& rung = chain[static_cast<std::size_t>(std::countr_zero(left))];
    if (rung.test.matches(line)) return &rung;
  }
  return nullptr;
}

bool countMatching(std::span<const CountRung> chain, TestIndex::Group group,
                   std::uint64_t candidates, std::string_view line, StatisticsRecord& record,
                   Console& console) {
  const CountRung* rung = firstMatch<CountRung>(chain, group, candidates, line);
  if (rung == nullptr) return false;
  show(console, rung->mark);
  ++(record.*rung->counter);
  return true;
}

// Most steps have no candidate on a given line; that case stays out of a
// call.
inline bool countFirstMatch(std::span<const CountRung> chain, TestIndex::Group group,
                            std::uint64_t candidates, std::string_view line,
                            StatisticsRecord& record, Console& console) {
  return group.any(candidates) && countMatching(chain, group, candidates, line, record, console);
}

}  // namespace

void FdLogScanner::scan(std::string_view logName, StatisticsRecord& record,
                        std::string_view netmailMatchText) {
  callPending_ = false;
  FileId log = files_.openRead(logName);
  forEachLine(files_, log, [&](std::string_view line) { scanLine(line, record, netmailMatchText); });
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
  static const ScanIndex tests;
  const std::uint64_t candidates = tests.index.candidates(line);
  if (candidates == 0) return;

  // Nine independent steps in a fixed order, so one line can count in
  // several; within a chain only the first matching rung acts.
  countFirstMatch(std::span(&kIncomingCall, 1), tests.incomingCall, candidates, line, record, console_);

  countFirstMatch(std::span(&kIncompletePacket, 1), tests.incompletePacket, candidates, line, record,
                  console_);

  if (countFirstMatch(kConnectSpeeds, tests.connectSpeeds, candidates, line, record, console_)) {
    ++record.totalSystemCalls;
  }

  countFirstMatch(kSessionTypeOrRejection, tests.sessionTypeOrRejection, candidates, line, record,
                  console_);

  if (countFirstMatch(std::span(&kOutgoingCall, 1), tests.outgoingCall, candidates, line, record,
                      console_)) {
    callPending_ = true;
  }

  if (callPending_ && tests.noCarrier.any(candidates) && kNoCarrier.matches(line)) {
    show(console_, kCallTakenBack);
    --record.totalCallsMade;
    callPending_ = false;
  }

  if (const OutcomeRung* rung = firstMatch<OutcomeRung>(kOutcomeChain, tests.outcomeChain, candidates, line)) {
    switch (rung->action) {
      case Outcome::Count:
        show(console_, rung->mark);
        ++(record.*rung->counter);
        break;
      case Outcome::DialFailure:
        // Taken back whether or not a call is pending; a pending call stays
        // pending, as only the lines named where callPending_ lives end it.
        show(console_, rung->mark);
        takeBackWithFloor(record.totalCallsMade);
        break;
      case Outcome::NetmailMessage:
        countNetmailMessage(line, netmailMatchText, record, console_);
        break;
      case Outcome::ReceivedFile:
        countReceivedFile(line, record, console_);
        break;
    }
  }

  const bool connectLine = tests.connect.any(candidates) && kConnect.matches(line);
  if (connectLine) {
    show(console_, kDot);
    countConnectionTypes(line, record, console_);
  }

  countFirstMatch(tests.mailers, tests.mailerChain, candidates, line, record, console_);

  const bool incomingCallLine =
      tests.incomingCall.any(candidates) && kIncomingCall.test.matches(line);
  if (connectLine || incomingCallLine) callPending_ = false;
}

}  // namespace tallyrix
