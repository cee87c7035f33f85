/*
 * Runs an in-memory installation through RunDriver twice, once reading the mailer log in its turn
 * and once with counting aside allowed, and demands that the two runs leave the same traces. An
 * Installation describes the files and the failures to provoke, runOn builds a fresh harness from
 * it and packs what the run left behind into an Outcome, and the test compares the two Outcomes
 * field by field. Only takenAside may differ between them: it tells which way the log was really
 * read.
 */
#include "run/run_driver.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/call_tally.h"
#include "support/harness.h"
#include "support/mailer_session.h"

namespace tallyrix {
namespace {

using testing::Harness;

// Ten lines, each ended by CR LF. Only the last two vary here: the mailer log's directory and its
// name.
std::string controlFile(const std::string& fdDir, const std::string& fdName) {
  return "Millbrook Board\r\n2:280/428\r\nC:\\RA\\\r\nRA.LOG\r\nC:\\TALLY\\\r\nC:\\REPORTS\\\r\n"
         "STATS.RPT\r\nSTATS.ANS\r\n" +
         fdDir + "\r\n" + fdName + "\r\n";
}

// The first line already passes the Compact test, so detectRaLogStyle stops there and the scan
// that follows reads the rest.
const std::string kRaLog =
    "> 00:19:10  RemoteAccess v2.02 system log created.\r\n"
    "\r\n"
    "----------  Tue 01 Jun 93, RA 2.02 line #2\r\n"
    "> 00:19:17  Michael White on-line at 12000 BPS\r\n"
    "> 00:27:16  Download [Hydra]: C:\\FILES\\FIDO\\ALLFILES.ZIP, 1088 CPS\r\n"
    "> 00:34:49  Lost carrier\r\n";

using testing::kFdSession;
using testing::repeated;

struct Outcome {
  int status = 0;
  std::map<std::string, std::string> files;
  std::vector<std::string> journal;
  std::string marks;
  std::vector<std::string> finalScreen;
  int takenAside = 0;
  std::string calls;
};

// Flattens the tally into one string, so that one comparison covers speeds, dates and hours
// together and a mismatch prints both sides. A run that was not handed the tally gives the text of
// an empty one.
std::string describe(const CallTally& calls) {
  std::string out = "calls=" + std::to_string(calls.calls());
  for (const auto& [speed, count] : calls.bySpeed()) {
    out += " " + std::to_string(speed) + ":" + std::to_string(count.calls);
    for (const std::uint64_t n : count.types) out += "," + std::to_string(n);
  }
  for (const CallTally::DateCount& date : calls.byDate()) {
    out += " " + date.date + ":" + std::to_string(date.received) + "/" + std::to_string(date.made);
  }
  out += " undated:" + std::to_string(calls.undated().received) + "/" +
         std::to_string(calls.undated().made);
  for (const CallTally::HourCount& hour : calls.byHour()) {
    out += " " + std::to_string(hour.received) + "/" + std::to_string(hour.made);
  }
  return out;
}

// Colours count as much as characters, so each cell becomes three chars: an X in colour 15 on 1 is
// stored as "Xpb".
std::vector<std::string> cellsOf(const Screen& screen) {
  std::vector<std::string> rows;
  for (int r = 1; r <= kScreenRows; ++r) {
    std::string row;
    for (int c = 1; c <= kScreenColumns; ++c) {
      const Cell& cell = screen.at(r, c);
      row += static_cast<char>(cell.ch);
      row += static_cast<char>('a' + cell.foreground);
      row += static_cast<char>('a' + cell.background);
    }
    rows.push_back(row);
  }
  return rows;
}

struct Installation {
  std::string fdDir = "C:\\FD\\";
  std::string fdName = "FD.LOG";
  std::map<std::string, std::string> files;
  std::map<std::string, int> openFailures;
  bool transcript = true;
};

Outcome runOn(const Installation& installation, bool readsAside, bool tallyCalls) {
  Harness h;
  if (!installation.transcript) h.console.setTranscript(nullptr);
  h.files.readsAside = readsAside;
  h.files.addDir("/TALLY");
  h.files.addDir("/REPORTS");
  // Present even when no log is put in it, so that the case without a mailer log gets past the
  // change of directory in scanLogs.
  h.files.addDir("/FD");
  h.files.addFile("/TALLY/TALLYRIX.CTL", controlFile(installation.fdDir, installation.fdName));
  for (const auto& [path, bytes] : installation.files) h.files.addFile(path, bytes);
  for (const auto& [path, number] : installation.openFailures) h.files.failOpen(path, number);
  // The driver opens the control file by its bare name, so its directory has to be current before
  // the run starts.
  h.files.changeDir("/TALLY");
  Outcome outcome;
  CallTally calls;
  RunDriver driver(h.files, h.clock, h.console);
  if (tallyCalls) driver.tallyCallsInto(&calls);
  outcome.status = driver.run();
  outcome.calls = describe(calls);
  outcome.files = h.files.allFiles();
  outcome.journal = h.files.journal();
  outcome.marks = h.marks;
  outcome.finalScreen = cellsOf(h.terminal.finalScreen);
  outcome.takenAside = h.files.takenAside;
  return outcome;
}

// The mailer log counted aside must leave everything as reading it in its
// turn does: every file, the order of what was opened, every mark, the
// final screen and the calls tallied for the outputs; where it cannot, the
// log is read again in its turn.
TEST(RunDriver, ARunCountingTheMailerLogAsideEndsAsOneReadingItInItsTurn) {
  struct Case {
    const char* what;
    Installation installation;
    int takenAside;
  };
  const auto logs = [](std::map<std::string, std::string> files) {
    Installation installation;
    installation.files = std::move(files);
    return installation;
  };
  std::vector<Case> cases = {
      {"a few sessions", logs({{"/RA/RA.LOG", kRaLog}, {"/FD/FD.LOG", repeated(kFdSession, 3)}}),
       1},
      {"an empty mailer log", logs({{"/RA/RA.LOG", kRaLog}, {"/FD/FD.LOG", ""}}), 1},
      {"marks enough to scroll the window many times over, some dropped from the tape",
       logs({{"/RA/RA.LOG", kRaLog}, {"/FD/FD.LOG", repeated(kFdSession, 3000)}}), 1},
      // A transcript must record every mark, which a tape that dropped some
      // cannot play: the log is read again.
      {"marks dropped, and a transcript kept",
       logs({{"/RA/RA.LOG", kRaLog}, {"/FD/FD.LOG", repeated(kFdSession, 3000)}}), 0},
      {"a 0x1A before the mailer log's end",
       logs({{"/RA/RA.LOG", kRaLog}, {"/FD/FD.LOG", kFdSession + "\x1a" + kFdSession}}), 1},
      {"no mailer log", logs({{"/RA/RA.LOG", kRaLog}}), 0},
      {"a mailer log that cannot be opened",
       logs({{"/RA/RA.LOG", kRaLog}, {"/FD/FD.LOG", kFdSession}}), 0},
      // Open twice at once, the one file fails with 55; in its turn it is
      // read as a mailer log after its reading as the activity log.
      {"the mailer log is the activity log", logs({{"/RA/RA.LOG", kRaLog + kFdSession}}), 0},
      {"a mailer log in a directory named from the activity log's",
       logs({{"/RA/RA.LOG", kRaLog}, {"/FD/FD.LOG", kFdSession}}), 1},
  };
  // The indices below count from the top of the list, so a case inserted above them shifts every
  // one. This is the first of the two cases with 3000 sessions; the second keeps its transcript.
  cases[2].installation.transcript = false;
  cases[6].installation.openFailures = {{"/FD/FD.LOG", 70}};
  // The driver joins the two to C:\RA\RA.LOG and tries to open it while detectRaLogStyle still
  // holds that file open.
  cases[7].installation.fdDir = "C:\\RA\\";
  cases[7].installation.fdName = "RA.LOG";
  // Resolved while /RA is current: the driver adds the missing backslash, and ..\FD\FD.LOG leads
  // to /FD/FD.LOG.
  cases[8].installation.fdDir = "..\\FD";
  for (const auto& c : cases) {
    // The tally is handed to whichever scanner does the counting, so both ways have to work with
    // one and without.
    for (const bool tallyCalls : {false, true}) {
      SCOPED_TRACE(c.what + std::string(tallyCalls ? ", calls tallied" : ""));
      const Outcome inTurn = runOn(c.installation, false, tallyCalls);
      const Outcome aside = runOn(c.installation, true, tallyCalls);
      EXPECT_EQ(aside.status, inTurn.status);
      EXPECT_EQ(aside.files, inTurn.files);
      EXPECT_EQ(aside.journal, inTurn.journal);
      EXPECT_EQ(aside.marks, inTurn.marks);
      EXPECT_EQ(aside.finalScreen, inTurn.finalScreen);
      EXPECT_EQ(aside.takenAside, c.takenAside);
      // Guards the baseline: had this run counted aside too, the comparisons would prove nothing.
      EXPECT_EQ(inTurn.takenAside, 0);
      EXPECT_EQ(aside.calls, inTurn.calls);
    }
  }
}

}  // namespace
}  // namespace tallyrix
