#include "platform/read_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/interrupt.h"
#include "platform/run_error.h"

namespace tallyrix {
namespace {

using Lines = std::vector<std::string>;

// Gives `bytes` in reads of at most `chunk` bytes; once `failAt` bytes are
// given, the next read fails the way `fail` does.
class TestSource : public ByteSource {
 public:
  TestSource(std::string bytes, std::size_t chunk, std::size_t failAt = std::string::npos,
             std::function<void()> fail = {})
      : bytes_(std::move(bytes)), chunk_(chunk), failAt_(failAt), fail_(std::move(fail)) {}
  std::size_t read(char* buffer, std::size_t size) override {
    if (offset_ >= failAt_) fail_();
    const std::size_t n = std::min({size, chunk_, bytes_.size() - offset_, failAt_ - offset_});
    std::memcpy(buffer, bytes_.data() + offset_, n);
    offset_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t chunk_;
  std::size_t failAt_;
  std::function<void()> fail_;
  std::size_t offset_ = 0;
};

// What a reader gives of the text, line by line, until its end or a
// failure; "!" followed by the error number, or "!signal", for a failure.
template <typename Reader>
Lines lines(Reader& reader, bool inBatches) {
  Lines got;
  try {
    if (inBatches) {
      std::vector<std::string_view> batch(7);
      while (const std::size_t n = reader.next(std::span(batch))) {
        for (std::size_t i = 0; i < n; ++i) got.emplace_back(batch[i]);
      }
    } else {
      std::string_view line;
      while (reader.next(line)) got.emplace_back(line);
    }
  } catch (const RunError& failure) {
    got.push_back("!" + std::to_string(failure.number));
  } catch (const Interrupted&) {
    got.push_back("!signal");
  }
  return got;
}

// Lines of every length from 0 to 149, some with a CR inside, some ending
// in LF alone, repeated to more lines than the chunks between the two
// threads hold.
std::string manyLines(std::size_t count) {
  std::string bytes;
  for (std::size_t n = 0; n < count; ++n) {
    const std::size_t length = n % 150;
    std::string line;
    for (std::size_t i = 0; i < length; ++i) line += static_cast<char>('a' + (n + i) % 26);
    if (length % 7 == 3) line[length / 2] = '\r';
    bytes += line;
    bytes += n % 3 == 0 ? "\n" : "\r\n";
  }
  return bytes;
}

// Read ahead, a text gives the lines, end and failures that the reader on
// its own gives, whatever its blocks, its reads and the way it is taken.
TEST(ReadAheadLines, GivesWhatTheReaderGives) {
  const std::string longLine(300000, 'x');
  std::string longWithTexts = longLine;
  longWithTexts.replace(LineReader::kKeptHead - 2, 4, "/ARQ");
  longWithTexts.replace(200000, 6, "posted");
  longWithTexts.replace(longWithTexts.size() - LineReader::kKeptTail - 3, 6, "posted");
  const std::vector<std::string_view> texts = {"/ARQ", "posted", "2:280/428"};
  const auto searched = std::make_shared<const SearchedTexts>(texts);
  const auto fail = [] { throw RunError(57); };
  const auto signal = [] { throw Interrupted{15}; };
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t failAt = std::string::npos;
    std::function<void()> fail = {};
    std::shared_ptr<const SearchedTexts> texts = nullptr;
  } cases[] = {
      {"nothing", ""},
      {"DOS line ends", "a\r\nb\nc\r\n\r\nlast"},
      {"a CR that ends the text", "a\r\nb\r"},
      {"0x1A ends the text",
       "a\r\nb\r\x1a"
       "c\r\n"},
      {"many lines", manyLines(40000)},
      {"long lines", "a\r\n" + longLine + "\r\n" + longLine + "\nz"},
      {"long lines holding searched texts, among short ones",
       manyLines(3000) + longWithTexts + "\r\n" + manyLines(3000) + longWithTexts + "\n" +
           longWithTexts.substr(1000) + "\r\nz",
       std::string::npos,
       {},
       searched},
      {"many lines, then a read fails", manyLines(30000), 600000, fail},
      {"a read fails at once", manyLines(10), 0, fail},
      {"many lines, then a signal", manyLines(30000), 700001, signal},
  };
  for (const Case& c : cases) {
    for (std::size_t block : {std::size_t{64}, std::size_t{4096}, LineReader::kDefaultBlockSize}) {
      for (std::size_t chunk : {std::size_t{1000}, std::size_t{1} << 20}) {
        for (bool inBatches : {false, true}) {
          TestSource alone(c.bytes, chunk, c.failAt, c.fail);
          LineReader reader(alone, block);
          reader.searchLongLinesFor(c.texts);
          const Lines expected = lines(reader, inBatches);
          TestSource source(c.bytes, chunk, c.failAt, c.fail);
          ReadAheadLines ahead(source, nullptr, block, c.texts);
          EXPECT_EQ(lines(ahead, inBatches), expected)
              << c.what << ", block " << block << ", reads of " << chunk << ", batches "
              << inBatches;
          EXPECT_EQ(ahead.endMarkOffset(), reader.endMarkOffset()) << c.what;
        }
      }
    }
  }
}

// The lines taken last stay as they were while the other thread reads on
// as far as it can; they may change only once the next are taken.
TEST(ReadAheadLines, TheLinesTakenStayWhileTheOtherThreadReadsOn) {
  const std::string bytes = manyLines(100000);
  TestSource alone(bytes, 1 << 16);
  LineReader reader(alone, 4096);
  const Lines expected = lines(reader, false);

  TestSource source(bytes, 1 << 16);
  ReadAheadLines ahead(source, nullptr, 4096);
  Lines got;
  std::size_t batches = 0;
  for (;;) {
    const std::span<const std::string_view> batch = ahead.nextLines();
    if (batch.empty()) break;
    // Every hundredth batch waits, so that the other thread fills all it
    // can before these lines are looked at.
    if (++batches % 100 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    for (const std::string_view line : batch) got.emplace_back(line);
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ(ahead.bytesTaken(), bytes.size());
}

// A reader dropped before the end of its text stops reading.
TEST(ReadAheadLines, StopsWhenDroppedBeforeTheEnd) {
  for (std::size_t taken : {0u, 1u, 20000u}) {
    TestSource source(manyLines(100000), 1 << 16);
    ReadAheadLines ahead(source, nullptr, 4096);
    std::string_view line;
    for (std::size_t i = 0; i < taken; ++i) ASSERT_TRUE(ahead.next(line));
  }
}

// Progress says how far the lines taken reach, not how far the other
// thread has read.
TEST(ReadAheadLines, ProgressFollowsTheLinesTaken) {
  const std::string bytes = manyLines(100000);
  ReadProgress progress;
  TestSource source(bytes, 1 << 16);
  ReadAheadLines ahead(source, &progress, 4096);
  std::string_view line;
  ASSERT_TRUE(ahead.next(line));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(progress.bytesRead, ahead.bytesTaken());
  EXPECT_LT(progress.bytesRead, bytes.size() / 2);
  while (ahead.next(line)) {
  }
  EXPECT_EQ(progress.bytesRead, bytes.size());
}

// A signal that asked the run to stop stops it when the next lines are
// taken, though they were read already.
TEST(ReadAheadLines, ASignalStopsTheTakingOfLinesReadAlready) {
  TestSource source(manyLines(100000), 1 << 16);
  ReadAheadLines ahead(source, nullptr, 4096);
  const std::span<const std::string_view> first = ahead.nextLines();
  ASSERT_FALSE(first.empty());
  requestInterrupt(15);
  try {
    ahead.nextLines();
    ADD_FAILURE() << "no Interrupted";
  } catch (const Interrupted& stop) {
    EXPECT_EQ(stop.signal, 15);
  }
  clearInterrupt();
}

}  // namespace
}  // namespace tallyrix
