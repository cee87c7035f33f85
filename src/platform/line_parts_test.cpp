#include "platform/line_parts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/run_error.h"
#include "support/string_source.h"

namespace tallyrix {
namespace {

// What the lines are searched for.
const std::vector<std::string_view> kTexts = {"needle", "pin"};

// A file in memory, with a read that fails from some offset on.
class TextRanges : public ByteRanges {
 public:
  TextRanges(std::string text, unsigned threads) : text_(std::move(text)), threads_(threads) {}

  std::uint64_t size() override { return text_.size(); }
  std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t size) override {
    if (offset + size > failFrom) throw RunError(errnum::DeviceIo);
    if (offset >= text_.size()) return 0;
    const std::size_t n = std::min<std::size_t>(size, text_.size() - offset);
    std::memcpy(buffer, text_.data() + offset, n);
    return n;
  }
  unsigned threads() override { return threads_; }
  std::shared_ptr<const SearchedTexts> longLineTexts() override {
    return std::make_shared<const SearchedTexts>(kTexts);
  }
  std::uint64_t leastShare() override { return 1; }
  void readThrough(const PartsEnd& end) override { ended.push_back(end); }

  std::uint64_t failFrom = ~std::uint64_t{0};
  std::vector<PartsEnd> ended;

 private:
  std::string text_;
  unsigned threads_;
};

// A part that keeps its lines. At a line that begins with "W" it waits for
// the parts before it, and notes how many lines they had counted then.
class KeptLines : public PartCount {
 public:
  explicit KeptLines(const std::vector<std::unique_ptr<KeptLines>>& all) : all_(all) {}
  void count(std::span<const std::string_view> batch) override {
    for (const std::string_view line : batch) {
      if (line.starts_with('W') && !waited) {
        waitForPartsBefore();
        waited = true;
        for (const auto& part : all_) {
          if (part.get() == this) break;
          linesBeforeWhenWaited.push_back(part->lines.size());
        }
      }
      lines.emplace_back(line);
    }
  }
  std::vector<std::string> lines;
  bool waited = false;
  std::vector<std::size_t> linesBeforeWhenWaited;

 private:
  const std::vector<std::unique_ptr<KeptLines>>& all_;
};

std::vector<std::string> readWhole(const std::string& text, LineReader::Stop& stop) {
  testing::StringSource source(text);
  LineReader reader(source);
  reader.searchLongLinesFor(std::make_shared<const SearchedTexts>(kTexts));
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.next(line)) lines.emplace_back(line);
  stop = reader.stop();
  return lines;
}

struct Counted {
  bool whole = false;
  std::vector<std::string> lines;
  std::vector<std::size_t> partsUsed;
};

Counted countInParts(TextRanges& file, std::size_t parts,
                     std::vector<std::unique_ptr<KeptLines>>& counts) {
  std::vector<PartCount*> pointers;
  for (std::size_t i = 0; i < parts; ++i) counts.push_back(std::make_unique<KeptLines>(counts));
  for (const auto& count : counts) pointers.push_back(count.get());
  const auto used = std::make_unique<bool[]>(parts);
  const std::atomic<bool> stop{false};
  Counted counted;
  counted.whole = PartedCount::count(file, pointers, stop, std::span<bool>(used.get(), parts));
  for (std::size_t i = 0; i < parts; ++i) {
    if (!used[i]) continue;
    counted.partsUsed.push_back(i);
    counted.lines.insert(counted.lines.end(), counts[i]->lines.begin(), counts[i]->lines.end());
  }
  return counted;
}

// Texts of every kind a log has: CR LF and LF ends, empty lines, lines too
// long to keep whole with the searched texts in what is cut, lines longer
// than a share, a CR or no line end at the end; lines whose part waits for
// the parts before it everywhere, in a few places, or nowhere.
std::vector<std::pair<std::string, std::string>> texts() {
  std::vector<std::pair<std::string, std::string>> cases;
  std::mt19937 random(1993);
  const auto make = [&](int lines, int waitOneIn, bool longLines) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
      const int kind = static_cast<int>(random() % 100);
      if (waitOneIn > 0 && static_cast<int>(random() % waitOneIn) == 0) text += "W ";
      if (longLines && kind < 2) {
        text += std::string(70000 + random() % 70000, 'x') + "needle" + std::string(200, 'y');
      } else if (kind < 10) {
        // an empty line
      } else {
        text += "line " + std::to_string(i) + std::string(random() % 90, '.');
      }
      text += kind % 3 == 0 ? "\n" : "\r\n";
    }
    return text;
  };
  cases.emplace_back("waits everywhere", make(20000, 3, false));
  cases.emplace_back("waits seldom", make(20000, 2000, false));
  cases.emplace_back("no waits", make(20000, 0, false));
  cases.emplace_back("long lines", make(3000, 4, true));
  cases.emplace_back("lines longer than a share", make(2000, 3, false) + std::string(3 << 20, 'z') +
                                                      "\r\n" + make(2000, 3, false));
  cases.emplace_back("no line end at the end", make(5000, 3, false) + "W last");
  cases.emplace_back("a CR at the end", make(5000, 3, false) + "W last\r");
  cases.emplace_back("shares shorter than a part reads at once", make(600, 40, false));
  cases.emplace_back("one line", "W only\r\n");
  return cases;
}

TEST(PartedCount, PartsGiveTheLinesOfTheWholeTextInOrder) {
  for (const auto& [what, text] : texts()) {
    LineReader::Stop stop;
    const std::vector<std::string> whole = readWhole(text, stop);
    for (const std::size_t parts : {2, 3, 5, 8}) {
      SCOPED_TRACE(what + ", " + std::to_string(parts) + " parts");
      TextRanges file(text, 8);
      std::vector<std::unique_ptr<KeptLines>> counts;
      const Counted counted = countInParts(file, parts, counts);
      ASSERT_TRUE(counted.whole);
      EXPECT_EQ(counted.lines, whole);
      ASSERT_EQ(file.ended.size(), 1u);
      EXPECT_EQ(file.ended[0].lines, whole.size());
      EXPECT_EQ(file.ended[0].bytes, text.size());
      EXPECT_EQ(file.ended[0].stop.offset, stop.offset);
      EXPECT_EQ(file.ended[0].stop.lastLineUnended, stop.lastLineUnended);
      EXPECT_FALSE(file.ended[0].endMark);
      // Every part but one in a share no line begins in takes lines; a
      // part that waited found the parts before it done.
      ASSERT_FALSE(counted.partsUsed.empty());
      EXPECT_EQ(counted.partsUsed[0], 0u);
      for (const std::size_t k : counted.partsUsed) {
        EXPECT_FALSE(counts[k]->lines.empty());
        if (!counts[k]->waited) continue;
        for (std::size_t j = 0; j < k; ++j) {
          EXPECT_EQ(counts[k]->linesBeforeWhenWaited[j], counts[j]->lines.size());
        }
      }
      if (what != "lines longer than a share" && text.size() > 8 * 256) {
        EXPECT_EQ(counted.partsUsed.size(), parts);
      }
      if (what == "lines longer than a share" && parts >= 3) {
        EXPECT_LT(counted.partsUsed.size(), parts);
      }
    }
  }
}

// A text a 0x1A ends, wherever it stands, is left to be read whole.
TEST(PartedCount, ATextThatA1AEndsIsReadWhole) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "W line " + std::to_string(i) + "\r\n";
  for (const std::size_t at : {std::size_t{10}, text.size() / 2, text.size() - 3}) {
    std::string marked = text;
    marked[at] = '\x1a';
    TextRanges file(marked, 8);
    std::vector<std::unique_ptr<KeptLines>> counts;
    EXPECT_FALSE(countInParts(file, 4, counts).whole) << at;
    EXPECT_TRUE(file.ended.empty());
  }
}

// A failed read is raised as reading the text whole would meet it, after
// the lines before it: the parts before it are used, with every line.
TEST(PartedCount, AFailureIsRaisedAfterTheLinesBeforeIt) {
  std::string text;
  for (int i = 0; i < 40000; ++i) text += "W line " + std::to_string(i) + "\r\n";
  LineReader::Stop stop;
  const std::vector<std::string> whole = readWhole(text, stop);
  TextRanges file(text, 8);
  file.failFrom = text.size() * 5 / 8;
  std::vector<std::unique_ptr<KeptLines>> counts;
  std::vector<PartCount*> pointers;
  for (int i = 0; i < 4; ++i) counts.push_back(std::make_unique<KeptLines>(counts));
  for (const auto& count : counts) pointers.push_back(count.get());
  bool used[4] = {};
  const std::atomic<bool> stop_{false};
  try {
    PartedCount::count(file, pointers, stop_, used);
    FAIL() << "no failure raised";
  } catch (const RunError& failure) {
    EXPECT_EQ(failure.number, errnum::DeviceIo);
  }
  EXPECT_TRUE(used[0] && used[1] && used[2]);
  EXPECT_FALSE(used[3]);
  std::vector<std::string> before;
  for (int i = 0; i < 3; ++i)
    before.insert(before.end(), counts[i]->lines.begin(), counts[i]->lines.end());
  // Parts 0 and 1 were counted whole, part 2 up to its failing read.
  ASSERT_LE(before.size(), whole.size());
  EXPECT_TRUE(std::equal(before.begin(), before.end(), whole.begin()));
  EXPECT_GE(before.size(), whole.size() / 2);
  EXPECT_TRUE(file.ended.empty());
}

TEST(PartedCount, AStoppedCountGivesNothing) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "W line\r\n";
  TextRanges file(text, 8);
  const std::vector<std::unique_ptr<KeptLines>> none;
  KeptLines a(none), b(none);
  PartCount* pointers[] = {&a, &b};
  bool used[2] = {};
  const std::atomic<bool> stop{true};
  EXPECT_FALSE(PartedCount::count(file, pointers, stop, used));
  EXPECT_TRUE(file.ended.empty());
}

TEST(PartedCount, PartsAreAsManyAsTheSharesAndThreadsAllow) {
  struct Row {
    std::uint64_t bytes;
    unsigned threads;
    std::size_t parts;
  };
  for (const Row row : {Row{100, 8, 8}, Row{5, 8, 5}, Row{100, 3, 3}, Row{100, 1, 1},
                        Row{100, 0, 1}, Row{0, 8, 1}, Row{100, 64, PartedCount::kMostParts}}) {
    TextRanges file(std::string(row.bytes, '\n'), row.threads);
    EXPECT_EQ(PartedCount::partsFor(file), row.parts) << row.bytes << " bytes, " << row.threads;
  }
}

}  // namespace
}  // namespace tallyrix
