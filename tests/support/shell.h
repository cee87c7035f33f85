#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace tallyrix::testing {

// `p` in single quotes, for a shell command line (the tests' paths hold no
// quote of their own).
std::string quoted(const std::filesystem::path& p);

// Runs `command` with /bin/sh; its exit status, or -1 when a signal ended it.
int runShell(const std::string& command);

// The start of a tmux command line on a private server named `socket`,
// without the user's configuration. The server's panes run /bin/sh: with
// no SHELL in the environment tmux would take the user's login shell,
// which for an account such as nobody refuses every command.
std::string tmuxCommand(const std::string& socket);

// How many times `what` stands in `text`, not overlapping.
std::size_t occurrences(const std::string& text, const std::string& what);

// What a run of the built program gave.
struct ProgramRun {
  int status = -1;
  std::string out, err;
};

// Runs the built program in `dir` with `args` (and `env` before it),
// standard output and error kept apart, outside `dir` so that they change
// no file a test looks at.
ProgramRun runProgramIn(const std::filesystem::path& dir, const std::string& args,
                        const std::string& env = "");

// A copy of the sample installation (examples/) as `name` in `tmp`; its path.
std::filesystem::path copySample(const TempDir& tmp, const std::string& name = "sample");

}  // namespace tallyrix::testing
