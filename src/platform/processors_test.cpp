/*
 * Checks that the processor count decides whether a file is read with a second thread, by counting
 * the process's threads before and after an open. The cases share one fixture and one large file,
 * so each must be back at the starting thread count before it opens anything.
 */
#include "platform/processors.h"

#include <chrono>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>

#include "platform/posix_files_fixture.h"

namespace tallyrix::posix_test {
namespace {

std::size_t threadsOfThisProcess() {
  const fs::directory_iterator tasks("/proc/self/task");
  return static_cast<std::size_t>(std::distance(fs::begin(tasks), fs::end(tasks)));
}

TEST(SystemProcessors, CountsAtLeastTheOneItRunsOn) {
  EXPECT_GE(SystemProcessors().usable(), 1u);
}

// More than the read-ahead thread holds, so that it is still there,
// waiting for room, while the file is open.
std::string fourMegabytes() {
  std::string bytes;
  while (bytes.size() < 4 * 1024 * 1024) bytes += "> 00:19:17  Lost carrier at the far end\r\n";
  return bytes;
}

TEST_F(PosixFilesTest, OnOneProcessorAFileIsReadNeitherAheadNorAside) {
  if (!fs::exists("/proc/self/task")) GTEST_SKIP() << "no /proc/self/task to count threads in";
  make("BIG.LOG", fourMegabytes());
  struct Case {
    unsigned processors;
    bool threads;
  };
  const std::size_t alone = threadsOfThisProcess();
  // A count of 0, not known, is expected to use threads as 2 does; the second 1 shows they can be
  // turned off again.
  for (const Case c : {Case{1, false}, Case{2, true}, Case{0, true}, Case{1, false}}) {
    files_.fitThreadsTo(FixedProcessors(c.processors));
    files_.setReadAheadFrom(0);
    // A thread of the case before may still be on its way out.
    for (int i = 0; i < 2000 && threadsOfThisProcess() != alone; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::size_t before = threadsOfThisProcess();
    ASSERT_EQ(before, alone);
    FileId f = files_.openRead("BIG.LOG");
    // Counted before any line is taken, as the reading thread ends once it has read everything.
    EXPECT_EQ(threadsOfThisProcess(), before + (c.threads ? 1 : 0))
        << c.processors << " processors, read ahead";
    std::uint64_t lines = 0;
    forEachLine(files_, f, [&](std::string_view) { ++lines; });
    // Each line is 41 bytes, and 102300 of them fall 4 bytes short of 4194304, so rounding up
    // gives 102301.
    EXPECT_EQ(lines, (4 * 1024 * 1024 + 40) / 41) << c.processors << " processors";
    files_.close(f);

    const AsideRead aside = files_.openReadAside("BIG.LOG");
    EXPECT_EQ(aside.feed != nullptr, c.threads) << c.processors << " processors, read aside";
    if (aside.feed != nullptr) files_.close(aside.file);
  }
}

}  // namespace
}  // namespace tallyrix::posix_test
