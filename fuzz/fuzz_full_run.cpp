// A whole run over an installation in memory whose control file and logs
// are any bytes: the input holds the control file, the RemoteAccess log and
// the FrontDoor log, in that order, split at the first two 0xFF bytes. The
// run ends with status 0 or 1, leaves no file open and changes no byte any
// of the three files had, except by what the control file asks for: a file
// it names as a log gains that log's stamp line, and one it names as the
// report or its ANSI copy is replaced.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string control(takePart(input));
  const std::string raLog(takePart(input));
  const std::string fdLog(input);

  testing::MemoryFiles files;
  files.blockSize = 1 + size % 89;
  files.addFile("/BBS/TALLYRIX.CTL", control);
  files.addFile("/BBS/RA/RA.LOG", raLog);
  files.addFile("/BBS/FD/FD.LOG", fdLog);
  files.addDir("/BBS/REPORTS");
  files.changeDir("/BBS");
  testing::FakeClock clock;
  testing::RecordingTerminal terminal;
  Console console(terminal);

  const int status = RunDriver(files, clock, console).run();
  if (status != 0 && status != 1) std::abort();
  if (files.openCount() != 0) std::abort();
  if (!keptItsBytes(files, "/BBS/TALLYRIX.CTL", control)) std::abort();
  if (!keptItsBytes(files, "/BBS/RA/RA.LOG", raLog)) std::abort();
  if (!keptItsBytes(files, "/BBS/FD/FD.LOG", fdLog)) std::abort();
  return 0;
}
