/*
 * Runs the same tables of logs against two implementations of Files, one on disk and one in
 * memory, each filled through a `put` callback. readLog opens the log, may move its start, reads
 * it to the end and returns the lines with the TextEnd where it stopped; that TextEnd is what the
 * next read starts from. The start must be set after opening and before the first line is taken.
 * Further checks cover refused starts, the place of the end mark, and the digests and identity by
 * which a log is known again.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/digest.h"
#include "platform/line_reader.h"
#include "platform/posix_files.h"
#include "platform/posix_files_fixture.h"
#include "support/memory_files.h"

// A log read on from where an earlier read of it stopped, as a run with a
// history reads it: what it gives must be what a read of the whole log
// gives after the lines read before.

namespace tallyrix {
namespace {

using namespace posix_test;

// A line too long to keep whole that holds none of the texts searched for.
std::string kept(const std::string& line) {
  // The expected form of such a line: head and tail joined by an LF, the middle dropped. The line
  // must be at least kKeptTail long, or the subtraction wraps and substr throws.
  return line.substr(0, LineReader::kKeptHead) + "\n" +
         line.substr(line.size() - LineReader::kKeptTail);
}

// A line too long to keep whole, with a text searched for far past its head.
const std::string kLong = std::string(100000, 'x') + "/ARQ" + std::string(100000, 'y');
// The text found stands between two LFs, so it can be told from the head and the tail. The x's lie
// before it and the y's after it, so a head or tail taken from the wrong side shows.
const std::string kLongShown = std::string(LineReader::kKeptHead, 'x') + "\n/ARQ\n" +
                               std::string(LineReader::kKeptTail, 'y');
// Lines up to the first CR LF that lies across the edge of the first block
// of a read from the line after them, and not of a read from the start.
const std::string kBeforeEdge = std::string(1000, 'f') + "\r\n";
// Read from this line's start, its CR is the last byte of the first block and its LF the first of
// the second. In a whole read the 1002 bytes of kBeforeEdge come first and move the pair off the
// edge.
const std::string kEdge(LineReader::kDefaultBlockSize - 1, 'e');
// The views point into string literals, which outlive every reader that may hold them.
const std::vector<std::string_view> kSearched = {"/ARQ", "CONNECT"};

// `to` is not included, so numbered(0, 1500) is a byte-for-byte beginning of numbered(0, 4000), as
// a log that was appended to would be.
std::string numbered(int from, int to) {
  std::string bytes;
  for (int i = from; i < to; ++i) {
    bytes += "+ 00:22:31  CONNECT 2400/ARQ " + std::to_string(i) + "\r\n";
  }
  return bytes;
}

// The lines of numbered() without their CR LF, as a reader gives them.
Lines numberedLines(int from, int to) {
  Lines lines;
  for (int i = from; i < to; ++i) {
    lines.push_back("+ 00:22:31  CONNECT 2400/ARQ " + std::to_string(i));
  }
  return lines;
}

// newLines is found by count, also where reading cannot resume: after "one", "two", a log of
// "one", "two more", "three" has two lines taken off its front and leaves "three".
struct ResumeCase {
  const char* what;
  std::string first;  // the log when it was read before
  std::string now;    // the log now, with the stamp that read put after it
  bool resumes;       // whether reading can go on from where that read stopped
  Lines newLines;     // what a whole read of it now gives after the lines read before
};

// What decides is the byte where the first read stopped. "one\r\ntwo" stops at 8 with its line
// unended. If the log now has CR LF at 8, reading goes on at 10; if "two" became "two more", a
// space stands there and the start is refused. A CR that ended the text is not counted, so an LF
// added later completes the pair, while a stamp's own CR LF after that CR does not.
std::vector<ResumeCase> resumeCases() {
  // A 0x1A at a line's start is itself the stopping place: left there, it ends the resumed read at
  // once, and overwritten by new lines, it gives them. After an unended line it stands where the
  // CR LF should be, and the start is refused.
  return {
      {"CR LF lines", "one\r\ntwo\r\n", "one\r\ntwo\r\nstamp\r\nthree\r\n", true,
       {"stamp", "three"}},
      {"LF only", "one\ntwo\n", "one\ntwo\nstamp\r\nthree\n", true, {"stamp", "three"}},
      {"a last line without line end, then a stamp", "one\r\ntwo",
       "one\r\ntwo\r\nstamp\r\nthree\r\n", true, {"stamp", "three"}},
      {"a last line without line end that its writer ended", "one\r\ntwo",
       "one\r\ntwo\r\nthree\r\n", true, {"three"}},
      {"a last line without line end that its writer went on with", "one\r\ntwo",
       "one\r\ntwo more\r\nthree\r\n", false, {"three"}},
      {"a last line ending in a CR, then a stamp", "one\r\ntwo\r",
       "one\r\ntwo\r\r\nstamp\r\nthree\r\n", false, {"stamp", "three"}},
      {"a last line ending in a CR that its LF followed", "one\r\ntwo\r",
       "one\r\ntwo\r\nthree\r\n", true, {"three"}},
      {"a 0x1A between lines", "one\r\n\x1atwo\r\n", "one\r\n\x1atwo\r\nstamp\r\n", true, {}},
      {"a 0x1A after a last line without line end", "one\r\ntwo\x1a",
       "one\r\ntwo\x1a\r\nstamp\r\n", false, {}},
      {"a 0x1A that lines appended overwrote", "one\r\n\x1a", "one\r\ntwo\r\n", true, {"two"}},
      {"empty lines", "\r\n\r\none\r\n\r\n", "\r\n\r\none\r\n\r\n\r\n\r\ntwo\r\n", true,
       {"", "", "two"}},
      {"one-byte lines and a CR within a line", "a\r\nb\nc\r\n", "a\r\nb\nc\r\nd\re\r\nf\ng\r\n",
       true, {"d\re", "f", "g"}},
      {"an empty log", "", "one\r\n", true, {"one"}},
      {"nothing new", "one\r\n", "one\r\n", true, {}},
      {"nothing new after a last line without line end", "one", "one\r\nstamp\r\n", true,
       {"stamp"}},
      {"long lines before and after", "a\r\n" + kLong + "\r\n",
       "a\r\n" + kLong + "\r\n" + kLong + "\r\nz\r\n", true, {kLongShown, "z"}},
      {"a long last line without line end", "a\r\n" + kLong, "a\r\n" + kLong + "\r\nstamp\r\n",
       true, {"stamp"}},
      {"a CR LF across a block's edge", kBeforeEdge, kBeforeEdge + kEdge + "\r\nnext\r\n", true,
       {kept(kEdge), "next"}},
      {"more lines than a batch", numbered(0, 1500), numbered(0, 4000), true,
       numberedLines(1500, 4000)},
  };
}

// Read takes the lines through the file's id. Aside takes them from the feed that openReadAside
// returns and then hands the file over with takeAsRead.
enum class Way { Read, Aside };

// What a read of the log gave, from its start or from where `from` says an
// earlier one stopped.
struct Reading {
  // False only when startAt refused. A read from the file's start, with no `from`, keeps true.
  bool started = true;
  Lines lines;
  // Passed as `from` to a later read, which is how one read goes on where another stopped.
  TextEnd end;
  // Compared only where checkResumedReading is told to count bytes.
  ReadFacts facts;
};

// The same room goes into each call, so a batch is added to the lines before the next one is asked
// for. An empty batch is the end.
Lines drain(LineFeed& feed) {
  std::vector<std::string_view> room(512);
  Lines lines;
  for (;;) {
    const std::span<const std::string_view> got = feed.next(room);
    if (got.empty()) return lines;
    lines.insert(lines.end(), got.begin(), got.end());
  }
}

// The stopping place and the facts are asked for once the lines are drained and before the file is
// closed, as they belong to the open file.
Reading readLog(Files& files, std::string_view name, Way way, const TextEnd* from = nullptr) {
  Reading r;
  if (way == Way::Read) {
    const FileId f = files.openRead(name);
    // A last line left unended makes startAt step over the CR LF put after it since. A refusal is
    // noted and not asserted, because the lines read after it are checked too.
    if (from) r.started = files.startAt(f, from->offset, from->lastLineUnended);
    forEachLine(files, f, [&](std::string_view line) { r.lines.emplace_back(line); });
    r.end = files.textEnd(f);
    r.facts = files.readFacts(f);
    files.close(f);
    return r;
  }
  const AsideRead aside = files.openReadAside(name);
  EXPECT_NE(aside.feed, nullptr);
  // EXPECT_NE lets the function go on after a failure, so without this return the null feed would
  // be dereferenced below.
  if (aside.feed == nullptr) return r;
  if (from) r.started = files.startAt(aside.file, from->offset, from->lastLineUnended);
  r.lines = drain(*aside.feed);
  r.end = files.textEnd(aside.file);
  EXPECT_TRUE(files.takeAsRead(aside.file, name));
  // Asked again after takeAsRead: the handover must not change where the text stopped.
  const TextEnd taken = files.textEnd(aside.file);
  EXPECT_EQ(taken.offset, r.end.offset);
  EXPECT_EQ(taken.lastLineUnended, r.end.lastLineUnended);
  r.facts = files.readFacts(aside.file);
  files.close(aside.file);
  return r;
}

// The log read as it was, and then as it is now from where that read
// stopped, against a whole read of it now, its plain twin.
void checkResumedReading(Files& files, const std::function<void(const std::string&)>& put,
                         Way way, bool countsBytes, const std::string& how) {
  // Set before the logs are read, since kLongShown expects "/ARQ" to be kept from the middle of a
  // long line.
  files.searchLongLinesFor(kSearched);
  for (const ResumeCase& c : resumeCases()) {
    const std::string what = std::string(c.what) + ", " + how;
    put(c.first);
    const Reading before = readLog(files, "TEXT.LOG", way);
    put(c.now);
    // Read the plain way whatever `way` is, so that a read aside is measured against something
    // other than itself.
    const Reading whole = readLog(files, "TEXT.LOG", Way::Read);
    const Reading resumed = readLog(files, "TEXT.LOG", way, &before.end);
    ASSERT_EQ(resumed.started, c.resumes) << what;
    // Without this, the iterator below could be moved past the end of the whole read's lines.
    ASSERT_GE(whole.lines.size(), before.lines.size()) << what;
    const Lines wholeNew(whole.lines.begin() + static_cast<std::ptrdiff_t>(before.lines.size()),
                         whole.lines.end());
    EXPECT_EQ(wholeNew, c.newLines) << what;
    // After a refused start the file is still at its beginning, so the read must give the whole
    // log.
    if (!c.resumes) {
      EXPECT_EQ(resumed.lines, whole.lines) << what << ": read from the start";
      continue;
    }
    EXPECT_EQ(Lines(whole.lines.begin(),
                    whole.lines.begin() + static_cast<std::ptrdiff_t>(before.lines.size())),
              before.lines)
        << what << ": the lines read before are still the log's";
    EXPECT_EQ(resumed.lines, c.newLines) << what;
    // Both offsets count from the start of the file, so a resumed read must stop at the same
    // number as a whole one.
    EXPECT_EQ(resumed.end.offset, whole.end.offset) << what;
    EXPECT_EQ(resumed.end.lastLineUnended, whole.end.lastLineUnended) << what;
    if (countsBytes) {
      // The CR LF stepped over is not counted as read. For "one\r\ntwo" followed by a stamp and
      // "three", the start is 8 + 2 = 10, and of 24 bytes 14 are read. Bytes after a 0x1A do
      // count, though they give no lines.
      const std::uint64_t start = before.end.offset + (before.end.lastLineUnended ? 2 : 0);
      EXPECT_EQ(resumed.facts.lines, c.newLines.size()) << what;
      EXPECT_EQ(resumed.facts.bytes, c.now.size() - start) << what;
    }
  }
}

TEST_F(PosixFilesTest, ReadingOnFromWhereAReadStoppedGivesWhatAWholeReadGivesAfterIt) {
  const auto put = [this](const std::string& bytes) { make("TEXT.LOG", bytes); };
  // Run with the layer's own setting and with 0, as reading ahead must make no difference to
  // lines, ends or facts.
  for (const std::uint64_t readAheadFrom : {PosixFiles::kReadAheadFrom, std::uint64_t{0}}) {
    files_.setReadAheadFrom(readAheadFrom);
    for (const Way way : {Way::Read, Way::Aside}) {
      checkResumedReading(files_, put, way, true,
                          std::string(way == Way::Aside ? "read aside" : "read") +
                              ", read ahead from " + std::to_string(readAheadFrom));
    }
  }
}

TEST(MemoryFilesResume, ReadingOnFromWhereAReadStoppedGivesWhatAWholeReadGivesAfterIt) {
  testing::MemoryFiles files;
  files.readsAside = true;
  // kEdge is measured by this block size, so with another one its CR LF would not lie across an
  // edge.
  files.blockSize = LineReader::kDefaultBlockSize;
  const auto put = [&](const std::string& bytes) { files.addFile("/TEXT.LOG", bytes); };
  for (const Way way : {Way::Read, Way::Aside}) {
    // The facts of the in-memory files are not compared, hence false.
    checkResumedReading(files, put, way, false, way == Way::Aside ? "read aside" : "read");
  }
}

// Where a read stopped, worked out by hand: past the last LF, at a CR that
// ended the text (the first half of a CR LF), or at a 0x1A.
struct EndCase {
  const char* what;
  std::string bytes;
  std::uint64_t startAt;
  // Goes to readLog as the lastLineUnended of an earlier read: the bytes at startAt must be CR LF,
  // and reading begins after them.
  bool skipStampLineEnd;
  // Counted from the start of the file, also when the read began further in.
  std::uint64_t offset;
  bool lastLineUnended;
};

// In "a\r\nbc\r" the last line starts at 3 and its CR is at 5, so the text stops at 5, unended. In
// "a\r\n\r" the last line is empty, yet still unended, at 3. One literal is split after \x1a
// because b and c are hex digits and would be taken into the escape.
const EndCase kEndCases[] = {
    {"empty", "", 0, false, 0, false},
    {"CR LF", "a\r\nbc\r\n", 0, false, 7, false},
    {"LF", "a\nbc\n", 0, false, 5, false},
    {"no line end", "a\r\nbc", 0, false, 5, true},
    {"a CR that ends the text", "a\r\nbc\r", 0, false, 5, true},
    {"an empty last line of a CR alone", "a\r\n\r", 0, false, 3, true},
    {"a CR within the last line", "a\rb", 0, false, 3, true},
    {"a 0x1A at a line's start", "a\r\n\x1a" "bc\r\n", 0, false, 3, false},
    {"a 0x1A within a line", "a\r\nbc\x1a\r\n", 0, false, 5, true},
    {"a CR before a 0x1A", "a\r\nbc\r\x1a", 0, false, 5, true},
    {"a 0x1A first", "\x1a", 0, false, 0, false},
    {"read from a line's start", "a\r\nbc\r\nd", 3, false, 8, true},
    {"read from the end", "a\r\n", 3, false, 3, false},
    {"read past a stamp's CR LF", "a\r\n\r\nbc", 3, true, 7, true},
    {"read past a stamp's CR LF at the end", "a\r\n\r\n", 3, true, 5, false},
    {"a 0x1A after where the read started", "a\r\nbc\r\n\x1azz", 3, false, 7, false},
};

void checkTextEnds(Files& files, const std::function<void(const std::string&)>& put, Way way,
                   const std::string& how) {
  for (const EndCase& c : kEndCases) {
    put(c.bytes);
    // A made-up earlier end. Rows that read from the beginning pass 0 and false, which must be
    // accepted even for an empty file.
    const TextEnd from{c.startAt, c.skipStampLineEnd};
    const Reading r = readLog(files, "TEXT.LOG", way, &from);
    EXPECT_TRUE(r.started) << c.what << ", " << how;
    EXPECT_EQ(r.end.offset, c.offset) << c.what << ", " << how;
    EXPECT_EQ(r.end.lastLineUnended, c.lastLineUnended) << c.what << ", " << how;
  }
}

TEST_F(PosixFilesTest, TheTextStopsPastItsLastLineEnd) {
  const auto put = [this](const std::string& bytes) { make("TEXT.LOG", bytes); };
  for (const std::uint64_t readAheadFrom : {PosixFiles::kReadAheadFrom, std::uint64_t{0}}) {
    files_.setReadAheadFrom(readAheadFrom);
    for (const Way way : {Way::Read, Way::Aside}) {
      checkTextEnds(files_, put, way, "read ahead from " + std::to_string(readAheadFrom));
    }
  }
}

TEST(MemoryFilesResume, TheTextStopsPastItsLastLineEnd) {
  testing::MemoryFiles files;
  files.readsAside = true;
  const auto put = [&](const std::string& bytes) { files.addFile("/TEXT.LOG", bytes); };
  for (const Way way : {Way::Read, Way::Aside}) checkTextEnds(files, put, way, "");
}

// Refused, reading goes on from where it stood, the start of the file or
// the line after those read.
struct RefusalCase {
  const char* what;
  std::string bytes;
  // With 2, the whole text, one more call is made, so that the end has been met before startAt is
  // tried.
  std::size_t linesReadFirst;
  std::uint64_t offset;
  bool skipStampLineEnd;
  Lines after;
};

void checkRefusals(Files& files, const std::function<void(const std::string&)>& put) {
  // "one\r\ntwo\r\n" has 10 bytes. Offset 11 lies beyond them; 9 with a CR LF to skip would need a
  // byte 10; at 5 stands a "t", and at 4 the LF of a pair whose CR is at 3. With one more CR at 10
  // only half a pair is there, and that CR also gives the empty last line.
  const RefusalCase cases[] = {
      {"past the end", "one\r\ntwo\r\n", 0, 11, false, {"one", "two"}},
      {"the stamp's CR LF past the end", "one\r\ntwo\r\n", 0, 9, true, {"one", "two"}},
      {"half the stamp's CR LF past the end", "one\r\ntwo\r\n\r", 0, 10, true,
       {"one", "two", ""}},
      {"no CR LF there", "one\r\ntwo\r\n", 0, 5, true, {"one", "two"}},
      {"an LF alone there", "one\r\ntwo\r\n", 0, 4, true, {"one", "two"}},
      {"after a line was read", "one\r\ntwo\r\n", 1, 5, false, {"two"}},
      {"after the end was reached", "one\r\ntwo\r\n", 2, 5, false, {}},
  };
  for (const RefusalCase& c : cases) {
    put(c.bytes);
    const FileId f = files.openRead("TEXT.LOG");
    std::string_view line;
    for (std::size_t i = 0; i < c.linesReadFirst; ++i) {
      ASSERT_TRUE(files.nextLine(f, line));
    }
    if (c.linesReadFirst == 2) {
      // The end is known only from a call that gives nothing, not from taking the last line.
      EXPECT_FALSE(files.nextLine(f, line));
    }
    EXPECT_FALSE(files.startAt(f, c.offset, c.skipStampLineEnd)) << c.what;
    Lines lines;
    // Shows that the refusal moved nothing: what is left are the lines not yet taken.
    forEachLine(files, f, [&](std::string_view l) { lines.emplace_back(l); });
    files.close(f);
    EXPECT_EQ(lines, c.after) << c.what;
  }
}

TEST_F(PosixFilesTest, ReadingStartsElsewhereOnlyBeforeItBeginsAndWithinTheFile) {
  const auto put = [this](const std::string& bytes) { make("TEXT.LOG", bytes); };
  for (const std::uint64_t readAheadFrom : {PosixFiles::kReadAheadFrom, std::uint64_t{0}}) {
    files_.setReadAheadFrom(readAheadFrom);
    checkRefusals(files_, put);
  }
  // At the end itself reading starts, and gives nothing.
  make("TEXT.LOG", "one\r\n");
  // The file has 5 bytes, so 5 is the highest offset that is accepted.
  const FileId f = files_.openRead("TEXT.LOG");
  EXPECT_TRUE(files_.startAt(f, 5, false));
  std::string_view line;
  EXPECT_FALSE(files_.nextLine(f, line));
  files_.close(f);
}

TEST(MemoryFilesResume, ReadingStartsElsewhereOnlyBeforeItBeginsAndWithinTheFile) {
  testing::MemoryFiles files;
  checkRefusals(files, [&](const std::string& bytes) { files.addFile("/TEXT.LOG", bytes); });
}

// What the layer says of a file read from elsewhere is of the file: the
// 0x1A's place in it, and the progress of the bytes this read reads.
TEST_F(PosixFilesTest, AReadFromElsewhereSaysWhereInTheFileItsEndMarkIs) {
  // 13 bytes: "two" starts at 5, the 0x1A is at 10 and two bytes follow it.
  make("TEXT.LOG", "one\r\ntwo\r\n\x1azz");
  for (const std::uint64_t readAheadFrom : {PosixFiles::kReadAheadFrom, std::uint64_t{0}}) {
    files_.setReadAheadFrom(readAheadFrom);
    std::ostringstream warnings;
    files_.setWarnings(&warnings);
    ReadProgress shown;
    files_.setProgress(&shown);
    const FileId f = files_.openRead("TEXT.LOG");
    ASSERT_TRUE(files_.startAt(f, 5, false));
    // Already 13 - 5 = 8 before a line is taken, so the total covers what this read has to read
    // and not the file's size.
    EXPECT_EQ(shown.totalBytes, 8u);
    EXPECT_EQ(files_.readLine(f), "two");
    std::string_view line;
    EXPECT_FALSE(files_.nextLine(f, line));
    files_.close(f);
    EXPECT_EQ(shown.bytesRead, 8u) << "read ahead from " << readAheadFrom;
    // The 0x1A is the sixth byte of this read, but the warning must give its place in the file.
    EXPECT_EQ(warnings.str(), "tallyrix: warning: TEXT.LOG (" + (root_ / "TEXT.LOG").string() +
                                  "): 0x1A at byte 10: the 2 bytes after it are not read\n");
    // The stream and the progress are locals of this round, so the layer must let go of both
    // before they are destroyed.
    files_.setWarnings(nullptr);
    files_.setProgress(nullptr);
  }
}

// The FNV-1a digests of "" and "foobar", as published with the algorithm.
constexpr std::uint64_t kDigestOfNothing = 0xcbf29ce484222325u;
constexpr std::uint64_t kDigestOfFoobar = 0x85944171f73967e8u;

// The range runs from `from` up to, not including, `to`. A digest of 0 is the answer for a range
// that is refused.
struct DigestCase {
  const char* what;
  std::uint64_t from;
  std::uint64_t to;
  std::uint64_t digest;
};

void checkDigests(Files& files, const std::function<void(const std::string&)>& put) {
  // The z's fill 8 to 5007, their CR LF is at 5008 and "last" starts at 5010, so 5006 to 5012 is
  // "zz\r\nla". The size, 5016, is above the 4096 bytes that identify digests.
  const std::string bytes = "foobar\r\n" + std::string(5000, 'z') + "\r\nlast\r\n";
  put(bytes);
  // 4096 bytes is the longest range that gives a digest; one more gives 0. An empty range is no
  // refusal and gives the digest of nothing, which is not 0.
  const DigestCase cases[] = {
      {"the first bytes", 0, 6, kDigestOfFoobar},
      {"bytes further in", 5006, 5012, digest("zz\r\nla")},
      {"no bytes", 3, 3, kDigestOfNothing},
      {"4 KiB", 8, 8 + 4096, digest(std::string(4096, 'z'))},
      {"more than 4 KiB", 8, 8 + 4097, 0},
      {"up to the end", bytes.size() - 6, bytes.size(), digest("last\r\n")},
      {"past the end", bytes.size() - 6, bytes.size() + 1, 0},
      {"backwards", 6, 0, 0},
  };
  const FileId f = files.openRead("TEXT.LOG");
  // One line is taken first, so that the next can show that digests and identify left the reading
  // where it was.
  EXPECT_EQ(files.readLine(f), "foobar");
  for (const DigestCase& c : cases) EXPECT_EQ(files.digestOf(f, c.from, c.to), c.digest) << c.what;
  const LogIdentity id = files.identify(f);
  EXPECT_EQ(id.size, bytes.size());
  EXPECT_EQ(id.headDigest, digest(std::string_view(bytes).substr(0, 4096)));
  EXPECT_EQ(files.readLine(f), std::string(5000, 'z')) << "the reading was not moved";
  files.close(f);

  put("foobar");
  const FileId small = files.openRead("TEXT.LOG");
  // A file shorter than 4096 bytes is digested whole.
  EXPECT_EQ(files.identify(small).headDigest, kDigestOfFoobar);
  EXPECT_EQ(files.identify(small).size, 6u);
  EXPECT_EQ(files.readLine(small), "foobar");
  files.close(small);

  // A file of another layer's, or none, is no log this one knows.
  EXPECT_EQ(files.identify(small).size, 0u);
  // `small` is closed by now, and a stale id must give zeros or false, not a failure.
  EXPECT_EQ(files.digestOf(small, 0, 6), 0u);
  EXPECT_FALSE(files.startAt(small, 0, false));
  EXPECT_EQ(files.textEnd(small).offset, 0u);
}

TEST_F(PosixFilesTest, ALogIsKnownByItsFileAndItsFirstBytes) {
  checkDigests(files_, [this](const std::string& bytes) { make("TEXT.LOG", bytes); });
  make("OTHER.LOG", "foobar");
  struct stat st;
  // A bare name, so stat finds the file only while the current directory is the one make() writes
  // into.
  ASSERT_EQ(::stat("OTHER.LOG", &st), 0);
  const AsideRead aside = files_.openReadAside("OTHER.LOG");
  // Asked before the feed is drained, which must still give its line afterwards.
  const LogIdentity id = files_.identify(aside.file);
  EXPECT_EQ(id.device, static_cast<std::uint64_t>(st.st_dev));
  EXPECT_EQ(id.inode, static_cast<std::uint64_t>(st.st_ino));
  EXPECT_EQ(id.headDigest, kDigestOfFoobar);
  EXPECT_EQ(drain(*aside.feed), Lines{"foobar"});
  files_.close(aside.file);
  const FileId append = files_.openAppend("OTHER.LOG");
  EXPECT_EQ(files_.identify(append).inode, 0u) << "only a file open for reading";
  files_.close(append);
}

TEST(MemoryFilesResume, ALogIsKnownByItsFileAndItsFirstBytes) {
  testing::MemoryFiles files;
  checkDigests(files, [&](const std::string& bytes) { files.addFile("/TEXT.LOG", bytes); });
  // Opens the file anew each time, so that each identity is of the log as it stands at that
  // moment.
  const auto identity = [&] {
    const FileId f = files.openRead("TEXT.LOG");
    const LogIdentity id = files.identify(f);
    files.close(f);
    return id;
  };
  // The log is "foobar" here, as checkDigests left it.
  const LogIdentity before = identity();
  // Giving an existing name other bytes with addFile keeps its inode, as appending does.
  // addNewFile below gives a new one, as renaming another file over the name does.
  files.addFile("/TEXT.LOG", "foobar\r\nmore\r\n");
  const LogIdentity appended = identity();
  files.addNewFile("/TEXT.LOG", "foobar");
  const LogIdentity renamedOver = identity();
  EXPECT_EQ(appended.device, before.device);
  EXPECT_EQ(appended.inode, before.inode);
  EXPECT_EQ(appended.size, 14u);
  // The first bytes are the same as before, so here the inode alone tells the two files apart.
  EXPECT_NE(renamedOver.inode, before.inode);
  EXPECT_EQ(renamedOver.headDigest, kDigestOfFoobar);
}

}  // namespace
}  // namespace tallyrix
