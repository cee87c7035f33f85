#pragma once

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/run_state.h"
#include "report/run_summary.h"

namespace tallyrix {

// Where an output goes, and what a failure to put it there costs.
enum class OutputChannel {
  // A file the control file names, replaced through the run's file layer
  // in the report directory before the success entry; a failure is a fatal
  // error of the run.
  RunFile,
  // A file (or standard output) the command line names, written once the
  // run has ended well; a failure is told on standard error and makes the
  // exit status 1.
  CommandLine,
};

// One output format. A new format is its own file with its format function
// and one row in the table of outputWriters().
struct OutputWriter {
  std::string_view name;  // as its messages name it
  OutputChannel channel;
  // CommandLine rows: the long option whose argument names the file, and
  // its text in --help.
  std::string_view option = {};
  std::string_view optionHelp = {};
  // RunFile rows: the name the control file gives the file, or nothing
  // when the run makes none.
  std::optional<std::string_view> (*fileName)(const RunSettings& settings) = nullptr;
  // The bytes of the output. `report` is the report as its file is
  // written, which the outputs made from it copy rather than read back.
  std::string (*format)(const RunSummary& run, std::string_view report);
};

inline constexpr std::string_view kReportOutput = "report";
inline constexpr std::string_view kAnsiCopyOutput = "ANSI copy";

// Every output, in the order a run writes them; the report comes first.
std::span<const OutputWriter> outputWriters();

// The files the command line names for the CommandLine outputs, by option:
// "-" for standard output.
struct OutputRequest {
  std::map<std::string, std::string, std::less<>> paths;

  bool any() const { return !paths.empty(); }
  bool toStandardOutput() const;
  // The file named for `option`, or nothing when none was.
  std::optional<std::string_view> pathFor(std::string_view option) const;
};

}  // namespace tallyrix
