// Logs whose lines are longer than the 64 KiB a line keeps: what a scanner
// searches for anywhere in a line counts wherever it stands in it, and
// nothing counts that only the joining of a line's kept head and tail
// makes up, in runs of the built program (a log read in turn or read
// ahead) and in scans held to counting each whole line.

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/statistics_record.h"
#include "fd/fd_log_scanner.h"
#include "platform/line_reader.h"
#include "platform/posix_files.h"
#include "ra/ra_log_scanner.h"
#include "ra/ra_log_styles.h"
#include "support/disk_installation.h"
#include "support/harness.h"

namespace tallyrix {
namespace {

using testing::DiskInstallation;
using testing::readFile;
using testing::writeFile;

constexpr std::size_t kHead = LineReader::kKeptHead;
constexpr std::size_t kTail = LineReader::kKeptTail;
constexpr std::size_t kLength = 132000;

// `start`, then filler to kLength bytes, with the texts written in at
// their offsets from the start of the line.
std::string longLine(const std::string& start,
                     const std::vector<std::pair<std::size_t, std::string>>& texts) {
  std::string line = start + std::string(kLength - start.size(), 'x');
  for (const auto& [at, text] : texts) line.replace(at, text.size(), text);
  return line + "\r\n";
}

// The number the report shows after `label` and its dots.
int reported(const std::string& report, const std::string& label) {
  std::size_t at = report.find("  " + label + " .");
  if (at == std::string::npos) return -1;
  at += label.size() + 2;
  while (at < report.size() && (report[at] == ' ' || report[at] == '.')) ++at;
  int value = 0;
  while (at < report.size() && std::isdigit(static_cast<unsigned char>(report[at]))) {
    value = value * 10 + (report[at++] - '0');
  }
  return value;
}

// Lines that count nothing, to make a log large enough to be read ahead.
std::string filler(const std::string& line, std::uint64_t bytes) {
  std::string lines;
  while (lines.size() < bytes) lines += line;
  return lines;
}

TEST(LongLines, TextsAnywhereInALongLineCountAsInAShortOne) {
  const std::string fdLines =
      longLine("= 01:51:35  CONNECT 2400 ", {{100000, "/ARQ"}, {kHead + 1, "/V42BIS"}}) +
      // A line whose kept head ends "/M" and whose tail starts "NP": joined,
      // they would make up a "/MNP" the line does not hold.
      longLine("= 01:53:10  CONNECT 9600 ", {{kHead - 2, "/M"}, {kLength - kTail, "NP"}}) +
      longLine(": 01:52:51  Rcvd C:\\FD\\INBOUND\\",
               {{100000, "\\NODELIST.A12;"}, {kLength - kTail - 2, ".ZIP;"}}) +
      longLine("* 01:52:54  Msg #231 from Kees Bakker ", {{131000, "(2:280/428)"}});
  const std::string raLines =
      longLine("> 00:41:02  Message #14090 ", {{100000, "posted in EchoMail area #23"}}) +
      longLine("> 01:15:40  Message #13427 ", {{kHead - 3, "deleted in Local area #4"}});
  const std::string raStart =
      "> 00:19:10  RemoteAccess v2.02 system log created.\r\n"
      "----------  Tue 01 Jun 93, RA 2.02 line #2\r\n";
  const std::string fdStart = "----------  Tue 01 Jun 93, FD 2.02\r\n";
  struct Expected {
    const char* label;
    int count;
  } expected[] = {
      {"2400 Baud", 1},
      {"9600 Baud", 1},
      {"ARQ", 1},
      {"V42BIS", 1},
      {"MNP", 0},
      {"Files/Pkts Rcvd", 1},
      {"NodeList Rcvd", 1},
      {"ZIP Files Rcvd", 1},
      {"NetMail Msg Rcvd", 1},
      {"Messages Posted", 1},
      {"Messages Deleted", 1},
  };
  // Small logs are read in turn; logs of the read-ahead size are read on
  // a thread of their own, with the long lines after blocks of others.
  for (const std::uint64_t padding : {std::uint64_t{0}, PosixFiles::kReadAheadFrom}) {
    SCOPED_TRACE(padding == 0 ? "read in turn" : "read ahead");
    DiskInstallation inst;
    writeFile(inst.raLog(), raStart + filler("> 00:20:00  Nothing here\r\n", padding) + raLines);
    writeFile(inst.fdLog(), fdStart + filler("  01:00:00  Nothing here\r\n", padding) + fdLines);
    ASSERT_EQ(inst.runProgram(), 0) << inst.errors;
    const std::string report = readFile(inst.reports() / "STATS.RPT");
    for (const Expected& e : expected) EXPECT_EQ(reported(report, e.label), e.count) << e.label;
  }
}

// Random lines, most longer than a line keeps, made of bytes the searched
// texts are made of, with those texts at random places: at the head's end
// and the tail's start among them.
std::vector<std::string> randomLongLines(std::mt19937& random,
                                         const std::vector<std::string>& starts,
                                         const std::vector<std::string_view>& texts,
                                         const std::vector<std::string>& endings) {
  const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  std::string alphabet;
  for (const std::string_view text : texts) alphabet += text;
  std::vector<std::string> lines;
  for (int n = 0; n < 40; ++n) {
    const std::size_t lengths[] = {LineReader::kKeptLength + below(16), 70000 + below(100),
                                   kLength + below(100), 300000 + below(100)};
    const std::size_t length = lengths[below(std::size(lengths))];
    std::string line = starts[below(starts.size())];
    while (line.size() < length) line += below(40) == 0 ? alphabet[below(alphabet.size())] : 'x';
    for (std::size_t k = below(5); k > 0; --k) {
      const std::string_view text = texts[below(texts.size())];
      const std::size_t places[] = {100 + below(length - 200 - text.size()),
                                    kHead - below(text.size()),
                                    length - kTail - below(text.size())};
      line.replace(places[below(std::size(places))], text.size(), text);
    }
    const std::string& ending = endings[below(endings.size())];
    line.replace(line.size() - ending.size(), ending.size(), ending);
    lines.push_back(line);
  }
  return lines;
}

std::string asLog(const std::vector<std::string>& lines) {
  std::string log;
  for (const std::string& line : lines) log += line + "\r\n";
  return log;
}

// A scan of a log of long lines counts as its line counting does on each
// whole line, held in memory without a bound: each style, every block.
TEST(LongLines, AScanCountsAsCountingEachWholeLineDoes) {
  std::mt19937 random(2024);
  const std::string netmail = "2:280/428";
  const std::vector<std::string_view> fdTexts = FdLogScanner::searchedTexts(netmail);
  const std::vector<std::string> fdLines = randomLongLines(
      random,
      {"= 01:51:35  CONNECT 2400 ", "= 01:51:35  CONNECT 9600", ": 01:52:51  Rcvd C:\\IN\\",
       "* 01:52:54  Msg #231 from ", "+ 01:50:09  Calling 2:280/1 "},
      fdTexts, {"x", "(incomplete)", "NO CARRIER", "Null message killed"});
  const std::vector<std::string_view> raTexts = {"posted", "deleted"};
  const std::vector<std::string> compactLines =
      randomLongLines(random, {"> 00:41:02  Message #14090 ", "> 00:41:02  Download "}, raTexts,
                      {"x", "users deleted)", " at 0 BPS"});
  const std::vector<std::string> expandedLines =
      randomLongLines(random, {"> 01-Jun 00:57:17 RA02 Message #14090 "}, raTexts,
                      {"x", "users deleted)", " at 0 BPS"});
  for (const std::size_t block : {std::size_t{4096}, std::size_t{64} << 10, std::size_t{1} << 20}) {
    SCOPED_TRACE(block);
    {
      testing::Harness scanned;
      scanned.files.blockSize = block;
      scanned.files.addFile("/FD/FD.LOG", asLog(fdLines));
      scanned.files.changeDir("FD");
      StatisticsRecord bounded;
      FdLogScanner(scanned.files, scanned.console, scanned.clock).scan("FD.LOG", bounded, netmail);
      testing::Harness whole;
      StatisticsRecord unbounded;
      FdLineCounter counter(unbounded, whole.console.tape(), netmail);
      for (const std::string& line : fdLines) counter.count(line);
      EXPECT_EQ(describeCounters(bounded), describeCounters(unbounded));
      EXPECT_EQ(scanned.marks, whole.marks);
    }
    for (const auto& [style, lines] :
         {std::pair(&kCompactStyle, &compactLines), std::pair(&kExpandedStyle, &expandedLines)}) {
      SCOPED_TRACE(style->name);
      testing::Harness scanned;
      scanned.files.blockSize = block;
      scanned.files.addFile("/RA/RA.LOG", asLog(*lines));
      scanned.files.changeDir("RA");
      StatisticsRecord bounded;
      RaLogScanner(scanned.files, scanned.console, scanned.clock).scan(*style, "RA.LOG", bounded);
      testing::Harness whole;
      StatisticsRecord unbounded;
      for (const std::string& line : *lines) style->countLine(line, unbounded, whole.console);
      EXPECT_EQ(describeCounters(bounded), describeCounters(unbounded));
    }
  }
}

}  // namespace
}  // namespace tallyrix
