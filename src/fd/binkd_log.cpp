/*
 * Counts the sessions and files of a binkd log into the statistics record. The scanner hands each
 * line to a counter, which checks the fixed columns, lets the text's first byte pick the few
 * beginnings to compare, and raises the counters of the event found. From line to line the counter
 * carries the sessions whose password was refused, the mailers' names and the last date. With a
 * kept log that state can be restored before counting starts; at the end the years are settled
 * before the state is saved.
 */
#include "fd/binkd_log.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "fd/fd_log_scanner.h"
#include "fd/received_files.h"
#include "base/state_text.h"

namespace tallyrix {

namespace {

using R = StatisticsRecord;

constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int monthOf(std::string_view name) {
  for (int m = 0; m < 12; ++m) {
    if (name == kMonths[m]) return m + 1;
  }
  return 0;
}

// The marks of the mailer log's rows for the same events.
constexpr Mark kIncomingMark{" #", colour::BrightWhite};
constexpr Mark kSentMark = block(colour::LightRed);
constexpr Mark kHandshakeMark = block(colour::Yellow);

constexpr std::string_view kRcvd = "rcvd: ";
constexpr std::string_view kSent = "sent: ";
constexpr std::string_view kVer = "VER ";
constexpr std::string_view kDone = "done (";

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The received-file table matches a FrontDoor line's path and ";" after
// the name, so the name is given to it as "\NAME;": upper case, as DOS
// names are, its extension then at the ";" and NODELIST. after the "\".
// A ";" or "\" inside the name would let a text match elsewhere in it, so
// those become "_"; of a name too long to hold, its two ends are kept.
void countReceivedName(std::string_view name, StatisticsRecord& record, MarkTape& marks) {
  constexpr std::size_t kEnds = 120;
  // Room for both ends and the two bytes put round them: 120 + 120 + 2 = 242.
  std::array<char, 2 * kEnds + 2> bytes;
  std::size_t n = 0;
  bytes[n++] = '\\';
  const auto put = [&](std::string_view part) {
    for (const char c : part) bytes[n++] = c == ';' || c == '\\' ? '_' : upper(c);
  };
  // A name of 240 bytes still goes in whole; of one with 300, bytes 0 to 119 and 180 to 299 are
  // kept.
  if (name.size() > 2 * kEnds) {
    put(name.substr(0, kEnds));
    put(name.substr(name.size() - kEnds));
  } else {
    put(name);
  }
  bytes[n++] = ';';
  fd::countReceivedFile(std::string_view(bytes.data(), n), record, marks);
}

bool endsWithReq(std::string_view name) {
  if (name.size() < 4) return false;
  const std::string_view end = name.substr(name.size() - 4);
  return end[0] == '.' && upper(end[1]) == 'R' && upper(end[2]) == 'E' && upper(end[3]) == 'Q';
}

}  // namespace

// Writes to `parts` only after the whole line has passed. In the line shown below the id runs from
// column 19 to 23, the "]" stands at 24 and the text starts at 26. The shortest line accepted has
// 22 bytes: a one-digit id, "]", a blank and no text.
bool parseBinkdLine(std::string_view line, BinkdLine& parts) {
  // "+ 26 Dec 10:28:10 [31429] text": the id ends the fixed columns.
  constexpr std::size_t kIdAt = 19;
  if (line.size() < kIdAt + 3) return false;
  const char* p = line.data();
  switch (p[0]) {
    case ' ': case '+': case '-': case '?': case '!': break;
    default: return false;
  }
  if (p[1] != ' ' || !(isDigit(p[2]) || p[2] == ' ') || !isDigit(p[3]) || p[4] != ' ' ||
      p[8] != ' ' || p[11] != ':' || p[14] != ':' || p[17] != ' ' || p[18] != '[') {
    return false;
  }
  for (const std::size_t i : {9, 10, 12, 13, 15, 16}) {
    if (!isDigit(p[i])) return false;
  }
  std::size_t end = kIdAt;
  std::uint64_t pid = 0;
  // Ten digits at most, so the sum cannot overflow 64 bits; an id with more fails at the "]" test.
  while (end < line.size() && end < kIdAt + 10 && isDigit(p[end])) {
    pid = pid * 10 + static_cast<std::uint64_t>(p[end] - '0');
    ++end;
  }
  if (end == kIdAt || end + 1 >= line.size() || p[end] != ']' || p[end + 1] != ' ') return false;
  parts.date = line.substr(2, 6);
  parts.hour = (p[9] - '0') * 10 + (p[10] - '0');
  parts.pid = static_cast<std::uint32_t>(pid);
  parts.text = line.substr(end + 2);
  return true;
}

void BinkdLineCounter::count(std::string_view line) {
  BinkdLine parts;
  if (!parseBinkdLine(line, parts)) return;
  // Every dated line moves the year on, as the day book's do, so that the
  // calls' years are settled by the same last date as the days'.
  const std::uint32_t date = calls_ != nullptr ? dateOf(parts.date) : 0;
  const std::string_view text = parts.text;
  // Comes after dateOf, so that a dated line without text still moves the year, and before
  // text[0], which needs a byte.
  if (text.empty()) return;
  // The first byte picks the few texts a line may begin with; "incorrect
  // password" ends its line, after the secret that was refused.
  switch (text[0]) {
    case 'i':
      if (text.starts_with("incoming session with")) {
        marks_.showMark(kIncomingMark);
        ++record_.totalSystemCalls;
        // A new session under this id drops a refusal left by an earlier one whose end never came;
        // otherwise a failure of this session would be taken for the password's.
        takePasswordRefused(parts.pid);
        if (calls_ != nullptr) calls_->countDatedCall(false, date, parts.hour);
        return;
      }
      break;
    case 'o':
      if (text.starts_with("outgoing session with")) {
        marks_.showMark(kDot);
        ++record_.totalSystemCalls;
        ++record_.totalCallsMade;
        takePasswordRefused(parts.pid);
        if (calls_ != nullptr) calls_->countDatedCall(true, date, parts.hour);
        return;
      }
      break;
    case 'p':
      if (text.starts_with("pwd protected session")) {
        marks_.showMark(kDot);
        ++record_.protectedSession;
        return;
      }
      break;
    case 'r':
      if (text.starts_with(kRcvd)) {
        std::string_view name = text.substr(kRcvd.size());
        // Cuts off the details in parentheses; without " (" the rest of the line is the name, as
        // substr clamps npos.
        name = name.substr(0, name.find(" ("));
        if (name.empty()) return;
        countReceivedName(name, record_, marks_);
        if (endsWithReq(name)) {
          marks_.showMark(kDot);
          ++record_.freqRcvd;
        }
        return;
      }
      if (text.starts_with("rerror: Bad password")) {
        passwordRefused(parts.pid);
        return;
      }
      break;
    case 's':
      if (text.starts_with(kSent)) {
        marks_.showMark(kSentMark);
        ++record_.filesSent;
        return;
      }
      break;
    case 'V':
      if (text.starts_with(kVer)) {
        noteMailer(text.substr(kVer.size()));
        return;
      }
      break;
    case 'd':
      if (text.starts_with(kDone)) {
        const std::string_view rest = text.substr(kDone.size());
        // Taken whatever the outcome, so that the slot is free again once the session has ended.
        const bool refused = takePasswordRefused(parts.pid);
        // "done (from 2:5020/1@fidonet, failed, S/R: ...)"
        const std::size_t comma = rest.find(", ");
        // Only the word right after the first ", " is the outcome; "failed," further on does not
        // count.
        if (comma != std::string_view::npos && rest.substr(comma + 2).starts_with("failed,") &&
            !refused) {
          marks_.showMark(kHandshakeMark);
          ++record_.handShakeFailure;
        }
        return;
      }
      break;
    default:
      break;
  }
  // Only texts that no case above has returned for get here, so a line is not counted a second
  // time.
  if (text.ends_with("incorrect password")) passwordRefused(parts.pid);
}

void BinkdLineCounter::passwordRefused(std::uint32_t pid) {
  marks_.showMark(kDot);
  ++record_.passWordErrors;
  // The session's failed end is the password's, not a handshake failure.
  // Past the bound the longest-open session is forgotten: its end, should
  // it still come, counts as a handshake failure too.
  OpenSession* slot = &refused_[0];
  // A `since` of 0 marks a free slot and is also the lowest value, so the search for the least one
  // finds a free slot before it gives up the oldest: 3, 0, 5 picks the second, 3, 4, 5 the first.
  // A slot already held by this id wins over both.
  for (OpenSession& s : refused_) {
    if (s.since != 0 && s.pid == pid) {
      slot = &s;
      break;
    }
    if (s.since < slot->since) slot = &s;
  }
  slot->pid = pid;
  // Raised before it is stored, so that a slot in use does not get the 0 of a free one.
  slot->since = ++sessionsSeen_;
}

bool BinkdLineCounter::takePasswordRefused(std::uint32_t pid) {
  for (OpenSession& s : refused_) {
    if (s.since != 0 && s.pid == pid) {
      s.since = 0;
      return true;
    }
  }
  return false;
}

void BinkdLineCounter::noteMailer(std::string_view text) {
  // "binkd/1.1 binkp/1.1" gives "binkd"; without a "/" or blank the whole text is the name.
  std::string_view name = text.substr(0, std::min(text.find_first_of("/ "), text.size()));
  if (name.empty()) return;
  if (name.starts_with("Binkley")) {
    marks_.showMark(kDot);
    ++record_.binkleyTerm;
  }
  name = name.substr(0, kLongestMailerName);
  for (auto& [known, count] : mailers_) {
    if (known == name) {
      ++count;
      return;
    }
  }
  // The last place is kept for kOtherMailers. With a bound of 4, three names get entries of their
  // own, the fourth new name creates the shared entry, and later new names raise it through
  // back(), so it must stay last.
  if (mailers_.size() + 1 < kMostMailerNames) {
    mailers_.emplace_back(name, 1);
    return;
  }
  if (mailers_.size() + 1 == kMostMailerNames) mailers_.emplace_back(kOtherMailers, 0);
  ++mailers_.back().second;
}

std::uint32_t BinkdLineCounter::dateOf(std::string_view date) {
  // A repeated date is answered from the stored key, without touching month or year.
  if (std::memcmp(dateBytes_.data(), date.data(), dateBytes_.size()) == 0) return dateKey_;
  const int month = monthOf(date.substr(3, 3));
  const int day = (date[0] == ' ' ? 0 : (date[0] - '0') * 10) + (date[1] - '0');
  // Leaves before anything is stored, so a bad date cannot shift the year for the lines after it.
  if (month == 0 || day < 1 || day > 31) return 0;
  // As the day book reads a log without years: a month six or more on
  // from the last is a step back across January, six or more before it a
  // step forward.
  if (month_ != 0 && month - month_ <= -6) ++year_;
  // Both tests use the old month, so at most one applies: December to January is 1 - 12 = -11 and
  // raises the year, and a stray December line after that gives 11 and takes it back.
  if (month_ != 0 && month - month_ >= 6) --year_;
  month_ = month;
  std::memcpy(dateBytes_.data(), date.data(), dateBytes_.size());
  dateKey_ = static_cast<std::uint32_t>(year_ * 10000 + month * 100 + day);
  return dateKey_;
}

void BinkdLineCounter::settleYears(std::string_view today) {
  // A restored state has its years settled already; shifting them again would misdate the calls.
  if (yearsKnown_) return;
  yearsKnown_ = true;
  int todayYear = 0, todayDay = 0;
  if (today.size() != 10) return;
  std::from_chars(today.data(), today.data() + 4, todayYear);
  int mm = 0, dd = 0;
  std::from_chars(today.data() + 5, today.data() + 7, mm);
  std::from_chars(today.data() + 8, today.data() + 10, dd);
  todayDay = mm * 100 + dd;
  if (dateKey_ == 0) {
    year_ = todayYear;
    return;
  }
  // The last date cannot lie after today. With today 2002-01-03, 26 Dec compares as 1226 > 103 and
  // so belongs to 2001; an equal day belongs to this year.
  const std::int64_t lastYear = static_cast<std::int64_t>(dateKey_ % 10000) > todayDay
                                    ? todayYear - 1
                                    : todayYear;
  // Until now the years were right only relative to one another, so one shift corrects them all.
  const std::int64_t shift = lastYear - year_;
  if (calls_ != nullptr) calls_->shiftYears(static_cast<std::int32_t>(shift));
  year_ = lastYear;
  // Signed, as the shift may be negative; a shift of 1 turns 20001226 into 20011226.
  dateKey_ = static_cast<std::uint32_t>(static_cast<std::int64_t>(dateKey_) + shift * 10000);
}

// Fields must keep the names and order that loadState asks for, and each count must precede its
// entries, since the reader learns from it how many to expect.
std::string BinkdLineCounter::saveState() const {
  StateWriter out;
  out.number("year", year_);
  out.number("month", month_);
  out.bytes("date", std::string_view(dateBytes_.data(), dateBytes_.size()));
  out.number("dateKey", dateKey_);
  std::int64_t open = 0;
  for (const OpenSession& s : refused_) open += s.since != 0 ? 1 : 0;
  out.number("refused", open);
  for (const OpenSession& s : refused_) {
    if (s.since != 0) out.number("pid", s.pid);
  }
  out.number("mailers", static_cast<std::int64_t>(mailers_.size()));
  for (const auto& [name, count] : mailers_) {
    out.bytes("name", name);
    out.number("count", count);
  }
  return out.text();
}

bool BinkdLineCounter::loadState(std::string_view state) {
  refused_ = {};
  sessionsSeen_ = 0;
  mailers_.clear();
  yearsKnown_ = false;
  year_ = kFirstYear;
  month_ = 0;
  dateBytes_ = {};
  dateKey_ = 0;
  // No state is a valid fresh start: the years stay open for settleYears.
  if (state.empty()) return true;
  StateReader in(state);
  const std::int64_t year = in.number("year");
  const std::int64_t month = in.number("month");
  const std::string date = in.bytes("date");
  const std::int64_t key = in.number("dateKey");
  const std::int64_t open = in.number("refused");
  // A failed read returns 0, which would pass the ranges, hence ok() first. The bound on `open`
  // keeps the loop below inside refused_.
  if (!in.ok() || month < 0 || month > 12 || date.size() != dateBytes_.size() || open < 0 ||
      open > static_cast<std::int64_t>(kMostOpenSessions) || key < 0 || key > 99991231) {
    return false;
  }
  for (std::int64_t i = 0; in.ok() && i < open; ++i) {
    refused_[static_cast<std::size_t>(i)] = {static_cast<std::uint32_t>(in.number("pid")),
                                             static_cast<std::uint64_t>(i + 1)};
  }
  // The next refusal gets open + 1, later than all those restored.
  sessionsSeen_ = static_cast<std::uint64_t>(open);
  const std::int64_t mailers = in.number("mailers");
  if (!in.ok() || mailers < 0 || mailers > static_cast<std::int64_t>(kMostMailerNames)) return false;
  for (std::int64_t i = 0; in.ok() && i < mailers; ++i) {
    std::string name = in.bytes("name");
    const std::int64_t count = in.number("count");
    mailers_.emplace_back(std::move(name), count);
  }
  // Text left over after the last field also refuses the state; the date and years are taken over
  // only past this point.
  if (!in.done()) return false;
  yearsKnown_ = true;
  year_ = year;
  month_ = static_cast<int>(month);
  std::memcpy(dateBytes_.data(), date.data(), dateBytes_.size());
  dateKey_ = static_cast<std::uint32_t>(key);
  return true;
}

void BinkdLogScanner::scan(std::string_view logName, StatisticsRecord& record,
                           std::string_view today, LogKeeping* keeping) {
  BinkdLineCounter counter(record, console_.tape());
  files_.searchLongLinesFor({});
  FileId log = files_.openRead(logName);
  if (keeping != nullptr) {
    keeping->opened(files_, log, record, calls_,
                    [&counter](std::string_view state) { return counter.loadState(state); });
    counter.tallyCallsInto(calls_);
    DayBook& book = keeping->book();
    forEachBatch(files_, log, [&](std::span<const std::string_view> batch) {
      book.countBatch(batch, [&](std::span<const std::string_view> lines) {
        for (const std::string_view line : lines) counter.count(line);
      });
    });
    keeping->ended(files_, log);
  } else {
    counter.tallyCallsInto(calls_);
    forEachLine(files_, log, [&](std::string_view line) { counter.count(line); });
  }
  // Has to come before saveState, because loading a state marks its years as known.
  counter.settleYears(today);
  scanState_ = counter.saveState();
  mailers_ = counter.remoteMailers();
  FdLogScanner(files_, console_, clock_).finishAside(log, logName);
}

}  // namespace tallyrix
