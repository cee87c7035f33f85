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

}  // namespace tallyrix
