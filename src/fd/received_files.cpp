#include "fd/received_files.h"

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

// A place whose lead is a pair's has that pair's follow, so a key (the
// first four bytes) with it makes the whole of a five-byte text only while
// no two pairs share a lead.
constexpr bool leadsAreDistinct() {
  for (std::size_t i = 0; i < std::size(kLeadPairs); ++i) {
    for (std::size_t j = i + 1; j < std::size(kLeadPairs); ++j) {
      if (kLeadPairs[i].lead == kLeadPairs[j].lead) return false;
    }
  }
  return true;
}
static_assert(leadsAreDistinct() && kLeadGap == 4);

}  // namespace

std::uint32_t ReceivedFileTable::keyAt(const char* bytes) {
  std::uint32_t key;
  std::memcpy(&key, bytes, sizeof key);
  return key;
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

  // The first multiplier of a fixed sequence that files every key in a
  // slot of its own; the texts are fixed, so it is found in a few tries.
  const auto fileKeys = [this] {
    slots_.fill({});
    for (std::size_t i = 0; i < kEntries; ++i) {
      const std::uint32_t key = keyAt(entries_[i].text.data());
      const std::uint8_t entry =
          entries_[i].text.size() == kKeyLength ? static_cast<std::uint8_t>(i) : kLonger;
      Slot& slot = slots_[slotOf(key)];
      if (slot.entry == kNoEntry) {
        slot = {key, entry};
      } else if (slot.key != key || entry != kLonger || slot.entry != kLonger) {
        return false;
      }
    }
    return true;
  };
  while (!fileKeys()) multiplier_ += 0x2545F4914F6CDD1Du;

  lineMarks_.add(kDot.text, kDot.colour);
  for (const Entry& entry : entries_) lineMarks_.add(entry.mark.text, entry.mark.colour);
}

const ReceivedFileTable& ReceivedFileTable::instance() {
  static const ReceivedFileTable table;
  return table;
}

// A received-file line is searched for all 85 texts at once, a million
// times in a large log. Every text is at least five bytes long and starts
// with a lead pair, so the texts found are exactly those that start at one
// of the line's lead pairs. These are found 16 bytes at a time (the last
// step overlaps the one before rather than read past the line), and at
// each a five-byte text is told by one look-up of the place's key, set
// without a branch on whether it is one; the two longer texts, which share
// their key, are searched for whole in the few lines that have it. Each
// byte of the line costs the same whatever it holds, but for the few where
// a text may start.
ReceivedFileTable::FoundWords ReceivedFileTable::findWords(std::string_view line) const {
  static_assert(kLeadGap < kKeyLength && sizeof(std::uint32_t) < kKeyLength);
  static_assert(kEntries <= 2 * 64);
  FoundWords words = {0, 0};
  bool longer = false;
  const char* const data = line.data();
  const auto findAt = [&](std::size_t p) {
    const std::uint32_t key = keyAt(data + p);
    const Slot& slot = slots_[slotOf(key)];
    const std::uint8_t entry = slot.key == key ? slot.entry : kNoEntry;
    if (entry == kLonger) [[unlikely]] {
      longer = true;
      return;
    }
    // No entry sets no bit.
    words[(entry >> 6) & 1] |= std::uint64_t{entry < kEntries} << (entry & 63);
  };
  forEachCandidate(line, kLeadPairs, kLeadGap, findAt);
  if (longer) {
    for (std::size_t i = 0; i < kEntries; ++i) {
      if (entries_[i].text.size() > kKeyLength && contains(line, entries_[i].text)) {
        words[i / 64] |= std::uint64_t{1} << (i % 64);
      }
    }
  }
  return words;
}

ReceivedFileTable::Found ReceivedFileTable::find(std::string_view line) const {
  const FoundWords words = findWords(line);
  return Found(words[1]) << 64 | Found(words[0]);
}

void countReceivedFile(std::string_view line, StatisticsRecord& record, MarkTape& marks) {
  const ReceivedFileTable& table = ReceivedFileTable::instance();
  // Every entry shows its mark whether or not its text is found, so the
  // marks are one fixed strip, and the counting, which the console does not
  // see, is done apart from them.
  marks.write(table.lineMarks());
  ++record.filesPktsRcvd;
  // A line holds one or two of the 85 texts, so only the found ones are
  // visited, in table order, a word at a time.
  const ReceivedFileTable::FoundWords words = table.findWords(line);
  const auto entries = table.entries();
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
