#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/chain_index.h"
#include "base/console.h"
#include "base/day_book.h"
#include "base/statistics_record.h"

namespace tallyrix {

// A text and the 1-based column it stands at.
struct TextAt {
  std::size_t column = 0;
  std::string_view text;
};

// A line is of a style when it holds both texts of one of the style's signs
// (a sign with an empty second text has only its first).
struct RaSign {
  TextAt first;
  TextAt second = {};
};

enum class StampField : std::uint8_t {
  Text,          // `text` as it stands
  TimeOfDay,     // the time of the stamping, HH:MM:SS
  LastLineBytes  // columns first..last of the log's last line, or as many as it has
};

// A stamp copies from the first bytes of the log's last line, this many:
// kept from every batch of lines, they are few.
inline constexpr std::size_t kStampCopyRoom = 32;

struct StampPiece {
  StampField field;
  std::string_view text = {};
  std::size_t first = 0;
  std::size_t last = 0;
};

constexpr StampPiece stampText(std::string_view text) { return {StampField::Text, text}; }
inline constexpr StampPiece kStampTime{StampField::TimeOfDay};
constexpr StampPiece lastLineBytes(std::size_t first, std::size_t last) {
  return {StampField::LastLineBytes, {}, first, last};
}

using CountRaLines = void (*)(std::span<const std::string_view> lines, StatisticsRecord& record,
                              MarkTape& marks);
using CountRaLine = void (*)(std::string_view line, StatisticsRecord& record, Console& console);

// One style of RemoteAccess activity log: all that the one scanner and the
// style detection need to know of it.
struct RaLogStyle {
  // As TALLYRIX.LOG names the style.
  std::string_view name;
  // Detection reads the log until a line passes one style's test; the
  // table's order settles a line that passes two.
  std::span<const RaSign> signs;
  // Whether the log's own day headers give the report's title date;
  // otherwise it is the date of the run.
  bool titleDateFromLog = false;
  // How its lines give their date and time, for a history's days.
  LineDating dating = LineDating::DayHeaders;
  // Whether the scan shows its own colours: light cyan on black before the
  // first line, and a mark in it as the stamp is written.
  bool marksTheScan = false;
  // The stamp line, without its line end.
  std::span<const StampPiece> stamp;
  // The style's steps (speed suffix, event chain, message-base utility),
  // compiled from its tables: a batch of lines, one line, and one line by a
  // plain walk of the tables, which the tests hold the first two to.
  CountRaLines countLines = nullptr;
  CountRaLine countLine = nullptr;
  CountRaLine countLineByWalking = nullptr;
  // The column of the event text, and every test of the style's tables:
  // what the tests build their lines from.
  std::size_t eventColumn = 0;
  std::span<const LineTest> lineTests = {};

  bool recognises(std::string_view line) const;
};

extern const RaLogStyle kCompactStyle;
extern const RaLogStyle kExpandedStyle;

// Every RemoteAccess log style the program reads, in the order detection
// tries their tests. A new style is one row here.
std::span<const RaLogStyle* const> raLogStyles();

// The style of that name; a name no style has is an internal error.
const RaLogStyle& raLogStyleNamed(std::string_view name);

}  // namespace tallyrix
