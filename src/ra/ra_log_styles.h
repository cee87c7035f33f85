#pragma once

#include <span>

#include "base/ra_log_style.h"

namespace tallyrix {

// Every RemoteAccess log style the program reads, in the order detection
// tries their tests. A new style is its scanner's file and one row here.
std::span<const RaLogStyle* const> raLogStyles();

}  // namespace tallyrix
