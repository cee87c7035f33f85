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
