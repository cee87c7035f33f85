#include "platform/line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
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

// Where the next line would begin once the text is read, worked out by
// hand, whichever way the bytes arrive: a 0x1A first in a block leaves the
// last byte of the text in the block before.
TEST(LineReader, StopsPastTheLastLineEnd) {
  struct Case {
    std::string bytes;
    std::uint64_t offset;
    bool lastLineUnended;
  } cases[] = {
      {"", 0, false},
      {"a\r\nb\r\n", 6, false},
      {"a\nb\n", 4, false},
      {"a\r\nb", 4, true},
      {"a\r\nb\r", 4, true},
      {"\r", 0, true},
      {"a\r\r", 2, true},
      {"a\rb", 3, true},
      {"ab\n\x1a", 3, false},
      {"a\r\n\x1a" "b\r\n", 3, false},
      {"a\x1a\r\nb", 1, true},
      {"ab\r\x1a" "c\r\n", 2, true},
      {"\x1a", 0, false},
  };
  for (const Case& c : cases) {
    for (std::size_t block : {1u, 2u, 3u, 7u, 4096u}) {
      for (std::size_t chunk : {1u, 3u, 4096u}) {
        ChunkSource source(c.bytes, chunk);
        LineReader reader(source, block);
        std::string_view line;
        while (reader.next(line)) {
        }
        const LineReader::Stop stop = reader.stop();
        EXPECT_EQ(stop.offset, c.offset) << "bytes '" << c.bytes << "' block " << block;
        EXPECT_EQ(stop.lastLineUnended, c.lastLineUnended)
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

namespace tallyrix {
namespace {

constexpr std::size_t kHead = LineReader::kKeptHead;
constexpr std::size_t kTail = LineReader::kKeptTail;

std::shared_ptr<const SearchedTexts> searched(std::vector<std::string_view> texts) {
  return std::make_shared<const SearchedTexts>(texts);
}

Lines readSearching(const std::string& bytes, std::size_t block, std::size_t chunk,
                    const std::shared_ptr<const SearchedTexts>& texts, std::size_t room) {
  ChunkSource source(bytes, chunk);
  LineReader reader(source, block);
  reader.searchLongLinesFor(texts);
  std::vector<std::string_view> batch(room);
  Lines lines;
  while (const std::size_t n = reader.next(std::span(batch))) {
    for (std::size_t i = 0; i < n; ++i) lines.emplace_back(batch[i]);
  }
  return lines;
}

// A line of `length` bytes of filler that no text below holds, with the
// texts written in at the offsets given.
std::string placed(std::size_t length, std::vector<std::pair<std::size_t, std::string>> texts) {
  std::string line;
  for (std::size_t i = 0; i < length; ++i) line += static_cast<char>('a' + i % 23);
  for (const auto& [at, text] : texts) line.replace(at, text.size(), text);
  return line;
}

// The kept head, an LF, each piece followed by an LF, the kept tail.
std::string keptWith(const std::string& line, std::vector<std::string> pieces) {
  std::string kept = line.substr(0, kHead) + "\n";
  for (const std::string& piece : pieces) kept += piece + "\n";
  return kept + line.substr(line.size() - kTail);
}

// Texts searched for anywhere in a line are kept findable wherever they
// stand in a long line: those the kept head or tail holds stay there, the
// others are written in between; a text that the joining of head and tail
// would make up is not.
TEST(LineReader, ALongLineKeepsTheTextsItIsSearchedFor) {
  const auto texts = searched({"/ARQ", "\\NODELIST.", "2:280/428"});
  const std::size_t n = 300000;
  struct Case {
    const char* name;
    std::string line;
    std::string kept;
  } cases[] = {
      {"no text", placed(n, {}), keptWith(placed(n, {}), {})},
      {"a text ending at the head's end", placed(n, {{kHead - 4, "/ARQ"}}),
       keptWith(placed(n, {{kHead - 4, "/ARQ"}}), {})},
      {"a text across the head's end", placed(n, {{kHead - 2, "/ARQ"}}),
       keptWith(placed(n, {{kHead - 2, "/ARQ"}}), {"/ARQ"})},
      {"a text just past the head", placed(n, {{kHead, "/ARQ"}}),
       keptWith(placed(n, {{kHead, "/ARQ"}}), {"/ARQ"})},
      {"texts far past the head, written in the order given",
       placed(n, {{200000, "2:280/428"}, {250000, "/ARQ"}, {260000, "/ARQ"}}),
       keptWith(placed(n, {{200000, "2:280/428"}, {250000, "/ARQ"}, {260000, "/ARQ"}}),
                {"/ARQ", "2:280/428"})},
      {"a text across the tail's start", placed(n, {{n - kTail - 3, "\\NODELIST."}}),
       keptWith(placed(n, {{n - kTail - 3, "\\NODELIST."}}), {"\\NODELIST."})},
      {"a text in the tail", placed(n, {{n - 10, "/ARQ"}}),
       keptWith(placed(n, {{n - 10, "/ARQ"}}), {})},
      {"a text in the head and past it", placed(n, {{20, "/ARQ"}, {100000, "/ARQ"}}),
       keptWith(placed(n, {{20, "/ARQ"}, {100000, "/ARQ"}}), {})},
      {"head and tail that would join into a text",
       placed(n, {{kHead - 2, "/A"}, {n - kTail, "RQ"}}),
       keptWith(placed(n, {{kHead - 2, "/A"}, {n - kTail, "RQ"}}), {})},
      {"a line one byte past the kept length", placed(kHead + kTail + 1, {{kHead, "/ARQ"}}),
       placed(kHead + kTail + 1, {{kHead, "/ARQ"}})},
      {"a line the kept form would not make longer", placed(kHead + kTail + 6, {{kHead, "/ARQ"}}),
       keptWith(placed(kHead + kTail + 6, {{kHead, "/ARQ"}}), {"/ARQ"})},
      {"a line of the kept length", placed(kHead + kTail, {{kHead, "/A"}}),
       placed(kHead + kTail, {{kHead, "/A"}})},
  };
  for (const Case& c : cases) {
    for (std::size_t block : {std::size_t{64}, std::size_t{4096}, LineReader::kDefaultBlockSize,
                              std::size_t{1} << 20}) {
      for (std::size_t chunk : {std::size_t{1000}, std::size_t{1} << 20}) {
        for (std::size_t room : {1u, 4u}) {
          EXPECT_EQ(readSearching("first\r\n" + c.line + "\r\nnext\r\n", block, chunk, texts, room),
                    (Lines{"first", c.kept, "next"}))
              << c.name << " block " << block << " chunk " << chunk << " room " << room;
        }
      }
    }
  }
}

// What a reader that kept every line whole would let a search find, in
// the kept form the reader promises: the plain twin of the bounded reader.
std::string keptPlainly(const std::string& line, const std::vector<std::string_view>& texts) {
  if (line.size() <= LineReader::kKeptLength) return line;
  const std::string_view head = std::string_view(line).substr(0, kHead);
  const std::string_view tail = std::string_view(line).substr(line.size() - kTail);
  std::vector<std::string> pieces;
  for (const std::string_view text : texts) {
    if (line.find(text) != std::string::npos && head.find(text) == std::string::npos &&
        tail.find(text) == std::string::npos) {
      pieces.emplace_back(text);
    }
  }
  std::string kept = keptWith(line, pieces);
  return kept.size() > line.size() ? line : kept;
}

// Random long lines with random texts at random places (straddling the
// head's end and the tail's start among them), read in blocks of every
// kind: each line is the twin's, and each text is found in it exactly when
// the whole line holds it.
TEST(LineReader, LongLinesAreSearchedAsWholeLinesAre) {
  const std::vector<std::string_view> texts = {"/ARQ",      "\\NODELIST.", ".MO0;", "posted",
                                               "2:280/428", "Q",           "RQ/A",  "Q\r"};
  const auto searchedTexts = searched(texts);
  const std::string alphabet = "/ARQ.N;0o2:8\r";
  std::mt19937 random(1234);
  const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  for (int file = 0; file < 10; ++file) {
    std::string bytes;
    Lines whole;
    for (int l = 0; l < 12; ++l) {
      const std::size_t lengths[] = {40, kHead + kTail + below(12), 70000 + below(1000),
                                     140000 + below(1000), 300000 + below(1000)};
      const std::size_t length = lengths[below(std::size(lengths))];
      std::string line;
      for (std::size_t i = 0; i < length; ++i) {
        line += below(50) == 0 ? alphabet[below(alphabet.size())] : 'x';
      }
      for (std::size_t k = below(4); k > 0; --k) {
        const std::string_view text = texts[below(texts.size())];
        if (text.size() >= length) continue;
        const std::size_t places[] = {below(length - text.size()), kHead - below(text.size()),
                                      length - kTail - below(text.size())};
        const std::size_t at = places[below(std::size(places))];
        if (at + text.size() <= length) line.replace(at, text.size(), text);
      }
      // A CR that ends the line would belong to its line end.
      if (line.back() == '\r') line.back() = 'x';
      whole.push_back(line);
      // The last line may end the text without an LF, or at a 0x1A.
      const char* const lastEndings[] = {"\r\n", "", "\r", "\r\x1a/ARQ\r\n", "\x1aposted"};
      bytes += line + (l + 1 < 12 ? (below(2) == 0 ? "\r\n" : "\n")
                                  : lastEndings[below(std::size(lastEndings))]);
    }
    Lines expected;
    for (const std::string& line : whole) expected.push_back(keptPlainly(line, texts));
    for (std::size_t block :
         {std::size_t{64}, LineReader::kDefaultBlockSize, std::size_t{1} << 20}) {
      const std::size_t chunk = 1 + below(1 << 17);
      const Lines got = readSearching(bytes, block, chunk, searchedTexts, 1 + below(8));
      ASSERT_EQ(got.size(), whole.size());
      for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i], expected[i]) << "file " << file << " line " << i << " block " << block;
        for (const std::string_view text : texts) {
          EXPECT_EQ(got[i].find(text) != std::string::npos,
                    whole[i].find(text) != std::string::npos)
              << text << " in file " << file << " line " << i << " block " << block;
        }
      }
    }
  }
}

// The one-pass search finds what a search per text finds, in bytes where
// texts share their first bytes, overlap and stand at the very ends, with
// few bytes that start a text and with many.
TEST(SearchedTexts, FindsWhatASearchPerTextFinds) {
  const std::vector<std::string_view> few = {".MO0;",       ".MO1;", ".M", "M",    "\\NODEDIFF.",
                                             "\\NODELIST.", "OO",    "",   "a\nb", ".MO0;"};
  const std::vector<std::string_view> many = {"a1",  "b1", "c",  "d1", "e1", "f1",
                                              "g12", "h1", "i1", "j",  "k1", "1a"};
  struct Case {
    const char* name;
    std::vector<std::string_view> texts;
    std::size_t kept;
    std::string alphabet;
  } cases[] = {
      {"few lead bytes", few, 7, ".MO01;\\NODELISTF"},
      {"many lead bytes", many, 12, "abcdefghijk12"},
  };
  std::mt19937 random(99);
  for (const Case& c : cases) {
    const SearchedTexts searchedTexts(c.texts);
    EXPECT_EQ(searchedTexts.size(), c.kept)
        << c.name << ": the empty text, the one with an LF and the repeat go";
    for (int i = 0; i < 3000; ++i) {
      std::string bytes(random() % 100, ' ');
      for (char& b : bytes) b = c.alphabet[random() % c.alphabet.size()];
      std::vector<char> fast(searchedTexts.size(), 0);
      std::vector<char> plain(searchedTexts.size(), 0);
      const std::size_t known = random() % searchedTexts.size();
      fast[known] = plain[known] = 1;
      searchedTexts.find(bytes, fast);
      searchedTexts.findPlainly(bytes, plain);
      EXPECT_EQ(fast, plain) << c.name << ": " << bytes;
    }
  }
}

// A line of gigabytes with texts deep in it keeps them, through a block
// that grows no more than it does without texts.
TEST(LineReader, AGigabyteLineIsSearchedInBoundedMemory) {
  class Source : public ByteSource {
   public:
    std::size_t read(char* buffer, std::size_t size) override {
      const std::uint64_t total = std::uint64_t{1} << 30;
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, total - at_));
      std::memset(buffer, 'x', n);
      for (const std::uint64_t place : {std::uint64_t{700} << 20, total - kTail - 2}) {
        for (std::size_t i = 0; i < 4; ++i) {
          if (place + i >= at_ && place + i < at_ + n) buffer[place + i - at_] = "/ARQ"[i];
        }
      }
      at_ += n;
      return n;
    }

   private:
    std::uint64_t at_ = 0;
  } source;
  LineReader reader(source);
  reader.searchLongLinesFor(searched({"/ARQ", "2:280/428"}));
  std::string_view line;
  ASSERT_TRUE(reader.next(line));
  EXPECT_TRUE(line == std::string(kHead, 'x') + "\n/ARQ\n" + "RQ" + std::string(kTail - 2, 'x'));
  EXPECT_FALSE(reader.next(line));
  EXPECT_LE(reader.blockCapacity(),
            std::max<std::size_t>(LineReader::kDefaultBlockSize, 2 * LineReader::kKeptLength + 2));
}

// A line cut while its CR stands last in the block, its LF still unread:
// the CR is the line end's, not a byte a text could end with.
TEST(LineReader, TheCrOfALineEndEndsNoTextInALongLine) {
  const std::string line = std::string(200000, 'x') + "Q";
  const std::string bytes = "first\r\n" + line + "\r\n";
  ChunkSource source(bytes, bytes.size() - 1);
  LineReader reader(source, std::size_t{1} << 20);
  reader.searchLongLinesFor(searched({"Q\r"}));
  std::string_view got;
  ASSERT_TRUE(reader.next(got));
  ASSERT_TRUE(reader.next(got));
  EXPECT_TRUE(got == keptWith(line, {}));
  EXPECT_EQ(got.find("Q\r"), std::string_view::npos);
}

}  // namespace
}  // namespace tallyrix
