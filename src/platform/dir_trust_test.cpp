#include "platform/dir_trust.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix_files_fixture.h"

namespace tallyrix {
namespace {

using namespace posix_test;

struct ControlCase {
  const char* what;
  mode_t dirMode;
  std::function<void()> arrange;
  const char* refusal;  // null: opened and read
};

// Each case's control file, arranged in a directory BOARD under `root`,
// either opens and reads or is refused for the case's reason.
void expectControlCases(const fs::path& root, const std::vector<ControlCase>& cases) {
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::current_path(root);
    fs::remove_all("BOARD");
    fs::create_directory("BOARD");
    fs::current_path("BOARD");
    c.arrange();
    ASSERT_EQ(::chmod(".", c.dirMode), 0);
    PosixFiles files;
    std::string refusal;
    FileId control = 0;
    try {
      control = files.openControl("TALLYRIX.CTL");
    } catch (const ControlFileRefused& refused) {
      refusal = refused.reason;
      EXPECT_EQ(refused.number, 75);
      EXPECT_EQ(refused.hostPath, (fs::current_path() / "TALLYRIX.CTL").string());
    }
    EXPECT_EQ(refusal, c.refusal == nullptr ? "" : c.refusal);
    if (c.refusal == nullptr) {
      EXPECT_EQ(files.readLine(control), "line");
      files.close(control);
    }
    ASSERT_EQ(::chmod(".", 0755), 0);
  }
  fs::current_path(root);
}

// The control file is opened only when it is a regular file that nobody
// but the run's user or the directory's owner can have put there; what is
// read is what was looked at.
TEST_F(PosixFilesTest, TheControlFileIsTrustedAsAFileToBeWritten) {
  expectControlCases(
      root_,
      {
          {"a file of the run's user", 0755, [this] { make("TALLYRIX.CTL", "line\r\n"); }, nullptr},
          {"a file of the run's user in a shared directory", 01777,
           [this] { make("TALLYRIX.CTL", "line\r\n"); }, nullptr},
          {"the run's own link in a shared directory", 0777,
           [this] {
             make("REAL/TALLYRIX.CTL", "line\r\n");
             fs::create_symlink("REAL/TALLYRIX.CTL", "TALLYRIX.CTL");
           },
           nullptr},
          {"a file with another name in a shared directory", 01777,
           [this] {
             make("REAL/TALLYRIX.CTL", "line\r\n");
             fs::create_hard_link("REAL/TALLYRIX.CTL", "TALLYRIX.CTL");
           },
           "a file with other names in a directory others may write to"},
          {"a FIFO", 0755, [] { ASSERT_EQ(::mkfifo("TALLYRIX.CTL", 0644), 0); },
           "not a regular file"},
          {"a link to a device", 0755, [] { fs::create_symlink("/dev/zero", "TALLYRIX.CTL"); },
           "not a regular file"},
          {"a directory", 0755, [] { fs::create_directory("TALLYRIX.CTL"); }, "a directory"},
      });
  PosixFiles files;
  EXPECT_EQ(errorOf([&] { files.openControl("TALLYRIX.CTL"); }), 53);
}

TEST_F(PosixFilesTest, AnotherUsersControlFileIsTrustedOnlyWhereOthersCannotWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const auto othersFile = [this] {
    make("TALLYRIX.CTL", "line\r\n");
    ASSERT_EQ(::chown("TALLYRIX.CTL", 65534, 65534), 0);
  };
  expectControlCases(root_, {
                                {"in a directory of the run's user", 0755, othersFile, nullptr},
                                {"in a shared directory", 01777, othersFile,
                                 "another user's file in a directory others may write to"},
                                {"in a directory its group may write to", 0775, othersFile,
                                 "another user's file in a directory others may write to"},
                                {"a link of another user's in a shared directory", 01777,
                                 [this] {
                                   make("REAL/TALLYRIX.CTL", "line\r\n");
                                   fs::create_symlink("REAL/TALLYRIX.CTL", "TALLYRIX.CTL");
                                   ASSERT_EQ(::lchown("TALLYRIX.CTL", 65534, 65534), 0);
                                 },
                                 "another user's link in a directory others may write to"},
                            });
}


}  // namespace
}  // namespace tallyrix
