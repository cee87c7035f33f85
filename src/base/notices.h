#pragma once

#include <string_view>

namespace tallyrix {

// The two short notices the program shows, kept together so that they are
// changed together. The start-up notice fills row 4 of the title frame (18
// characters); the error notice ends line 1 of every report in TALLYRIX.ERR
// (10 characters).
inline constexpr std::string_view kStartUpNotice = "Copyright (c) 2026";
inline constexpr std::string_view kErrorNotice = "  (c) 2026";

static_assert(kStartUpNotice.size() == 18);
static_assert(kErrorNotice.size() == 10);

}  // namespace tallyrix
