// A whole run over an installation in memory whose control file and logs
// are any bytes: the input holds the control file, the RemoteAccess log,
// the FrontDoor log and then the bytes appended to each of the two logs
// before a second run, in that order, split at the first four 0xFF bytes.
// The run ends with status 0 or 1, leaves no file open and changes no byte
// any of the three files had, except by what the control file asks for: a
// file it names as a log gains that log's stamp line, and one it names as
// the report or its ANSI copy is replaced.
//
// A twin installation is run beside it with a history, both times: after
// each run its files and its screen are those of the run without one, and
// its status is the same.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "history/history_store.h"
#include "run/run_driver.h"
#include "support/fakes.h"
#include "support/memory_files.h"

namespace {

using namespace tallyrix;

std::string_view takePart(std::string_view& input) {
  const std::size_t cut = input.find('\xff');
  const std::string_view part = input.substr(0, cut);
  input = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
  return part;
}

bool keptItsBytes(const testing::MemoryFiles& files, const std::string& path,
                  std::string_view old) {
  for (const std::string& entry : files.journal()) {
    if (entry == "replace " + path) return true;
  }
  if (!files.exists(path)) return false;
  return std::string_view(files.contents(path)).starts_with(old);
}

// Where the histories go, one at a time: in memory when /dev/shm is there,
// as an SQLite file's syncs would otherwise cost most of each input's time.
class HistoryDir {
 public:
  HistoryDir() {
    struct stat shm {};
    const std::string base = ::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) &&
                                     ::access("/dev/shm", W_OK) == 0
                                 ? "/dev/shm"
                                 : std::filesystem::temp_directory_path().string();
    std::string pattern = base + "/tallyrix-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
  }
  ~HistoryDir() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  // The path of a history that is not there yet.
  std::string fresh() const {
    const std::string path = (dir_ / "history.db").string();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((path + suffix).c_str());
    return path;
  }

 private:
  std::filesystem::path dir_;
};

struct Installation {
  Installation(std::string_view control, std::string_view raLog, std::string_view fdLog,
               std::size_t blockSize) {
    files.blockSize = blockSize;
    files.addFile("/BBS/TALLYRIX.CTL", std::string(control));
    files.addFile("/BBS/RA/RA.LOG", std::string(raLog));
    files.addFile("/BBS/FD/FD.LOG", std::string(fdLog));
    files.addDir("/BBS/REPORTS");
  }

  int run(const std::string* history) {
    files.changeDir("/BBS");
    testing::RecordingTerminal terminal;
    Console console(terminal);
    RunDriver driver(files, clock, console);
    if (history != nullptr) {
      const std::string path = *history;
      driver.keepHistory({[path] { return openHistory(path, false); }, "", "", true});
    }
    const int status = driver.run();
    screen.clear();
    for (int row = 1; row <= 25; ++row) {
      screen += terminal.finalScreen.text(row) + terminal.finalScreen.foregrounds(row) +
                terminal.finalScreen.backgrounds(row);
    }
    return status;
  }

  void append(const std::string& path, std::string_view bytes) {
    files.addFile(path, (files.exists(path) ? files.contents(path) : std::string()) +
                            std::string(bytes));
  }

  testing::MemoryFiles files;
  testing::FakeClock clock;
  std::string screen;
};

void requireTwins(Installation& plain, int plainStatus, Installation& kept, int keptStatus) {
  if (keptStatus != plainStatus) std::abort();
  if (kept.files.allFiles() != plain.files.allFiles()) std::abort();
  if (kept.screen != plain.screen) std::abort();
  if (kept.files.openCount() != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const HistoryDir historyDir;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view control = takePart(input);
  const std::string_view raLog = takePart(input);
  const std::string_view fdLog = takePart(input);
  const std::string_view raMore = takePart(input);
  const std::string_view fdMore = input;

  const std::size_t blockSize = 1 + size % 89;
  Installation plain(control, raLog, fdLog, blockSize);
  Installation kept(control, raLog, fdLog, blockSize);
  const std::string history = historyDir.fresh();

  int status = plain.run(nullptr);
  if (status != 0 && status != 1) std::abort();
  if (plain.files.openCount() != 0) std::abort();
  if (!keptItsBytes(plain.files, "/BBS/TALLYRIX.CTL", control)) std::abort();
  if (!keptItsBytes(plain.files, "/BBS/RA/RA.LOG", raLog)) std::abort();
  if (!keptItsBytes(plain.files, "/BBS/FD/FD.LOG", fdLog)) std::abort();
  requireTwins(plain, status, kept, kept.run(&history));

  for (Installation* twin : {&plain, &kept}) {
    twin->append("/BBS/RA/RA.LOG", raMore);
    twin->append("/BBS/FD/FD.LOG", fdMore);
  }
  status = plain.run(nullptr);
  if (status != 0 && status != 1) std::abort();
  requireTwins(plain, status, kept, kept.run(&history));
  return 0;
}
