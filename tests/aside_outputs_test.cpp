// The outputs of a run that counts the mailer log on its own thread,
// through the layers a run with outputs puts in front of the real files.

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>

#include "base/call_tally.h"
#include "base/console.h"
#include "platform/files_wrapper.h"
#include "platform/posix_files.h"
#include "report/json_output.h"
#include "run/extra_outputs.h"
#include "run/recording_files.h"
#include "run/run_driver.h"
#include "run/write_filter.h"
#include "support/disk_installation.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

namespace tallyrix {
namespace {

using testing::DiskInstallation;

// Calls made and received over two days, some before the first day header.
const std::string kMailerLog =
    "+ 23:59:00  Incoming call at 2400 bps\r\n"
    "= 23:59:01  CONNECT 2400\r\n"
    "\r\n"
    "----------  Tue 01 Jun 93, FD 2.02\r\n"
    "+ 00:50:01  Calling 2:292/817, Night Owl BBS (87-36-5852576)\r\n"
    "= 00:50:10  CONNECT 9600/ARQ/V32BIS\r\n"
    ": 00:51:11  Rcvd C:\\FD\\INBOUND\\E0443216.MO1; 4143b, 9s, 784 cps\r\n"
    "= 00:57:23  NO CARRIER\r\n"
    "+ 13:33:42  Incoming call at 14400 bps\r\n"
    "= 13:33:43  CONNECT 14400/ARQ/V42BIS\r\n"
    "\r\n"
    "----------  Wed 02 Jun 93, FD 2.02\r\n"
    "+ 02:00:00  Calling 2:280/1, Hub (31-10-4000000)\r\n"
    "= 02:00:09  BUSY\r\n"
    "+ 02:10:00  Calling 2:280/1, Hub (31-10-4000000)\r\n"
    "= 02:10:09  CONNECT 16800/HST\r\n";

// Notes whether the mailer log read aside was taken as read, and reads
// nothing aside unless asked to.
class AsideFiles : public FilesWrapper {
 public:
  AsideFiles(Files& real, bool readsAside) : FilesWrapper(real), readsAside_(readsAside) {}

  AsideRead openReadAside(std::string_view name) override {
    return readsAside_ ? FilesWrapper::openReadAside(name) : AsideRead{};
  }
  bool takeAsRead(FileId file, std::string_view name) override {
    const bool taken = FilesWrapper::takeAsRead(file, name);
    taken_ = taken_ || taken;
    return taken;
  }
  bool taken() const { return taken_; }

 private:
  bool readsAside_;
  bool taken_ = false;
};

struct Outcome {
  int status = -1;
  std::string json;
};

// A run with its outputs asked for, as the program makes one (with
// `filter` as --dry-run or --no-stamp would put it), over a fresh
// installation; its JSON with the installation's place taken out. A run
// that reads aside must have taken the mailer log as read.
Outcome runWithOutputs(bool readsAside, const WriteFilter::Mode* filter) {
  DiskInstallation inst;
  testing::writeFile(inst.fdLog(), kMailerLog);
  inst.runInChild([&] {
    PosixFiles real;
    AsideFiles aside(real, readsAside);
    std::unique_ptr<WriteFilter> filtered;
    if (filter != nullptr) filtered = std::make_unique<WriteFilter>(aside, *filter);
    RecordingFiles recording(filtered ? static_cast<Files&>(*filtered) : aside);
    testing::FakeClock clock;
    testing::RecordingTerminal terminal;
    Console console(terminal);
    RunDriver driver(recording, clock, console);
    CallTally calls;
    driver.tallyCallsInto(&calls);
    const int status = driver.run();
    if (status != 0) return status;
    if (aside.taken() != readsAside) return 90;
    std::cout << formatJson(
                     summariseRun(driver.state(), driver.record(), calls, recording.scannedLogs(),
                                  "1993-06-02"))
              << std::flush;
    return 0;
  });
  Outcome outcome;
  outcome.status = inst.status;
  outcome.json = inst.output;
  const std::string root = inst.root().string();
  for (std::size_t at; (at = outcome.json.find(root)) != std::string::npos;) {
    outcome.json.replace(at, root.size(), "ROOT");
  }
  return outcome;
}

// The logs' places, bytes and lines, the counts and the calls: the JSON of
// a run that counts the mailer log aside is the JSON of one reading it in
// its turn, whichever layers the run puts in front of the real files.
TEST(AsideOutputs, TheJsonOfARunCountingTheMailerLogAsideIsTheJsonOfOneReadingItInItsTurn) {
  const WriteFilter::Mode noStamp = WriteFilter::Mode::NoStamp;
  const WriteFilter::Mode dryRun = WriteFilter::Mode::DryRun;
  const struct {
    const char* what;
    const WriteFilter::Mode* filter;
  } cases[] = {{"a run", nullptr}, {"a run stamping no log", &noStamp}, {"a dry run", &dryRun}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome inTurn = runWithOutputs(false, c.filter);
    const Outcome aside = runWithOutputs(true, c.filter);
    ASSERT_EQ(inTurn.status, 0) << inTurn.json;
    ASSERT_EQ(aside.status, 0) << aside.json;
    EXPECT_NE(inTurn.json.find("ROOT/BBS/FD/FD.LOG"), std::string::npos) << inTurn.json;
    EXPECT_EQ(aside.json, inTurn.json);
  }
}

}  // namespace
}  // namespace tallyrix
