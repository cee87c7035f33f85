#include "platform/line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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
      {"a\r", {"a"}},
      {"a\r\nb\r", {"a", "b"}},
      {"a\r\x1a", {"a"}},
      {"a\r\nb\r\x1a"
       "c\r\n",
       {"a", "b"}},
      {"a\rb", {"a\rb"}},
      {"a\rb\x1a", {"a\rb"}},
      {"a\r\r", {"a\r"}},
      {"\r", {""}},
      {"a\r\n\r", {"a", ""}},
      {"a\r\n\x1a"
       "b\r\n",
       {"a"}},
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
  std::string longLine(LineReader::kKeptLength, 'x');
  longLine[54321] = '\0';
  Lines got = readAll("short\r\n" + longLine + "\r\nend", 64, 1000);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1], longLine);
  EXPECT_EQ(got[2], "end");
}

// A source of `size` bytes that are all `fill`, ending in `tail`, without
// holding them: a line of gigabytes costs the test no memory either.
class LongSource : public ByteSource {
 public:
  LongSource(std::uint64_t size, char fill, std::string tail)
      : size_(size), fill_(fill), tail_(std::move(tail)) {}
  std::size_t read(char* buffer, std::size_t size) override {
    const std::uint64_t total = size_ + tail_.size();
    std::size_t n = 0;
    if (offset_ < size_) {
      n = static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - offset_));
      std::memset(buffer, fill_, n);
      offset_ += n;
    }
    while (n < size && offset_ < total) buffer[n++] = tail_[offset_++ - size_];
    return n;
  }

 private:
  std::uint64_t size_;
  char fill_;
  std::string tail_;
  std::uint64_t offset_ = 0;
};

// A line is kept up to kKeptLength bytes exactly as it was read; a longer
// one is its first kKeptHead bytes and its last kKeptTail, whichever way its
// bytes arrive.
TEST(LineReader, ALongLineKeepsItsHeadAndItsLastBytes) {
  const std::size_t head = LineReader::kKeptHead;
  const std::size_t tail = LineReader::kKeptTail;
  const std::string start = "> 00:19:10  RemoteAccess ";
  const std::string end = "msgs relinked";
  auto line = [&](std::size_t length) {
    std::string text = start;
    for (std::size_t i = text.size(); i + end.size() < length; ++i)
      text += static_cast<char>('a' + i % 26);
    return text + end;
  };
  auto kept = [&](const std::string& text) {
    return text.size() <= head + tail ? text
                                      : text.substr(0, head) + text.substr(text.size() - tail);
  };
  struct Case {
    const char* name;
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"a line of the kept length",
       line(head + tail) + "\r\nnext\r\n",
       {line(head + tail), "next"}},
      {"a line of the kept length and its CR", line(head + tail) + "\r", {line(head + tail)}},
      {"one byte more",
       line(head + tail + 1) + "\r\nnext\r\n",
       {kept(line(head + tail + 1)), "next"}},
      {"a line of 300,000 bytes", line(300000) + "\r\nnext\n", {kept(line(300000)), "next"}},
      {"a line of 300,000 bytes ending the text in CR", line(300000) + "\r", {kept(line(300000))}},
      {"a line of 300,000 bytes before 0x1A",
       line(300000) + "\x1a"
                      "rest\r\n",
       {kept(line(300000))}},
      {"a CR in the middle of a long line stays",
       line(200000) + "\rmore\r\n",
       {kept(line(200000) + "\rmore")}},
      {"long lines one after the other",
       line(70000) + "\n" + line(140000) + "\r\n" + line(10) + "\n",
       {kept(line(70000)), kept(line(140000)), line(10)}},
  };
  for (const Case& c : cases) {
    for (std::size_t block : {std::size_t{64}, std::size_t{4096}, LineReader::kDefaultBlockSize}) {
      for (std::size_t chunk : {std::size_t{1000}, std::size_t{1} << 20}) {
        EXPECT_EQ(readAll(c.bytes, block, chunk), c.lines)
            << c.name << " block " << block << " chunk " << chunk;
        ChunkSource source(c.bytes, chunk);
        LineReader reader(source, block);
        std::vector<std::string_view> batch(4);
        Lines lines;
        while (const std::size_t n = reader.next(std::span(batch))) {
          for (std::size_t i = 0; i < n; ++i) lines.emplace_back(batch[i]);
        }
        EXPECT_EQ(lines, c.lines) << c.name << " in batches, block " << block << " chunk " << chunk;
      }
    }
  }
}

// A text of gigabytes without a line end is one line, read to its end
// through a block that does not grow past twice the kept length.
TEST(LineReader, AGigabyteLineWithoutALineEndIsReadInBoundedMemory) {
  LongSource source(std::uint64_t{3} << 30, '\0', "\r");
  LineReader reader(source);
  std::string_view line;
  ASSERT_TRUE(reader.next(line));
  EXPECT_EQ(line, std::string(LineReader::kKeptLength, '\0'));
  EXPECT_FALSE(reader.next(line));
  EXPECT_LE(reader.blockCapacity(),
            std::max<std::size_t>(LineReader::kDefaultBlockSize, 2 * LineReader::kKeptLength + 2));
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
  const std::string bytes =
      "one\r\ntwo\n\nfour is longer\r\n\x1a"
      "after";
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
  bytes +=
      "beyond the end\x1a"
      "not text\r\nnor this\r\n";
  written.push_back("beyond the end");
  for (std::size_t block : {64u, 65u, 100u, 1000u, 4096u, 65536u}) {
    for (std::size_t room : {1u, 2u, 3u, 17u, 512u}) {
      for (std::size_t chunk : {13u, 64u, 100000u}) {
        for (LineReader::Search search :
             {LineReader::Search::Widest, LineReader::Search::SixteenBytes}) {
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
