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
