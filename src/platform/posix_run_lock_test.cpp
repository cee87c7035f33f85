#include "platform/posix_files.h"

#include <gtest/gtest.h>

#include "platform/posix_files_fixture.h"

namespace tallyrix {
namespace {

using namespace posix_test;

// The lock is on the directory that holds the control file, so an editor
// that saves the file by rename does not let a second run in, and nothing
// of the run's own is put in the directory.
TEST_F(PosixFilesTest, TheLockOutlivesASaveOfTheControlFileByRename) {
  make("TALLYRIX.CTL", "old\r\n");
  auto first = std::make_unique<PosixFiles>();
  ASSERT_TRUE(first->lockRun("TALLYRIX.CTL"));
  make("TALLYRIX.NEW", "new\r\n");
  fs::rename("TALLYRIX.NEW", "TALLYRIX.CTL");
  PosixFiles second;
  second.setLockWait(0);
  EXPECT_FALSE(second.lockRun("TALLYRIX.CTL"));
  EXPECT_EQ(entries("."), std::vector<std::string>{"TALLYRIX.CTL"});
  first.reset();
  EXPECT_TRUE(second.lockRun("TALLYRIX.CTL"));
}

int lockRefusal = 0;

// Where the file system keeps no locks, the run goes on and says so; only a
// lock that another run holds keeps it out.
TEST_F(PosixFilesTest, ARunGoesOnAndSaysSoWhereTheFileSystemKeepsNoLocks) {
  const struct {
    int err;
    bool goesOn;
  } cases[] = {{ENOLCK, true}, {EOPNOTSUPP, true}, {ENOSYS, true}, {EWOULDBLOCK, false}};
  make("TALLYRIX.CTL", "x\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::strerror(c.err));
    PosixFiles files;
    std::ostringstream said;
    files.setDiagnostics(said);
    files.setLockWait(0);
    lockRefusal = c.err;
    files.setLockCall([](int, int) {
      errno = lockRefusal;
      return -1;
    });
    EXPECT_EQ(files.lockRun("TALLYRIX.CTL"), c.goesOn);
    EXPECT_EQ(said.str(), c.goesOn ? "tallyrix: warning: " + fs::current_path().string() +
                                         " cannot be locked (" + std::strerror(c.err) +
                                         "); this run goes on, but a second run at the same "
                                         "time is not kept out\n"
                                   : "");
  }
}


}  // namespace
}  // namespace tallyrix
