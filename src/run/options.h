#pragma once

#include <optional>
#include <string>
#include <vector>

#include "report/output_writers.h"

namespace tallyrix {

// What the command line asks for. With no option a run is the same as it
// has always been.
struct Options {
  std::string directory;            // -C: the start directory
  std::vector<std::string> drives;  // --drive LETTER=DIR, in the order given
  bool noStamp = false;             // logs are only read
  bool dryRun = false;              // no file is written; the report goes to standard output
  bool quiet = false;               // no screen
  std::string history;              // --history FILE: the SQLite history; "" none
  std::string from, to;             // --from/--to DATE: what the outputs show of the history
  OutputRequest outputs;            // --json FILE and the like, as given; "-" for standard output
  bool help = false;
  bool version = false;
};

// Parses the arguments with getopt_long into `options`. Returns what is
// wrong with them, or nothing. Options and their help lines come from one
// table in options.cpp, with one option for each CommandLine output of
// outputWriters(); an option is added there as one row.
std::optional<std::string> parseOptions(int argc, char** argv, Options& options);

// The text of --help.
std::string helpText();

}  // namespace tallyrix
