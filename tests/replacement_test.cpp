// How the report, its ANSI copy and the outputs take the place of what was
// there: outputs at a device, a FIFO or a link, a disk too full for the new
// file, read-only files, copies a killed run left, the syncs before and
// after each rename, and what a failed write says.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/posix_files.h"
#include "platform/run_error.h"
#include "support/disk_installation.h"
#include "support/host_powers.h"

namespace tallyrix {
namespace {

namespace fs = std::filesystem;
using testing::DiskInstallation;
using testing::kNobody;
using testing::TmpfsMount;
using testing::readFile;
using testing::writeFile;

// Fills the file system that holds `dir` with files of one page each, then
// frees `pages` of them again.
void fillLeaving(const fs::path& dir, int pages) {
  const std::string page(4096, 'f');
  std::vector<fs::path> fillers;
  for (int n = 0;; ++n) {
    const fs::path path = dir / ("FILLER." + std::to_string(n));
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) break;
    const bool whole = std::fwrite(page.data(), 1, page.size(), f) == page.size();
    const bool closed = std::fclose(f) == 0;
    if (!whole || !closed) {
      fs::remove(path);
      break;
    }
    fillers.push_back(path);
  }
  for (int n = 0; n < pages && !fillers.empty(); ++n) {
    fs::remove(fillers.back());
    fillers.pop_back();
  }
}

// Runs the program in BBS with the options given.
int runWith(DiskInstallation& inst, std::vector<std::string> options) {
  return inst.runInChild([&] {
    std::vector<char*> argv{const_cast<char*>(TALLYRIX_BINARY)};
    for (std::string& option : options) argv.push_back(option.data());
    argv.push_back(nullptr);
    ::execv(TALLYRIX_BINARY, argv.data());
    return 98;
  });
}

std::vector<std::string> hiddenNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with('.')) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The run failed with `number`, as the failure entry of its TALLYRIX.LOG
// (wherever the failure put it) says.
bool failedWith(const DiskInstallation& inst, int number) {
  if (inst.status != 1) return false;
  for (const std::string& file : testing::errorFilesUnder(inst.root())) {
    if (file.ends_with("TALLYRIX.LOG") &&
        readFile(file).find(testing::failureClassLine(number)) != std::string::npos) {
      return true;
    }
  }
  return false;
}

TEST(Replacement, AnOutputAtADeviceAFifoOrALinkIsWrittenAsItStands) {
  DiskInstallation inst;
  const fs::path dir = inst.root() / "OUT";
  fs::create_directory(dir);
  fs::create_symlink("/dev/null", dir / "null");
  fs::create_symlink("/proc/self/fd/1", dir / "stdout");
  fs::create_symlink("/dev/full", dir / "full");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // The reader is there before the run, so the run neither waits for one
  // nor finds none; the JSON fits in the pipe.
  const int reader = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);

  struct Case {
    const char* option;
    const char* name;
    int status;
  } cases[] = {
      {"--json", "null", 0},
      {"--html", "stdout", 0},
      {"--json", "fifo", 0},
      {"--html", "full", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.name);
    const fs::path path = dir / c.name;
    const bool fifo = std::string_view(c.name) == "fifo";
    EXPECT_EQ(runWith(inst, {"-q", std::string(c.option) + "=" + path.string()}), c.status)
        << inst.errors;
    struct stat st;
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(fifo ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode));
    EXPECT_EQ(hiddenNames(dir), std::vector<std::string>{});
    if (std::string_view(c.name) == "stdout") {
      EXPECT_NE(inst.output.find("<!DOCTYPE html>"), std::string::npos) << inst.output;
    }
    if (fifo) {
      std::string got(65536, '\0');
      const ssize_t n = ::read(reader, got.data(), got.size());
      got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
      EXPECT_TRUE(got.starts_with("{\n  \"schema\": 2,")) << got.substr(0, 100);
    }
    if (c.status != 0) {
      EXPECT_NE(inst.errors.find("could not be written: No space left on device"),
                std::string::npos)
          << inst.errors;
    }
  }
  ::close(reader);
  struct stat null;
  ASSERT_EQ(::stat("/dev/null", &null), 0);
  EXPECT_TRUE(S_ISCHR(null.st_mode));
}

TEST(Replacement, AnotherUsersLinkWhereAnOutputGoesInASharedDirectoryIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  DiskInstallation inst;
  const fs::path shared = inst.root() / "PUBLIC";
  fs::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  writeFile(inst.root() / "SECRET", "root's own\n");
  fs::create_symlink(inst.root() / "SECRET", shared / "out.json");
  ASSERT_EQ(::lchown((shared / "out.json").c_str(), kNobody, kNobody), 0);
  EXPECT_EQ(runWith(inst, {"-q", "--json=" + (shared / "out.json").string()}), 3);
  EXPECT_NE(inst.errors.find("could not be written: Permission denied"), std::string::npos)
      << inst.errors;
  EXPECT_EQ(readFile(inst.root() / "SECRET"), "root's own\n");
  EXPECT_TRUE(fs::is_symlink(shared / "out.json"));
}

// The ANSI copy goes to a disk of its own (a directory under the report's,
// as an ANSI name of up to 12 characters can say) with fewer free pages
// than the copy needs. A copy with a second name is written over the old
// one in place, and must find its room before it touches it.
TEST(Replacement, AFullDiskKeepsTheOldAnsiCopyWhole) {
  struct Case {
    int freePages;
    bool secondName;
  } cases[] = {{0, false}, {1, false}, {2, false}, {0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.freePages) + " pages free" +
                 (c.secondName ? ", a second name" : ""));
    DiskInstallation inst;
    const fs::path full = inst.reports() / "FULL";
    fs::create_directory(full);
    TmpfsMount disk(full, "size=64k,mode=0755");
    if (!disk.ok()) GTEST_SKIP() << "no tmpfs can be mounted here, so no disk can be filled";
    inst.control[7] = "FULL\\S.ANS";
    inst.writeControlFile();
    const std::string old(7000, 'a');
    writeFile(full / "S.ANS", old);
    if (c.secondName) fs::create_hard_link(full / "S.ANS", full / "LINKED.ANS");
    fillLeaving(full, c.freePages);
    inst.runProgram();
    EXPECT_TRUE(failedWith(inst, 61)) << inst.status << inst.errors;
    const std::string now = readFile(full / "S.ANS");
    EXPECT_TRUE(now == old) << now.size() << " bytes: " << now.substr(0, 40);
    EXPECT_EQ(hiddenNames(full), std::vector<std::string>{});
    EXPECT_NE(readFile(inst.reports() / "STATS.RPT").find("Millbrook Board activity as of: "),
              std::string::npos);
  }
}

// The report's name is made a FIFO between opening the report and writing
// it, on a disk with no free page, in a directory everyone may write to: the
// run fails with a full disk and never opens the FIFO.
TEST(Replacement, AFifoPutAtTheReportsNameOnAFullDiskIsNeverOpened) {
  DiskInstallation inst;
  TmpfsMount disk(inst.reports(), "size=32k");
  if (!disk.ok()) GTEST_SKIP() << "no tmpfs can be mounted here, so no disk can be filled";
  ASSERT_EQ(::chmod(inst.reports().c_str(), 01777), 0);
  writeFile(inst.reports() / "STATS.RPT", "old report\r\n");
  fillLeaving(inst.reports(), 0);
  const fs::path report = inst.reports() / "STATS.RPT";
  const fs::path start = fs::current_path();
  fs::current_path(inst.reports());
  int number = 0;
  int reader = -1;
  {
    PosixFiles files;
    const FileId file = files.openReplace("STATS.RPT");
    fs::remove(report);
    ASSERT_EQ(::mkfifo(report.c_str(), 0666), 0);
    // Held open, so that opening the FIFO to write it would not hang this
    // test but show.
    reader = ::open(report.c_str(), O_RDONLY | O_NONBLOCK);
    try {
      files.write(file, std::string(10000, 'r'));
      files.close(file);
    } catch (const RunError& failure) {
      number = failure.number;
    }
  }
  fs::current_path(start);
  ::close(reader);
  EXPECT_EQ(number, 61);
  struct stat st;
  ASSERT_EQ(::lstat(report.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(hiddenNames(inst.reports()), std::vector<std::string>{});
}

TEST(Replacement, AFailedWriteNamesTheDosNameAndTheHostPath) {
  DiskInstallation inst;
  TmpfsMount disk(inst.reports(), "size=32k");
  const bool full = disk.ok();
  if (full) fillLeaving(inst.reports(), 0);
  struct Case {
    const char* name;
    std::string hostPath;
  } cases[] = {
      {"STATS.RPT", (inst.reports() / "STATS.RPT").string()},
      {"\\dev\\full", "/dev/full"},
  };
  const fs::path start = fs::current_path();
  fs::current_path(inst.reports());
  for (const Case& c : cases) {
    if (!full && std::string_view(c.name) == "STATS.RPT") continue;
    PosixFiles files;
    RunError failure(0);
    try {
      const FileId file = files.openReplace(c.name);
      files.write(file, std::string(10000, 'r'));
      files.close(file);
    } catch (const RunError& e) {
      failure = e;
    }
    EXPECT_EQ(failure.number, 61) << c.name;
    EXPECT_EQ(failure.name, c.name);
    EXPECT_EQ(failure.hostPath, c.hostPath);
    EXPECT_EQ(failure.action, "writing to") << c.name;
  }
  fs::current_path(start);
}

TEST(Replacement, AReadOnlyReportCopyOrOutputIsKept) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
  } cases[] = {
      {"REPORTS/STATS.RPT", {"-q"}},
      {"REPORTS/STATS.ANS", {"-q"}},
      {"out.json", {"-q", "--json=out.json"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiskInstallation inst;
    const fs::path path = inst.bbs() / c.name;
    writeFile(path, "kept\r\n");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    runWith(inst, c.options);
    if (c.options.size() == 1) {
      EXPECT_TRUE(failedWith(inst, 75)) << inst.status << inst.errors;
    } else {
      EXPECT_EQ(inst.status, 3);
      EXPECT_NE(inst.errors.find("could not be written: Permission denied"), std::string::npos)
          << inst.errors;
    }
    EXPECT_EQ(readFile(path), "kept\r\n");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
  }
}

TEST(Replacement, CopiesThatAKilledRunLeftAreRemovedByTheNextRun) {
  DiskInstallation inst;
  struct Case {
    const char* name;
    bool removed;
  } cases[] = {
      {".STATS.RPT.tallyrix-0123456789abcdef", true},
      {".STATS.ANS.tallyrix-zzzzzzzzzzzzzzzz", true},
      {".STATS.RPT.tallyrix-0123456789abcde", false},
      {".STATS.RPT.tallyrix-0123456789abcdef0", false},
      {".STATS.RPT.tallyrix-0123456789ABCDEF", false},
      {".STATS.RPT.tallyrix-012345678.abcdef", false},
      {".stats.rpt.tallyrix-0123456789abcdef", false},
      {".OTHER.RPT.tallyrix-0123456789abcdef", false},
      {"STATS.RPT.tallyrix-0123456789abcdef", false},
  };
  for (const Case& c : cases) writeFile(inst.reports() / c.name, "left over");
  // Of the program's own naming, but a link or another user's file.
  fs::create_symlink(inst.raLog(), inst.reports() / ".STATS.RPT.tallyrix-aaaaaaaaaaaaaaaa");
  const bool root = ::geteuid() == 0;
  const fs::path others = inst.reports() / ".STATS.RPT.tallyrix-bbbbbbbbbbbbbbbb";
  if (root) {
    writeFile(others, "nobody's");
    ASSERT_EQ(::chown(others.c_str(), kNobody, kNobody), 0);
  }
  writeFile(inst.bbs() / ".out.json.tallyrix-cccccccccccccccc", "left over");

  EXPECT_EQ(runWith(inst, {"-q", "--json=out.json"}), 0) << inst.errors;
  for (const Case& c : cases) {
    EXPECT_EQ(fs::exists(inst.reports() / c.name), !c.removed) << c.name;
  }
  EXPECT_TRUE(fs::is_symlink(inst.reports() / ".STATS.RPT.tallyrix-aaaaaaaaaaaaaaaa"));
  EXPECT_EQ(readFile(inst.raLog()).find("left over"), std::string::npos);
  if (root) {
    EXPECT_EQ(readFile(others), "nobody's");
  }
  EXPECT_FALSE(fs::exists(inst.bbs() / ".out.json.tallyrix-cccccccccccccccc"));
}

// strace shows the order: each replaced file synced under its hidden name,
// renamed over its own, and its directory synced after; each log appended
// to synced before the run ends.
TEST(Replacement, EachFileIsSyncedBeforeItIsRenamedAndItsDirectoryAfter) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  DiskInstallation inst;
  const fs::path trace = inst.root() / "trace.txt";
  const std::string json = (inst.bbs() / "out.json").string();
  inst.runInChild([&] {
    // LeakSanitizer, in a sanitizer build, cannot work under ptrace.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options = (asan != nullptr ? std::string(asan) + ":" : "") + "detect_leaks=0";
    ::setenv("ASAN_OPTIONS", options.c_str(), 1);
    ::execlp("strace", "strace", "-f", "-y", "-e",
             "trace=fsync,fdatasync,rename,renameat,renameat2", "-o", trace.c_str(),
             TALLYRIX_BINARY, "-q", ("--json=" + json).c_str(), static_cast<char*>(nullptr));
    return 98;
  });
  if (inst.status != 0 && inst.errors.find("ptrace") != std::string::npos)
    GTEST_SKIP() << "strace cannot trace here: " << inst.errors;
  ASSERT_EQ(inst.status, 0) << inst.errors;
  std::vector<std::string> lines;
  {
    std::string text = readFile(trace);
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
      at = end == std::string::npos ? text.size() : end + 1;
    }
  }
  const auto findLine = [&](std::size_t from, const std::string& part) {
    for (std::size_t n = from; n < lines.size(); ++n) {
      if (lines[n].find(part) != std::string::npos) return n;
    }
    return lines.size();
  };
  struct Replaced {
    fs::path dir;
    std::string name;
  } replaced[] = {
      {inst.reports(), "STATS.RPT"}, {inst.reports(), "STATS.ANS"}, {inst.bbs(), "out.json"}};
  for (const Replaced& r : replaced) {
    SCOPED_TRACE(r.name);
    const std::string hidden = (r.dir / ("." + r.name + ".tallyrix-")).string();
    const std::size_t synced = findLine(0, "fsync(");
    const std::size_t syncedHidden = findLine(synced, "<" + hidden);
    const std::size_t renamed = findLine(syncedHidden, ", \"" + r.name + "\") = 0");
    const std::size_t dirSynced = findLine(renamed, "fsync(");
    ASSERT_LT(syncedHidden, lines.size()) << readFile(trace);
    EXPECT_NE(lines[syncedHidden].find("fsync("), std::string::npos) << lines[syncedHidden];
    ASSERT_LT(renamed, lines.size()) << readFile(trace);
    EXPECT_NE(lines[renamed].find("rename"), std::string::npos) << lines[renamed];
    ASSERT_LT(dirSynced, lines.size()) << readFile(trace);
    EXPECT_NE(lines[dirSynced].find("<" + r.dir.string() + ">"), std::string::npos)
        << lines[dirSynced];
  }
  for (const fs::path& log : {inst.raLog(), inst.fdLog(), inst.bbs() / "TALLYRIX.LOG"}) {
    bool synced = false;
    for (const std::string& line : lines) {
      synced = synced || (line.find("sync(") != std::string::npos &&
                          line.find("<" + log.string() + ">") != std::string::npos);
    }
    EXPECT_TRUE(synced) << log << "\n" << readFile(trace);
  }
}

}  // namespace
}  // namespace tallyrix
