/*
 * Checks how a new text reaches a file's name, on real files in a temporary directory. A
 * Replacement makes a hidden copy with create, then fills and renames it with commit or drops it
 * when destroyed, and the tests look at the directory's entries and the target's bytes between
 * these steps. The functions for targets written in place or refused as read-only are called
 * directly, with what stat says of the file.
 */
#include "platform/replacement.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/run_error.h"

namespace tallyrix {
namespace {

namespace fs = std::filesystem;

// Each test has a directory to itself, so a hidden copy left behind shows in entries() as one name
// too many.
class ReplacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tallyrix-replacement-XXXXXX").string();
    // mkdtemp writes the name it made over the X's, so pattern holds the real path only after this
    // call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    root_ = pattern;
  }
  void TearDown() override {
    // With an error_code remove_all reports a failure instead of throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  static void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_))
      names.push_back(entry.path().filename().string());
    // directory_iterator follows no set order. Sorted, a hidden copy comes before its target, as
    // '.' sorts before letters.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root_;
};

TEST(ReplacementName, IsTheNameADotTheMarkAndSixteenLettersOrDigits) {
  // A match has 1 + 9 + 10 + 16 = 36 characters here. The entry with two dots and fifteen suffix
  // characters has 36 as well, so it is the comparison of the name that refuses it, not the
  // length.
  struct Case {
    const char* entry;
    bool matches;
  } cases[] = {
      {".STATS.RPT.tallyrix-0123456789abcdef", true},
      {".STATS.RPT.tallyrix-zzzzzzzzzzzzzzzz", true},
      {".STATS.RPT.tallyrix-0123456789abcde", false},
      {".STATS.RPT.tallyrix-0123456789abcdef0", false},
      {".STATS.RPT.tallyrix-0123456789ABCDEF", false},
      {".STATS.RPT.tallyrix-0123456789abcde-", false},
      {".STATS.RPT.tallyriX-0123456789abcdef", false},
      {"STATS.RPT.tallyrix-0123456789abcdef", false},
      {"..STATS.RPT.tallyrix-0123456789abcde", false},
      {".stats.rpt.tallyrix-0123456789abcdef", false},
      {".STATS.RPT.XXXXXX", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(isReplacementName(c.entry, "STATS.RPT"), c.matches) << c.entry;
}

TEST_F(ReplacementTest, ACommittedCopyTakesTheNameAndTheOldModeAndLeavesNothingBeside) {
  const fs::path target = root_ / "STATS.RPT";
  write(target, "the old report, longer than the new one");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  struct stat old;
  // Taken before create, as it serves twice: its mode goes to the new file, and its inode is
  // compared after the commit.
  ASSERT_EQ(::stat(target.c_str(), &old), 0);
  Replacement replacement;
  ASSERT_EQ(replacement.create(target.string(), &old, false), 0);
  ASSERT_EQ(entries().size(), 2u);
  EXPECT_TRUE(isReplacementName(entries()[0], "STATS.RPT")) << entries()[0];
  // Until the rename the old report is all a reader sees.
  EXPECT_EQ(read(target), "the old report, longer than the new one");
  ASSERT_EQ(replacement.commit("new\r\n"), 0);
  EXPECT_EQ(read(target), "new\r\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"STATS.RPT"});
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // create sets the mode with fchmod, which the umask does not touch, so 0640 must arrive whole.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Another inode shows that the name now leads to the new file and that the old one was not
  // written over.
  EXPECT_NE(st.st_ino, old.st_ino);
}

TEST_F(ReplacementTest, AnAbandonedCopyLeavesTheTargetAsItWas) {
  const fs::path target = root_ / "STATS.ANS";
  write(target, "old");
  {
    // The block ends without a commit, so the destructor has to remove the half-written copy.
    Replacement replacement;
    ASSERT_EQ(replacement.create(target.string(), nullptr, false), 0);
    ASSERT_GE(replacement.fd(), 0);
    ASSERT_EQ(::write(replacement.fd(), "half", 4), 4);
  }
  EXPECT_EQ(read(target), "old");
  EXPECT_EQ(entries(), std::vector<std::string>{"STATS.ANS"});
}

TEST_F(ReplacementTest, NoNameOfAFileIsRefused) {
  // The name is what follows the last slash: empty, "." or "..". create refuses these before it
  // opens the directory.
  for (const std::string& target :
       {(root_ / "").string(), (root_ / ".").string(), (root_ / "..").string()}) {
    Replacement replacement;
    EXPECT_EQ(replacement.create(target, nullptr, false), EISDIR) << target;
  }
  Replacement replacement;
  // Here the name is good, and the error comes from opening the directory.
  EXPECT_EQ(replacement.create((root_ / "missing" / "X").string(), nullptr, false), ENOENT);
  EXPECT_EQ(entries(), std::vector<std::string>{});
}

TEST_F(ReplacementTest, WrittenInPlaceAFileIsCutToTheNewText) {
  const fs::path target = root_ / "LINKED.RPT";
  write(target, "a much longer old text");
  // Opened without O_TRUNC, so the cut from 22 bytes to 5 must come from writeInPlace itself.
  const int fd = ::open(target.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(writeInPlace(fd, "short"), 0);
  ::close(fd);
  EXPECT_EQ(read(target), "short");
}

// Only a regular file of one name, or none, is replaced by a new file
// beside it; anything else is written in place.
TEST_F(ReplacementTest, OnlyAFileOfOneNameOrNoneIsReplacedBeside) {
  write(root_ / "ONE", "");
  write(root_ / "TWO", "");
  // TWO and TWIN now share one inode with a link count of 2, which is what replacedBeside looks
  // at.
  fs::create_hard_link(root_ / "TWO", root_ / "TWIN");
  // isLink is handed over as given, with no symbolic link made. No path together with isLink
  // stands for a link that leads to nothing.
  const struct {
    const char* path;  // under the root; null for none
    bool isLink;
    bool beside;
  } cases[] = {{nullptr, false, true}, {"ONE", false, true},  {"ONE", true, false},
               {"TWO", false, false},  {nullptr, true, false}, {"/dev/null", false, false}};
  for (const auto& c : cases) {
    struct stat st;
    const struct stat* existing = nullptr;
    if (c.path != nullptr) {
      const fs::path path = c.path[0] == '/' ? fs::path(c.path) : root_ / c.path;
      ASSERT_EQ(::stat(path.c_str(), &st), 0) << c.path;
      existing = &st;
    }
    EXPECT_EQ(replacedBeside(c.isLink, existing), c.beside)
        << (c.path != nullptr ? c.path : "none") << (c.isLink ? " through a link" : "");
  }
}

// A file without a write bit is the DOS read-only attribute, refused with
// its reason, to root as well.
TEST_F(ReplacementTest, AReadOnlyFileIsRefusedWithItsReason) {
  const fs::path path = root_ / "STATS.RPT";
  write(path, "old");
  struct stat st;
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_NO_THROW(refuseReadOnly(path.string(), st));
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  // The mode is judged from the st passed in, so the chmod shows only after a new stat.
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  try {
    refuseReadOnly(path.string(), st);
    ADD_FAILURE() << "a read-only file was not refused";
  } catch (const RunError& failure) {
    EXPECT_EQ(failure.number, 75);
    EXPECT_EQ(failure.reason, "the file is read-only");
  }
  EXPECT_EQ(read(path), "old");
}

}  // namespace
}  // namespace tallyrix
