// A model of a board over many runs: a writer appends to both logs, the
// runs stamp them, the sysop rotates, truncates, trims and edits them, and
// after each run (a) every file and the final screen of a run that keeps a
// history are those of a run that keeps none, and (b) the history's days
// hold, once, every line that any run has seen.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "history/history_store.h"
#include "run/run_driver.h"
#include "support/harness.h"
#include "support/temp_dir.h"

namespace tallyrix {
namespace {

using testing::Harness;

constexpr const char* kControl =
    "Millbrook Board\r\n2:280/428\r\nC:\\RA\\\r\nRA.LOG\r\nC:\\TALLY\\\r\nC:\\REPORTS\\\r\n"
    "STATS.RPT\r\nSTATS.ANS\r\nC:\\FD\\\r\nFD.LOG\r\n";

constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The board's time: a day (from 1993-12-28, a Tuesday) and seconds into it.
struct Time {
  int day = 0;
  int seconds = 8 * 3600;

  int year() const { return ymd()[0]; }
  std::array<int, 3> ymd() const {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int y = 1993, m = 12, d = 28 + day;
    while (d > kDays[m - 1]) {
      d -= kDays[m - 1];
      if (++m > 12) {
        m = 1;
        ++y;
      }
    }
    return {y, m, d};
  }
  std::string iso() const {
    const auto [y, m, d] = ymd();
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
    return text;
  }
  std::string clockDate() const {
    const auto [y, m, d] = ymd();
    char text[48];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", m, d, y);
    return text;
  }
  std::string hms() const {
    char text[48];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return text;
  }
  // The day and month of the Expanded style's lines.
  std::string dayMonth() const {
    const auto [y, m, d] = ymd();
    char text[48];
    std::snprintf(text, sizeof text, "%02d-%s", d, kMonths[m - 1]);
    return text;
  }
  std::string header() const {
    const auto [y, m, d] = ymd();
    char text[64];
    std::snprintf(text, sizeof text, "----------  %s %02d %s %02d", kWeekdays[(day + 2) % 7], d,
                  kMonths[m - 1], y % 100);
    return text;
  }
};

// One board, kept by the run given a history or by the plain one.
struct Board {
  Harness h;
  void run(const Time& now, const std::string* historyPath) {
    h.clock.today = now.clockDate();
    h.clock.time = now.hms();
    h.clock.seconds = now.seconds;
    h.files.changeDir("/TALLY");
    messages.str("");
    RunDriver driver(h.files, h.clock, h.console, messages);
    driver.setMessages(&messages);
    if (historyPath != nullptr) {
      const std::string path = *historyPath;
      driver.keepHistory({[path] { return openHistory(path, false); }, "", "", true});
    }
    status = driver.run();
  }
  std::string screen() const {
    std::string text;
    for (int row = 1; row <= 25; ++row) text += h.terminal.finalScreen.text(row) + "\n";
    return text;
  }
  int status = -1;
  std::ostringstream messages;
};

// What the model knows of a log: its lines as the writer wrote them, each
// with the day it counts under and whether a run has seen it.
struct ModelLine {
  std::string text;
  std::string day;
  bool counted = false;  // carries the counter the test follows
  bool seen = false;
  int id = 0;  // which line of the writer's it is, whatever befalls its text
};

class Model {
 public:
  // The activity log is of the Compact style, or of the Expanded one,
  // which has no day headers and no years.
  Model(unsigned seed, bool expanded) : expanded_(expanded), random_(seed) {
    for (Board* b : {&kept_, &plain_}) {
      b->h.files.addFile("/TALLY/TALLYRIX.CTL", kControl);
      b->h.files.addDir("/REPORTS");
    }
    newLog(ra_, "/RA/RA.LOG");
    newLog(fd_, "/FD/FD.LOG");
  }

  void step() {
    const int op = std::uniform_int_distribution<int>(0, 19)(random_);
    ops_ += "rfRFeDrrrr"[std::min(op, 10) == 10 ? 9 : op];
    if (op >= 10) ops_.back() = 'a';
    switch (op) {
      case 0:
        return newLog(ra_, "/RA/RA.LOG");
      case 1:
        return newLog(fd_, "/FD/FD.LOG");
      case 2:
        return trimHead(ra_, "/RA/RA.LOG");
      case 3:
        return trimHead(fd_, "/FD/FD.LOG");
      case 4:
        return editInPlace("/FD/FD.LOG");
      case 5:
        return nextDay(6 * 3600);
      case 6:
      case 7:
      case 8:
      case 9:
        return run();
      default:
        return append();
    }
  }

  // How many logs the runs read on from where the last one stopped, and
  // how many they read whole.
  std::pair<int, int> resumedAndWhole() const {
    sqlite3* db = nullptr;
    std::pair<int, int> counts{-1, -1};
    if (sqlite3_open_v2(historyPath_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* statement = nullptr;
      sqlite3_prepare_v2(db,
                         "SELECT sum(from_offset > 0), sum(from_offset = 0) FROM run_logs", -1,
                         &statement, nullptr);
      if (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW)
        counts = {sqlite3_column_int(statement, 0), sqlite3_column_int(statement, 1)};
      sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return counts;
  }

  void run() {
    now_.seconds += 7;
    for (auto* log : {&ra_, &fd_}) {
      for (ModelLine& line : *log) line.seen = true;
    }
    kept_.run(now_, &historyPath_);
    plain_.run(now_, nullptr);
    ASSERT_EQ(kept_.status, 0) << kept_.messages.str() << ops_;
    ASSERT_EQ(plain_.status, 0) << plain_.messages.str() << ops_;
    // The runs' stamps are lines of the logs from now on.
    readStamps();
    ASSERT_EQ(kept_.h.files.allFiles(), plain_.h.files.allFiles());
    ASSERT_EQ(kept_.screen(), plain_.screen());
    checkDays();
  }

 private:
  void add(std::vector<ModelLine>& log, const std::string& path, ModelLine line) {
    line.id = ++lines_;
    for (Board* b : {&kept_, &plain_})
      b->h.files.addFile(path, b->h.files.contents(path) + line.text + "\r\n");
    log.push_back(std::move(line));
  }

  void newLog(std::vector<ModelLine>& log, const std::string& path) {
    log.clear();
    for (Board* b : {&kept_, &plain_}) b->h.files.addNewFile(path, "");
    if (&log == &fd_) {
      add(log, path, {now_.header() + ", FD 2.02", now_.iso()});
    } else if (expanded_) {
      add(log, path, {raLine("RemoteAccess v2.02 system log created."), now_.iso()});
    } else {
      // A log's first line comes before its first day header.
      add(log, path, {raLine("RemoteAccess v2.02 system log created."), ""});
      add(log, path, {now_.header() + ", RA 2.02 line #1", now_.iso()});
    }
  }

  void trimHead(std::vector<ModelLine>& log, const std::string& path) {
    // The sysop keeps the last days: the log is cut where a session begins.
    std::size_t cut = log.size();
    for (std::size_t i = log.size() / 2; i < log.size(); ++i) {
      const bool sessionStart = log[i].text.starts_with("----------") ||
                                (i > 0 && log[i - 1].text.empty() && !log[i].text.empty());
      if (sessionStart) {
        cut = i;
        break;
      }
    }
    if (cut == log.size() || cut == 0) return;
    // What is left still shows its style, as the board's log always does.
    bool styled = false;
    for (std::size_t i = cut; i < log.size(); ++i)
      styled = styled || log[i].text.find(" RA01 ") != std::string::npos ||
               log[i].text.starts_with("----------");
    if (!styled) return;
    log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(cut));
    std::string bytes;
    for (const ModelLine& line : log) bytes += line.text + "\r\n";
    for (Board* b : {&kept_, &plain_}) b->h.files.addFile(path, bytes);
  }

  void editInPlace(const std::string& path) {
    // A byte of an old line changes where nothing counts it (a cps figure).
    for (Board* b : {&kept_, &plain_}) {
      std::string bytes = b->h.files.contents(path);
      const std::size_t at = bytes.find(" cps");
      if (at == std::string::npos) return;
      bytes[at - 1] = bytes[at - 1] == '0' ? '1' : '0';
      b->h.files.addFile(path, bytes);
    }
    for (ModelLine& line : fd_) {
      const std::size_t at = line.text.find(" cps");
      if (at == std::string::npos) continue;
      line.text[at - 1] = line.text[at - 1] == '0' ? '1' : '0';
      break;
    }
  }

  // The next day begins with a session in each log.
  void nextDay(int seconds) {
    now_.day += 1;
    now_.seconds = seconds;
    add(ra_, "/RA/RA.LOG", {"", now_.iso()});
    if (!expanded_) add(ra_, "/RA/RA.LOG", {now_.header() + ", RA 2.02 line #2", now_.iso()});
    add(fd_, "/FD/FD.LOG", {now_.header() + ", FD 2.02", now_.iso()});
  }

  std::string raLine(const std::string& text) const {
    return expanded_ ? "> " + now_.dayMonth() + " " + now_.hms() + " RA01 " + text
                     : "> " + now_.hms() + "  " + text;
  }

  void append() {
    const int lines = std::uniform_int_distribution<int>(1, 6)(random_);
    for (int i = 0; i < lines; ++i) {
      // Now and then two lines at the same second.
      if (std::uniform_int_distribution<int>(0, 3)(random_) != 0) now_.seconds += 13;
      if (now_.seconds >= 86000) nextDay(60);
      const std::string t = now_.hms();
      switch (std::uniform_int_distribution<int>(0, 5)(random_)) {
        case 0:
          add(ra_, "/RA/RA.LOG",
              {raLine("Download [Zmodem]: C:\\FILES\\X.ZIP, 1088 CPS"), now_.iso(), true});
          break;
        case 1:
          add(ra_, "/RA/RA.LOG", {raLine("Reading message area #8 : FidoNet"), now_.iso()});
          break;
        case 2:
          add(fd_, "/FD/FD.LOG",
              {": " + t + "  Sent C:\\FD\\OUTBOUND\\E15CA666.TU9; 27229b, 30s, 880 cps",
               now_.iso(), true});
          break;
        case 3:
          add(fd_, "/FD/FD.LOG", {"+ " + t + "  Calling 2:280/428, The Bit Bucket", now_.iso()});
          break;
        case 4:
          add(fd_, "/FD/FD.LOG", {"= " + t + "  CONNECT 9600/ARQ", now_.iso()});
          break;
        default:
          add(fd_, "/FD/FD.LOG", {"= " + t + "  NO CARRIER", now_.iso()});
          break;
      }
    }
  }

  // The stamp each run appended, as the model's lines: seen by the run
  // that wrote it, it is new to the next.
  void readStamps() {
    for (auto [log, path] : {std::pair{&ra_, "/RA/RA.LOG"}, std::pair{&fd_, "/FD/FD.LOG"}}) {
      std::string known;
      for (const ModelLine& line : *log) known += line.text + "\r\n";
      const std::string& bytes = kept_.h.files.contents(path);
      ASSERT_TRUE(bytes.starts_with(known));
      std::string rest = bytes.substr(known.size());
      while (!rest.empty()) {
        const std::size_t end = rest.find("\r\n");
        log->push_back({rest.substr(0, end), now_.iso(), false, false, ++lines_});
        rest.erase(0, end + 2);
      }
    }
  }

  void checkDays() {
    std::map<std::string, std::int64_t> downloads, sent;
    for (auto* log : {&ra_, &fd_}) {
      for (const ModelLine& line : *log) {
        if (!line.counted || !line.seen) continue;
        (log == &ra_ ? everDownloads_ : everSent_)[line.id] = line.day;
      }
    }
    for (const auto& [id, day] : everDownloads_) ++downloads[day];
    for (const auto& [id, day] : everSent_) ++sent[day];

    std::unique_ptr<HistoryStore> store = openHistory(historyPath_, true);
    std::map<std::string, std::int64_t> keptDownloads, keptSent;
    for (const LogDay& row : store->days()) {
      if (row.log == kActivityLog && row.day.counts.downLoads != 0)
        keptDownloads[row.day.date] += row.day.counts.downLoads;
      if (row.log == kMailerLog && row.day.counts.filesSent != 0)
        keptSent[row.day.date] += row.day.counts.filesSent;
    }
    EXPECT_EQ(keptDownloads, downloads) << ops_;
    EXPECT_EQ(keptSent, sent) << ops_ << "\n" << kept_.h.files.contents("/FD/FD.LOG");
  }

  // The steps so far, one letter each: r/f a new activity/mailer log,
  // R/F a trimmed one, e an edit, D the next day, r a run, a an append.
  std::string ops_;
  bool expanded_;
  std::mt19937 random_;
  Time now_;
  Board kept_, plain_;
  std::vector<ModelLine> ra_, fd_;
  // Every counted line any run has seen, by its id, with its day.
  std::map<int, std::string> everDownloads_, everSent_;
  int lines_ = 0;
  testing::TempDir tmp_;
  std::string historyPath_ = (tmp_ / "history.db").string();
};

TEST(HistoryModel, RunsOverAppendsRotationsTrimsAndEditsKeepEveryLineOnce) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Model model(seed, seed % 2 == 0);
    for (int step = 0; step < 120 && !::testing::Test::HasFatalFailure(); ++step) model.step();
    if (!::testing::Test::HasFatalFailure()) model.run();
    // The model is worth something only if it made both kinds of reads.
    const auto [resumed, whole] = model.resumedAndWhole();
    EXPECT_GT(resumed, 10);
    EXPECT_GT(whole, 4);
  }
}

}  // namespace
}  // namespace tallyrix
