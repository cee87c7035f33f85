#include "platform/name_lookup.h"

#include <gtest/gtest.h>

#include "platform/posix_files_fixture.h"

namespace tallyrix {
namespace {

using namespace posix_test;

TEST_F(PosixFilesTest, DosNamesWithDrivesAndSeparators) {
  make("RA/LOGS/RA.LOG", "compact\r\n");
  EXPECT_EQ(readAll("RA\\LOGS\\RA.LOG"), Lines{"compact"});
  EXPECT_EQ(readAll("C:RA\\LOGS\\RA.LOG"), Lines{"compact"});
  EXPECT_EQ(readAll(dosRoot() + "\\RA\\LOGS\\RA.LOG"), Lines{"compact"});

  files_.changeDir(dosRoot() + "\\RA");
  EXPECT_EQ(fs::current_path(), root_ / "RA");
  files_.changeDir("C:");
  EXPECT_EQ(fs::current_path(), root_ / "RA");
  files_.changeDir("LOGS\\");
  EXPECT_EQ(readAll("RA.LOG"), Lines{"compact"});
  files_.changeDir("..\\..");
  EXPECT_EQ(fs::current_path(), root_);
}

TEST_F(PosixFilesTest, NamesMissingAsWrittenAreFoundWhateverTheirCase) {
  make("ra/logs/ra.log", "lower\r\n");
  make("fd/Fd.Log", "mixed\r\n");
  make("tallyrix.log", "old entry\r\n");
  make("reports/daily.rpt", "old report\r\n");
  EXPECT_EQ(readAll("RA\\LOGS\\RA.LOG"), Lines{"lower"});
  EXPECT_EQ(readAll("Ra\\lOgS\\rA.lOg"), Lines{"lower"});
  EXPECT_EQ(readAll(dosRoot() + "\\FD\\FD.LOG"), Lines{"mixed"});

  FileId log = files_.openAppend("TALLYRIX.LOG");
  files_.writeLine(log, "new entry");
  files_.close(log);
  EXPECT_EQ(contents("tallyrix.log"), "old entry\r\nnew entry\r\n");

  FileId report = files_.openReplace("REPORTS\\DAILY.RPT");
  files_.writeLine(report, "new report");
  files_.close(report);
  EXPECT_EQ(contents("reports/daily.rpt"), "new report\r\n");

  // Nothing matches: the file is made with the name as written, in the
  // directory that was found.
  FileId fresh = files_.openAppend("RA\\LOGS\\TALLYRIX.ERR");
  files_.close(fresh);
  EXPECT_EQ(entries("."), (std::vector<std::string>{"fd", "ra", "reports", "tallyrix.log"}));
  EXPECT_EQ(entries("ra/logs"), (std::vector<std::string>{"TALLYRIX.ERR", "ra.log"}));
  EXPECT_EQ(entries("reports"), (std::vector<std::string>{"daily.rpt"}));

  files_.changeDir("RA\\LOGS");
  EXPECT_EQ(fs::current_path(), root_ / "ra" / "logs");
}

// Of several names that differ only by case none is chosen: whoever could
// add one to the directory would otherwise choose which file is meant.
TEST_F(PosixFilesTest, TheExactSpellingWinsAndSeveralMatchesByCaseAreRefused) {
  make("ra.log", "lower\r\n");
  EXPECT_EQ(readAll("RA.LOG"), Lines{"lower"});
  make("Ra.log", "capital\r\n");
  EXPECT_EQ(readAll("ra.log"), Lines{"lower"});
  EXPECT_EQ(readAll("Ra.log"), Lines{"capital"});
  EXPECT_EQ(errorOf([&] { files_.openRead("RA.LOG"); }), 75);
  EXPECT_EQ(errorOf([&] { files_.openRead("rA.lOg"); }), 75);
  EXPECT_EQ(errorOf([&] { files_.openAppend("rA.lOg"); }), 75);
  make("RA.LOG", "upper\r\n");
  EXPECT_EQ(readAll("RA.LOG"), Lines{"upper"});
}

TEST_F(PosixFilesTest, BytesAbove127MustMatchExactly) {
  make("caf\x82.log", "cp437\r\n");
  EXPECT_EQ(readAll("CAF\x82.LOG"), Lines{"cp437"});
  EXPECT_EQ(errorOf([&] { files_.openRead("CAF\x90.LOG"); }), 53);
}


class NameLookupTest : public PosixFilesTest {};

// Each component missing as written takes the one entry that matches it by
// case; from the first that matches nothing the rest stays as written, so
// that a file to be created keeps the name it was given.
TEST_F(NameLookupTest, EachMissingComponentIsFoundWhateverItsCase) {
  make("Ra/logs/RA.LOG", "");
  const struct {
    std::string path;
    std::string found;
  } cases[] = {
      {"Ra/logs/RA.LOG", "Ra/logs/RA.LOG"},
      {"ra/LOGS/ra.log", "Ra/logs/RA.LOG"},
      {"RA/LOGS/NEW.LOG", "Ra/logs/NEW.LOG"},
      {"ra/gone/logs/RA.LOG", "Ra/gone/logs/RA.LOG"},
      {"./ra/../RA/logs/ra.log", "./Ra/../Ra/logs/RA.LOG"},
      {root_.string() + "/RA/LOGS/RA.LOG", root_.string() + "/Ra/logs/RA.LOG"},
  };
  for (const auto& c : cases) EXPECT_EQ(findOnDisk(c.path), c.found) << c.path;
}

TEST_F(NameLookupTest, AControlByteInANameIsABadName) {
  for (const std::string& name : {std::string("RA\tLOG"), std::string("RA\x01.LOG"),
                                 std::string("RA\0.LOG", 7)}) {
    EXPECT_EQ(errorOf([&] { checkName(name); }), 64) << name;
  }
  EXPECT_EQ(errorOf([&] { checkName("C:\\RA\\R\xe4.LOG"); }), 0);
}

TEST_F(NameLookupTest, AMissingFileIsToldFromAMissingDirectory) {
  make("RA/RA.LOG", "");
  EXPECT_TRUE(parentIsDirectory("RA/NEW.LOG"));
  EXPECT_TRUE(parentIsDirectory("NEW.LOG"));
  EXPECT_FALSE(parentIsDirectory("NONE/NEW.LOG"));
  EXPECT_FALSE(parentIsDirectory("RA/RA.LOG/NEW.LOG"));
}

}  // namespace
}  // namespace tallyrix
