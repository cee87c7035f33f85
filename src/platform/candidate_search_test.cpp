/*
 * Checks two searches for byte pairs against a table of worked lines and against each other. A
 * place p counts when some pair has its first byte at p and its second at p + gap. The candidates
 * helper runs one search or the other over a copy of the line and gathers the places in the order
 * they are visited, so comparing two results compares the order too. A random test then looks for
 * lines on which the two searches differ.
 */
#include "platform/candidate_search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tallyrix {
namespace {

using Places = std::vector<std::size_t>;

// The line is copied to a buffer of exactly its size, so that a read past
// its end is a fault the sanitizer sees.
template <bool kPlainly>
Places candidates(const std::string& line, const std::vector<BytePair>& pairs, std::size_t gap) {
  const auto bytes = std::make_unique<char[]>(line.size() + (line.empty() ? 1 : 0));
  std::memcpy(bytes.get(), line.data(), line.size());
  Places places;
  // The visitor returns nothing, so the search runs to the end of the line; only a visitor that
  // returns true ends it early.
  const auto visit = [&](std::size_t p) { places.push_back(p); };
  const std::string_view view(bytes.get(), line.size());
  if constexpr (kPlainly) {
    forEachCandidatePlainly(view, pairs, gap, visit);
  } else {
    forEachCandidate(view, pairs, gap, visit);
  }
  return places;
}

struct Case {
  const char* what;
  std::string line;
  std::vector<BytePair> pairs;
  std::size_t gap;
  Places expected;
};

TEST(CandidateSearch, FindsThePlacesOfEachPair) {
  const std::string dashes(16, '-');
  // With a gap of 4, a line of 20 bytes has 16 places where a pair can begin, 0 to 15, and two
  // cases put the hit at the first and at the last of them. The line of 37 bytes has places 0 to
  // 32: 17 and 32 are the ends of its last sixteen, and 17 also lies within 16 to 31, yet it must
  // be reported once.
  const Case cases[] = {
      {"an empty line", "", {{'a', 'b'}}, 1, {}},
      {"a line shorter than the gap", "a", {{'a', 'a'}}, 1, {}},
      {"the pair is the line", "ab", {{'a', 'b'}}, 1, {0}},
      {"a lead without its follow", "xaxbab", {{'a', 'b'}}, 1, {4}},
      {"high bytes", "\xe1\xfe-\xe1", {{'\xe1', '\xfe'}}, 1, {0}},
      {"each lead with its own follow", "\\NODELIST.ZIP;", {{'.', ';'}, {'\\', 'E'}}, 4, {0, 9}},
      {"no lead with another's follow", ".ABCE\\ABC;", {{'.', ';'}, {'\\', 'E'}}, 4, {}},
      {"the same, past one step",
       dashes + "\\NODELIST.ZIP;",
       {{'.', ';'}, {'\\', 'E'}},
       4,
       {16, 25}},
      {"either side of the overlapped step",
       std::string(17, '-') + ".ABC;" + std::string(10, '-') + ".XY0;",
       {{'.', ';'}},
       4,
       {17, 32}},
      {"the last place of a line one step long",
       std::string(15, '-') + ".ABC;",
       {{'.', ';'}},
       4,
       {15}},
      {"the first place of a line one step long",
       ".ABC;" + std::string(15, '-'),
       {{'.', ';'}},
       4,
       {0}},
      {"single bytes, no gap",
       "a/b\\c/" + dashes + "/",
       {{'/', '/'}, {'\\', '\\'}},
       0,
       {1, 3, 5, 22}},
      {"no gap: a pair of two bytes has no place",
       "ab/" + dashes + "ab/",
       {{'a', 'b'}, {'/', '/'}},
       0,
       {2, 21}},
      {"no gap and no pair of one byte", dashes + "ab", {{'a', 'b'}}, 0, {}},
      {"more pairs than a step compares",
       dashes + "i/",
       {{'a', '/'},
        {'b', '/'},
        {'c', '/'},
        {'d', '/'},
        {'e', '/'},
        {'f', '/'},
        {'g', '/'},
        {'h', '/'},
        {'i', '/'}},
       1,
       {16}},
      {"a line of leads alone", std::string(40, '/'), {{'/', 'H'}, {'/', 'A'}}, 1, {}},
      {"a text's ends, far apart", dashes + "HST-x-HST" + dashes, {{'H', 'T'}}, 2, {16, 22}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(candidates<false>(c.line, c.pairs, c.gap), c.expected) << c.what;
    EXPECT_EQ(candidates<true>(c.line, c.pairs, c.gap), c.expected) << c.what;
  }
}

TEST(CandidateSearch, EveryPlaceOfALineOfOneByte) {
  // Forty bytes with a gap of 1 leave 39 places, 0 to 38, since the last byte has nothing after
  // it.
  Places all(39);
  for (std::size_t p = 0; p < all.size(); ++p) all[p] = p;
  EXPECT_EQ(candidates<false>(std::string(40, '/'), {{'/', '/'}}, 1), all);
}

TEST(CandidateSearch, AVisitorStopsTheSearch) {
  const std::string line = std::string(20, '.') + "ab" + std::string(20, '.') + "ab";
  const std::vector<BytePair> pairs = {{'a', 'b'}};
  Places seen;
  EXPECT_TRUE(forEachCandidate(line, pairs, 1, [&](std::size_t p) {
    seen.push_back(p);
    return true;
  }));
  EXPECT_EQ(seen, Places{20});
  seen.clear();
  // False lets the search go on to the second pair at 42 (20 dots, 2 letters, 20 dots), and the
  // call returns false because no visit stopped it.
  EXPECT_FALSE(forEachCandidate(line, pairs, 1, [&](std::size_t p) {
    seen.push_back(p);
    return false;
  }));
  EXPECT_EQ(seen, (Places{20, 42}));
}

TEST(CandidateSearch, RandomLinesFindWhatTheByteSearchFinds) {
  std::mt19937 random(1989);
  // With only seven letters, a given pair matches at about one place in 49, so random lines hold
  // hits as well as leads without their follow.
  const std::string alphabet = "./\\;EH\xe1";
  std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
  for (int round = 0; round < 3000; ++round) {
    // Lengths run from 0 to 89 and gaps from 0 to 8, so empty lines and lines shorter than the gap
    // come up too.
    std::string line(random() % 90, ' ');
    for (char& c : line) c = alphabet[letter(random)];
    std::vector<BytePair> pairs(1 + random() % kMostCandidatePairs);
    for (BytePair& pair : pairs) pair = {alphabet[letter(random)], alphabet[letter(random)]};
    const std::size_t gap = random() % 9;
    ASSERT_EQ(candidates<false>(line, pairs, gap), candidates<true>(line, pairs, gap))
        << "line \"" << line << "\" gap " << gap;
  }
}

}  // namespace
}  // namespace tallyrix
