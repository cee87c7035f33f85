/*
 * Turns a finished run into one indented JSON object, built in a single string. formatJson makes a
 * JsonWriter and lends it to the helpers, which append to it in turn, so the order of the calls is
 * the order of the members. The writer derives commas and indentation from a depth and a flag and
 * does not check nesting: an open needs its close, and a list element needs an item call before
 * it. Text with special characters has to be converted by jsonStringBody or hostText first, since
 * the writer copies strings as they come.
 */
#include "report/json_output.h"

#include <array>
#include <cstdio>
#include <map>
#include <vector>

#include "platform/cp437.h"
#include "platform/utf8.h"
#include "base/version.h"
#include "base/run_state.h"
#include "report/history_periods.h"
#include "report/report_layout.h"

namespace tallyrix {

namespace {

void appendEscaped(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  // The escape is six characters and a terminating NUL, so it fits in eight bytes.
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
  out += escape;
}

// A host path is bytes that the host gave; most hosts name files in
// UTF-8, but names copied from a DOS disk may still be code page 437. Only
// well-formed UTF-8 is taken as it is: a JSON reader may refuse anything
// else, or read an overlong "/" into a name.
std::string hostText(std::string_view bytes) {
  // The choice covers the whole text: one bad byte sends all of it through code page 437, so a
  // name is never read in two ways.
  if (!isUtf8(bytes)) return jsonStringBody(bytes);
  std::string out;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    // Bytes from 0x80 up pass through as parts of sequences already checked.
    if (c < 0x20 || c == '"' || c == '\\') {
      appendEscaped(out, c);
    } else {
      out += ch;
    }
  }
  return out;
}

// One flag is enough for nested levels: open sets it for the new container, and close clears it
// because the container just closed is itself an element of the one around it.
class JsonWriter {
 public:
  std::string out;

  void open(char bracket) {
    out += bracket;
    ++depth_;
    first_ = true;
  }
  void close(char bracket) {
    --depth_;
    // A container that had no item keeps its brackets together, as []. Otherwise the bracket takes
    // a line at the outer indentation, which is why depth_ drops first.
    if (!first_) newline();
    out += bracket;
    first_ = false;
  }
  // Calls item itself, so an object member needs no separate item call; its value must follow at
  // once.
  void key(std::string_view name) {
    item();
    out += '"';
    out += name;
    out += "\": ";
  }
  void item() {
    if (!first_) out += ',';
    newline();
    first_ = false;
  }
  void text(std::string_view body) {
    out += '"';
    out += body;
    out += '"';
  }
  void null() { out += "null"; }
  // A plain int would fit both overloads equally well and not compile, hence the casts at some
  // calls.
  void number(std::int64_t n) { out += std::to_string(n); }
  void number(std::uint64_t n) { out += std::to_string(n); }

  void member(std::string_view name, std::string_view body) {
    key(name);
    text(body);
  }
  void member(std::string_view name, std::int64_t n) {
    key(name);
    number(n);
  }
  void member(std::string_view name, std::uint64_t n) {
    key(name);
    number(n);
  }

 private:
  void newline() {
    out += '\n';
    out.append(static_cast<std::size_t>(2 * depth_), ' ');
  }
  int depth_ = 0;
  bool first_ = true;
};

// Opens no object, so that an hour or a date can stand in the same object before its two counts.
void writeCallCount(JsonWriter& json, const CallTally::HourCount& count) {
  json.member("received", count.received);
  json.member("made", count.made);
}

void writeCallCount(JsonWriter& json, std::string_view name, const CallTally::HourCount& count) {
  json.key(name);
  json.open('{');
  writeCallCount(json, count);
  json.close('}');
}

void writeCounters(JsonWriter& json, std::string_view name, const StatisticsRecord& record) {
  json.key(name);
  json.open('{');
  for (const CounterField& field : counterFields()) json.member(field.name, record.*field.member);
  json.close('}');
}

// The report's own sections and labels, so that a reader can name a
// counter as the report does.
void writeCounterGroups(JsonWriter& json, std::string_view name, const StatisticsRecord& record) {
  // Finds the name by comparing pointers to members; a counter missing from the table gets an
  // empty name.
  const auto nameOf = [](std::int64_t StatisticsRecord::*counter) {
    for (const CounterField& field : counterFields()) {
      if (field.member == counter) return field.name;
    }
    return std::string_view();
  };
  json.key(name);
  json.open('[');
  std::string_view group;
  bool open = false;
  for (const ReportCounter& counter : reportCounterLabels()) {
    // A group starts where the name differs from the label before, so the labels of one group must
    // be neighbours or it would be listed twice. The open flag lets the first label start a group
    // whatever its name.
    if (!open || counter.group != group) {
      if (open) {
        json.close(']');
        json.close('}');
      }
      group = counter.group;
      open = true;
      json.item();
      json.open('{');
      json.member("group", jsonStringBody(group));
      json.key("counters");
      json.open('[');
    }
    json.item();
    json.open('{');
    json.member("name", nameOf(counter.counter));
    json.member("label", jsonStringBody(counter.label));
    if (!counter.reportedBy.empty()) json.member("reportedBy", jsonStringBody(counter.reportedBy));
    json.member("value", record.*counter.counter);
    json.close('}');
  }
  // No change of name follows the last group, so it is closed here; without labels nothing was
  // opened.
  if (open) {
    json.close(']');
    json.close('}');
  }
  json.close(']');
}

void writeBySpeed(JsonWriter& json, std::string_view name,
                  const std::map<std::uint64_t, CallTally::SpeedCount>& bySpeed) {
  json.key(name);
  json.open('[');
  for (const auto& [speed, count] : bySpeed) {
    json.item();
    json.open('{');
    json.member("speed", speed);
    json.member("calls", count.calls);
    json.key("connectionTypes");
    json.open('{');
    for (unsigned t = 0; t < kConnectionTypeCount; ++t)
      json.member(kConnectionTypeNames[t], count.types[t]);
    json.close('}');
    json.close('}');
  }
  json.close(']');
}

void writeByHour(JsonWriter& json, std::string_view name,
                 const std::array<CallTally::HourCount, 24>& byHour) {
  json.key(name);
  json.open('[');
  // Hours without calls are written too, so an element's index is its hour.
  for (std::size_t hour = 0; hour < byHour.size(); ++hour) {
    json.item();
    json.open('{');
    json.member("hour", static_cast<std::uint64_t>(hour));
    writeCallCount(json, byHour[hour]);
    json.close('}');
  }
  json.close(']');
}

void writeByDate(JsonWriter& json, std::string_view name,
                 const std::vector<CallTally::DateCount>& byDate) {
  json.key(name);
  json.open('[');
  for (const CallTally::DateCount& day : byDate) {
    json.item();
    json.open('{');
    json.member("date", jsonStringBody(day.date));
    writeCallCount(json, {day.received, day.made});
    json.close('}');
  }
  json.close(']');
}

void writeDateOrNull(JsonWriter& json, std::string_view name, std::string_view date) {
  json.key(name);
  if (date.empty()) {
    json.null();
  } else {
    json.text(jsonStringBody(date));
  }
}

// The first and last date, and the days from one to the other.
void writeDateRange(JsonWriter& json, std::string_view first, std::string_view last) {
  writeDateOrNull(json, "firstDate", first);
  writeDateOrNull(json, "lastDate", last);
  // Both ends count: 1993-12-31 to 1994-01-01 is 2 days, and two empty dates give 0.
  json.member("days", daysCovered(first, last));
}

void writePeriodCounts(JsonWriter& json, const PeriodCounts& period) {
  writeCounters(json, kActivityLog, period.activity);
  writeCounters(json, kMailerLog, period.mailer);
  writeCounters(json, "total", period.total);
  writeCallCount(json, "calls", period.calls);
}

void writePeriods(JsonWriter& json, std::string_view name, std::string_view kind,
                  const std::vector<PeriodCounts>& periods) {
  json.key(name);
  json.open('[');
  for (const PeriodCounts& period : periods) {
    json.item();
    json.open('{');
    json.member(kind, period.period);
    writePeriodCounts(json, period);
    json.close('}');
  }
  json.close(']');
}

void writeHistory(JsonWriter& json, const RunSummary& run) {
  // run.history must not be null here; formatJson checks it before the call.
  const HistoryPeriods history = historyPeriods(*run.history);
  json.key("history");
  json.open('{');
  // These bounds come from the run, while the dates after them come from the days found, so the
  // two pairs can differ.
  writeDateOrNull(json, "from", run.historyFrom);
  writeDateOrNull(json, "to", run.historyTo);
  writeDateRange(json, history.firstDate, history.lastDate);
  writePeriods(json, "byYear", "year", history.years);
  writePeriods(json, "byMonth", "month", history.months);
  json.key("undated");
  json.open('{');
  writePeriodCounts(json, history.undated);
  json.close('}');
  writeByDate(json, "callsByDate", history.callsByDate);
  writeBySpeed(json, "callsBySpeed", history.calls.bySpeed);
  writeByHour(json, "callsByHour", history.calls.byHour);
  writeCallCount(json, "callsUntimed", history.calls.untimed);
  json.close('}');
}

}  // namespace

std::string jsonStringBody(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char ch : cp437) {
    // Where char is signed, 0xe1 would be negative and pass for a control byte without this cast.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == '"' || c == '\\') {
      appendEscaped(out, c);
    } else if (c < 0x7f) {
      out += ch;
    } else {
      // 0x7f comes here as well, since code page 437 shows it as a house sign, not as a control
      // character.
      out += cp437ToUtf8(c);
    }
  }
  return out;
}

std::string isoActivityDate(std::string_view activityAsOf) {
  std::string iso = isoDateFromDayHeader(activityAsOf);
  if (!iso.empty()) return iso;
  // Checks only the shape, then reorders the parts: "12-23-2026" becomes 2026-12-23. "13-23-2026"
  // has the shape too, and isIsoDate turns it away.
  if (activityAsOf.size() == 10 && activityAsOf[2] == '-' && activityAsOf[5] == '-') {
    iso = std::string(activityAsOf.substr(6, 4)) + "-" + std::string(activityAsOf.substr(0, 2)) +
          "-" + std::string(activityAsOf.substr(3, 2));
    if (isIsoDate(iso)) return iso;
  }
  return {};
}

// run.record and run.calls are read without a check and must be set; run.history may be null.
std::string formatJson(const RunSummary& run) {
  JsonWriter json;
  json.open('{');
  json.member("schema", static_cast<std::int64_t>(kJsonSchemaVersion));
  json.member("program", "Tallyrix");
  json.member("version", jsonStringBody(kVersionText));
  json.member("systemName", jsonStringBody(run.systemName));
  json.member("activityAsOf", jsonStringBody(run.record->activityAsOf));
  writeDateOrNull(json, "activityDate", isoActivityDate(run.record->activityAsOf));

  json.key("run");
  json.open('{');
  json.member("date", jsonStringBody(run.date));
  json.member("startTime", jsonStringBody(run.startTime));
  writeDateOrNull(json, "startedAt", run.startedAt);
  json.member("elapsedSeconds", static_cast<std::int64_t>(run.elapsedSeconds));
  json.close('}');

  json.key("logs");
  json.open('[');
  for (const LogSummary& log : run.logs) {
    json.item();
    json.open('{');
    json.member("log", log.log);
    json.member("dosName", jsonStringBody(log.dosName));
    json.member("hostPath", hostText(log.facts.hostPath));
    json.member("style", log.style);
    json.member("bytes", log.facts.bytes);
    json.member("lines", log.facts.lines);
    json.close('}');
  }
  json.close(']');

  const CallTally& calls = *run.calls;
  const std::vector<CallTally::DateCount> byDate = calls.byDate();
  // The range is the two ends of the list, so it relies on byDate being in date order. The test
  // for empty comes first because front and back need an element.
  writeDateRange(json, byDate.empty() ? "" : byDate.front().date,
                 byDate.empty() ? "" : byDate.back().date);

  writeCounters(json, "counters", *run.record);
  writeCounterGroups(json, "counterGroups", *run.record);

  json.key("calls");
  json.open('{');
  json.member("total", calls.calls());
  writeBySpeed(json, "bySpeed", calls.bySpeed());
  writeByHour(json, "byHour", calls.byHour());
  writeByDate(json, "byDate", byDate);
  writeCallCount(json, "undated", calls.undated());
  writeCallCount(json, "untimed", calls.untimed());
  json.close('}');

  // Unlike the other lists, this one is left out when it is empty.
  if (!run.remoteMailers.empty()) {
    json.key("remoteMailers");
    json.open('[');
    for (const auto& [name, sessions] : run.remoteMailers) {
      json.item();
      json.open('{');
      json.member("name", jsonStringBody(name));
      json.member("sessions", sessions);
      json.close('}');
    }
    json.close(']');
  }

  if (run.history != nullptr) writeHistory(json, run);
  json.close('}');
  json.out += '\n';
  // json.out is a member, not a local variable, so without the move it would be copied.
  return std::move(json.out);
}

}  // namespace tallyrix
