#include "platform/posix_files.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/line_parts.h"
#include "platform/line_reader.h"
#include "platform/posix_files_fixture.h"
#include "platform/processors.h"

namespace tallyrix {
namespace {

using namespace posix_test;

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

// A file's bytes are given for counting in parts only before its first
// line and when they make two parts or more, so a smaller file keeps its
// reading ahead; one given so, and then read whole after all, reads as any
// other.
TEST_F(PosixFilesTest, AFileIsGivenInPartsOnlyWhereItMakesTwo) {
  std::string bytes;
  for (int i = 0; i < 50000; ++i) bytes += "> 00:19:17  Lost carrier " + std::to_string(i) + "\r\n";
  make("BIG.LOG", bytes);
  files_.fitThreadsTo(FixedProcessors(4));
  files_.setReadAheadFrom(0);
  for (const std::uint64_t share : {std::uint64_t{bytes.size()}, std::uint64_t{bytes.size() / 2}}) {
    SCOPED_TRACE("share of " + std::to_string(share));
    files_.setLeastShare(share);
    const FileId f = files_.openRead("BIG.LOG");
    ByteRanges* const ranges = files_.rangesOf(f);
    EXPECT_EQ(ranges != nullptr, share < bytes.size());
    std::uint64_t lines = 0;
    std::string last;
    forEachLine(files_, f, [&](std::string_view line) {
      ++lines;
      last = line;
    });
    EXPECT_EQ(lines, 50000u);
    EXPECT_EQ(last, "> 00:19:17  Lost carrier 49999");
    EXPECT_EQ(files_.readFacts(f).bytes, bytes.size());
    EXPECT_EQ(files_.rangesOf(f), nullptr);
    files_.close(f);
  }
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

}  // namespace
}  // namespace tallyrix
