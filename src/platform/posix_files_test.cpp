#include "platform/posix_files.h"
#include "platform/line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/run_error.h"

namespace tallyrix {
namespace {

namespace fs = std::filesystem;

using Lines = std::vector<std::string>;

int errorOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const RunError& failure) {
    return failure.number;
  }
  return 0;
}

// Each test runs in a fresh temporary directory, made current because the
// layer opens names relative to the current directory; the directory the
// test binary started in is current again afterwards.
class PosixFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    startDir_ = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "tallyrix-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    root_ = pattern;
    fs::current_path(root_);
  }

  void TearDown() override {
    files_.closeAll();
    fs::current_path(startDir_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  void make(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path().empty() ? fs::path(".")
                                                                : fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  static std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  static std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  Lines readAll(std::string_view name) {
    FileId f = files_.openRead(name);
    Lines lines;
    std::string_view line;
    while (files_.nextLine(f, line)) lines.emplace_back(line);
    files_.close(f);
    return lines;
  }

  // The root as a DOS name with a drive letter, "C:\tmp\tallyrix-files-...".
  std::string dosRoot() const {
    std::string name = "C:" + root_.string();
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
  }

  fs::path startDir_;
  fs::path root_;
  PosixFiles files_;
};

TEST_F(PosixFilesTest, FailuresCarryTheRunsErrorNumbers) {
  make("LOGS/RA.LOG", "line\r\n");
  make("FILE.TXT", "text\r\n");
  fs::create_directory("DIR");
  ASSERT_EQ(::mkfifo("FIFO", 0666), 0) << std::strerror(errno);
  {
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "SOCK");
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(s);
  }
  const std::string longComponent(300, 'A');
  std::string longPath;
  for (int i = 0; i < 2100; ++i) longPath += "A\\";
  longPath += "X";

  struct Case {
    const char* what;
    std::function<void(Files&)> operation;
    int number;
  } cases[] = {
      {"read, empty name", [](Files& f) { f.openRead(""); }, 52},
      {"replace, empty name", [](Files& f) { f.openReplace(""); }, 52},
      {"append, empty name", [](Files& f) { f.openAppend(""); }, 52},
      {"enter, empty name", [](Files& f) { f.changeDir(""); }, 76},
      {"close, unknown file", [](Files& f) { f.close(99); }, 52},
      {"next line, unknown file",
       [](Files& f) {
         std::string_view l;
         f.nextLine(99, l);
       },
       52},
      {"write, unknown file", [](Files& f) { f.write(99, "x"); }, 52},
      {"read, missing file", [](Files& f) { f.openRead("MISSING.LOG"); }, 53},
      {"read, missing file in a directory", [](Files& f) { f.openRead("LOGS\\MISSING.LOG"); }, 53},
      {"read, missing directory", [](Files& f) { f.openRead("NODIR\\RA.LOG"); }, 76},
      {"append, missing directory", [](Files& f) { f.openAppend("NODIR\\TALLYRIX.LOG"); }, 76},
      {"replace, missing directory", [](Files& f) { f.openReplace("NODIR\\REPORT.TXT"); }, 76},
      {"read, path through a file", [](Files& f) { f.openRead("FILE.TXT\\RA.LOG"); }, 76},
      {"append, path through a file", [](Files& f) { f.openAppend("FILE.TXT\\X.LOG"); }, 76},
      {"enter, missing directory", [](Files& f) { f.changeDir("NODIR"); }, 76},
      {"enter, missing subdirectory", [](Files& f) { f.changeDir("LOGS\\NODIR"); }, 76},
      {"enter, a file", [](Files& f) { f.changeDir("FILE.TXT"); }, 76},
      {"read, a directory", [](Files& f) { f.openRead("DIR"); }, 75},
      {"read, the current directory", [](Files& f) { f.openRead("C:"); }, 75},
      {"append, a directory", [](Files& f) { f.openAppend("DIR"); }, 75},
      {"replace, a directory", [](Files& f) { f.openReplace("DIR"); }, 75},
      {"read, a FIFO", [](Files& f) { f.openRead("FIFO"); }, 75},
      {"append, a FIFO", [](Files& f) { f.openAppend("FIFO"); }, 75},
      {"replace, a FIFO", [](Files& f) { f.openReplace("FIFO"); }, 75},
      {"read, a socket", [](Files& f) { f.openRead("SOCK"); }, 75},
      {"append, a socket", [](Files& f) { f.openAppend("SOCK"); }, 75},
      {"read, a device", [](Files& f) { f.openRead("/dev/null"); }, 75},
      {"read, NUL in the name", [](Files& f) { f.openRead(std::string_view("RA\0.LOG", 7)); }, 64},
      {"append, control byte", [](Files& f) { f.openAppend("TALLY\x01.LOG"); }, 64},
      {"replace, control byte", [](Files& f) { f.openReplace("REPORT\x1f.TXT"); }, 64},
      {"enter, control byte", [](Files& f) { f.changeDir("LOGS\t"); }, 64},
      {"read, over-long name", [&](Files& f) { f.openRead(longComponent); }, 64},
      {"append, over-long name", [&](Files& f) { f.openAppend(longComponent); }, 64},
      {"replace, over-long path", [&](Files& f) { f.openReplace(longPath); }, 64},
      {"enter, over-long name", [&](Files& f) { f.changeDir(longComponent); }, 64},
  };
  for (const Case& c : cases) {
    PosixFiles files;
    EXPECT_EQ(errorOf([&] { c.operation(files); }), c.number) << c.what;
  }
  EXPECT_EQ(entries("."), (std::vector<std::string>{"DIR", "FIFO", "FILE.TXT", "LOGS", "SOCK"}));
  EXPECT_EQ(entries("LOGS"), (std::vector<std::string>{"RA.LOG"}));
  EXPECT_EQ(fs::current_path(), root_);
}

TEST_F(PosixFilesTest, RefusedPermissionIs75) {
  // A file with no write bit is the DOS read-only attribute: refused to
  // root as well, though root's writes pass every permission bit.
  struct Case {
    const char* name;
    mode_t mode;
  } readOnly[] = {{"LOCKED.RPT", 0}, {"READONLY.RPT", 0444}, {"MINE.RPT", 0400}};
  for (const Case& c : readOnly) {
    make(c.name, "old\r\n");
    ::chmod(c.name, c.mode);
    EXPECT_EQ(errorOf([&] { files_.openReplace(c.name); }), 75) << c.name;
    struct stat st;
    ASSERT_EQ(::stat(c.name, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
    ::chmod(c.name, 0600);
    EXPECT_EQ(contents(c.name), "old\r\n") << c.name;
  }
  if (::geteuid() == 0) return;
  // Writable by the others but not by its owner, the effective user.
  make("OTHERS.RPT", "old\r\n");
  ::chmod("OTHERS.RPT", 0466);
  EXPECT_EQ(errorOf([&] { files_.openReplace("OTHERS.RPT"); }), 75);
  EXPECT_EQ(contents("OTHERS.RPT"), "old\r\n");
  make("LOCKED.LOG", "line\r\n");
  ::chmod("LOCKED.LOG", 0);
  make("SHUT/RA.LOG", "line\r\n");
  ::chmod("SHUT", 0);
  EXPECT_EQ(errorOf([&] { files_.openRead("LOCKED.LOG"); }), 75);
  EXPECT_EQ(errorOf([&] { files_.openReplace("LOCKED.LOG"); }), 75);
  EXPECT_EQ(errorOf([&] { files_.openRead("SHUT\\RA.LOG"); }), 75);
  EXPECT_EQ(errorOf([&] { files_.changeDir("SHUT"); }), 75);
  ::chmod("SHUT", 0755);
}

TEST_F(PosixFilesTest, SystemFailuresKeepTheirOwnNumbers) {
  struct Case {
    int err;
    int number;
  } cases[] = {
      {ENOSPC, 61}, {EDQUOT, 61}, {EFBIG, 61},   {EIO, 57},          {EPROTO, 57},
      {EROFS, 70},  {EMFILE, 67}, {ENFILE, 67},  {EACCES, 75},       {EPERM, 75},
      {EISDIR, 75}, {ENOENT, 53}, {ENOTDIR, 76}, {ENAMETOOLONG, 64},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorNumberFromErrno(c.err), c.number) << std::strerror(c.err);
  }
}

TEST_F(PosixFilesTest, AFullDiskIs61) {
  // An append fails at its write; a replacement's bytes go out at close.
  for (auto open : {&Files::openAppend, &Files::openReplace}) {
    PosixFiles files;
    FileId f = (files.*open)("/dev/full");
    EXPECT_EQ(errorOf([&] {
                files.writeLine(f, "Tallyrix processed this log");
                files.close(f);
              }),
              61);
  }
  FileId sink = files_.openAppend("/dev/null");
  EXPECT_EQ(errorOf([&] { files_.write(sink, "gone"); }), 0);
}

TEST_F(PosixFilesTest, RunningOutOfDescriptorsIs67) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer runtime needs free descriptors of its own to check the "
                  "raised error; the errno table covers EMFILE here";
#endif
  make("RA.LOG", "line\r\n");
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit none = saved;
  none.rlim_cur = 0;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
  const int number = errorOf([&] { files_.openRead("RA.LOG"); });
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(number, 67);
}

TEST_F(PosixFilesTest, AFileOpenInThisRunIs55AndIsNotEmptied) {
  make("RA.LOG", "first\r\nsecond\r\n");
  ASSERT_EQ(::link("RA.LOG", "SAME.LOG"), 0);
  FileId log = files_.openRead("RA.LOG");
  EXPECT_EQ(errorOf([&] { files_.openRead("RA.LOG"); }), 55);
  EXPECT_EQ(errorOf([&] { files_.openRead("ra.log"); }), 55);
  EXPECT_EQ(errorOf([&] { files_.openRead("SAME.LOG"); }), 55);
  EXPECT_EQ(errorOf([&] { files_.openAppend("RA.LOG"); }), 55);
  EXPECT_EQ(errorOf([&] { files_.openReplace("RA.LOG"); }), 55);
  EXPECT_EQ(contents("RA.LOG"), "first\r\nsecond\r\n");
  EXPECT_EQ(files_.readLine(log), "first");

  FileId out = files_.openAppend("OUT.LOG");
  EXPECT_EQ(errorOf([&] { files_.openReplace("out.log"); }), 55);

  files_.close(log);
  files_.close(out);
  FileId again = files_.openReplace("RA.LOG");
  files_.close(again);
  EXPECT_EQ(contents("RA.LOG"), "");

  // A report that does not exist yet, opened twice under two spellings
  // (as the ANSI copy named like the report is): the second would rename
  // itself over the first.
  make("R/KEEP", "");
  FileId report = files_.openReplace("R\\STATS.RPT");
  EXPECT_EQ(errorOf([&] { files_.openReplace("R\\..\\R\\STATS.RPT"); }), 55);
  files_.write(report, "report\r\n");
  files_.close(report);
  EXPECT_EQ(contents("R/STATS.RPT"), "report\r\n");
}

TEST_F(PosixFilesTest, DosNamesWithDrivesAndSeparators) {
  make("RA/LOGS/RA.LOG", "compact\r\n");
  EXPECT_EQ(readAll("RA\\LOGS\\RA.LOG"), Lines{"compact"});
  EXPECT_EQ(readAll("C:RA\\LOGS\\RA.LOG"), Lines{"compact"});
  EXPECT_EQ(readAll(dosRoot() + "\\RA\\LOGS\\RA.LOG"), Lines{"compact"});

  files_.changeDir(dosRoot() + "\\RA");
  EXPECT_EQ(fs::current_path(), root_ / "RA");
  files_.changeDir("C:");
  EXPECT_EQ(fs::current_path(), root_ / "RA");
  files_.changeDir("LOGS\\");
  EXPECT_EQ(readAll("RA.LOG"), Lines{"compact"});
  files_.changeDir("..\\..");
  EXPECT_EQ(fs::current_path(), root_);
}

TEST_F(PosixFilesTest, NamesMissingAsWrittenAreFoundWhateverTheirCase) {
  make("ra/logs/ra.log", "lower\r\n");
  make("fd/Fd.Log", "mixed\r\n");
  make("tallyrix.log", "old entry\r\n");
  make("reports/daily.rpt", "old report\r\n");
  EXPECT_EQ(readAll("RA\\LOGS\\RA.LOG"), Lines{"lower"});
  EXPECT_EQ(readAll("Ra\\lOgS\\rA.lOg"), Lines{"lower"});
  EXPECT_EQ(readAll(dosRoot() + "\\FD\\FD.LOG"), Lines{"mixed"});

  FileId log = files_.openAppend("TALLYRIX.LOG");
  files_.writeLine(log, "new entry");
  files_.close(log);
  EXPECT_EQ(contents("tallyrix.log"), "old entry\r\nnew entry\r\n");

  FileId report = files_.openReplace("REPORTS\\DAILY.RPT");
  files_.writeLine(report, "new report");
  files_.close(report);
  EXPECT_EQ(contents("reports/daily.rpt"), "new report\r\n");

  // Nothing matches: the file is made with the name as written, in the
  // directory that was found.
  FileId fresh = files_.openAppend("RA\\LOGS\\TALLYRIX.ERR");
  files_.close(fresh);
  EXPECT_EQ(entries("."), (std::vector<std::string>{"fd", "ra", "reports", "tallyrix.log"}));
  EXPECT_EQ(entries("ra/logs"), (std::vector<std::string>{"TALLYRIX.ERR", "ra.log"}));
  EXPECT_EQ(entries("reports"), (std::vector<std::string>{"daily.rpt"}));

  files_.changeDir("RA\\LOGS");
  EXPECT_EQ(fs::current_path(), root_ / "ra" / "logs");
}

// Of several names that differ only by case none is chosen: whoever could
// add one to the directory would otherwise choose which file is meant.
TEST_F(PosixFilesTest, TheExactSpellingWinsAndSeveralMatchesByCaseAreRefused) {
  make("ra.log", "lower\r\n");
  EXPECT_EQ(readAll("RA.LOG"), Lines{"lower"});
  make("Ra.log", "capital\r\n");
  EXPECT_EQ(readAll("ra.log"), Lines{"lower"});
  EXPECT_EQ(readAll("Ra.log"), Lines{"capital"});
  EXPECT_EQ(errorOf([&] { files_.openRead("RA.LOG"); }), 75);
  EXPECT_EQ(errorOf([&] { files_.openRead("rA.lOg"); }), 75);
  EXPECT_EQ(errorOf([&] { files_.openAppend("rA.lOg"); }), 75);
  make("RA.LOG", "upper\r\n");
  EXPECT_EQ(readAll("RA.LOG"), Lines{"upper"});
}

TEST_F(PosixFilesTest, BytesAbove127MustMatchExactly) {
  make("caf\x82.log", "cp437\r\n");
  EXPECT_EQ(readAll("CAF\x82.LOG"), Lines{"cp437"});
  EXPECT_EQ(errorOf([&] { files_.openRead("CAF\x90.LOG"); }), 53);
}

// A line as the reader hands it out: whole up to the kept length, else its
// head and its last bytes.
std::string kept(const std::string& line) {
  if (line.size() <= LineReader::kKeptLength) return line;
  return line.substr(0, LineReader::kKeptHead) + line.substr(line.size() - LineReader::kKeptTail);
}

TEST_F(PosixFilesTest, LinesEndTheDosWay) {
  std::string longLine(300 * 1024, 'x');
  longLine[1000] = '\0';
  // A CR LF whose CR is the last byte of the first 256 KiB block.
  std::string edge(256 * 1024 - 1, 'e');
  struct Case {
    const char* what;
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
      {"LF only", "one\ntwo\n", {"one", "two"}},
      {"no final line end", "one\r\ntwo", {"one", "two"}},
      {"empty lines", "\r\n\r\nthree\r\n", {"", "", "three"}},
      {"0x1A ends the text", "one\r\n\x1atwo\r\n", {"one"}},
      {"0x1A within a line", "one\x1a\r\ntwo\r\n", {"one"}},
      {"a CR that ends the file", "one\r\ntwo msgs relinked\r", {"one", "two msgs relinked"}},
      {"a CR just before 0x1A",
       "one\r\ntwo (incomplete)\r\x1a"
       "three\r\n",
       {"one", "two (incomplete)"}},
      {"a CR in the middle of the last line", "one\r\ntw\ro", {"one", "tw\ro"}},
      {"NUL in a line", std::string("n\0l\r\n", 5), {std::string("n\0l", 3)}},
      {"empty file", "", {}},
      {"line longer than a block", "a\r\n" + longLine + "\r\nz\r\n", {"a", kept(longLine), "z"}},
      {"CR LF across a block edge", edge + "\r\nnext\r\n", {kept(edge), "next"}},
  };
  // Read line by line and in the layer's own batches, and read ahead on a
  // thread of its own (as a large log is) or not.
  const auto inBatches = [this](std::string_view name) {
    FileId f = files_.openRead(name);
    Lines lines;
    forEachLine(files_, f, [&](std::string_view line) { lines.emplace_back(line); });
    const ReadFacts facts = files_.readFacts(f);
    EXPECT_EQ(facts.lines, lines.size());
    files_.close(f);
    return lines;
  };
  for (const std::uint64_t readAheadFrom : {PosixFiles::kReadAheadFrom, std::uint64_t{0}}) {
    files_.setReadAheadFrom(readAheadFrom);
    for (const Case& c : cases) {
      make("TEXT.LOG", c.bytes);
      EXPECT_EQ(readAll("TEXT.LOG"), c.lines) << c.what << ", read ahead from " << readAheadFrom;
      EXPECT_EQ(inBatches("TEXT.LOG"), c.lines)
          << c.what << " in batches, read ahead from " << readAheadFrom;
    }
  }
}

// Read ahead or not, the layer knows the same of a file: how much of it was
// read, where a 0x1A ended it, and that a file closed before its end is
// read no further.
TEST_F(PosixFilesTest, AFileReadAheadIsReadAsAnyOther) {
  std::string bytes;
  for (int i = 0; i < 50000; ++i) bytes += "> 00:19:17  Lost carrier " + std::to_string(i) + "\r\n";
  const std::size_t text = bytes.size();
  bytes += "\x1a" + std::string(100, 'z');
  make("BIG.LOG", bytes);
  for (const std::uint64_t readAheadFrom : {PosixFiles::kReadAheadFrom, std::uint64_t{0}}) {
    files_.setReadAheadFrom(readAheadFrom);
    std::ostringstream warnings;
    files_.setWarnings(&warnings);
    FileId f = files_.openRead("BIG.LOG");
    std::uint64_t lines = 0;
    forEachLine(files_, f, [&](std::string_view) { ++lines; });
    const ReadFacts facts = files_.readFacts(f);
    EXPECT_EQ(lines, 50000u);
    EXPECT_EQ(facts.lines, 50000u);
    EXPECT_EQ(facts.bytes, bytes.size()) << "read ahead from " << readAheadFrom;
    files_.close(f);
    EXPECT_EQ(warnings.str(), "tallyrix: warning: BIG.LOG (" + (root_ / "BIG.LOG").string() +
                                  "): 0x1A at byte " + std::to_string(text) +
                                  ": the 100 bytes after it are not read\n");
    files_.setWarnings(nullptr);

    f = files_.openRead("BIG.LOG");
    std::string_view line;
    ASSERT_TRUE(files_.nextLine(f, line));
    EXPECT_EQ(line, "> 00:19:17  Lost carrier 0");
    files_.close(f);
  }
}

TEST_F(PosixFilesTest, ReadingPastTheEndIs62) {
  make("SHORT.CTL", "only line\r\n");
  FileId f = files_.openRead("SHORT.CTL");
  EXPECT_EQ(files_.readLine(f), "only line");
  EXPECT_EQ(errorOf([&] { files_.readLine(f); }), 62);
}

TEST_F(PosixFilesTest, AFileIsUsedOnlyAsItWasOpened) {
  make("RA.LOG", "line\r\n");
  FileId in = files_.openRead("RA.LOG");
  FileId out = files_.openAppend("OUT.LOG");
  std::string_view line;
  EXPECT_EQ(errorOf([&] { files_.write(in, "x"); }), 52);
  EXPECT_EQ(errorOf([&] { files_.nextLine(out, line); }), 52);
  files_.close(in);
  EXPECT_EQ(errorOf([&] { files_.close(in); }), 52);
  files_.closeAll();
  EXPECT_EQ(errorOf([&] { files_.write(out, "x"); }), 52);
  files_.closeAll();
}

TEST_F(PosixFilesTest, AppendingWritesAtTheEndAndSeesTheLastLineEnd) {
  struct Case {
    std::string before;
    bool lacksLineEnd;
  } cases[] = {
      {"", false}, {"entry\r\n", false}, {"entry\n", false}, {"entry", true}, {"entry\r", true},
  };
  for (const Case& c : cases) {
    make("TALLYRIX.LOG", c.before);
    FileId f = files_.openAppend("TALLYRIX.LOG");
    EXPECT_EQ(files_.lacksFinalLineEnd(f), c.lacksLineEnd) << c.before;
    files_.write(f, "more");
    EXPECT_TRUE(files_.lacksFinalLineEnd(f)) << c.before;
    files_.writeLine(f, "");
    EXPECT_FALSE(files_.lacksFinalLineEnd(f)) << c.before;
    files_.close(f);
    EXPECT_EQ(contents("TALLYRIX.LOG"), c.before + "more\r\n") << c.before;
  }
  FileId fresh = files_.openAppend("NEW.LOG");
  EXPECT_FALSE(files_.lacksFinalLineEnd(fresh));
}

TEST_F(PosixFilesTest, ReplacingEmptiesTheFileAndCreatesWithTheUmask) {
  make("REPORT.TXT", "last week's report, longer than this one\r\n");
  FileId f = files_.openReplace("REPORT.TXT");
  files_.writeLine(f, "new");
  files_.close(f);
  EXPECT_EQ(contents("REPORT.TXT"), "new\r\n");

  const mode_t previous = ::umask(027);
  FileId created = files_.openReplace("CREATED.TXT");
  ::umask(previous);
  files_.close(created);
  EXPECT_EQ(fs::status("CREATED.TXT").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// Every line a feed gives, taken in batches of up to `room` lines.
Lines drain(LineFeed& feed, std::size_t room = 512) {
  std::vector<std::string_view> batch(room);
  Lines lines;
  for (;;) {
    const std::span<const std::string_view> got = feed.next(batch);
    if (got.empty()) return lines;
    lines.insert(lines.end(), got.begin(), got.end());
  }
}

std::string lineOfMany(int i) { return "+ 00:22:31  CONNECT 2400/ARQ " + std::to_string(i); }

std::string manyLines(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += lineOfMany(i) + "\r\n";
  return bytes;
}

bool sameProgress(const ReadProgress& a, const ReadProgress& b) {
  return a.reading == b.reading && a.name == b.name && a.bytesRead == b.bytesRead &&
         a.totalBytes == b.totalBytes;
}

// The progress of the file being read, which a file read aside leaves as it is.
const ReadProgress kShown{true, "RA.LOG", 7, 9};

TEST_F(PosixFilesTest, AFeedGivesTheLinesOfAnOrdinaryReadAndShowsNoProgress) {
  Lines many;
  for (int i = 0; i < 50000; ++i) many.push_back(lineOfMany(i));
  struct Case {
    const char* what;
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"a few lines", "one\r\ntwo\ntwo and a half", {"one", "two", "two and a half"}},
      {"a 0x1A before the end", "one\r\n\x1atwo\r\n", {"one"}},
      {"empty", "", {}},
      {"many lines", manyLines(50000), many},
  };
  for (const std::uint64_t readAheadFrom : {PosixFiles::kReadAheadFrom, std::uint64_t{0}}) {
    files_.setReadAheadFrom(readAheadFrom);
    for (const Case& c : cases) {
      make("FD/FD.LOG", c.bytes);
      ReadProgress shown = kShown;
      files_.setProgress(&shown);
      const AsideRead aside = files_.openReadAside("FD\\FD.LOG");
      ASSERT_NE(aside.feed, nullptr);
      const Lines lines = drain(*aside.feed);
      EXPECT_TRUE(drain(*aside.feed).empty()) << c.what;
      files_.close(aside.file);
      EXPECT_TRUE(sameProgress(shown, kShown)) << c.what << ", read ahead from " << readAheadFrom;
      EXPECT_EQ(lines, c.lines) << c.what << ", read ahead from " << readAheadFrom;
      files_.setProgress(nullptr);
    }
  }
}

// The run opens the mailer log from the activity log's directory and takes
// it as read in its own directory, once the feed is done.
TEST_F(PosixFilesTest, AFileReadAsideIsTakenAsReadOnlyWhereItsNameMeansIt) {
  struct Case {
    const char* what;
    const char* dir;
    const char* name;
    bool toTheEnd;
    std::function<void()> meanwhile;
    const char* taken;  // the host path it then counts as read under, or null
  } cases[] = {
      {"its own name in its own directory", "..\\FD", "FD.LOG", true, [] {}, "FD/FD.LOG"},
      {"its name in another case", "..\\FD", "fd.log", true, [] {}, "FD/FD.LOG"},
      {"a link to it", "..\\FD", "LINK.LOG", true,
       [] { ASSERT_EQ(::symlink("FD.LOG", "FD/LINK.LOG"), 0); }, "FD/LINK.LOG"},
      {"from the directory it was opened in", ".", "..\\FD\\FD.LOG", true, [] {},
       "RA/../FD/FD.LOG"},
      {"another file", "..\\FD", "OTHER.LOG", true, [this] { make("FD/OTHER.LOG", "a\r\nb\r\n"); },
       nullptr},
      {"nothing of that name", "..\\FD", "MISSING.LOG", true, [] {}, nullptr},
      {"its name in another directory", ".", "FD.LOG", true,
       [this] { make("RA/FD.LOG", "a\r\nb\r\n"); }, nullptr},
      {"replaced since it was opened", "..\\FD", "FD.LOG", true,
       [this] {
         make("FD/NEW.LOG", "a\r\nb\r\n");
         fs::rename("FD/NEW.LOG", "FD/FD.LOG");
       },
       nullptr},
      {"rewritten in place with as many bytes", "..\\FD", "FD.LOG", true,
       [] {
         std::fstream("FD/FD.LOG", std::ios::binary | std::ios::in | std::ios::out) << "x\r\ny\r\n";
       },
       nullptr},
      {"grown after its end", "..\\FD", "FD.LOG", true,
       [] { std::ofstream("FD/FD.LOG", std::ios::binary | std::ios::app) << "c\r\n"; }, nullptr},
      {"not read to its end", "..\\FD", "FD.LOG", false, [] {}, nullptr},
  };
  for (const std::uint64_t readAheadFrom : {PosixFiles::kReadAheadFrom, std::uint64_t{0}}) {
    for (const Case& c : cases) {
      fs::current_path(root_);
      fs::remove_all("FD");
      fs::remove_all("RA");
      make("RA/RA.LOG", "ra\r\n");
      make("FD/FD.LOG", "a\r\nb\r\n");
      // Long ago, so that a rewrite now gives it another time whatever the
      // clock's grain.
      const timespec longAgo[2] = {{978307200, 0}, {978307200, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, "FD/FD.LOG", longAgo, 0), 0);
      PosixFiles files;
      files.setReadAheadFrom(readAheadFrom);
      files.changeDir(dosRoot() + "\\RA");
      const AsideRead aside = files.openReadAside("..\\FD\\FD.LOG");
      ASSERT_NE(aside.feed, nullptr);
      if (c.toTheEnd) {
        drain(*aside.feed, 1);
      } else {
        std::vector<std::string_view> room(1);
        aside.feed->next(room);
      }
      fs::current_path(root_);
      c.meanwhile();
      files.changeDir(dosRoot() + "\\RA");
      files.changeDir(c.dir);
      EXPECT_EQ(files.takeAsRead(aside.file, c.name), c.taken != nullptr)
          << c.what << ", read ahead from " << readAheadFrom;
      if (c.taken != nullptr) {
        const ReadFacts facts = files.readFacts(aside.file);
        EXPECT_EQ(facts.hostPath, (root_ / c.taken).string()) << c.what;
        EXPECT_EQ(facts.lines, 2u) << c.what;
        EXPECT_EQ(facts.bytes, 6u) << c.what;
      }
      files.close(aside.file);
    }
  }
}

TEST_F(PosixFilesTest, AFileReadAsideIsNeverTakenTwiceNorAsAnyOtherFile) {
  make("FD.LOG", "a\r\n");
  make("RA.LOG", "r\r\n");
  const FileId ra = files_.openRead("RA.LOG");
  readAll("FD.LOG");
  EXPECT_FALSE(files_.takeAsRead(ra, "RA.LOG"));
  EXPECT_FALSE(files_.takeAsRead(99, "FD.LOG"));
  const AsideRead aside = files_.openReadAside("FD.LOG");
  drain(*aside.feed);
  EXPECT_FALSE(files_.takeAsRead(aside.file, ""));
  EXPECT_FALSE(files_.takeAsRead(aside.file, std::string_view("FD.LOG\0", 7)));
  EXPECT_TRUE(files_.takeAsRead(aside.file, "FD.LOG"));
  EXPECT_FALSE(files_.takeAsRead(aside.file, "FD.LOG"));
}

TEST_F(PosixFilesTest, TheEndMarkIsReportedOnlyForAFileTakenAsRead) {
  make("FD/FD.LOG", "a\r\n\x1azz");
  std::ostringstream warnings;
  files_.setWarnings(&warnings);
  ReadProgress shown = kShown;
  files_.setProgress(&shown);

  AsideRead aside = files_.openReadAside("FD\\FD.LOG");
  drain(*aside.feed);
  files_.close(aside.file);
  EXPECT_EQ(warnings.str(), "");
  EXPECT_TRUE(sameProgress(shown, kShown));

  aside = files_.openReadAside("FD\\FD.LOG");
  EXPECT_EQ(drain(*aside.feed), Lines{"a"});
  files_.changeDir("FD");
  ASSERT_TRUE(files_.takeAsRead(aside.file, "FD.LOG"));
  files_.close(aside.file);
  EXPECT_EQ(warnings.str(), "tallyrix: warning: FD.LOG (" + (root_ / "FD" / "FD.LOG").string() +
                                "): 0x1A at byte 3: the 2 bytes after it are not read\n");
}

TEST_F(PosixFilesTest, AFileReadAsideIsOpenedAsAnyFileToReadAndLeavesNoTraceWhenItFails) {
  make("FD.LOG", "a\r\n");
  ReadProgress shown = kShown;
  files_.setProgress(&shown);
  const FileId read = files_.openRead("FD.LOG");
  shown = kShown;
  EXPECT_EQ(errorOf([&] { files_.openReadAside("FD.LOG"); }), 55);
  EXPECT_EQ(errorOf([&] { files_.openReadAside("fd.log"); }), 55);
  files_.close(read);
  EXPECT_EQ(errorOf([&] { files_.openReadAside("MISSING.LOG"); }), 53);
  EXPECT_EQ(errorOf([&] { files_.openReadAside("NODIR\\FD.LOG"); }), 76);
  EXPECT_EQ(errorOf([&] { files_.openReadAside(""); }), 52);
  shown.reading = true;
  EXPECT_TRUE(sameProgress(shown, kShown));

  const AsideRead aside = files_.openReadAside("FD.LOG");
  EXPECT_TRUE(sameProgress(shown, kShown));
  files_.close(aside.file);
  EXPECT_EQ(contents("FD.LOG"), "a\r\n");
}

// The activity log rotated into another name of the mailer log while the
// mailer log is read aside: it opens as it would in a run that reads the
// mailer log in its turn, and the mailer log is then read in its turn.
TEST_F(PosixFilesTest, AFileReadAsideIsNotOpenForTheRunAndIsNotTakenOnceOpenedAgain) {
  struct Case {
    const char* what;
    std::function<void(PosixFiles&, FileId)> use;
    FileId (PosixFiles::*open)(std::string_view);
    const char* after;
  } cases[] = {
      {"read", [](PosixFiles& f, FileId id) { f.readLine(id); }, &PosixFiles::openRead, "a\r\n"},
      {"appended to", [](PosixFiles& f, FileId id) { f.writeLine(id, "stamp"); },
       &PosixFiles::openAppend, "a\r\nstamp\r\n"},
      {"replaced", [](PosixFiles& f, FileId id) { f.writeLine(id, "new"); },
       &PosixFiles::openReplace, "new\r\n"},
  };
  for (const Case& c : cases) {
    fs::remove("FD.LOG");
    fs::remove("RA.LOG");
    make("FD.LOG", "a\r\n");
    fs::create_hard_link("FD.LOG", "RA.LOG");
    PosixFiles files;
    const AsideRead aside = files.openReadAside("FD.LOG");
    drain(*aside.feed);
    FileId again = 0;
    EXPECT_EQ(errorOf([&] { again = (files.*c.open)("RA.LOG"); }), 0) << c.what;
    c.use(files, again);
    files.close(again);
    EXPECT_FALSE(files.takeAsRead(aside.file, "FD.LOG")) << c.what;
    files.close(aside.file);
    EXPECT_EQ(contents("FD.LOG"), c.after) << c.what;
  }
}

// A stamp goes only to the file that was read, whether it was read aside
// or not.
TEST_F(PosixFilesTest, AFileTakenAsReadIsStampedAsAFileReadHere) {
  struct Case {
    const char* what;
    bool replaced;
    const char* after;
    const char* said;
  } cases[] = {
      {"the file that was read", false, "a\r\nstamp\r\n", ""},
      {"replaced since it was taken", true, "new\r\n",
       "tallyrix: FD.LOG is no longer the file that was read (replaced or renamed); no stamp "
       "line written\n"},
  };
  for (const Case& c : cases) {
    fs::current_path(root_);
    make("FD/FD.LOG", "a\r\n");
    fs::create_directories("RA");
    PosixFiles files;
    std::ostringstream said;
    files.setDiagnostics(said);
    files.changeDir("RA");
    const AsideRead aside = files.openReadAside("..\\FD\\FD.LOG");
    drain(*aside.feed);
    files.changeDir("..\\FD");
    ASSERT_TRUE(files.takeAsRead(aside.file, "FD.LOG")) << c.what;
    files.close(aside.file);
    if (c.replaced) {
      make("NEW.LOG", "new\r\n");
      fs::rename("NEW.LOG", "FD.LOG");
    }
    const FileId stamp = files.openAppend("FD.LOG");
    files.writeLine(stamp, "stamp");
    files.close(stamp);
    EXPECT_EQ(contents("FD.LOG"), c.after) << c.what;
    EXPECT_EQ(said.str(), c.said) << c.what;
  }
}

// The run's shape: the mailer log is taken on a thread of its own while
// the activity log is read, stamped and left, and other files come and go.
TEST_F(PosixFilesTest, AFeedIsTakenOnAThreadOfItsOwnWhileOtherFilesAreUsed) {
  make("FD/FD.LOG", manyLines(30000));
  make("RA/RA.LOG", manyLines(20000));
  for (const std::uint64_t readAheadFrom : {PosixFiles::kReadAheadFrom, std::uint64_t{0}}) {
    fs::current_path(root_);
    PosixFiles files;
    files.setReadAheadFrom(readAheadFrom);
    ReadProgress shown;
    files.setProgress(&shown);
    files.changeDir("RA");
    const AsideRead aside = files.openReadAside("..\\FD\\FD.LOG");
    std::size_t fdLines = 0;
    std::thread counting([&] { fdLines = drain(*aside.feed, 64).size(); });

    std::size_t raLines = 0;
    for (int pass = 0; pass < 3; ++pass) {
      const FileId ra = files.openRead("RA.LOG");
      forEachLine(files, ra, [&](std::string_view) { ++raLines; });
      files.close(ra);
      const FileId out = files.openAppend("TALLYRIX.LOG");
      files.writeLine(out, "entry");
      files.close(out);
      files.changeDir("..\\RA");
    }
    counting.join();

    files.changeDir("..\\FD");
    ASSERT_TRUE(files.takeAsRead(aside.file, "FD.LOG"));
    EXPECT_EQ(files.readFacts(aside.file).lines, 30000u);
    files.close(aside.file);
    EXPECT_EQ(fdLines, 30000u);
    EXPECT_EQ(raLines, 60000u);
    EXPECT_EQ(shown.name, "RA.LOG");
    EXPECT_FALSE(shown.reading);
  }
}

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
