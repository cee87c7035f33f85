// The scanners try only the rungs that a line's bytes leave in the chain
// index. These tests hold that path to a plain walk of the same tables,
// rung by rung and text by text, on a corpus of lines: the sample logs,
// every table text placed right and placed just wrong, pairs of steps on
// one line, and lines mixed from those at random.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "base/chain_index.h"
#include "base/statistics_record.h"
#include "fd/fd_log_scanner.h"
#include "fd/received_files.h"
#include "platform/quiet_terminal.h"
#include "platform/screen.h"
#include "ra/ra_log_styles.h"
#include "support/harness.h"

namespace tallyrix {
namespace {

// Splits at line feeds and drops one carriage return before each, so logs with DOS line ends give
// bare lines. Bytes after the last line feed are not returned.
std::vector<std::string> sampleLines(const std::string& name) {
  std::ifstream in(std::string(TALLYRIX_SOURCE_DIR) + "/examples/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// A small fixed generator, so that every run tests the same lines.
class Mixer {
 public:
  // Takes the upper 31 bits of the state, because the low bits of such a generator repeat after
  // short periods. The bound must not be zero; the result runs from 0 to bound - 1.
  std::uint32_t next(std::uint32_t bound) {
    state_ = state_ * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::uint32_t>(state_ >> 33) % bound;
  }

 private:
  std::uint64_t state_ = 1993;
};

// Lines around every test of the tables: the text where it matches, with
// more after it, one byte short, with its last or first byte changed, one
// column off, and each begins-with text paired with each ends-with text.
std::vector<std::string> nearMisses(std::span<const LineTest> tests, std::size_t eventColumn,
                                    const std::vector<std::string>& extraTexts) {
  // Columns count from 1, so event column 13 needs 12 filler dots before the text.
  const std::string lead(eventColumn - 1, '.');
  std::vector<std::string> lines;
  std::vector<std::string> beginnings;
  std::vector<std::string> endings;
  // The byte is sure to differ afterwards: an 'x' becomes 'y' and anything else becomes 'x'. The
  // text must not be empty.
  const auto changed = [](std::string text, std::size_t at) {
    text[at] = text[at] == 'x' ? 'y' : 'x';
    return text;
  };
  for (const LineTest& test : tests) {
    const std::string text(test.text);
    // Column 0 in a test stands for the event column of the style being tested.
    const std::size_t column = test.column == 0 ? eventColumn : test.column;
    // A begins-with text is placed exactly at its column. Texts of the other kinds follow an
    // invented event, so that they stand later in the line.
    const std::string before =
        test.kind == TestKind::BeginsWith ? std::string(column - 1, '.') : lead + "some event ";
    // For a text "ABC" the variants are "ABC", "AB", "ABx", "xBC" and "BC".
    for (const std::string& variant :
         {text, text.substr(0, text.size() - 1), changed(text, text.size() - 1), changed(text, 0),
          text.substr(1)}) {
      // The empty string leaves the variant at the end of the line, where an ends-with test can
      // match; the others put something behind it.
      for (const std::string& after : {std::string(), std::string(" "), std::string(" 1200/ARQ"),
                                       std::string("0"), std::string(" (incomplete)")}) {
        lines.push_back(before + variant + after);
        // One filler byte less moves the variant a column to the left, and the extra space below
        // moves it one to the right. With five variants and five endings, each test yields 75
        // lines here.
        lines.push_back(before.substr(1) + variant + after);
        lines.push_back(before + " " + variant + after);
      }
    }
    // The bare text starts at column 1, with nothing before it.
    lines.push_back(text);
    // Only texts that belong at the event column can be paired below, since the pairs are put
    // behind that lead.
    if (test.kind == TestKind::BeginsWith && column == eventColumn) beginnings.push_back(text);
    if (test.kind == TestKind::EndsWith) endings.push_back(text);
  }
  for (const std::string& text : extraTexts) {
    beginnings.push_back(text);
    lines.push_back(lead + text);
  }
  for (const std::string& begins : beginnings) {
    // One line then satisfies two tests at once, which shows whether both paths take the same
    // steps in the same order.
    for (const std::string& ends : endings) lines.push_back(lead + begins + " " + ends);
  }
  return lines;
}

// Lines spliced at random from pieces of the others.
std::vector<std::string> mixed(const std::vector<std::string>& from, std::size_t count) {
  // A new generator for each call, so the same input gives the same mixture whatever ran before.
  Mixer mixer;
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& a = from[mixer.next(static_cast<std::uint32_t>(from.size()))];
    const std::string& b = from[mixer.next(static_cast<std::uint32_t>(from.size()))];
    // The added 1 lets a cut fall at the very end: a line may be taken whole or contribute
    // nothing. It also keeps the bound above zero for an empty line.
    const std::size_t cutA = mixer.next(static_cast<std::uint32_t>(a.size() + 1));
    const std::size_t cutB = mixer.next(static_cast<std::uint32_t>(b.size() + 1));
    lines.push_back(a.substr(0, cutA) + b.substr(cutB));
  }
  return lines;
}

struct Outcome {
  std::string counters;
  std::string marks;
};

// Feeds the lines one after the other to two counters that keep their own
// state, and compares what each line did to each.
template <typename Indexed, typename Walked>
void expectSameOnEveryLine(const std::vector<std::string>& lines, Indexed indexed, Walked walked,
                           const std::string& what) {
  // Each side has its own console and record, so neither can see what the other has counted or
  // marked.
  testing::Harness a;
  testing::Harness b;
  StatisticsRecord recordA;
  StatisticsRecord recordB;
  auto countA = indexed(recordA, a.console);
  auto countB = walked(recordB, b.console);
  int differences = 0;
  for (const std::string& line : lines) {
    // Marks are compared line by line, while the records go on adding up over the corpus.
    a.marks.clear();
    b.marks.clear();
    countA(line);
    countB(line);
    // The time of last activity is compared by itself, beside the described counters.
    if (a.marks != b.marks || describeCounters(recordA) != describeCounters(recordB) ||
        recordA.activityAsOf != recordB.activityAsOf) {
      ADD_FAILURE() << what << ": the indexed path and the walk differ on \"" << line << "\"\n"
                    << "  indexed: " << a.marks << " | " << describeCounters(recordA) << "\n"
                    << "  walked:  " << b.marks << " | " << describeCounters(recordB);
      // Ten reports are enough to show a pattern; a corpus of over 20000 lines could otherwise
      // flood the output.
      if (++differences == 10) return;
      // Counted alike from here, so that the next difference is the next
      // line's own.
      recordB = recordA;
    }
  }
  // Two paths that both count nothing would agree on each line, so agreement alone proves little.
  EXPECT_NE(describeCounters(recordA), "") << what << ": the corpus counted nothing";
}

std::vector<std::string> fdCorpus() {
  std::vector<std::string> extra;
  // 20 speeds with 11 suffixes give 220 connect texts. Some speeds begin with another, as 3000
  // does with 300, and some have a leading zero, so a match on part of the number shows up.
  for (const char* speed : {"300", "1200", "2400", "4800", "9600", "12000", "14400", "16800",
                            "3000", "24000", "48000", "19200", "28800", "33600", "115200", "0",
                            "0300", "02400", "012000", "1440000"}) {
    for (const char* types : {"", "/ARQ", "/ARQ/V42BIS", "/HST/HST/V42B", "/HST", "/V32",
                              "/V32/MNP", "/V32BIS/LAPM", "/ARQ/ARQ/MNP/MNP", " REL", "/"}) {
      extra.push_back(std::string("CONNECT ") + speed + types);
    }
  }
  for (const auto& entry : fd::ReceivedFileTable::instance().entries()) {
    const std::string text(entry.text);
    extra.push_back("Rcvd C:\\IN\\FILE" + text + " 120b");
    // The same name with the last byte of its table text missing, a near miss for the
    // received-file table.
    extra.push_back("Rcvd C:\\IN\\FILE" + text.substr(0, text.size() - 1) + " 120b");
  }
  // Several files on one line, to compare how both paths handle more than one match.
  extra.push_back("Rcvd C:\\IN\\A.MO1; C:\\IN\\B.^00; C:\\IN\\C.SDA; C:\\IN\\D.SDN;");
  extra.push_back("Msg #12 from Joe Bloggs (2:280/428)");
  extra.push_back("Msg #13 from Ann Smith (2:500/1)");
  std::vector<std::string> lines = nearMisses(FdLineCounter::lineTests(), 13, extra);
  for (const std::string& line : sampleLines("FD/FD.LOG")) lines.push_back(line);
  // The mixture is complete before it is appended, so its pieces come only from the lines above
  // and not from other spliced lines.
  const std::vector<std::string> mix = mixed(lines, 20000);
  lines.insert(lines.end(), mix.begin(), mix.end());
  return lines;
}

TEST(TableWalk, FrontDoorIndexedPathCountsAsThePlainWalk) {
  const std::vector<std::string> lines = fdCorpus();
  for (const char* netmail : {"2:280/428", ""}) {
    expectSameOnEveryLine(
        lines,
        [&](StatisticsRecord& r, Console& c) {
          // The closure owns its counter, and is mutable because state kept in the counter must
          // last from one line to the next.
          return [counter = FdLineCounter(r, c.tape(), netmail)](std::string_view line) mutable {
            counter.count(line);
          };
        },
        [&](StatisticsRecord& r, Console& c) {
          return [counter = FdLineCounter(r, c.tape(), netmail)](std::string_view line) mutable {
            counter.countByWalkingTables(line);
          };
        },
        std::string("FrontDoor, netmail text \"") + netmail + "\"");
  }
}

// Both logs go to each style, so a style is also tried on lines from a log that may be laid out
// for another.
std::vector<std::string> raSamples() {
  std::vector<std::string> samples = sampleLines("RA/RA.LOG");
  const std::vector<std::string> expanded = sampleLines("RA/RAEXP.LOG");
  samples.insert(samples.end(), expanded.begin(), expanded.end());
  return samples;
}

std::vector<std::string> raCorpus(const RaLogStyle& style, const std::vector<std::string>& samples) {
  const std::string lead(style.eventColumn - 1, '.');
  std::vector<std::string> lines =
      nearMisses(style.lineTests, style.eventColumn,
                 {"Message # 12 posted", "Message # 13 deleted", "Message #", "Mon 07 Jun 93"});
  // Both columns are used whatever the style's own event column is, so a utility line can also
  // stand where the style does not expect its events.
  for (const std::size_t column : {13, 19}) {
    const std::string before(column - 1, '.');
    for (const char* utility : {"RAMSG Packing message base", "RAMSG 12 msgs relinked",
                                "RAMSG Packing message base, 12 msgs relinked", "RAMSG"}) {
      lines.push_back(before + utility);
    }
  }
  // A call at speed 0 beside one at an ordinary speed, otherwise the same line.
  lines.push_back(lead + "Joe Bloggs calling at 0 BPS");
  lines.push_back(lead + "Joe Bloggs calling at 2400 BPS");
  lines.insert(lines.end(), samples.begin(), samples.end());
  const std::vector<std::string> mix = mixed(lines, 20000);
  lines.insert(lines.end(), mix.begin(), mix.end());
  return lines;
}

TEST(TableWalk, EveryRemoteAccessStylesIndexedPathCountsAsThePlainWalk) {
  const std::vector<std::string> samples = raSamples();
  // With no styles the loop would check nothing and the test would pass.
  ASSERT_FALSE(raLogStyles().empty());
  for (const RaLogStyle* style : raLogStyles()) {
    expectSameOnEveryLine(
        raCorpus(*style, samples),
        [&](StatisticsRecord& r, Console& c) {
          // The record and console are held by reference; both belong to expectSameOnEveryLine and
          // outlive the closure.
          return [style, &r, &c](std::string_view line) { style->countLine(line, r, c); };
        },
        [&](StatisticsRecord& r, Console& c) {
          return [style, &r, &c](std::string_view line) { style->countLineByWalking(line, r, c); };
        },
        std::string(style->name));
  }
}

// A console that nobody can see drops the marks; the counts must be the
// marked scan's, line by line, and nothing must reach its screen.
template <typename MakeCounter>
void expectSameCountsWithoutMarks(const std::vector<std::string>& lines, MakeCounter make,
                                  const std::string& what) {
  testing::Harness marked;
  QuietTerminal quiet;
  Console unseen(quiet);
  unseen.setColour(11, 0);
  // The comparison means something only if one console drops marks and the other keeps them, so
  // both are checked first.
  ASSERT_FALSE(unseen.marksSeen());
  ASSERT_TRUE(marked.console.marksSeen());
  // The cursor is part of the picture, so output that moves it without leaving visible text is
  // noticed too.
  const auto shown = [&unseen] {
    std::string rows;
    for (int row = 1; row <= kScreenRows; ++row) rows += unseen.screen().text(row);
    return rows + std::to_string(unseen.screen().cursorRow) + "," +
           std::to_string(unseen.screen().cursorColumn);
  };
  // Taken before the counters are made, so anything drawn while making them would show as well.
  const std::string blank = shown();
  StatisticsRecord withMarks;
  StatisticsRecord withoutMarks;
  auto countMarked = make(withMarks, marked.console);
  auto countUnmarked = make(withoutMarks, unseen);
  std::size_t marks = 0;
  int differences = 0;
  for (const std::string& line : lines) {
    // Cleared for each line, or the running total would add earlier marks again.
    marked.marks.clear();
    countMarked(line);
    countUnmarked(line);
    marks += marked.marks.size();
    if (describeCounters(withMarks) != describeCounters(withoutMarks) ||
        withMarks.activityAsOf != withoutMarks.activityAsOf) {
      ADD_FAILURE() << what << ": counted otherwise without marks on \"" << line << "\"\n"
                    << "  marked:   " << describeCounters(withMarks) << "\n"
                    << "  unmarked: " << describeCounters(withoutMarks);
      if (++differences == 10) return;
      // Brings the records level after a report, so that one wrong count is not reported again on
      // each later line.
      withoutMarks = withMarks;
    }
  }
  // Proves that the corpus does make marks; otherwise an untouched unseen screen would say
  // nothing.
  EXPECT_GT(marks, 0u) << what;
  EXPECT_NE(describeCounters(withMarks), "") << what << ": the corpus counted nothing";
  EXPECT_EQ(shown(), blank) << what << ": a mark reached the unseen screen";
}

TEST(TableWalk, FrontDoorCountsWithoutMarksAsWithThem) {
  const std::vector<std::string> lines = fdCorpus();
  for (const char* netmail : {"2:280/428", ""}) {
    // The indexed path and the plain walk are each run with and without marks, for both netmail
    // texts: four comparisons over one corpus.
    for (const bool plainly : {false, true}) {
      expectSameCountsWithoutMarks(
          lines,
          [netmail, plainly](StatisticsRecord& r, Console& c) {
            return [counter = FdLineCounter(r, c.tape(), netmail),
                    plainly](std::string_view line) mutable {
              if (plainly) {
                counter.countByWalkingTables(line);
              } else {
                counter.count(line);
              }
            };
          },
          std::string("FrontDoor, netmail text \"") + netmail + "\"");
    }
  }
}

TEST(TableWalk, EveryRemoteAccessStyleCountsWithoutMarksAsWithThem) {
  const std::vector<std::string> samples = raSamples();
  // Only the indexed path is run here; the test above holds it to the walk for the same styles and
  // samples.
  for (const RaLogStyle* style : raLogStyles()) {
    expectSameCountsWithoutMarks(
        raCorpus(*style, samples),
        [style](StatisticsRecord& r, Console& c) {
          return [style, &r, &c](std::string_view line) { style->countLine(line, r, c); };
        },
        std::string(style->name));
  }
}

}  // namespace
}  // namespace tallyrix
