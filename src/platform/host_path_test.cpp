#include "platform/host_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace tallyrix {
namespace {

namespace fs = std::filesystem;

struct PathCase {
  std::string dir;
  std::string path;
  std::string expected;
};

TEST(HostPathTest, APathReadsFromItsDirectoryAsWritten) {
  const PathCase cases[] = {
      {"/srv/bbs", "RA.LOG", "/srv/bbs/RA.LOG"},
      {"/srv/bbs", "logs/../RA.LOG", "/srv/bbs/logs/../RA.LOG"},
      {"/srv/bbs", "/var/log/FD.LOG", "/var/log/FD.LOG"},
      {"/", "RA.LOG", "/RA.LOG"},
      {"", "RA.LOG", "RA.LOG"},
  };
  for (const PathCase& c : cases)
    EXPECT_EQ(hostPathIn(c.dir, c.path), c.expected) << c.dir << " + " << c.path;
}

TEST(HostPathTest, TheParentOfAPath) {
  EXPECT_EQ(parentOf("/srv/bbs/RA.LOG"), "/srv/bbs");
  EXPECT_EQ(parentOf("/RA.LOG"), "/");
  EXPECT_EQ(parentOf("RA.LOG"), ".");
  EXPECT_EQ(parentOf("logs/RA.LOG"), "logs");
}

// Relative paths are made absolute against the current directory, a
// fresh one made current for the test.
class CurrentDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    startDir_ = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "tallyrix-host-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    root_ = fs::canonical(pattern);
    fs::current_path(root_);
  }
  void TearDown() override {
    fs::current_path(startDir_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  fs::path startDir_;
  fs::path root_;
};

TEST_F(CurrentDirectoryTest, ARelativeNameIsTakenFromTheCurrentDirectory) {
  EXPECT_EQ(currentDirectory(), root_.string());
  EXPECT_EQ(absolutePath("out.json"), (root_ / "out.json").string());
  EXPECT_EQ(absolutePath("web/out.html"), (root_ / "web/out.html").string());
  EXPECT_EQ(absolutePath("/srv/www/out.html"), "/srv/www/out.html");
  EXPECT_EQ(absolutePath(""), "");
}

// Messages work out a relative path's "." and ".." but show an absolute
// one as the control file or the drives gave it; a target is spelled one
// way whichever way it was reached.
TEST_F(CurrentDirectoryTest, AShownPathAndATargetPath) {
  const std::string root = root_.string();
  const PathCase cases[] = {
      // dir holds what shownPath gives, expected what normalPath gives.
      {root + "/RA.LOG", "RA.LOG", root + "/RA.LOG"},
      {root + "/RA.LOG", "./logs/../RA.LOG", root + "/RA.LOG"},
      {"/srv/./bbs/../RA.LOG", "/srv/./bbs/../RA.LOG", "/srv/RA.LOG"},
      {"", "", ""},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(shownPath(c.path), c.dir) << c.path;
    EXPECT_EQ(normalPath(c.path), c.expected) << c.path;
  }
}

}  // namespace
}  // namespace tallyrix
