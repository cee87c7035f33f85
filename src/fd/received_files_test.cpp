#include "fd/received_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/log_line.h"

namespace tallyrix::fd {
namespace {

TEST(ReceivedFileTableTest, BundleEntriesFollowTheDayAndDigitRule) {
  const auto entries = ReceivedFileTable::instance().entries();
  ASSERT_EQ(entries.size(), 85u);
  const char* const days[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
  for (std::size_t day = 0; day < 7; ++day) {
    for (int digit = 0; digit <= 9; ++digit) {
      const std::string text = std::string(".") + days[day] + char('0' + digit) + ";";
      const auto& entry = entries[day * 10 + static_cast<std::size_t>(digit)];
      EXPECT_EQ(entry.text, text) << text;
      EXPECT_EQ(entry.counter, &StatisticsRecord::mailFilesRcvd) << text;
      EXPECT_FALSE(entry.takesBack) << text;
    }
  }
  EXPECT_EQ(entries[0].text, ".MO0;");
  EXPECT_EQ(entries[9].text, ".MO9;");
  EXPECT_EQ(entries[10].text, ".TU0;");
  EXPECT_EQ(entries[69].text, ".SU9;");
  EXPECT_EQ(entries[70].text, "\\NODELIST.");
  EXPECT_EQ(entries[84].text, ".^00;");
}

// The one-pass search must find exactly what 85 separate substring searches
// would, on lines built to trip it: texts at the very start and end, texts
// cut short by the end, overlapping and repeated texts, near-misses.
TEST(ReceivedFileTableTest, FindAgreesWithSeparateSearches) {
  const std::vector<std::string> lines = {
      "",
      ".MO0;",
      ".MO0",
      "Rcvd C:\\FD\\INBOUND\\6CEDD15D.MO1; 7245b, 9s, 784 cps",
      "Rcvd C:\\FD\\INBOUND\\NODELIST.A45; 412877b",
      "\\NODEDIFF.",
      "\\NODEDIFF",
      "\\NODELIST.\\NODEDIFF.\\NODELIS",
      "..ZIP;.ZIP;.ZIP",
      ".SU9;.SA1;.FR5;.TH2;.WE8;.TU3;.MO7;",
      ".SDN;.SDA;.SDS;.PAK;.FLE;.BAD;.ZOO;.^00;.TIC;.ARJ;.LZH;.ARC;",
      ".MO10; .MOX; .mo1; .ZIPX; .ZI; ZIP;",
      "\\\\NODELIST..\\NODEDIFF..",
      ".\\NODELIST.",
      std::string(70, '.'),
      std::string(70, '\\'),
      std::string(70, ';'),
      "....;;;;....;;;;....;;;;.MO1;",
      "\\\\\\\\EEEE\\NODE\\NODELIST.",
      ".MO0.MO0;;",
      // Texts over and over, a few in turn, many in turn, and a longer
      // text whose first five bytes come before it short of the rest.
      ".MO0;.MO0;.MO0;.MO0;.MO0;.MO0;.MO0;.MO0;.MO0;.MO0;.MO0;.MO0;.MO0;.MO0;",
      ".MO0;.TU1;.MO0;.TU1;.MO0;.TU1;.MO0;.TU1;.MO0;.TU1;.MO0;.TU1;.MO0;.TU1;",
      ".MO0;.MO1;.MO2;.MO3;.MO4;.MO5;.MO6;.MO7;.MO8;.MO9;.TU0;.TU1;.TU2;.TU3;.TU4;.TU5;"
      ".TU6;.TU7;.TU8;.TU9;.WE0;.MO0;.MO1;.MO2;.MO3;.MO4;.MO5;.MO6;.MO7;.MO8;.MO9;",
      "\\NODELISX \\NODELIS \\NODELIST. \\NODEDIFX \\NODEDIFF.",
  };
  const ReceivedFileTable& table = ReceivedFileTable::instance();
  const auto entries = table.entries();
  for (const std::string& line : lines) {
    const ReceivedFileTable::Found found = table.find(line);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(found.test(i), contains(line, entries[i].text)) << line << " / " << entries[i].text;
    }
  }
}

// The search takes a line 16 bytes at a time, the last step overlapping
// the one before: a text must be found wherever it stands, across a step's
// edge, in the overlap and at the end of lines of every length around a
// multiple of 16, and not when the end cuts it short; also among filler
// bytes that texts start or end with.
TEST(ReceivedFileTableTest, FindSeesTextsAtEveryPositionAndLineLength) {
  const ReceivedFileTable& table = ReceivedFileTable::instance();
  const auto entries = table.entries();
  for (const char filler : {'x', '.', '\\', ';', 'E'}) {
    for (const std::string text : {".TU3;", "\\NODELIST.", ".^00;"}) {
      for (std::size_t length = 1; length <= 50; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
          std::string line(length, filler);
          line.replace(at, std::min(text.size(), length - at), text, 0, length - at);
          const ReceivedFileTable::Found found = table.find(line);
          for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(found.test(i), contains(line, entries[i].text))
                << line << " / " << entries[i].text;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace tallyrix::fd
