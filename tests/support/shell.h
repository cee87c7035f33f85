#pragma once

#include <filesystem>
#include <string>

namespace tallyrix::testing {

// `p` in single quotes, for a shell command line (the tests' paths hold no
// quote of their own).
std::string quoted(const std::filesystem::path& p);

// Runs `command` with /bin/sh; its exit status, or -1 when a signal ended it.
int runShell(const std::string& command);

}  // namespace tallyrix::testing
