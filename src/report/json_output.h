#pragma once

#include <string>
#include <string_view>

#include "report/run_summary.h"

namespace tallyrix {

// The version of the JSON object's layout, its "schema" member. It goes up
// when a member is renamed, removed or changes its meaning; members may be
// added without a new version.
inline constexpr int kJsonSchemaVersion = 2;

// Code-page-437 text as the body of a JSON string (without the quotes):
// UTF-8, with `"`, `\` and the bytes below 0x20 escaped.
std::string jsonStringBody(std::string_view cp437);

// The title's date text as YYYY-MM-DD: a day header's "Tue 01 Jun 93" or
// a run's MM-DD-YYYY; "" when it is neither.
std::string isoActivityDate(std::string_view activityAsOf);

// The run as one JSON object (UTF-8, ended by LF), laid out as
// docs/tallyrix.schema.json describes.
std::string formatJson(const RunSummary& run);

}  // namespace tallyrix
