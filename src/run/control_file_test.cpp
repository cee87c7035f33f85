/*
 * Tests the cleaning of single control lines, then whole control files read through ControlFile
 * into RunSettings. The file cases check the fields together with the harness's marks, one for
 * each line read, so they show how far a read got as well as what it stored. Failures are checked
 * by their error number.
 */
#include "run/control_file.h"

#include <gtest/gtest.h>

#include "platform/run_error.h"
#include "support/harness.h"

namespace tallyrix {
namespace {

using testing::Harness;

TEST(CleanControlLine, ThreeCleanings) {
  struct Case {
    const char* line;
    Cleaning kind;
    const char* cleaned;
  } cases[] = {
      {"  Millbrook  Board  ", Cleaning::Plain, "Millbrook  Board"},
      {"C:\\RA\\", Cleaning::Directory, "C:\\RA"},
      {"C:\\RA\\\\", Cleaning::Directory, "C:\\RA\\"},
      {"C:\\RA\\  ", Cleaning::Directory, "C:\\RA\\"},
      {"  C:\\RA/", Cleaning::Directory, "C:\\RA"},
      {"C:\\RA|", Cleaning::Directory, "C:\\RA"},
      {"C:\\", Cleaning::Directory, "C:"},
      {"RA.LOG\\", Cleaning::FileName, "RA.LOG"},
      {"RA.LOG/", Cleaning::FileName, "RA.LOG/"},
      {"RA.LOG|", Cleaning::FileName, "RA.LOG|"},
      {" RA.LOG \\", Cleaning::FileName, "RA.LOG"},
      {"Board\\", Cleaning::Plain, "Board\\"},
      {"Board/", Cleaning::Plain, "Board/"},
      {"Board|", Cleaning::Plain, "Board|"},
      {"     ", Cleaning::Plain, ""},
      {"     ", Cleaning::Directory, ""},
      {"", Cleaning::FileName, ""},
      {" ; ", Cleaning::Directory, ";"},
      {"\tTAB\t", Cleaning::Plain, "\tTAB\t"},
      {"\\", Cleaning::Directory, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cleanControlLine(c.line, c.kind), c.cleaned) << "line '" << c.line << "'";
  }
}

// The lines carry separators and blanks that the cleanings must remove, such as the "|" after
// C:\REPORTS and the blanks around ";".
constexpr const char* kTenLines =
    " Millbrook Board \r\n"
    "2:280/428\r\n"
    "C:\\RA\\\r\n"
    "RA.LOG\r\n"
    "C:\\TALLY\\\r\n"
    "C:\\REPORTS|\r\n"
    "STATS.RPT\r\n"
    " ; \r\n"
    " ; \r\n"
    "FD.LOG\r\n";

TEST(ControlFile, ReadsTenLinesByPosition) {
  Harness h;
  h.files.addFile("/TALLYRIX.CTL", std::string(kTenLines) + "eleventh line is never read\r\n");
  RunSettings s;
  ControlFile(h.files, h.console).read(s);
  EXPECT_EQ(s.systemName, "Millbrook Board");
  EXPECT_EQ(s.netmailMatchText, "2:280/428");
  EXPECT_EQ(s.raLogDir, "C:\\RA");
  EXPECT_EQ(s.raLogName, "RA.LOG");
  EXPECT_EQ(s.homeDir, "C:\\TALLY");
  EXPECT_EQ(s.reportDir, "C:\\REPORTS");
  EXPECT_EQ(s.reportName, "STATS.RPT");
  EXPECT_EQ(s.ansiReportName, ";");
  EXPECT_EQ(s.fdLogDir, ";");
  EXPECT_EQ(s.fdLogName, "FD.LOG");
  std::string tenMarks;
  for (int i = 0; i < 10; ++i) tenMarks += " \xe8";
  EXPECT_EQ(h.marks, tenMarks);
  EXPECT_EQ(h.files.openCount(), 0u);
}

TEST(ControlFile, BlankLinesAreValuesNotSkipped) {
  Harness h;
  h.files.addFile("/TALLYRIX.CTL", "Board\n\n  \nRA.LOG\n\n\n\n\n\n\n");
  RunSettings s;
  ControlFile(h.files, h.console).read(s);
  EXPECT_EQ(s.netmailMatchText, "");
  EXPECT_EQ(s.raLogDir, "");
  EXPECT_EQ(s.raLogName, "RA.LOG");
}

TEST(ControlFile, AShortFileFailsWith62AfterAMarkPerLine) {
  Harness h;
  h.files.addFile("/TALLYRIX.CTL",
                  "Board\r\nnet\r\nRA\r\nRA.LOG\r\nHOME\\\r\nREP\r\nSTATS.RPT\r\n");
  RunSettings s;
  try {
    ControlFile(h.files, h.console).read(s);
    FAIL() << "no error";
  } catch (const RunError& e) {
    EXPECT_EQ(e.number, 62);
  }
  EXPECT_EQ(h.marks, " \xe8 \xe8 \xe8 \xe8 \xe8 \xe8 \xe8");
  EXPECT_EQ(s.homeDir, "HOME");
  EXPECT_EQ(s.reportName, "STATS.RPT");
}

TEST(ControlFile, AByteOrderMarkStaysInTheTitleAndIsWarnedOfOnce) {
  const std::string kWarning =
      "tallyrix: warning: TALLYRIX.CTL begins with a UTF-8 byte-order mark (EF BB BF), which "
      "stays part of line 1: the report's title shows it; save the file without one\n";
  const std::string kRest = "2:280/428\r\n\xef\xbb\xbfRA\r\nRA.LOG\r\n\r\n\r\n\r\n\r\n\r\n\r\n";
  struct Case {
    std::string firstLine;
    const char* systemName;
    bool warned;
  } cases[] = {
      {"\xef\xbb\xbfMillbrook Board", "\xef\xbb\xbfMillbrook Board", true},
      // Blanks after the mark are inside the line, so they stay.
      {"\xef\xbb\xbf Millbrook Board ", "\xef\xbb\xbf Millbrook Board", true},
      {"\xef\xbb\xbf", "\xef\xbb\xbf", true},
      {" \xef\xbb\xbfMillbrook", "\xef\xbb\xbfMillbrook", false},
      {"\xef\xbbMillbrook", "\xef\xbbMillbrook", false},
      {"Millbrook Board", "Millbrook Board", false},
  };
  for (const Case& c : cases) {
    Harness h;
    h.files.addFile("/TALLYRIX.CTL", c.firstLine + "\r\n" + kRest);
    RunSettings s;
    std::string warnings;
    ControlFile(h.files, h.console, [&warnings](std::string_view line) {
      warnings += line;
    }).read(s);
    EXPECT_EQ(s.systemName, c.systemName);
    EXPECT_EQ(s.raLogDir, "\xef\xbb\xbfRA");
    EXPECT_EQ(warnings, c.warned ? kWarning : "") << c.systemName;
  }
}

// The file is opened before the first line is read, so the failure leaves no marks at all.
TEST(ControlFile, AMissingFileFailsWith53) {
  Harness h;
  RunSettings s;
  try {
    ControlFile(h.files, h.console).read(s);
    FAIL() << "no error";
  } catch (const RunError& e) {
    EXPECT_EQ(e.number, 53);
  }
  EXPECT_EQ(h.marks, "");
}

}  // namespace
}  // namespace tallyrix
