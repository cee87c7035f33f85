#include "fd/received_files.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <cstring>

#include "platform/candidate_search.h"

namespace tallyrix::fd {

namespace {

struct BundleDay {
  char code[2];
  int digitOneColour;  // the " \xfe" of the day's digit-1 bundle
};

constexpr BundleDay kBundleDays[] = {
    {{'M', 'O'}, colour::Magenta},     {{'T', 'U'}, colour::Yellow},
    {{'W', 'E'}, colour::LightRed},    {{'T', 'H'}, colour::LightGreen},
    {{'F', 'R'}, colour::BrightWhite}, {{'S', 'A'}, colour::LightMagenta},
    {{'S', 'U'}, colour::Yellow},
};

using R = StatisticsRecord;

constexpr ReceivedFileTable::Entry kNamedKinds[] = {
    {"\\NODELIST.", kDot, &R::nodeListRcvd},
    {"\\NODEDIFF.", block(colour::Yellow), &R::nodeDiffRcvd},
    {".TIC;", kDot, &R::ticFilesRcvd},
    {".ZIP;", block(colour::LightMagenta), &R::zipFilesRcvd},
    {".ARJ;", kBlock, &R::arjFilesRcvd},
    {".LZH;", block(colour::LightRed), &R::lzhFilesRcvd},
    {".ARC;", kDot, &R::arcFilesRcvd},
    {".SDN;", block(colour::LightGreen), &R::sdnFilesRcvd},
    {".SDA;", block(colour::Red), &R::sdnFilesRcvd},
    {".SDS;", kDot, &R::sdsFilesRcvd},
    {".PAK;", kDot, &R::pakFilesRcvd},
    {".FLE;", kDot, &R::fleFilesRcvd},
    {".BAD;", kDot, &R::badFilesRcvd},
    {".ZOO;", kDot, &R::zooFilesRcvd},
    // Found, it takes back the file that the line itself counted.
    {".^00;", kDot, &R::filesPktsRcvd, true},
};

static_assert(std::size(kBundleDays) * 10 + std::size(kNamedKinds) == ReceivedFileTable::kEntries);

// Every text starts with one of two lead bytes, and its fifth byte is set
// by the first: the bundles and archives are "." and ";" (".ZIP;"), the
// nodelist files "\\" and "E" ("\\NODELIST."). A text can only start
// where a line has such a pair of bytes four apart, which a line full of
// dots or backslashes does not.
constexpr BytePair kLeadPairs[] = {{'.', ';'}, {'\\', 'E'}};
constexpr std::size_t kLeadGap = 4;

constexpr bool isLeadPair(const char* bytes) {
  for (const BytePair& pair : kLeadPairs) {
    if (bytes[0] == pair.lead && bytes[kLeadGap] == pair.follow) return true;
  }
  return false;
}

constexpr bool textsStartWithLeadPairs() {
  for (std::size_t day = 0; day < std::size(kBundleDays); ++day) {
    const char bundle[] = {'.', kBundleDays[day].code[0], kBundleDays[day].code[1], '0', ';'};
    if (!isLeadPair(bundle)) return false;
  }
  for (const ReceivedFileTable::Entry& kind : kNamedKinds) {
    if (kind.text.size() < 5 || !isLeadPair(kind.text.data())) return false;
  }
  return true;
}
static_assert(textsStartWithLeadPairs());

}  // namespace

std::uint64_t ReceivedFileTable::keyAt(const char* bytes) {
  // Any key that tells five bytes apart will do, as keys are only compared
  // for equality; one four-byte load and one byte are the cheapest.
  static_assert(kKeyLength == 5);
  std::uint32_t firstFour;
  std::memcpy(&firstFour, bytes, sizeof firstFour);
  return std::uint64_t{static_cast<unsigned char>(bytes[4])} << 32 | firstFour;
}

ReceivedFileTable::ReceivedFileTable() {
  std::size_t n = 0;
  for (const BundleDay& day : kBundleDays) {
    for (char digit = '0'; digit <= '9'; ++digit, ++n) {
      bundleTexts_[n] = {'.', day.code[0], day.code[1], digit, ';'};
      const Mark mark = digit == '1' ? block(day.digitOneColour) : kDot;
      entries_[n] = {{bundleTexts_[n].data(), kKeyLength}, mark, &R::mailFilesRcvd};
    }
  }
  for (const Entry& kind : kNamedKinds) entries_[n++] = kind;

  for (std::size_t i = 0; i < kEntries; ++i) {
    byKey_[i] = {keyAt(entries_[i].text.data()), i};
  }
  std::sort(byKey_.begin(), byKey_.end());
  for (std::size_t i = 0; i < kEntries; ++i) {
    if (i > 0 && byKey_[i].first == byKey_[i - 1].first) continue;
    std::size_t slot = slotOf(byKey_[i].first);
    while (firstWithKey_[slot] != 0) slot = (slot + 1) % kSlots;
    firstWithKey_[slot] = static_cast<std::uint8_t>(i + 1);
    keyIsText_[i] = entries_[byKey_[i].second].text.size() == kKeyLength &&
                    (i + 1 == kEntries || byKey_[i + 1].first != byKey_[i].first);
  }

  lineMarks_.add(kDot.text, kDot.colour);
  for (const Entry& entry : entries_) lineMarks_.add(entry.mark.text, entry.mark.colour);
}

const ReceivedFileTable& ReceivedFileTable::instance() {
  static const ReceivedFileTable table;
  return table;
}

std::size_t ReceivedFileTable::slotOf(std::uint64_t key) {
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> 56) % kSlots;
}

// A received-file line is searched for all 85 texts at once, a million
// times in a large log. Every text is at least five bytes long and starts
// with a lead pair, so the texts found are exactly those that start at one
// of the line's lead pairs. These are found 16 bytes at a time (the last
// step overlaps the one before rather than read past the line), and at
// each the five bytes pick out the only candidates (texts of equal first
// five bytes), found through a small hash table rather than a binary
// search, and the whole text is compared. Each byte of the line costs the
// same whatever it holds, but for the few where a text may start.
ReceivedFileTable::Found ReceivedFileTable::find(std::string_view line) const {
  Found found;
  static_assert(kLeadGap < kKeyLength);
  const char* const data = line.data();
  // The keys whose one text is the key itself, found already in this
  // line: a line of one bundle's text over and over (or a few in turn)
  // then costs a compare per place, not a search. No key is all ones.
  std::array<std::uint64_t, kFoundKeys> foundKeys;
  foundKeys.fill(~std::uint64_t{0});
  const auto findAt = [&](std::size_t p) {
    const std::uint64_t key = keyAt(data + p);
    std::size_t slot = slotOf(key);
    std::uint64_t& known = foundKeys[slot % kFoundKeys];
    if (known == key) return;
    for (; firstWithKey_[slot] != 0; slot = (slot + 1) % kSlots) {
      std::size_t k = firstWithKey_[slot] - 1u;
      if (byKey_[k].first != key) continue;
      if (keyIsText_[k]) {
        found.set(byKey_[k].second);
        known = key;
        break;
      }
      for (; k < kEntries && byKey_[k].first == key; ++k) {
        const std::string_view text = entries_[byKey_[k].second].text;
        if (line.size() - p >= text.size() && sameBytes(data + p, text.data(), text.size())) {
          found.set(byKey_[k].second);
        }
      }
      break;
    }
  };
  forEachCandidate(line, kLeadPairs, kLeadGap, findAt);
  return found;
}

void countReceivedFile(std::string_view line, StatisticsRecord& record, MarkTape& marks) {
  const ReceivedFileTable& table = ReceivedFileTable::instance();
  // Every entry shows its mark whether or not its text is found, so the
  // marks are one fixed strip, and the counting, which the console does not
  // see, is done apart from them.
  marks.write(table.lineMarks());
  ++record.filesPktsRcvd;
  const ReceivedFileTable::Found found = table.find(line);
  if (found.none()) return;
  // A line holds one or two of the 85 texts, so only the found ones are
  // visited, in table order, a word of the set at a time.
  const auto entries = table.entries();
  const std::uint64_t words[] = {(found & ReceivedFileTable::Found(~0ULL)).to_ullong(),
                                 (found >> 64).to_ullong()};
  for (std::size_t w = 0; w < std::size(words); ++w) {
    for (std::uint64_t left = words[w]; left != 0; left &= left - 1) {
      const std::size_t i = 64 * w + static_cast<std::size_t>(std::countr_zero(left));
      const ReceivedFileTable::Entry& entry = entries[i];
      std::int64_t& counter = record.*entry.counter;
      if (entry.takesBack) {
        takeBackWithFloor(counter);
      } else {
        ++counter;
      }
    }
  }
}

void countReceivedFileByWalking(std::string_view line, StatisticsRecord& record, MarkTape& marks) {
  marks.showMark(kDot);
  ++record.filesPktsRcvd;
  for (const ReceivedFileTable::Entry& entry : ReceivedFileTable::instance().entries()) {
    marks.showMark(entry.mark);
    if (!contains(line, entry.text)) continue;
    std::int64_t& counter = record.*entry.counter;
    if (entry.takesBack) {
      takeBackWithFloor(counter);
    } else {
      ++counter;
    }
  }
}

}  // namespace tallyrix::fd
