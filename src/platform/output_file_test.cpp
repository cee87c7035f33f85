/*
 * Runs replaceFileWhole on a real file system and judges it by the bytes, links and permission
 * bits it leaves; a last test checks the facts PosixFiles gives about a log it has read. Because
 * the fixture's directory starts empty, counting its entries also shows whether a temporary file
 * was left behind. The current directory belongs to the whole process, so TearDown has to put it
 * back for the next test.
 */
#include "platform/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/posix_files.h"

namespace tallyrix {
namespace {

namespace fs = std::filesystem;

// Each test runs in a fresh temporary directory, made current; the
// directory the test binary started in is current again afterwards.
class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    startDir_ = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "tallyrix-output-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's in `pattern`, which is why the string is not
    // const.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    // Resolved, so that it agrees with the current directory even when the temporary directory is
    // reached through a link.
    root_ = fs::canonical(pattern);
    fs::current_path(root_);
  }
  void TearDown() override {
    // Leave the directory before removing it, or the process would be left in one that no longer
    // exists.
    fs::current_path(startDir_);
    fs::remove_all(root_);
  }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // An empty file sets failbit on `out`, yet str() still gives the empty string.
    out << in.rdbuf();
    return out.str();
  }
  static void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::size_t entries() const {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(root_), fs::directory_iterator()));
  }

  fs::path startDir_;
  fs::path root_;
};

TEST_F(OutputFileTest, TheFileIsReplacedWhole) {
  ASSERT_EQ(replaceFileWhole((root_ / "out.json").string(), "first"), 0);
  EXPECT_EQ(read(root_ / "out.json"), "first");
  ASSERT_EQ(replaceFileWhole((root_ / "out.json").string(), "second, longer"), 0);
  EXPECT_EQ(read(root_ / "out.json"), "second, longer");
  ASSERT_EQ(replaceFileWhole((root_ / "out.json").string(), ""), 0);
  EXPECT_EQ(read(root_ / "out.json"), "");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(OutputFileTest, ItIsReadableAsTheUmaskAllows) {
  // The umask is fixed so that the result is known: 0666 without 022 is 0644. It is restored
  // before the first ASSERT, which could leave the test early.
  const mode_t old = ::umask(022);
  const int err = replaceFileWhole((root_ / "page.html").string(), "<!DOCTYPE html>\n");
  ::umask(old);
  ASSERT_EQ(err, 0);
  struct stat st;
  ASSERT_EQ(::stat((root_ / "page.html").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(OutputFileTest, TheUsersOwnLinkIsWrittenThroughInPlace) {
  // 17 bytes against the 3 written next, so a missing truncation would show as a leftover tail.
  write(root_ / "target", "a longer old text");
  fs::create_symlink(root_ / "target", root_ / "out.json");
  ASSERT_EQ(replaceFileWhole((root_ / "out.json").string(), "{}\n"), 0);
  EXPECT_TRUE(fs::is_symlink(root_ / "out.json"));
  EXPECT_EQ(read(root_ / "target"), "{}\n");
  EXPECT_EQ(entries(), 2u);
}

TEST_F(OutputFileTest, AFailureLeavesTheNameAsItWasAndNoOtherFile) {
  // A missing parent gives ENOENT at the first lstat too, which is let pass as a new file; the
  // error returned comes from creating the replacement.
  EXPECT_EQ(replaceFileWhole((root_ / "missing" / "out.json").string(), "x"), ENOENT);
  fs::create_directory(root_ / "a-directory");
  write(root_ / "a-directory" / "inside", "x");
  EXPECT_NE(replaceFileWhole((root_ / "a-directory").string(), "x"), 0);
  EXPECT_TRUE(fs::is_directory(root_ / "a-directory"));
  // Refused for its trailing slash alone, before the disk is looked at.
  EXPECT_EQ(replaceFileWhole((root_ / "trailing/").string(), "x"), EISDIR);
  EXPECT_EQ(entries(), 1u);
}

TEST_F(OutputFileTest, TheFileLayerTellsWhereAFileIsAndWhatWasRead) {
  // Two lines, then the 0x1A that ends the text: the block that holds it
  // is read whole, but the line after it is no line of the text.
  write(root_ / "FD.LOG", std::string("one\r\ntwo\r\n\x1athree\r\n"));
  PosixFiles files;
  const FileId log = files.openRead("fd.log");
  std::string_view line;
  while (files.nextLine(log, line)) {
  }
  // Asked before close, which drops the record of the open file.
  const ReadFacts facts = files.readFacts(log);
  files.close(log);
  EXPECT_EQ(facts.hostPath, (root_ / "FD.LOG").string());
  EXPECT_EQ(facts.lines, 2u);
  EXPECT_EQ(facts.bytes, 18u);  // 5 + 5 + 1 + 7, all in the one block read
}

}  // namespace
}  // namespace tallyrix
