// One run at a time on an installation, a control file that somebody else
// could have put there, and the mailer log counted on its own thread while
// its files change under the run: each run comes out as a run that takes
// nobody's orders and reads the mailer log in its turn.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/console.h"
#include "platform/files.h"
#include "platform/files_wrapper.h"
#include "platform/posix_files.h"
#include "run/run_driver.h"
#include "support/disk_installation.h"
#include "support/host_powers.h"
#include "support/fakes.h"

namespace tallyrix {
namespace {

namespace fs = std::filesystem;
using testing::asNobody;
using testing::DiskInstallation;
using testing::readFile;
using testing::writeFile;

// `text` with the installation's root, as a path or a DOS name, put as @,
// to hold two installations' files side by side.
std::string withoutRoot(std::string text, const DiskInstallation& inst) {
  for (const std::string& root : {inst.root().string(), inst.dosName(inst.root())}) {
    for (std::size_t at; (at = text.find(root)) != std::string::npos;)
      text.replace(at, root.size(), "@");
  }
  return text;
}

testing::FileTree relativeTree(const DiskInstallation& inst) {
  testing::FileTree tree;
  for (const auto& [path, bytes] : testing::snapshot(inst.root())) {
    tree[fs::relative(path, inst.root()).string()] = withoutRoot(bytes, inst);
  }
  return tree;
}

// A control file that another user put in a start directory that everyone
// may write to names a file in a directory only root may enter as the
// report: root's run obeys none of it and writes nothing at all, not even
// the error files. The operator's own control file there is obeyed.
TEST(LockAndControl, AControlFileThatAnotherUserPlantedIsNotObeyed) {
  struct Case {
    const char* what;
    mode_t startMode;
    const char* plant;  // run as nobody in the start directory; null: root's own file
    const char* reason;
  } cases[] = {
      {"nobody's file in a sticky directory", 01777, "cp ../planted TALLYRIX.CTL",
       "another user's file in a directory others may write to"},
      {"nobody's file in a world-writable directory", 0777, "cp ../planted TALLYRIX.CTL",
       "another user's file in a directory others may write to"},
      {"nobody's link to a device", 01777, "ln -s /dev/zero TALLYRIX.CTL",
       "another user's link in a directory others may write to"},
      {"nobody's link to a control file of root's", 01777, "ln -s ../planted TALLYRIX.CTL",
       "another user's link in a directory others may write to"},
      {"nobody's FIFO", 01777, "mkfifo TALLYRIX.CTL", "not a regular file"},
      {"root's own file in a sticky directory", 01777, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiskInstallation inst;
    ASSERT_EQ(::chmod(inst.root().c_str(), 0755), 0);
    const fs::path secret = inst.root() / "SECRET";
    fs::create_directory(secret);
    ASSERT_EQ(::chmod(secret.c_str(), 0700), 0);
    writeFile(secret / "STATS.RPT", "root's own\n");
    std::vector<std::string> planted = inst.control;
    planted[5] = inst.dosName(secret);
    std::string bytes;
    for (const std::string& line : planted) bytes += line + "\r\n";
    writeFile(inst.root() / "planted", bytes);
    ASSERT_EQ(::chmod((inst.root() / "planted").c_str(), 0644), 0);
    ASSERT_EQ(::chmod(inst.bbs().c_str(), c.startMode), 0);
    if (c.plant != nullptr) {
      fs::remove(inst.bbs() / "TALLYRIX.CTL");
      if (!asNobody("sh -c 'cd " + inst.bbs().string() + " && " + c.plant + "'")) {
        GTEST_SKIP() << "no second user can be had here (root and setpriv are needed)";
      }
    }
    inst.runProgram();
    EXPECT_EQ(readFile(secret / "STATS.RPT"), "root's own\n");
    if (c.reason == nullptr) {
      EXPECT_EQ(inst.status, 0) << inst.errors;
      continue;
    }
    EXPECT_EQ(inst.status, 75);
    EXPECT_EQ(inst.errors, "tallyrix: TALLYRIX.CTL (" + (inst.bbs() / "TALLYRIX.CTL").string() +
                               ") is not obeyed: " + c.reason + "; nothing was done\n");
    EXPECT_EQ(inst.output, "");
    EXPECT_TRUE(testing::snapshot(inst.root()) == inst.before);
  }
}

// An editor saves the control file by writing a new one and renaming it
// over the old: a run that holds the installation still keeps a second
// run out, which shows and writes nothing and ends with 75.
TEST(LockAndControl, ASaveOfTheControlFileByRenameDoesNotLetASecondRunIn) {
  DiskInstallation inst;
  auto first = std::make_unique<PosixFiles>();
  ASSERT_TRUE(first->lockRun(inst.dosName(inst.bbs()) + "\\TALLYRIX.CTL"));
  writeFile(inst.bbs() / "TALLYRIX.NEW", readFile(inst.bbs() / "TALLYRIX.CTL"));
  fs::rename(inst.bbs() / "TALLYRIX.NEW", inst.bbs() / "TALLYRIX.CTL");
  inst.runProgram();
  EXPECT_EQ(inst.status, 75);
  EXPECT_NE(inst.errors.find("another run is using this installation"), std::string::npos)
      << inst.errors;
  EXPECT_EQ(inst.output, "");
  EXPECT_TRUE(testing::snapshot(inst.root()) == inst.before);

  SCOPED_TRACE("once the first run is over");
  first.reset();
  inst.runProgram();
  EXPECT_EQ(inst.status, 0) << inst.errors;
  EXPECT_EQ(inst.brokenInvariants({}), "");
}

// The real file layer, reading the mailer log aside or not, with a hook
// run before each opening of a file ("read", "append") and before the
// mailer log read aside is taken as read ("take").
class HookedFiles : public FilesWrapper {
 public:
  using Hook = std::function<void(const std::string& op, std::string_view name)>;
  HookedFiles(Files& real, bool readsAside, Hook hook)
      : FilesWrapper(real), readsAside_(readsAside), hook_(std::move(hook)) {}

  FileId openRead(std::string_view name) override {
    hook_("read", name);
    return FilesWrapper::openRead(name);
  }
  FileId openAppend(std::string_view name) override {
    hook_("append", name);
    return FilesWrapper::openAppend(name);
  }
  AsideRead openReadAside(std::string_view name) override {
    return readsAside_ ? FilesWrapper::openReadAside(name) : AsideRead{};
  }
  bool takeAsRead(FileId file, std::string_view name) override {
    hook_("take", name);
    return FilesWrapper::takeAsRead(file, name);
  }

 private:
  bool readsAside_;
  Hook hook_;
};

struct Outcome {
  int status = -1;
  std::string errors;
  testing::FileTree files;
};

// A whole run of the driver over a fresh installation, in a child process,
// with the mailer log counted on its own thread or read in its turn; `hook`
// gets the installation and what HookedFiles gives it.
Outcome runWith(bool readsAside,
                const std::function<void(const DiskInstallation&, const std::string& op,
                                         std::string_view name)>& hook) {
  DiskInstallation inst;
  // Long ago, so that a rewrite during the run gives the mailer log
  // another time whatever the clock's grain.
  const timespec longAgo[2] = {{978307200, 0}, {978307200, 0}};
  EXPECT_EQ(::utimensat(AT_FDCWD, inst.fdLog().c_str(), longAgo, 0), 0);
  inst.runInChild([&] {
    PosixFiles real;
    HookedFiles files(real, readsAside,
                      [&](const std::string& op, std::string_view name) { hook(inst, op, name); });
    testing::FakeClock clock;
    testing::RecordingTerminal terminal;
    Console console(terminal);
    return RunDriver(files, clock, console).run();
  });
  return {inst.status, withoutRoot(inst.errors, inst), relativeTree(inst)};
}

void expectAlike(const Outcome& aside, const Outcome& inTurn) {
  EXPECT_EQ(aside.status, inTurn.status) << aside.errors;
  EXPECT_EQ(aside.errors, inTurn.errors);
  EXPECT_EQ(aside.files, inTurn.files);
}

// The mailer log rewritten in place, to as many bytes, once its count on
// its own thread is done and before the count is taken: the run counts
// what a run reading the log in its turn then reads, the new bytes.
TEST(LockAndControl, AMailerLogRewrittenInPlaceAfterItsCountIsCountedAgain) {
  const auto rewrite = [](const DiskInstallation& inst) {
    std::string bytes = readFile(inst.fdLog());
    const std::size_t at = bytes.find("CONNECT 9600");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 12, "CONNECT 2400");
    const int fd = ::open(inst.fdLog().c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  };
  const Outcome aside = runWith(
      true, [&](const DiskInstallation& inst, const std::string& op, std::string_view name) {
        if (op == "take" && name == "FD.LOG") rewrite(inst);
      });
  const Outcome inTurn = runWith(
      false, [&](const DiskInstallation& inst, const std::string& op, std::string_view name) {
        if (op == "read" && name == "FD.LOG") rewrite(inst);
      });
  EXPECT_EQ(inTurn.status, 0) << inTurn.errors;
  expectAlike(aside, inTurn);
}

// The activity log rotated so that its name becomes another name of the
// mailer log, while the mailer log is counted on its own thread: the run
// goes as a run that reads the mailer log in its turn, which succeeds.
TEST(LockAndControl, AnActivityLogRotatedIntoANameOfTheMailerLog) {
  const auto rotate = [](const DiskInstallation& inst) {
    fs::rename(inst.raLog(), inst.ra() / "RA.001");
    fs::create_hard_link(inst.fdLog(), inst.raLog());
  };
  struct Case {
    const char* what;
    const char* op;
    int nth;
  } cases[] = {
      {"between the style's detection and the scan", "read", 2},
      {"during the scan, before its stamp", "append", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome outcomes[2];
    for (const bool readsAside : {true, false}) {
      int seen = 0;
      outcomes[readsAside] = runWith(readsAside, [&](const DiskInstallation& inst,
                                                     const std::string& op, std::string_view name) {
        if (op == c.op && name == "RA.LOG" && ++seen == c.nth) rotate(inst);
      });
    }
    EXPECT_EQ(outcomes[false].status, 0) << outcomes[false].errors;
    expectAlike(outcomes[true], outcomes[false]);
  }
}

}  // namespace
}  // namespace tallyrix
