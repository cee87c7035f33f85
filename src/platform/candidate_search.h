#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tallyrix {

// Every search for texts in a line first finds where one may start: the
// places whose byte is some text's first (its lead) while the byte `gap`
// further on is what that text has there. Only those places are then
// compared whole, so a line costs the same whatever bytes it holds, but for
// the few places where a text may start.
struct BytePair {
  char lead;
  char follow;
};

// More pairs than this cost more compares per step than they save; a
// search for more is made a byte at a time, and better by a look-up per
// byte.
inline constexpr std::size_t kMostCandidatePairs = 8;

namespace candidate_detail {

// A visitor may stop the search by returning true; one that returns
// nothing sees every candidate.
template <typename Visit>
[[gnu::always_inline]] inline bool stops(Visit& visit, std::size_t p) {
  if constexpr (std::is_void_v<std::invoke_result_t<Visit&, std::size_t>>) {
    visit(p);
    return false;
  } else {
    return static_cast<bool>(visit(p));
  }
}

}  // namespace candidate_detail

// Calls visit(p), in increasing p, for each p at which some pair's lead
// stands with its follow `gap` bytes later (both inside the line). Returns
// whether the visitor stopped the search. The byte-at-a-time search that
// forEachCandidate is held to.
template <typename Visit>
[[gnu::always_inline]] inline bool forEachCandidatePlainly(std::string_view line,
                                                           std::span<const BytePair> pairs,
                                                           std::size_t gap, Visit&& visit) {
  const char* const data = line.data();
  for (std::size_t p = 0; p + gap < line.size(); ++p) {
    for (const BytePair& pair : pairs) {
      if (data[p] == pair.lead && data[p + gap] == pair.follow) {
        if (candidate_detail::stops(visit, p)) return true;
        break;
      }
    }
  }
  return false;
}

// As forEachCandidatePlainly, the candidates found 16 places at a time. The
// last step overlaps the one before rather than read past the line, and the
// places it shares with that step are not visited again. A line too short
// for one step is searched a byte at a time. No gap (single bytes sought)
// costs one compare per pair, as a pair whose two bytes differ then has no
// place. Kept inline in every caller, where the pairs and the gap are
// mostly constants and the visitor small: a call would cost as much as the
// step.
template <typename Visit>
[[gnu::always_inline]] inline bool forEachCandidate(std::string_view line,
                                                    std::span<const BytePair> pairs,
                                                    std::size_t gap, Visit&& visit) {
#if defined(__SSE2__)
  constexpr std::size_t kStep = 16;
  const std::size_t reach = kStep + gap;
  if (line.size() < reach || pairs.empty()) {
    return forEachCandidatePlainly(line, pairs, gap, visit);
  }
  __m128i leads[kMostCandidatePairs];
  __m128i follows[kMostCandidatePairs];
  std::size_t count = 0;
  for (const BytePair& pair : pairs) {
    if (gap == 0 && pair.lead != pair.follow) continue;
    if (count == kMostCandidatePairs) return forEachCandidatePlainly(line, pairs, gap, visit);
    leads[count] = _mm_set1_epi8(pair.lead);
    follows[count] = _mm_set1_epi8(pair.follow);
    ++count;
  }
  if (count == 0) return false;
  const char* const data = line.data();
  // Visits the candidates among the 16 places from `start`, but for the
  // first `seen` of them.
  const auto step = [&](std::size_t start, std::size_t seen) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + start));
    const __m128i there = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + start + gap));
    const auto hitsOf = [&](std::size_t k) {
      return gap == 0
                 ? _mm_cmpeq_epi8(here, leads[k])
                 : _mm_and_si128(_mm_cmpeq_epi8(here, leads[k]), _mm_cmpeq_epi8(there, follows[k]));
    };
    __m128i hits = hitsOf(0);
    for (std::size_t k = 1; k < count; ++k) hits = _mm_or_si128(hits, hitsOf(k));
    for (auto places =
             static_cast<std::uint32_t>(_mm_movemask_epi8(hits)) & (~std::uint32_t{0} << seen);
         places != 0; places &= places - 1) {
      if (candidate_detail::stops(visit,
                                  start + static_cast<std::size_t>(std::countr_zero(places))))
        return true;
    }
    return false;
  };
  const std::size_t finalStart = line.size() - reach;
  std::size_t start = 0;
  for (; start < finalStart; start += kStep) {
    if (step(start, 0)) return true;
  }
  return step(finalStart, start - finalStart);
#else
  return forEachCandidatePlainly(line, pairs, gap, visit);
#endif
}

}  // namespace tallyrix
