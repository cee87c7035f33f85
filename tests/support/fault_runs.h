#pragma once

#include <filesystem>

#include "support/disk_installation.h"
#include "support/invariants.h"

namespace tallyrix::testing {

// The checks that runs against a faulty installation share: what the last
// run of `inst` left behind.

// The run failed with error `number`: the error screen shows it, the error
// files are in `errorDir` and nowhere else, the log entry names its class,
// and every run's promises hold.
void expectFailure(DiskInstallation& inst, int number, const std::filesystem::path& errorDir,
                   RunExpectations expected = {});

// The run wrote its report, left no error files but its own log in BBS,
// and every run's promises hold.
void expectSuccess(DiskInstallation& inst, RunExpectations expected = {});

}  // namespace tallyrix::testing
