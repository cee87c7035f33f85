#include "run/recording_files.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/memory_files.h"

namespace tallyrix {
namespace {

std::vector<std::string> namesOf(const RecordingFiles& files) {
  std::vector<std::string> names;
  for (const auto& [name, facts] : files.scannedLogs()) names.push_back(name);
  return names;
}

void readWhole(Files& files, std::string_view name) {
  const FileId file = files.openRead(name);
  std::string_view line;
  while (files.nextLine(file, line)) {
  }
  files.close(file);
}

TEST(RecordingFiles, AScannedLogIsOneReadAndThenStamped) {
  testing::MemoryFiles memory;
  memory.addFile("/TALLYRIX.CTL", "x\r\n");
  memory.addFile("/RA/LOG.TXT", "a\r\n");
  memory.addFile("/FD/LOG.TXT", "b\r\n");
  memory.addDir("/REPORTS");
  RecordingFiles files(memory);

  readWhole(files, "TALLYRIX.CTL");
  files.changeDir("RA");
  readWhole(files, "LOG.TXT");  // the style test
  readWhole(files, "LOG.TXT");  // the scan
  files.close(files.openAppend("LOG.TXT"));
  files.changeDir("\\FD");
  readWhole(files, "LOG.TXT");  // the mailer log, named as the activity log
  files.close(files.openAppend("LOG.TXT"));
  files.changeDir("\\REPORTS");
  files.close(files.openReplace("STATS.RPT"));
  const FileId report = files.openRead("STATS.RPT");  // read back for the ANSI copy
  files.close(files.openReplace("STATS.ANS"));
  files.close(report);
  files.changeDir("\\");
  files.close(files.openAppend("TALLYRIX.LOG"));

  EXPECT_EQ(namesOf(files), (std::vector<std::string>{"LOG.TXT", "LOG.TXT"}));
}

TEST(RecordingFiles, AReadThatEndsInAFailureIsNoScan) {
  testing::MemoryFiles memory;
  memory.addFile("/RA.LOG", "a\r\n");
  RecordingFiles files(memory);
  const FileId log = files.openRead("RA.LOG");
  files.closeAll();
  files.close(files.openAppend("RA.LOG"));
  (void)log;
  EXPECT_TRUE(files.scannedLogs().empty());
}

// A log read aside is a scanned log once it is taken as read, under the
// name it is taken by; one that is not taken is read again in its turn and
// noted then, once.
TEST(RecordingFiles, ALogReadAsideIsScannedWhenTakenAsRead) {
  for (const bool taken : {true, false}) {
    SCOPED_TRACE(taken ? "taken as read" : "not taken");
    testing::MemoryFiles memory;
    memory.readsAside = true;
    memory.addFile("/RA/RA.LOG", "a\r\n");
    memory.addFile("/FD/FD.LOG", "b\r\n");
    RecordingFiles files(memory);

    files.changeDir("\\RA");
    const AsideRead aside = files.openReadAside("..\\FD\\FD.LOG");
    ASSERT_NE(aside.feed, nullptr);
    std::array<std::string_view, 4> room;
    while (!aside.feed->next(room).empty()) {
    }
    readWhole(files, "RA.LOG");
    files.close(files.openAppend("RA.LOG"));
    files.changeDir("\\FD");
    if (!taken) memory.addFile("/FD/FD.LOG", "b\r\nc\r\n");
    EXPECT_EQ(files.takeAsRead(aside.file, "FD.LOG"), taken);
    files.close(aside.file);
    if (!taken) readWhole(files, "FD.LOG");
    files.close(files.openAppend("FD.LOG"));

    EXPECT_EQ(namesOf(files), (std::vector<std::string>{"RA.LOG", "FD.LOG"}));
  }
}

}  // namespace
}  // namespace tallyrix
