#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "base/console.h"
#include "base/run_state.h"

namespace tallyrix {

enum class Cleaning { Plain, Directory, FileName };

// Plain drops leading and trailing blanks (spaces only). Directory first
// drops one trailing "\", "/" or "|", FileName one trailing "\"; the
// separator test looks at the very last byte, before blanks are dropped.
std::string cleanControlLine(std::string_view line, Cleaning kind);

class ControlFile {
 public:
  // `warn` is given each warning line, "\n" included.
  using Warn = std::function<void(std::string_view)>;
  ControlFile(Files& files, Console& console, Warn warn = {})
      : files_(files), console_(console), warn_(std::move(warn)) {}

  static constexpr std::string_view kName = "TALLYRIX.CTL";

  // Reads TALLYRIX.CTL from the current directory into `settings`, one
  // field per line as it is read (so a failure leaves the lines before it
  // filled in), writing " \xe8" after each line, and closes it. A file of
  // fewer than ten lines fails with 62, which tells how many it had
  // (RunError::linesRead). A UTF-8 byte-order mark before
  // line 1 stays part of it, as it did for the DOS program, and is warned
  // of once.
  void read(RunSettings& settings) { read(files_.openControl(kName), settings); }
  // The same from the control file already opened (Files::openControl).
  void read(FileId control, RunSettings& settings);

 private:
  Files& files_;
  Console& console_;
  Warn warn_;
};

}  // namespace tallyrix
