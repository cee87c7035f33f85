#include "platform/line_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tallyrix {
namespace {

class ChunkSource : public ByteSource {
 public:
  ChunkSource(std::string bytes, std::size_t chunk) : bytes_(std::move(bytes)), chunk_(chunk) {}
  std::size_t read(char* buffer, std::size_t size) override {
    std::size_t n = std::min({size, chunk_, bytes_.size() - offset_});
    std::memcpy(buffer, bytes_.data() + offset_, n);
    offset_ += n;
    ++calls;
    return n;
  }
  int calls = 0;

 private:
  std::string bytes_;
  std::size_t chunk_;
  std::size_t offset_ = 0;
};

std::vector<std::string> readAll(const std::string& bytes, std::size_t block, std::size_t chunk) {
  ChunkSource source(bytes, chunk);
  LineReader reader(source, block);
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.next(line)) lines.emplace_back(line);
  return lines;
}

using Lines = std::vector<std::string>;

TEST(LineReader, SplitsTheWaysDosTextEnds) {
  struct Case {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb", {"a", "b"}},
      {"\r\n", {""}},
      {"\r\n\r\n", {"", ""}},
      {"a\rb\r\n", {"a\rb"}},
      {"a\r\r\n", {"a\r"}},
      {"a\r\n\x1a" "b\r\n", {"a"}},
      {"a\x1a\r\nb", {"a"}},
      {"\x1a", {}},
      {std::string("n\0l\r\n", 5), {std::string("n\0l", 3)}},
  };
  for (const Case& c : cases) {
    for (std::size_t block : {1u, 2u, 3u, 7u, 4096u}) {
      for (std::size_t chunk : {1u, 3u, 4096u}) {
        EXPECT_EQ(readAll(c.bytes, block, chunk), c.lines)
            << "bytes '" << c.bytes << "' block " << block << " chunk " << chunk;
      }
    }
  }
}

TEST(LineReader, LinesLongerThanTheBlockArriveWhole) {
  std::string longLine(100000, 'x');
  longLine[54321] = '\0';
  Lines got = readAll("short\r\n" + longLine + "\r\nend", 64, 1000);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1], longLine);
  EXPECT_EQ(got[2], "end");
}

TEST(LineReader, ReadsInBlocksNotPerLine) {
  std::string bytes;
  for (int i = 0; i < 10000; ++i) bytes += "> 00:19:17  Lost carrier\r\n";
  ChunkSource source(bytes, 1 << 20);
  LineReader reader(source, 64 * 1024);
  std::string_view line;
  int lines = 0;
  while (reader.next(line)) ++lines;
  EXPECT_EQ(lines, 10000);
  EXPECT_LT(source.calls, 10);
}

}  // namespace
}  // namespace tallyrix

namespace tallyrix {
namespace {

// Views of one batch must all stay valid together: a batch ends where the
// block does, and the next batch reads on from there.
TEST(LineReaderBatchTest, BatchesHoldTheSameLinesAsSingleReads) {
  const std::string bytes = "one\r\ntwo\n\nfour is longer\r\n\x1a" "after";
  const Lines expected = {"one", "two", "", "four is longer"};
  for (std::size_t block : {1u, 3u, 7u, 64u}) {
    for (std::size_t room : {1u, 2u, 5u}) {
      ChunkSource source(bytes, 4);
      LineReader reader(source, block);
      std::vector<std::string_view> batch(room);
      Lines lines;
      while (const std::size_t n = reader.next(std::span(batch))) {
        ASSERT_LE(n, room);
        for (std::size_t i = 0; i < n; ++i) lines.emplace_back(batch[i]);
      }
      EXPECT_EQ(lines, expected) << "block " << block << " room " << room;
    }
  }
}

// Blocks of many lines are searched many bytes at a time: line ends at
// every position of such a step, lines spanning steps and blocks, batches
// that fill up in the middle of a step, and an end-of-text byte deep in a
// block all give the lines that were written, whichever compares search.
TEST(LineReaderBatchTest, LinesOfEveryLengthAcrossLongBlocks) {
  std::string bytes;
  Lines written;
  for (std::size_t length = 0; length < 150; ++length) {
    std::string line;
    for (std::size_t i = 0; i < length; ++i) line += static_cast<char>('a' + (length + i) % 26);
    if (length % 7 == 3) line[length / 2] = '\r';
    written.push_back(line);
    bytes += line;
    bytes += length % 3 == 0 ? "\n" : "\r\n";
  }
  const std::size_t kept = written.size();
  bytes += "beyond the end\x1a" "not text\r\nnor this\r\n";
  written.push_back("beyond the end");
  for (std::size_t block : {64u, 65u, 100u, 1000u, 4096u, 65536u}) {
    for (std::size_t room : {1u, 2u, 3u, 17u, 512u}) {
      for (std::size_t chunk : {13u, 64u, 100000u}) {
        for (LineReader::Search search : {LineReader::Search::Widest, LineReader::Search::SixteenBytes}) {
          ChunkSource source(bytes, chunk);
          LineReader reader(source, block, search);
          std::vector<std::string_view> batch(room);
          Lines lines;
          while (const std::size_t n = reader.next(std::span(batch))) {
            ASSERT_LE(n, room);
            for (std::size_t i = 0; i < n; ++i) lines.emplace_back(batch[i]);
          }
          EXPECT_EQ(lines.size(), kept + 1);
          EXPECT_EQ(lines, written) << "block " << block << " room " << room << " chunk " << chunk
                                    << " widest " << (search == LineReader::Search::Widest);
        }
      }
    }
  }
}

// The reader knows that a line without a line end is the last one only
// once a read has found the end, which is a refill: it comes in a batch of
// its own.
TEST(LineReaderBatchTest, ALastLineWithoutLineEndComesInABatchOfItsOwn) {
  ChunkSource source("a\nb\nlast", 100);
  LineReader reader(source, 64);
  std::vector<std::string_view> batch(8);
  ASSERT_EQ(reader.next(std::span(batch)), 2u);
  EXPECT_EQ(batch[0], "a");
  EXPECT_EQ(batch[1], "b");
  ASSERT_EQ(reader.next(std::span(batch)), 1u);
  EXPECT_EQ(batch[0], "last");
  EXPECT_EQ(reader.next(std::span(batch)), 0u);
}

}  // namespace
}  // namespace tallyrix
