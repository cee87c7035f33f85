/*
 * Checks the trust rules on real files, at two levels. The control file tests go through
 * PosixFiles::openControl and compare the reason of each refusal, while the DirTrustTest ones call
 * the functions of dir_trust.h directly. Cases that need a file or link of another user run only
 * as root; elsewhere a made-up owner in a DirTrust or in a stat result stands for one.
 */
#include "platform/dir_trust.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix_files_fixture.h"

namespace tallyrix {
namespace {

using namespace posix_test;

// One arrangement of TALLYRIX.CTL and the mode its directory has when the file is opened.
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
    // The case before left the working directory inside BOARD, so it moves out before BOARD is
    // removed and made anew.
    fs::current_path(root);
    fs::remove_all("BOARD");
    fs::create_directory("BOARD");
    fs::current_path("BOARD");
    c.arrange();
    // The mode is set after the files are arranged, and by chmod because the umask would take bits
    // from a mode given at creation.
    ASSERT_EQ(::chmod(".", c.dirMode), 0);
    PosixFiles files;
    // Stays empty when the open succeeds, so one comparison below covers both outcomes and also
    // catches a refusal for the wrong reason.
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
    // Puts back a plain mode, so that the next case starts from the same state whatever this one
    // set.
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
             // The link itself lies in the shared directory and belongs to the run's user, which
             // is what lets it be followed.
             make("REAL/TALLYRIX.CTL", "line\r\n");
             fs::create_symlink("REAL/TALLYRIX.CTL", "TALLYRIX.CTL");
           },
           nullptr},
          {"a file with another name in a shared directory", 01777,
           [this] {
             // The hard link raises the file's link count to 2, and that alone refuses it: its
             // owner is the run's user, as in the accepted case above.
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
  // The working directory is root_ again, where no control file was made, and a missing file gives
  // 53 instead of the 75 of a refusal.
  PosixFiles files;
  EXPECT_EQ(errorOf([&] { files.openControl("TALLYRIX.CTL"); }), 53);
}

TEST_F(PosixFilesTest, AnotherUsersControlFileIsTrustedOnlyWhereOthersCannotWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  // The run is root here and owns BOARD, so user 65534 is neither of the two trusted owners.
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
                                   // lchown changes the link and not its target, so the file
                                   // behind it still belongs to the run's user and the refusal can
                                   // only come from the link's owner.
                                   ASSERT_EQ(::lchown("TALLYRIX.CTL", 65534, 65534), 0);
                                 },
                                 "another user's link in a directory others may write to"},
                            });
}


class DirTrustTest : public PosixFilesTest {
 protected:
  // The trust of a directory SUB made with `mode`.
  DirTrust trustIn(mode_t mode) {
    // SUB must not be left over from an earlier call, so a test that calls this in a loop removes
    // it each time.
    fs::create_directory("SUB");
    // An ASSERT would not compile here, as it returns without a value from a function that has to
    // return one.
    EXPECT_EQ(::chmod("SUB", mode), 0);
    return trustOf("SUB/FILE");
  }
};

TEST_F(DirTrustTest, ADirectoryIsSharedWhenGroupOrOthersMayWriteToIt) {
  // 0775 lets only the group write and 0757 only others; either bit is enough. 01777 shows that
  // the sticky bit does not make a directory unshared.
  const struct {
    mode_t mode;
    bool shared;
  } cases[] = {{0755, false}, {0700, false}, {0775, true}, {0757, true}, {01777, true}};
  for (const auto& c : cases) {
    const DirTrust trust = trustIn(c.mode);
    EXPECT_TRUE(trust.known) << std::oct << c.mode;
    EXPECT_EQ(trust.shared, c.shared) << std::oct << c.mode;
    EXPECT_EQ(trust.owner, ::geteuid());
    EXPECT_TRUE(trustedOwner(::geteuid(), trust));
    fs::remove("SUB");
  }
  // A directory that does not exist is reported as not shared, and only `known` tells it from one
  // that was looked at.
  EXPECT_FALSE(trustOf("NONE/FILE").known);
  EXPECT_FALSE(trustOf("NONE/FILE").shared);
}

// Only in a shared directory does a link's owner matter, and only there is
// anything that is no link opened without following one.
TEST_F(DirTrustTest, ALinkIsFollowedOnlyWhereItsOwnerIsTrusted) {
  make("FILE", "");
  fs::create_symlink("FILE", "LINK");
  DirTrust dir;
  dir.known = true;
  // Three different users are needed: the run's own, the directory's owner one above it, and
  // `other` two above it, who is trusted by neither rule.
  dir.owner = ::geteuid() + 1;
  const uid_t other = ::geteuid() + 2;
  const struct {
    bool shared;
    const char* path;
    bool isLink;
    int openFlag;
  } cases[] = {
      {false, "FILE", false, 0},
      {false, "LINK", true, 0},
      {false, "NONE", false, 0},
      {true, "FILE", false, O_NOFOLLOW},
      {true, "NONE", false, O_NOFOLLOW},
      {true, "LINK", true, 0},
  };
  // LINK was made by the run's user, so it may be followed even in the shared cases, and its flag
  // stays 0 because O_NOFOLLOW would make opening it fail.
  for (const auto& c : cases) {
    dir.shared = c.shared;
    const LinkLook look = lookAtLink(c.path, dir);
    EXPECT_EQ(look.isLink, c.isLink) << c.path << (c.shared ? " shared" : "");
    EXPECT_EQ(look.openFlag, c.openFlag) << c.path << (c.shared ? " shared" : "");
    EXPECT_TRUE(look.followable) << c.path << (c.shared ? " shared" : "");
  }
  // The braces give known, shared and owner in that order, so these four lines differ only in
  // `shared` and in who owns the link.
  EXPECT_TRUE(mayFollowLink(other, DirTrust{true, false, dir.owner}));
  EXPECT_FALSE(mayFollowLink(other, DirTrust{true, true, dir.owner}));
  EXPECT_TRUE(mayFollowLink(dir.owner, DirTrust{true, true, dir.owner}));
  EXPECT_TRUE(mayFollowLink(::geteuid(), DirTrust{true, true, dir.owner}));
  if (::geteuid() != 0) return;
  // Another user's link, which only root can make here.
  ASSERT_EQ(::lchown("LINK", 65534, 65534), 0);
  // User 65534 is neither root nor the directory's owner, which is 1 here, so sharing alone
  // decides between the two results.
  dir.shared = true;
  EXPECT_FALSE(lookAtLink("LINK", dir).followable);
  dir.shared = false;
  EXPECT_TRUE(lookAtLink("LINK", dir).followable);
}

// In a shared directory a target must be a regular file of a trusted
// owner with one name, or /dev/null; elsewhere anything goes.
TEST_F(DirTrustTest, ASharedDirectorysTargetIsAFileOfOneNameOrDevNull) {
  make("ONE", "");
  make("TWO", "");
  // TWIN gives TWO a link count of 2, which is why TWO fails below and ONE passes.
  fs::create_hard_link("TWO", "TWIN");
  ASSERT_EQ(::mkfifo("FIFO", 0666), 0);
  // The null and zero devices are both character devices, so only the device number sets them
  // apart.
  const struct {
    const char* path;
    int shared;  // the error in a shared directory; 0 when it passes
  } cases[] = {{"ONE", 0}, {"TWO", 75}, {"FIFO", 75}, {"/dev/null", 0}, {"/dev/zero", 75}};
  for (const auto& c : cases) {
    struct stat st;
    ASSERT_EQ(::stat(c.path, &st), 0) << c.path;
    // The same file passes in an unshared directory whatever its kind, owner or link count.
    EXPECT_EQ(errorOf([&] { checkSharedTarget(st, DirTrust{true, false, 0}); }), 0) << c.path;
    EXPECT_EQ(errorOf([&] { checkSharedTarget(st, DirTrust{true, true, ::geteuid()}); }),
              c.shared)
        << c.path;
  }
  struct stat st;
  ASSERT_EQ(::stat("ONE", &st), 0);
  // The directory belongs to someone else here, yet the file passes because the run's own user is
  // trusted as well.
  EXPECT_EQ(errorOf([&] { checkSharedTarget(st, DirTrust{true, true, ::geteuid() + 1}); }), 0);
  // Only the copy in memory is changed, which gives the file a third owner without needing root.
  st.st_uid = ::geteuid() + 2;
  EXPECT_EQ(errorOf([&] { checkSharedTarget(st, DirTrust{true, true, ::geteuid() + 1}); }), 75);
}

}  // namespace
}  // namespace tallyrix
