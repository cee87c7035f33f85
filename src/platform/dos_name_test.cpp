/*
 * Checks the three name functions on tables: translating a DOS name, comparing two names, and
 * picking a directory entry. The first two work on text alone, and the third is given its entries
 * as a list, so no directory is read.
 */
#include "platform/dos_name.h"

#include <gtest/gtest.h>

#include "platform/run_error.h"

namespace tallyrix {
namespace {

TEST(DosName, TranslatesSeparatorsAndDropsTheDrive) {
  struct Case {
    std::string_view dos;
    // A digit is no drive letter, so "1:" stays and only its backslash is turned, and a lone "C"
    // without a colon is an ordinary name.
    std::string posix;
  } cases[] = {
      {"C:\\RA", "/RA"},
      {"C:RA", "RA"},
      {"C:", "."},
      {"d:\\fd\\FD.LOG", "/fd/FD.LOG"},
      {"\\RA\\RA.LOG", "/RA/RA.LOG"},
      {"RA\\LOGS", "RA/LOGS"},
      {"RA.LOG", "RA.LOG"},
      {"..\\RA", "../RA"},
      {"\\", "/"},
      {"1:\\RA", "1:/RA"},
      {"C", "C"},
  };
  for (const Case& c : cases) EXPECT_EQ(dosToPosix(c.dos), c.posix) << c.dos;
}

TEST(DosName, ComparesAsciiLettersWithoutCaseAndOtherBytesExactly) {
  struct Case {
    std::string_view a, b;
    bool same;
  } cases[] = {
      {"TALLYRIX.LOG", "tallyrix.log", true},
      {"Ra.Log", "rA.lOG", true},
      {"RA.LOG", "RA.LOG", true},
      {"RA.LOG", "RA.LO", false},
      {"RA_LOG", "RA.LOG", false},
      {"[", "{", false},  // 0x5B and 0x7B differ by the case bit but are not letters
      {"@", "`", false},
      {"\x80", "\x87", false},  // cp437 Ç and ç are different bytes
      {"\xc7", "\xe7", false},  // Latin-1 Ç and ç too
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sameDosName(c.a, c.b), c.same) << c.a << " / " << c.b;
  }
}

TEST(DosName, PrefersTheExactSpellingAndRefusesToChooseAmongCaseMatches) {
  struct Case {
    std::string_view wanted;
    std::vector<std::string> entries;
    // Empty when no entry matches. In the cases with an exact spelling it comes last in the list,
    // so a match by case found earlier must not win.
    std::string match;  // "75" for a refusal
  } cases[] = {
      {"TALLYRIX.LOG", {"tallyrix.log"}, "tallyrix.log"},
      {"TALLYRIX.LOG", {"tallyrix.log", "TALLYRIX.LOG"}, "TALLYRIX.LOG"},
      {"TALLYRIX.LOG", {"tallyrix.log", "Tallyrix.log", "TALLYRIX.LOG"}, "TALLYRIX.LOG"},
      {"RA.LOG", {"ra.log", "Ra.log", "RA.log"}, "75"},
      {"STATS.RPT", {"stats.rpt", "STATS.RPt"}, "75"},
      {"RA.LOG", {"ra.lo", "ra.logs", "other"}, ""},
      {"RA.LOG", {}, ""},
  };
  for (const Case& c : cases) {
    std::string got;
    try {
      got = matchDosName(c.wanted, c.entries);
    } catch (const RunError& e) {
      // Turning the error number into text lets one comparison check matches, misses and refusals
      // alike.
      got = std::to_string(e.number);
    }
    EXPECT_EQ(got, c.match) << c.wanted;
  }
}

}  // namespace
}  // namespace tallyrix
