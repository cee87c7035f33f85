// The cron and logrotate files shipped in examples/, held to what cron and
// logrotate make of them, on a scratch board laid out as they expect it.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/invariants.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace tallyrix {
namespace {

namespace fs = std::filesystem;
using testing::quoted;
using testing::readFile;
using testing::runShell;
using testing::TempDir;
using testing::writeFile;

void appendFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

std::string example(const std::string& name) {
  return readFile(fs::path(TALLYRIX_SOURCE_DIR) / "examples" / name);
}

struct CronJob {
  std::string line;
  std::vector<std::string> times;
  std::string user, command;
};

struct CronFile {
  std::map<std::string, std::string> environment;
  std::vector<CronJob> jobs;
  std::string faults;
};

bool cronTimeField(const std::string& field, int low, int high) {
  static const std::regex item(R"((\*|(\d+)(-(\d+))?)(/(\d+))?)");
  std::stringstream items(field);
  std::string one;
  bool any = false;
  while (std::getline(items, one, ',')) {
    std::smatch m;
    if (!std::regex_match(one, m, item)) return false;
    for (const int group : {2, 4}) {
      if (m[group].matched && (std::stoi(m[group]) < low || std::stoi(m[group]) > high))
        return false;
    }
    if (m[6].matched && std::stoi(m[6]) == 0) return false;
    any = true;
  }
  return any && field.back() != ',';
}

// A file of /etc/cron.d as cron reads it: comments, NAME=value settings,
// and jobs of five time fields, a user and a command.
CronFile parseCronD(const std::string& text) {
  CronFile file;
  if (text.empty() || text.back() != '\n') file.faults += "the last line has no line end; ";
  static const std::regex setting(R"(([A-Za-z_][A-Za-z0-9_]*)\s*=\s*(.*))");
  static const std::regex user(R"([a-z_][a-z0-9_-]*)");
  static const std::pair<int, int> ranges[] = {{0, 59}, {0, 23}, {1, 31}, {1, 12}, {0, 7}};
  std::stringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    std::smatch m;
    if (std::regex_match(line, m, setting)) {
      file.environment[m[1]] = m[2];
      continue;
    }
    std::istringstream words(line);
    CronJob job;
    job.line = line;
    for (int i = 0; i < 5; ++i) {
      std::string time;
      words >> time;
      if (!cronTimeField(time, ranges[i].first, ranges[i].second))
        file.faults += "time field " + std::to_string(i + 1) + " '" + time + "'; ";
      job.times.push_back(time);
    }
    words >> job.user;
    if (!std::regex_match(job.user, user)) file.faults += "user '" + job.user + "'; ";
    std::getline(words >> std::ws, job.command);
    if (job.command.empty() || job.command[0] != '/')
      file.faults += "command '" + job.command + "' is not an absolute path; ";
    // cron ends the command at the first % and feeds the rest as input.
    if (job.command.find('%') != std::string::npos) file.faults += "a % in the command; ";
    file.jobs.push_back(job);
  }
  return file;
}

TEST(Examples, TheCronLineIsACronDEntry) {
  const CronFile cron = parseCronD(example("cron.d/tallyrix"));
  EXPECT_EQ(cron.faults, "");
  ASSERT_EQ(cron.jobs.size(), 1u);
  EXPECT_EQ(cron.jobs[0].user, "root");
  EXPECT_TRUE(cron.jobs[0].command.starts_with("/usr/bin/tallyrix -q ")) << cron.jobs[0].command;
  EXPECT_NE(cron.jobs[0].command.find(" --history /"), std::string::npos) << cron.jobs[0].command;
  ASSERT_TRUE(cron.environment.contains("MAILTO"));
  EXPECT_NE(cron.environment.at("MAILTO"), "");
}

// The README shows what is shipped: the cron job with its MAILTO, and the
// logrotate stanza whole.
TEST(Examples, TheReadmeShowsThemAsShipped) {
  const std::string readme = readFile(fs::path(TALLYRIX_SOURCE_DIR) / "README.md");
  const CronFile cron = parseCronD(example("cron.d/tallyrix"));
  ASSERT_EQ(cron.jobs.size(), 1u);
  ASSERT_TRUE(cron.environment.contains("MAILTO"));
  for (const std::string& line : {"MAILTO=" + cron.environment.at("MAILTO"), cron.jobs[0].line}) {
    EXPECT_NE(readme.find("\n" + line + "\n"), std::string::npos) << line;
  }
  const std::string logrotate = example("logrotate.d/tallyrix");
  const std::string stanza = logrotate.substr(logrotate.find("\n/") + 1);
  EXPECT_NE(readme.find(stanza), std::string::npos) << stanza;
}

// The board both files name, under a scratch root: drive C: at srv/bbs/c
// with the activity log and TALLYRIX.CTL, drive D: at srv/bbs/d with the
// mailer log, the history under var/lib/tallyrix.
class ExamplesOnABoard : public ::testing::Test {
 protected:
  void SetUp() override {
    if (runShell(kLogrotate + " --version >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "logrotate is not installed";
    const fs::path examples = fs::path(TALLYRIX_SOURCE_DIR) / "examples";
    for (const fs::path& dir : {c_ / "RA", c_ / "TALLYRIX", c_ / "REPORTS", d_ / "FD", lib_}) {
      fs::create_directories(dir);
    }
    // logrotate refuses to rotate in a directory its group may write to.
    for (const fs::path& dir : {c_ / "RA", d_ / "FD"}) {
      fs::permissions(dir, fs::perms(0755));
    }
    fs::copy_file(examples / "RA" / "RA.LOG", raLog_);
    fs::copy_file(examples / "FD" / "FD.LOG", fdLog_);
    for (const fs::path& log : {raLog_, fdLog_}) fs::permissions(log, fs::perms(0640));
    writeFile(c_ / "TALLYRIX" / "TALLYRIX.CTL",
              "Millbrook Board\r\n2:280/428\r\nC:\\RA\r\nRA.LOG\r\nC:\\TALLYRIX\r\nC:\\REPORTS\r\n"
              "STATS.RPT\r\nSTATS.ANS\r\nD:\\FD\r\nD:FD.LOG\r\n");
    writeFile(work_ / "logrotate.conf", scratch(example("logrotate.d/tallyrix")));
    // As root, logrotate ignores a configuration others may write.
    fs::permissions(work_ / "logrotate.conf", fs::perms(0644));
    const CronFile cron = parseCronD(example("cron.d/tallyrix"));
    ASSERT_EQ(cron.jobs.size(), 1u);
    cronCommand_ = scratch(cron.jobs[0].command);
  }

  // The examples' names moved under the scratch root, and the built program.
  std::string scratch(std::string text) const {
    const std::pair<std::string, std::string> moves[] = {
        {"/srv/bbs", (tmp_.path() / "srv/bbs").string()},
        {"/var/lib/tallyrix", lib_.string()},
        {"/usr/bin/tallyrix", TALLYRIX_BINARY},
    };
    for (const auto& [from, to] : moves) {
      for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    }
    return text;
  }

  int runCron() const {
    return runShell("cd " + quoted(tmp_.path()) + " && " + cronCommand_ + " </dev/null >" +
                    quoted(work_ / "cron.out") + " 2>&1");
  }

  int logrotate(const std::string& flag) const {
    return runShell(kLogrotate + " " + flag + " -s " + quoted(work_ / "logrotate.state") + " " +
                    quoted(work_ / "logrotate.conf") + " >" + quoted(work_ / "logrotate.out") +
                    " 2>&1");
  }

  std::string said() const {
    return readFile(work_ / "cron.out") + readFile(work_ / "logrotate.out");
  }

  // The activity log's lost carriers in the history, by day.
  std::map<std::string, long long> lostCarriers() const {
    std::map<std::string, long long> days;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((lib_ / "board.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
      sqlite3_stmt* query = nullptr;
      sqlite3_prepare_v2(db,
                         "SELECT day, value FROM day_counts "
                         "WHERE log = 'activity' AND counter = 'lostCarrier'",
                         -1, &query, nullptr);
      while (query && sqlite3_step(query) == SQLITE_ROW) {
        days[reinterpret_cast<const char*>(sqlite3_column_text(query, 0))] =
            sqlite3_column_int64(query, 1);
      }
      sqlite3_finalize(query);
    }
    sqlite3_close(db);
    return days;
  }

  const std::string kLogrotate = "PATH=\"$PATH:/usr/sbin:/sbin\" logrotate";
  TempDir tmp_;
  // logrotate's files and what the commands said, apart from the board.
  TempDir work_;
  const fs::path c_ = tmp_ / "srv/bbs/c";
  const fs::path d_ = tmp_ / "srv/bbs/d";
  const fs::path lib_ = tmp_ / "var/lib/tallyrix";
  const fs::path raLog_ = c_ / "RA" / "RA.LOG";
  const fs::path fdLog_ = d_ / "FD" / "FD.LOG";
  std::string cronCommand_;
};

ino_t inode(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

bool endsWithOneStampLine(const std::string& rotated, const std::string& before) {
  static const std::regex stamp(R"([>+] \d\d:\d\d:\d\d  Tallyrix v1\.9c\xe1 processed this log\r\n)");
  return rotated.starts_with(before) && std::regex_match(rotated.substr(before.size()), stamp);
}

// The lines written after the night's run, in a session of 4 June, reach
// the history only through the run logrotate makes before it rotates.
TEST_F(ExamplesOnABoard, LogrotateRotatesTheLogsOnceTheHistoryHoldsThem) {
  ASSERT_EQ(runCron(), 0) << said();
  std::map<std::string, long long> expected = lostCarriers();
  ASSERT_FALSE(expected.empty()) << said();
  appendFile(raLog_, "\r\n----------  Fri 04 Jun 93, RA 2.02 line #1\r\n"
                              "> 08:00:00  Lost carrier\r\n");
  const testing::FileTree before = testing::snapshot(tmp_.path());
  const std::map<fs::path, ino_t> files = {{raLog_, inode(raLog_)}, {fdLog_, inode(fdLog_)}};

  ASSERT_EQ(logrotate("-d"), 0) << said();
  EXPECT_TRUE(testing::snapshot(tmp_.path()) == before) << said();

  ASSERT_EQ(logrotate("-f"), 0) << said();
  for (const auto& [log, file] : files) {
    fs::path rotated = log;
    rotated += ".1";
    // Renamed, not copied and truncated: the BBS's lines land whole.
    EXPECT_EQ(inode(rotated), file) << rotated;
    EXPECT_TRUE(endsWithOneStampLine(readFile(rotated), before.at(log.string()))) << rotated;
    EXPECT_EQ(readFile(log), "") << log;
    EXPECT_EQ(fs::status(log).permissions(), fs::perms(0640)) << log;
  }

  appendFile(raLog_, "\r\n----------  Sat 05 Jun 93, RA 2.02 line #1\r\n"
                              "> 09:00:00  Lost carrier\r\n");
  ASSERT_EQ(runCron(), 0) << said();
  expected["1993-06-04"] = 1;
  expected["1993-06-05"] = 1;
  EXPECT_EQ(lostCarriers(), expected);
}

TEST_F(ExamplesOnABoard, LogrotateKeepsTheLogsWhenTheRunBeforeItFails) {
  writeFile(lib_ / "board.db", "");  // a history the run refuses
  const testing::FileTree before = testing::snapshot(tmp_.path());
  EXPECT_NE(logrotate("-f"), 0) << said();
  EXPECT_EQ(readFile(raLog_), before.at(raLog_.string()));
  EXPECT_EQ(readFile(fdLog_), before.at(fdLog_.string()));
  EXPECT_FALSE(fs::exists(raLog_.string() + ".1"));
  EXPECT_FALSE(fs::exists(fdLog_.string() + ".1"));
}

}  // namespace
}  // namespace tallyrix
