/*
 * Compares the JSON with exact text, so that member order, commas and indentation are checked
 * along with the values. A test typically builds a Fixture, changes the part it is about, calls
 * formatJson and looks at the start, the end or a searched piece of the result. HistoryFixture
 * adds a few days of history to the same run, and small helpers build the longer expected texts.
 * The last test writes files and has a Python script check them against the schema, and is skipped
 * where Python or its schema package is not there.
 */
#include "report/json_output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/shell.h"
#include "support/temp_dir.h"

namespace tallyrix {
namespace {

// The bytes 0x7f and 0xff are the two ends of the range that goes through the code page table. The
// slash stays bare, and the text with a NUL is given its length, since a plain literal would end
// at its first byte.
TEST(JsonOutput, CodePage437TextBecomesEscapedUtf8) {
  struct Case {
    std::string cp437;
    std::string json;
  } cases[] = {
      {"Millbrook Board", "Millbrook Board"},
      {"v1.9c\xe1", "v1.9c\xc3\x9f"},                            // ß
      {"Caf\x82 \x8e", "Caf\xc3\xa9 \xc3\x84"},                  // é Ä
      {"\xb0\xb3\xcd", "\xe2\x96\x91\xe2\x94\x82\xe2\x95\x90"},  // ░ │ ═
      {"\x7f", "\xe2\x8c\x82"},                                  // ⌂
      {"\xff", "\xc2\xa0"},                                      // no-break space
      {"a\"b\\c/d", "a\\\"b\\\\c/d"},
      {"\t\r\n\b\f", "\\t\\r\\n\\b\\f"},
      {std::string("\x00\x01\x1a\x1b", 4), "\\u0000\\u0001\\u001a\\u001b"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(jsonStringBody(c.cp437), c.json) << c.cp437;
}

// run points at the record and calls beside it, so a Fixture must not be copied: the copy's run
// would still point into the first one.
struct Fixture {
  StatisticsRecord record;
  CallTally calls;
  RunSummary run;

  Fixture() {
    record.totalSystemCalls = 3;
    record.nonIemsi = 11;
    // More than a signed 16-bit number holds, so a narrower counter would show up in the output.
    record.dutchie = 40000;
    record.activityAsOf = "Tue 01 Jun 93";
    run.date = "06-01-1993";
    run.startTime = "23:59:58";
    run.startedAt = "1993-06-01T23:59:58-05:00";
    // Plain clock times across midnight give such a value: from 23:59:58 to 00:00:08 is 8 - 86398
    // = -86390. The JSON has to keep the sign.
    run.elapsedSeconds = -86390;
    run.systemName = "Caf\x82 Board";
    run.logs.push_back({"activity", "RA.LOG", "Compact", {"/bbs/ra/RA.LOG", 5108, 134}});
    // The two names differ in their bytes: 0x81 is ü in code page 437, while a lone 0xfc is not
    // UTF-8 and so sends the host path through the code page as well.
    run.logs.push_back({"mailer", "FD\x81.LOG", "FrontDoor", {"/bbs/fd/F\xfc.LOG", 9279, 217}});
    run.record = &record;
    run.calls = &calls;
  }
};

TEST(JsonOutput, TheObjectOpensWithTheRunAndItsLogs) {
  Fixture f;
  const std::string json = formatJson(f.run);
  const std::string expected =
      "{\n"
      "  \"schema\": 2,\n"
      "  \"program\": \"Tallyrix\",\n"
      "  \"version\": \"v1.9c\xc3\x9f\",\n"
      "  \"systemName\": \"Caf\xc3\xa9 Board\",\n"
      "  \"activityAsOf\": \"Tue 01 Jun 93\",\n"
      "  \"activityDate\": \"1993-06-01\",\n"
      "  \"run\": {\n"
      "    \"date\": \"06-01-1993\",\n"
      "    \"startTime\": \"23:59:58\",\n"
      "    \"startedAt\": \"1993-06-01T23:59:58-05:00\",\n"
      "    \"elapsedSeconds\": -86390\n"
      "  },\n"
      "  \"logs\": [\n"
      "    {\n"
      "      \"log\": \"activity\",\n"
      "      \"dosName\": \"RA.LOG\",\n"
      "      \"hostPath\": \"/bbs/ra/RA.LOG\",\n"
      "      \"style\": \"Compact\",\n"
      "      \"bytes\": 5108,\n"
      "      \"lines\": 134\n"
      "    },\n"
      "    {\n"
      "      \"log\": \"mailer\",\n"
      "      \"dosName\": \"FD\xc3\xbc.LOG\",\n"
      // A host path that is no UTF-8 is taken as code page 437: 0xFC is ⁿ.
      "      \"hostPath\": \"/bbs/fd/F\xe2\x81\xbf.LOG\",\n"
      "      \"style\": \"FrontDoor\",\n"
      "      \"bytes\": 9279,\n"
      "      \"lines\": 217\n"
      "    }\n"
      "  ],\n"
      "  \"firstDate\": null,\n"
      "  \"lastDate\": null,\n"
      "  \"days\": 0,\n"
      "  \"counters\": {\n"
      "    \"totalSystemCalls\": 3,\n"
      "    \"totalCallsRcvd\": 0,\n";
  // The expected text stops after the second counter; the next two checks take one from the middle
  // and the last one.
  EXPECT_EQ(json.substr(0, expected.size()), expected);
  EXPECT_NE(json.find("\n    \"nonIemsi\": 11,\n"), std::string::npos);
  // The closing brace right after dutchie shows that it is the last counter, and that the groups
  // follow the counters directly.
  EXPECT_NE(json.find("\n    \"dutchie\": 40000\n  },\n  \"counterGroups\": [\n"), std::string::npos);
  EXPECT_TRUE(json.ends_with("\n}\n"));
}

// A host path goes into the JSON as it is only when all of it is
// well-formed UTF-8; anything else is read byte by byte as code page 437.
TEST(JsonOutput, AHostPathIsStrictUtf8OrElseCodePage437) {
  // The valid cases sit at the edges of what UTF-8 allows, and the others step just past them or
  // break off. Each rejected byte has to come back as its own code page 437 character.
  struct Case {
    const char* what;
    std::string path;
    std::string json;
  } cases[] = {
      {"two bytes", "/caf\xc3\xa9", "/caf\xc3\xa9"},
      {"three bytes", "/\xe2\x82\xac", "/\xe2\x82\xac"},
      {"four bytes", "/\xf0\x9f\x98\x80", "/\xf0\x9f\x98\x80"},
      {"the highest code point", "/\xf4\x8f\xbf\xbf", "/\xf4\x8f\xbf\xbf"},
      {"just below the surrogates", "/\xed\x9f\xbf", "/\xed\x9f\xbf"},
      {"just above the surrogates", "/\xee\x80\x80", "/\xee\x80\x80"},
      // └ Ç
      {"overlong NUL in two", "/\xc0\x80", "/\xe2\x94\x94\xc3\x87"},
      // ┴ ┐
      {"overlong DEL in two", "/\xc1\xbf", "/\xe2\x94\xb4\xe2\x94\x90"},
      // α Ç Ç
      {"overlong NUL in three", "/\xe0\x80\x80", "/\xce\xb1\xc3\x87\xc3\x87"},
      // ≡ Ç Ç Ç
      {"overlong NUL in four", "/\xf0\x80\x80\x80", "/\xe2\x89\xa1\xc3\x87\xc3\x87\xc3\x87"},
      // φ á Ç
      {"a high surrogate", "/\xed\xa0\x80", "/\xcf\x86\xc3\xa1\xc3\x87"},
      // φ ┐ ┐
      {"a low surrogate", "/\xed\xbf\xbf", "/\xcf\x86\xe2\x94\x90\xe2\x94\x90"},
      // ⌠ É Ç Ç
      {"above U+10FFFF", "/\xf4\x90\x80\x80", "/\xe2\x8c\xa0\xc3\x89\xc3\x87\xc3\x87"},
      // ⌡ Ç Ç Ç
      {"lead F5", "/\xf5\x80\x80\x80", "/\xe2\x8c\xa1\xc3\x87\xc3\x87\xc3\x87"},
      // Ç
      {"a lone continuation byte", "/\x80", "/\xc3\x87"},
      // Γ é
      {"three bytes cut short", "/\xe2\x82", "/\xce\x93\xc3\xa9"},
      // ≡ ƒ ÿ
      {"four bytes cut short", "/\xf0\x9f\x98", "/\xe2\x89\xa1\xc6\x92\xc3\xbf"},
      // The whole path is read one way: ├ ⌐ Ç, not é Ç.
      {"good UTF-8 before a bad byte", "/\xc3\xa9\x80", "/\xe2\x94\x9c\xe2\x8c\x90\xc3\x87"},
  };
  for (const Case& c : cases) {
    // A new Fixture for each case; only the first log's path changes, so the second log keeps its
    // own fallback path.
    Fixture f;
    f.run.logs[0].facts.hostPath = c.path;
    const std::string json = formatJson(f.run);
    // The quote, comma and line end after the path make the match cover all of it, not just its
    // beginning.
    EXPECT_NE(json.find("\n      \"hostPath\": \"" + c.json + "\",\n"), std::string::npos)
        << c.what;
  }
}

// The two-digit years show that the century is worked out: 93 gives 1993 and 05 gives 2005.
// "13-23-2026" has the right shape but no such month, so it gives the empty text, as does text of
// no known shape.
TEST(JsonOutput, TheTitlesDateIsAlsoIso) {
  struct Case {
    const char* asOf;
    const char* iso;
  } cases[] = {
      {"Tue 01 Jun 93", "1993-06-01"},  // a Compact day header's date
      {"Sat 31 Dec 05", "2005-12-31"},
      {"12-23-2026", "2026-12-23"},     // the run's date, as the Expanded style has it
      {"13-23-2026", ""},
      {"earlier", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(isoActivityDate(c.asOf), c.iso) << c.asOf;
}

// The report's own sections and labels, worked out from its lines.
TEST(JsonOutput, CountersAlsoComeInTheReportsGroupsWithItsLabels) {
  Fixture f;
  f.record.froDoNc = 3;
  f.record.raModemFailure = 2;
  const std::string json = formatJson(f.run);
  // Ten spaces are five levels of two: the root object, the list of groups, a group, its counters
  // and the entry itself.
  const auto entry = [](const char* name, const char* label, const char* by, const char* value) {
    std::string out = "          \"name\": \"" + std::string(name) + "\",\n          \"label\": \"" +
                      label + "\",\n";
    // Leaves the line out for an empty name, as the writer does, so that a stray reportedBy makes
    // the match fail.
    if (*by != 0) out += "          \"reportedBy\": \"" + std::string(by) + "\",\n";
    return out + "          \"value\": " + value + "\n";
  };
  // Cuts off what stands before the groups, so the searches below cannot match the run, the logs
  // or the plain counters.
  const std::string groups = json.substr(json.find("\"counterGroups\""));
  const std::string opening =
      "\"counterGroups\": [\n    {\n      \"group\": \"MAIN SYSTEM Activity\",\n"
      "      \"counters\": [\n        {\n" +
      entry("totalSystemCalls", "Total System Calls (Rcvd + Made)", "", "3");
  EXPECT_TRUE(groups.starts_with(opening)) << groups.substr(0, 400);
  // Two counters share the label "Modem Failure"; only the name and reportedBy tell them apart, so
  // both are looked up, with the values 2 and 0.
  for (const std::string& expected : {
           entry("totalCallsMade", "Total Calls Made", "", "0"),
           entry("mnp", "MNP", "", "0"),
           entry("nonIemsi", "NonIEMSI", "", "11"),
           entry("filesPktsRcvd", "Files/Pkts Rcvd", "", "0"),
           entry("raModemFailure", "Modem Failure", "RemoteAccess", "2"),
           entry("fdModemFailure", "Modem Failure", "FrontDoor", "0"),
           entry("truncatedSentFile", "Truncated Sent File", "FrontDoor", "0"),
           entry("froDoNc", "FroDo NC", "FrontDoor", "3"),
       }) {
    EXPECT_NE(groups.find(expected), std::string::npos) << expected;
  }
  std::vector<std::string> names;
  // Gathers the group names in the order they stand, stepping one character past each match to
  // find the next.
  for (std::size_t at = groups.find("\"group\": \""); at != std::string::npos;
       at = groups.find("\"group\": \"", at + 1)) {
    // The searched text is 10 characters long, so the name starts there and runs to the next
    // quote.
    const std::size_t from = at + 10;
    names.push_back(groups.substr(from, groups.find('"', from) - from));
  }
  // Besides the names this checks that no group is split: labels of one group that were not
  // neighbours would make its name appear twice.
  EXPECT_EQ(names, (std::vector<std::string>{"MAIN SYSTEM Activity", "CONNECT Speeds",
                                             "CONNECT Types", "FILE System: RemoteAccess",
                                             "FILE System: FrontDoor", "MESSAGE System", "MISC",
                                             "MAILER Types"}));
  // The text searched runs to the end of the JSON, where remote mailers would have a "name" too;
  // the fixture has none, so only counters are counted. A counter field without a label would make
  // the two numbers differ.
  EXPECT_EQ(testing::occurrences(groups, "\"name\": "), counterFields().size());
}

TEST(JsonOutput, EveryCounterIsListedUnderItsName) {
  Fixture f;
  const std::string json = formatJson(f.run);
  // The brace picks the plain object; in the groups "counters" is followed by a bracket.
  std::size_t at = json.find("\"counters\": {");
  ASSERT_NE(at, std::string::npos);
  for (const CounterField& field : counterFields()) {
    // The search starts at the last match, so the counters must also come in the order of
    // counterFields. After a miss the position stays, and the fields that follow are still
    // checked.
    const std::size_t next = json.find("\n    \"" + std::string(field.name) + "\": ", at);
    EXPECT_NE(next, std::string::npos) << field.name;
    if (next != std::string::npos) at = next;
  }
}

TEST(JsonOutput, CallsListEverySpeedTypeHourAndDate) {
  Fixture f;
  f.calls.noteDayHeader("----------  Tue 01 Jun 93, FD 2.02");
  // The time puts the call in hour 1, under the date of the header above it. The types come from
  // the bits passed in, so only arq is 1, though the line names V34 as well.
  f.calls.countConnect("= 01:51:35  CONNECT 33600/ARQ/V34", 1u << kArq);
  const std::string json = formatJson(f.run);
  std::string hours;
  // Builds the 24 expected hours, with a comma before each but the first.
  for (int h = 0; h < 24; ++h) {
    hours += std::string(h == 0 ? "" : ",\n") + "      {\n        \"hour\": " + std::to_string(h) +
             ",\n        \"received\": " + (h == 1 ? "1" : "0") + ",\n        \"made\": 0\n      }";
  }
  const std::string expected =
      "  \"calls\": {\n"
      "    \"total\": 1,\n"
      "    \"bySpeed\": [\n"
      "      {\n"
      "        \"speed\": 33600,\n"
      "        \"calls\": 1,\n"
      "        \"connectionTypes\": {\n"
      "          \"hst\": 0,\n"
      "          \"arq\": 1,\n"
      "          \"v42bis\": 0,\n"
      "          \"v32bis\": 0,\n"
      "          \"v32\": 0,\n"
      "          \"lapm\": 0,\n"
      "          \"mnp\": 0\n"
      "        }\n"
      "      }\n"
      "    ],\n"
      "    \"byHour\": [\n" +
      hours +
      "\n    ],\n"
      "    \"byDate\": [\n"
      "      {\n"
      "        \"date\": \"1993-06-01\",\n"
      "        \"received\": 1,\n"
      "        \"made\": 0\n"
      "      }\n"
      "    ],\n"
      "    \"undated\": {\n"
      "      \"received\": 0,\n"
      "      \"made\": 0\n"
      "    },\n"
      "    \"untimed\": {\n"
      "      \"received\": 0,\n"
      "      \"made\": 0\n"
      "    }\n"
      "  }\n"
      "}\n";
  // Without this check a shorter text would make the subtraction below wrap around, and substr
  // would throw.
  ASSERT_GE(json.size(), expected.size());
  // Comparing from the end also shows that calls is the last member when the run has neither
  // remote mailers nor a history.
  EXPECT_EQ(json.substr(json.size() - expected.size()), expected);
}

// No item is written between the brackets, so they must close on the same line. The comma after
// each list shows that the writer still counts an empty one as an element.
TEST(JsonOutput, NoCallsGiveEmptyLists) {
  Fixture f;
  f.run.logs.pop_back();
  const std::string json = formatJson(f.run);
  EXPECT_NE(json.find("\"bySpeed\": [],\n"), std::string::npos);
  EXPECT_NE(json.find("\"byDate\": [],\n"), std::string::npos);
  EXPECT_NE(json.find("\"total\": 0,\n"), std::string::npos);
}

std::string pad(std::size_t n) { return std::string(n, ' '); }

// A counters object as the JSON lays it out at `indent`: every counter by
// name, those not given 0.
std::string countersText(std::size_t indent, const std::map<std::string_view, int>& values) {
  // The opening brace has no indentation of its own because it follows a key; `indent` is that of
  // the line the key is on. A name in `values` that no field has is passed over, so it must be
  // spelt as in counterFields.
  std::string out = "{";
  for (const CounterField& field : counterFields()) {
    const auto it = values.find(field.name);
    // A size of 1 means that only the brace is there yet, so this is the first counter and takes
    // no comma.
    out += (out.size() == 1 ? "\n" : ",\n") + pad(indent + 2) + "\"" + std::string(field.name) +
           "\": " + std::to_string(it == values.end() ? 0 : it->second);
  }
  return out + "\n" + pad(indent) + "}";
}

std::string callsText(std::size_t indent, int received, int made) {
  return "{\n" + pad(indent + 2) + "\"received\": " + std::to_string(received) + ",\n" +
         pad(indent + 2) + "\"made\": " + std::to_string(made) + "\n" + pad(indent) + "}";
}

// An undated mailer row, one activity day of 1993 and one mailer day of
// 1994 (a call made, its derived totals those of its own day).
struct HistoryFixture : Fixture {
  // run.history points at this vector, so a test may still add or clear days after construction
  // and formatJson will see it.
  std::vector<LogDay> days;

  HistoryFixture() {
    // No date is set on this one, which is what makes it undated.
    LogDay undated{std::string(kMailerLog), {}};
    undated.day.counts.lostCarrier = 1;
    // An hour's pair is calls received, then calls made.
    undated.day.calls.byHour[2] = {1, 0};
    undated.day.calls.bySpeed[2400] = {1, {}};
    days.push_back(undated);
    LogDay posted{std::string(kActivityLog), {}};
    posted.day.date = "1993-12-31";
    posted.day.counts.messagesPosted = 2;
    days.push_back(posted);
    LogDay made{std::string(kMailerLog), {}};
    made.day.date = "1994-01-01";
    made.day.counts.totalSystemCalls = 1;
    made.day.counts.totalCallsMade = 1;
    made.day.calls.byHour[9] = {0, 1};
    // One call at 9600, with the second connection type, arq, set to 1. The totals, the hour and
    // the speed are filled in by hand and have to agree on that one call.
    made.day.calls.bySpeed[9600] = {1, {0, 1}};
    days.push_back(made);
    run.history = &days;
    // historyFrom stays empty, so "from" is expected as null.
    run.historyTo = "1994-01-31";
  }
};

TEST(JsonOutput, AHistoryFollowsTheRunsOwnCounts) {
  HistoryFixture f;
  const std::string json = formatJson(f.run);
  const std::string none = countersText(8, {});
  const std::string posted = countersText(8, {{"messagesPosted", 2}});
  const std::string made = countersText(8, {{"totalSystemCalls", 1}, {"totalCallsMade", 1}});
  // Each period here has days of one log only, so its total equals that log's counters: those
  // posted for 1993, those made for 1994. With days of both logs in a period this shortcut would
  // no longer hold.
  const auto period = [&](std::string_view kind, std::string_view name, const std::string& activity,
                          const std::string& mailer, int callsMade) {
    return "      {\n        \"" + std::string(kind) + "\": \"" + std::string(name) +
           "\",\n        \"activity\": " + activity + ",\n        \"mailer\": " + mailer +
           ",\n        \"total\": " + (activity == none ? mailer : activity) +
           ",\n        \"calls\": " + callsText(8, 0, callsMade) + "\n      }";
  };
  // The undated call still counts in hour 2, and the call made on 1994-01-01 in hour 9.
  std::string hours;
  for (int h = 0; h < 24; ++h) {
    hours += std::string(h == 0 ? "" : ",\n") + "      {\n        \"hour\": " + std::to_string(h) +
             ",\n        \"received\": " + (h == 2 ? "1" : "0") +
             ",\n        \"made\": " + (h == 9 ? "1" : "0") + "\n      }";
  }
  const std::string types = "        \"connectionTypes\": {\n          \"hst\": 0,\n";
  // The 1993 day has no calls, so it is missing from callsByDate, though it gives firstDate and a
  // year and month of its own. The undated call is in no period but does appear at speed 2400.
  const std::string expected =
      "  \"history\": {\n"
      "    \"from\": null,\n"
      "    \"to\": \"1994-01-31\",\n"
      "    \"firstDate\": \"1993-12-31\",\n"
      "    \"lastDate\": \"1994-01-01\",\n"
      "    \"days\": 2,\n"
      "    \"byYear\": [\n" +
      period("year", "1993", posted, none, 0) + ",\n" + period("year", "1994", none, made, 1) +
      "\n    ],\n"
      "    \"byMonth\": [\n" +
      period("month", "1993-12", posted, none, 0) + ",\n" +
      period("month", "1994-01", none, made, 1) +
      "\n    ],\n"
      "    \"undated\": {\n"
      "      \"activity\": " +
      countersText(6, {}) +
      ",\n"
      "      \"mailer\": " +
      countersText(6, {{"lostCarrier", 1}}) +
      ",\n"
      "      \"total\": " +
      countersText(6, {{"lostCarrier", 1}}) +
      ",\n"
      "      \"calls\": " +
      callsText(6, 1, 0) +
      "\n"
      "    },\n"
      "    \"callsByDate\": [\n"
      "      {\n"
      "        \"date\": \"1994-01-01\",\n"
      "        \"received\": 0,\n"
      "        \"made\": 1\n"
      "      }\n"
      "    ],\n"
      "    \"callsBySpeed\": [\n"
      "      {\n"
      "        \"speed\": 2400,\n"
      "        \"calls\": 1,\n" +
      types +
      "          \"arq\": 0,\n"
      "          \"v42bis\": 0,\n"
      "          \"v32bis\": 0,\n"
      "          \"v32\": 0,\n"
      "          \"lapm\": 0,\n"
      "          \"mnp\": 0\n"
      "        }\n"
      "      },\n"
      "      {\n"
      "        \"speed\": 9600,\n"
      "        \"calls\": 1,\n" +
      types +
      "          \"arq\": 1,\n"
      "          \"v42bis\": 0,\n"
      "          \"v32bis\": 0,\n"
      "          \"v32\": 0,\n"
      "          \"lapm\": 0,\n"
      "          \"mnp\": 0\n"
      "        }\n"
      "      }\n"
      "    ],\n"
      "    \"callsByHour\": [\n" +
      hours +
      "\n    ],\n"
      "    \"callsUntimed\": " +
      callsText(4, 0, 0) +
      "\n"
      "  }\n"
      "}\n";
  ASSERT_GE(json.size(), expected.size());
  EXPECT_EQ(json.substr(json.size() - expected.size()), expected);
  // What this run's logs gave stands before it as without a history.
  Fixture plain;
  const std::string without = formatJson(plain.run);
  // Takes off the end of the root object, so that the rest stops right after the last member and
  // can be compared as a prefix.
  const std::size_t callsEnd = without.size() - std::string_view("\n}\n").size();
  EXPECT_EQ(json.substr(0, callsEnd), without.substr(0, callsEnd));
  // The only change at that point is a comma and the new member.
  const std::string next = ",\n  \"history\": {";
  EXPECT_EQ(json.substr(callsEnd, next.size()), next);
}

TEST(JsonOutput, AnEmptyHistoryHasNoDates) {
  HistoryFixture f;
  // The list is now empty but run.history is not null, so the member is still written, with empty
  // lists and null dates.
  f.days.clear();
  // The bounds are written as given, here even with "from" later than "to".
  f.run.historyFrom = "2026-01-01";
  const std::string json = formatJson(f.run);
  EXPECT_NE(json.find("\n    \"from\": \"2026-01-01\",\n    \"to\": \"1994-01-31\",\n"
                      "    \"firstDate\": null,\n    \"lastDate\": null,\n    \"days\": 0,\n"
                      "    \"byYear\": [],\n    \"byMonth\": [],\n"),
            std::string::npos);
  EXPECT_NE(json.find("\n    \"callsByDate\": [],\n    \"callsBySpeed\": [],\n"),
            std::string::npos);
}

TEST(JsonOutput, WithoutAHistoryThereIsNoHistoryMember) {
  Fixture f;
  // Searches the whole text for the bare word, which none of the fixture's own values contain.
  EXPECT_EQ(formatJson(f.run).find("history"), std::string::npos);
}

// The schema's own validator, as the tests of real runs use it, on a
// history made here: the driver's runs with one are checked by those.
TEST(JsonOutput, AHistoryMatchesTheSchema) {
  const std::filesystem::path python = "/usr/bin/python3";
  const std::filesystem::path source = TALLYRIX_SOURCE_DIR;
  if (!std::filesystem::exists(python)) GTEST_SKIP() << "no /usr/bin/python3";
  HistoryFixture f;
  // Puts an activity day into 1994 beside the mailer day, so that one year has counts from both
  // logs, and a negative counter that the schema has to accept.
  LogDay later{std::string(kActivityLog), {}};
  later.day.date = "1994-02-03";
  later.day.counts.downLoads = -1;
  f.days.push_back(later);
  f.run.historyFrom = "1993-01-01";
  testing::TempDir tmp;
  testing::writeFile(tmp / "history.json", formatJson(f.run));
  // The schema turns away a month that is none and a period without its total.
  std::string broken = formatJson(f.run);
  // Changes the first match only. A failed ASSERT returns from the lambda, not from the test,
  // which keeps replace from running with npos.
  const auto replace = [&broken](std::string_view from, std::string_view to) {
    const std::size_t at = broken.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    broken.replace(at, from.size(), to);
  };
  replace("\"month\": \"1993-12\"", "\"month\": \"1993-13\"");
  // The brace matters: the "total" of the run's calls comes earlier but is a number, so the first
  // match is the total of a period in the history.
  replace("\"total\": {", "\"totals\": {");
  testing::writeFile(tmp / "broken.json", broken);
  // Must come after the two texts with a history are made, since it takes the history out of the
  // same run.
  f.run.history = nullptr;
  testing::writeFile(tmp / "plain.json", formatJson(f.run));
  const int status = testing::runShell(
      testing::quoted(python) + " " + testing::quoted(source / "tests/outputs/check_json_file.py") +
      " " + testing::quoted(source / "docs/tallyrix.schema.json") + " " +
      testing::quoted(tmp / "history.json") + " " + testing::quoted(tmp / "plain.json") +
      " invalid:" + (tmp / "broken.json").string());
  // Status 77 stands for a missing Python package, which skips the test instead of failing it.
  if (status == 77) GTEST_SKIP() << "python3-jsonschema is not installed";
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace tallyrix
