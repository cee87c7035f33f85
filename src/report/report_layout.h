#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/statistics_record.h"

namespace tallyrix {

// The statistics report: 111 code-page-437 lines, each ended by CR LF. Every
// count sits in a "#,###" field; a count wider than its field moves the rest
// of its line right.
std::string formatReport(const StatisticsRecord& record, std::string_view systemName);

// The counters the report shows, in the order it shows them.
std::vector<std::int64_t StatisticsRecord::*> reportCounters();

// A counter as the report shows it: the section it stands in ("MAILER
// Types"), its label there ("FroDo NC") and, in the sections that give one,
// the program whose log it counts ("FrontDoor"; otherwise empty).
struct ReportCounter {
  std::string_view group;
  std::string label;
  std::string reportedBy;
  std::int64_t StatisticsRecord::*counter;
};

// Every counter the report shows, in its order, with its section and label.
std::vector<ReportCounter> reportCounterLabels();

}  // namespace tallyrix
