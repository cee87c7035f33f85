/*
 * Holds a run's leavings against one of two outcomes, failure or success. The checks are EXPECTs,
 * so a wrong status does not keep the later ones from being reported, and brokenInvariants adds
 * the promises that hold for both outcomes.
 */
#include "support/fault_runs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tallyrix::testing {

namespace fs = std::filesystem;

void expectFailure(DiskInstallation& inst, int number, const fs::path& errorDir,
                   RunExpectations expected) {
  EXPECT_EQ(inst.status, 1) << inst.errors;
  EXPECT_NE(inst.output.find(errorScreenNumberLine(number)), std::string::npos) << inst.output;
  // Compared below as a whole vector, so the order counts (.ERR before .LOG) and an error file in
  // another directory fails the check too.
  std::vector<std::string> errorFiles{(errorDir / "TALLYRIX.ERR").string()};
  if (!expected.processLogUnwritable) {
    errorFiles.push_back((errorDir / "TALLYRIX.LOG").string());
    const std::string log = readFile(errorDir / "TALLYRIX.LOG");
    EXPECT_NE(log.find(failureClassLine(number)), std::string::npos) << log;
  }
  EXPECT_EQ(errorFilesUnder(inst.root()), errorFiles);
  EXPECT_EQ(inst.brokenInvariants(expected), "");
}

void expectSuccess(DiskInstallation& inst, RunExpectations expected) {
  EXPECT_EQ(inst.status, 0) << inst.output << inst.errors;
  EXPECT_EQ(errorFilesUnder(inst.root()),
            std::vector<std::string>{(inst.bbs() / "TALLYRIX.LOG").string()});
  EXPECT_TRUE(fs::exists(inst.reports() / "STATS.RPT"));
  EXPECT_EQ(inst.brokenInvariants(expected), "");
}

}  // namespace tallyrix::testing
