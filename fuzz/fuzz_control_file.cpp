// TALLYRIX.CTL of any bytes: the reader fills the settings or fails with a
// run error, and each cleaned line keeps the promises of its cleaning.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/run_error.h"
#include "run/control_file.h"
#include "support/fakes.h"
#include "support/memory_files.h"

namespace {

using namespace tallyrix;

// Puts the input through cleanControlLine once for each kind, then through ControlFile as a file
// in memory. A cleaned line must be one unbroken piece of its input with no space at either end,
// though it may be empty. The only exception the reader may raise is a RunError numbered
// InputPastEnd, and the file's bytes must be unchanged either way.
void checkCleaning(std::string_view line, Cleaning kind) {
  const std::string cleaned = cleanControlLine(line, kind);
  if (cleaned.size() > line.size()) std::abort();
  if (!cleaned.empty() && (cleaned.front() == ' ' || cleaned.back() == ' ')) std::abort();
  if (!cleaned.empty() && line.find(cleaned) == std::string_view::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (Cleaning kind : {Cleaning::Plain, Cleaning::Directory, Cleaning::FileName}) {
    checkCleaning(bytes, kind);
  }

  testing::MemoryFiles files;
  files.blockSize = 1 + size % 61;
  files.addFile("/TALLYRIX.CTL", bytes);
  testing::RecordingTerminal terminal;
  Console console(terminal);
  RunSettings settings;
  try {
    ControlFile(files, console).read(settings);
  } catch (const RunError& failure) {
    if (failure.number != errnum::InputPastEnd) std::abort();
    // A read that throws may leave the file open, so it is closed here; after a normal return the
    // reader must have closed it itself.
    files.closeAll();
  }
  if (files.openCount() != 0) std::abort();
  if (files.contents("/TALLYRIX.CTL") != bytes) std::abort();
  return 0;
}
