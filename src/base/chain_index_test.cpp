#include "base/chain_index.h"

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>
#include <vector>

namespace tallyrix {
namespace {

struct TestRung {
  LineTest test;
  int id = 0;
};

constexpr TestRung kFirstStep[] = {
    {beginsWith("Sent"), 1},
    {beginsWith("Session handshake"), 2},
    {endingWith("; exiting"), 3},
};
constexpr TestRung kSecondStep[] = {
    {beginsWithAtColumn(3, "RAMSG"), 4},
    {containing("/ARQ"), 5},
    {beginsWith("S"), 6},
};
constexpr std::array kSteps = {std::span<const TestRung>(kFirstStep),
                               std::span<const TestRung>(kSecondStep)};
constexpr auto kTable =
    makeStepTable<rungCount(kSteps)>(kSteps, {.eventColumn = 5, .laterOffsets = {1, 2}});

std::vector<int> matches(std::string_view line, bool byWalking) {
  std::vector<int> ids;
  const auto note = [&](const TestRung& rung) { ids.push_back(rung.id); };
  if (byWalking) {
    kTable.forEachMatchByWalking(line, note);
  } else {
    kTable.forEachMatch(line, note);
  }
  return ids;
}

TEST(ChainIndexTest, EachStepActsByItsFirstMatchingRungInOrder) {
  const struct {
    std::string line;
    std::vector<int> ids;
  } cases[] = {
      {"....Sent X.ZIP", {1, 6}},
      {"....Session handshake failure", {2, 6}},
      {"....Sessio", {6}},
      {"....Sent; exiting", {1, 6}},
      {"....Rcvd; exiting", {3}},
      {"..RAMSG Sent", {4}},
      {"...RAMSG", {}},
      {"CONNECT 2400/ARQ", {5}},
      {"....Sent/ARQ", {1, 5}},
      {"....S", {6}},
      {"....", {}},
      {"", {}},
      {"....sent", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matches(c.line, false), c.ids) << c.line;
    EXPECT_EQ(matches(c.line, true), c.ids) << c.line;
  }
}

// Ends-with tests are filed by the last byte and the one two before it; a
// text too short to have that byte matches whatever stands there, and a
// line too short to have it matches only such a text.
constexpr TestRung kEndings[] = {
    {endingWith("BPS"), 1},
    {endingWith("ed)"), 2},
};
constexpr TestRung kShortEndings[] = {
    {endingWith("S"), 3},
    {endingWith("PS"), 4},
};
constexpr std::array kEndingSteps = {std::span<const TestRung>(kEndings),
                                     std::span<const TestRung>(kShortEndings)};
constexpr auto kEndingTable = makeStepTable<rungCount(kEndingSteps)>(
    kEndingSteps, {.eventColumn = 5, .laterOffsets = {1, 2}});

TEST(ChainIndexTest, EndingsAreToldByTheLastByteAndTheOneTwoBefore) {
  const struct {
    std::string line;
    std::vector<int> ids;
  } cases[] = {
      {"on-line at 2400 BPS", {1, 3}},
      {"Download X.ZIP, 1549 CPS", {3}},
      {"BPS", {1, 3}},
      {"PS", {3}},
      {"S", {3}},
      {"", {}},
      {"(3 users deleted)", {2}},
      {"(3 users delete))", {}},
  };
  for (const auto& c : cases) {
    std::vector<int> indexed;
    std::vector<int> walked;
    kEndingTable.forEachMatch(c.line, [&](const TestRung& rung) { indexed.push_back(rung.id); });
    kEndingTable.forEachMatchByWalking(c.line,
                                       [&](const TestRung& rung) { walked.push_back(rung.id); });
    EXPECT_EQ(indexed, c.ids) << c.line;
    EXPECT_EQ(walked, c.ids) << c.line;
  }
}

// Texts of a family told apart only far past their shared start, and a
// short text of the same lead byte. A line that ends before a keyed byte
// is looked up by its last byte there, which must never cost a match,
// only add a candidate that its test turns away.
constexpr TestRung kFamily[] = {
    {beginsWith("Using: FrontDoor 2.10"), 1},
    {beginsWith("Using: FrontDoor 2.02"), 2},
    {beginsWith("Using: T"), 3},
    {beginsWith("BUSY"), 4},
    {beginsWith("B"), 5},
};
constexpr std::array kFamilySteps = {std::span<const TestRung>(kFamily)};
constexpr auto kFamilyTable = makeStepTable<rungCount(kFamilySteps)>(
    kFamilySteps, {.eventColumn = 3, .laterOffsets = {3, 7, 8, 20}});

TEST(ChainIndexTest, ALineEndingBeforeAKeyedByteStillMatchesTheTextsItHolds) {
  const struct {
    std::string line;
    std::vector<int> ids;
  } cases[] = {
      {"..Using: FrontDoor 2.10", {1}},
      {"..Using: FrontDoor 2.02 (beta)", {2}},
      {"..Using: FrontDoor 2.11", {}},
      {"..Using: FrontDoor 2.1", {}},
      {"..Using: FrontDoor 2.100", {1}},
      {"..Using: T", {3}},
      {"..Using: TIMS 1.0", {3}},
      {"..Using: ", {}},
      {"..BUSY", {4}},
      {"..BUS", {5}},
      {"..Begin, FrontDoor 2.02", {5}},
      {"..B", {5}},
      {"..", {}},
      {".", {}},
  };
  for (const auto& c : cases) {
    std::vector<int> indexed;
    std::vector<int> walked;
    kFamilyTable.forEachMatch(c.line, [&](const TestRung& rung) { indexed.push_back(rung.id); });
    kFamilyTable.forEachMatchByWalking(c.line,
                                       [&](const TestRung& rung) { walked.push_back(rung.id); });
    EXPECT_EQ(indexed, c.ids) << c.line;
    EXPECT_EQ(walked, c.ids) << c.line;
  }
}

// Sixty-four rungs fill the index; the last one's bit is the top bit.
constexpr std::array<TestRung, 64> fullChain() {
  std::array<TestRung, 64> rungs{};
  constexpr std::string_view kTexts =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+-";
  for (std::size_t i = 0; i < rungs.size(); ++i) {
    rungs[i] = {beginsWith(kTexts.substr(i, 1)), static_cast<int>(i)};
  }
  return rungs;
}
constexpr auto kFullChain = fullChain();
constexpr std::array kFullSteps = {std::span<const TestRung>(kFullChain)};
constexpr auto kFullTable =
    makeStepTable<rungCount(kFullSteps)>(kFullSteps, {.eventColumn = 1, .laterOffsets = {1, 2}});
static_assert(rungCount(kFullSteps) == ChainIndex::kCapacity);

TEST(ChainIndexTest, AFullIndexFindsItsLastRung) {
  for (const auto& [line, id] : {std::pair{"-", 63}, std::pair{"+x", 62}, std::pair{"0", 0}}) {
    int found = -1;
    kFullTable.forEachMatch(line, [&](const TestRung& rung) { found = rung.id; });
    EXPECT_EQ(found, id) << line;
  }
}

}  // namespace
}  // namespace tallyrix
