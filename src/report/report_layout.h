#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/statistics_record.h"

namespace tallyrix {

// Fills in the totals that the scanners do not count (calls received, mail
// calls, non-IEMSI sessions) and settles the framed total when no call was
// counted. A result below 1 becomes 0.
void computeDerivedTotals(StatisticsRecord& record);

// The statistics report: 111 code-page-437 lines, each ended by CR LF. Every
// count sits in a "#,###" field; a count wider than its field moves the rest
// of its line right.
std::string formatReport(const StatisticsRecord& record, std::string_view systemName);

// The counters the report shows, in the order it shows them.
std::vector<std::int64_t StatisticsRecord::*> reportCounters();

}  // namespace tallyrix
