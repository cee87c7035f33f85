/*
 * Pins down what the command line accepts, what it refuses and in which words, and what --help
 * shows. parse() runs parseOptions() on a made-up argv and keeps both results. The table of
 * accepted forms compares the options, flattened by summary(), with one string; the table of
 * refusals compares the error text alone. Each case starts from fresh Options but shares getopt's
 * global state, so the tables also rely on parseOptions() starting getopt afresh.
 */
#include "run/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallyrix {
namespace {

struct Parsed {
  Options options;
  std::optional<std::string> error;
};

// Takes its own copy of the arguments, because argv needs writable characters that stay in place
// during the parse.
Parsed parse(std::vector<std::string> args) {
  // The program name goes in before any data() pointer is taken, since the insertion moves the
  // strings.
  args.insert(args.begin(), "tallyrix");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // The closing null is not counted in argc, just as in main: "-C" and "x" give an argc of 3 and
  // four pointers.
  argv.push_back(nullptr);
  Parsed p;
  p.error = parseOptions(static_cast<int>(args.size()), argv.data(), p.options);
  return p;
}

// The options as one line, to compare a table's cases at a glance.
std::string summary(const Options& o) {
  // The parts follow a fixed order, not the one typed: --quiet --no-stamp -C x gives "directory=x
  // no-stamp quiet".
  std::string s;
  if (!o.directory.empty()) s += "directory=" + o.directory + " ";
  for (const std::string& d : o.drives) s += "drive=" + d + " ";
  if (o.noStamp) s += "no-stamp ";
  if (o.dryRun) s += "dry-run ";
  if (o.quiet) s += "quiet ";
  if (!o.history.empty()) s += "history=" + o.history + " ";
  if (!o.from.empty()) s += "from=" + o.from + " ";
  if (!o.to.empty()) s += "to=" + o.to + " ";
  if (o.help) s += "help ";
  if (o.version) s += "version ";
  for (const auto& [option, path] : o.outputs.paths) s += option + "=" + path + " ";
  // Drops the blank after the last part; with no option set there is none to drop.
  if (!s.empty()) s.pop_back();
  return s;
}

// Covers joined and separate arguments, bundled letters and a shortened long name. --dir works
// only while no other option starts with those letters, so a new one that does would make it
// ambiguous and fail its row.
TEST(Options, TheGnuForms) {
  struct Case {
    std::vector<std::string> args;
    const char* expected;
  } cases[] = {
      {{}, ""},
      {{"-C", "/srv/bbs"}, "directory=/srv/bbs"},
      {{"-C/srv/bbs"}, "directory=/srv/bbs"},
      {{"--directory", "/srv/bbs"}, "directory=/srv/bbs"},
      {{"--directory=/srv/bbs"}, "directory=/srv/bbs"},
      {{"--dir=/srv/bbs"}, "directory=/srv/bbs"},
      {{"--drive", "C=/srv/bbs/c", "--drive=D=/mnt/d"}, "drive=C=/srv/bbs/c drive=D=/mnt/d"},
      {{"--no-stamp"}, "no-stamp"},
      {{"--dry-run"}, "dry-run"},
      {{"-q"}, "quiet"},
      {{"--quiet", "--no-stamp", "-C", "x"}, "directory=x no-stamp quiet"},
      {{"-qC", "x"}, "directory=x quiet"},
      {{"--help"}, "help"},
      {{"--version"}, "version"},
      {{"-h"}, "help"},
      {{"-V"}, "version"},
      {{"-qh"}, "quiet help"},
      {{"--json", "counts.json"}, "json=counts.json"},
      {{"--html=-", "--json", "x"}, "html=- json=x"},
      {{"--json=a", "--json=b"}, "json=b"},
      {{"--history", "h.db", "--from=2024-02-29", "--to", "2024-12-31"},
       "history=h.db from=2024-02-29 to=2024-12-31"},
      {{"--history=h.db", "--dry-run"}, "dry-run history=h.db"},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.args);
    EXPECT_EQ(p.error, std::nullopt) << summary(p.options);
    EXPECT_EQ(summary(p.options), c.expected);
  }
}

// Some rows show less obvious readings. "-h=x" is a bundle whose second letter is '=', an empty -C
// is reported under its long name, and of two stray arguments the first is named.
TEST(Options, WhatIsRefused) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"-C"}, "option '-C' needs an argument"},
      {{"--directory"}, "option '--directory' needs an argument"},
      {{"--drive"}, "option '--drive' needs an argument"},
      {{"--quiet=yes"}, "option '--quiet' takes no argument"},
      {{"--nostamp"}, "unknown option '--nostamp'"},
      {{"-v"}, "unknown option '-v'"},
      {{"-H"}, "unknown option '-H'"},
      {{"-h=x"}, "unknown option '-='"},
      {{"a", "b"}, "unexpected argument 'a'"},
      {{"-q", "report"}, "unexpected argument 'report'"},
      {{"--json"}, "option '--json' needs an argument"},
      {{"--html", ""}, "option '--html' needs a non-empty FILE"},
      {{"-C", ""}, "option '--directory' needs a non-empty DIR"},
      {{"--json", "-", "--html", "-"}, "only one of --json and --html can go to standard output"},
      {{"--dry-run", "--json", "counts.json"},
       "--dry-run writes no file, so it cannot go with --json or --html"},
      {{"--from=2026-01-01"}, "--from limits the history's outputs: it needs --history"},
      {{"--history=h", "--to=2026-13-01"}, "--to needs a date as YYYY-MM-DD, not '2026-13-01'"},
      {{"--history=h", "--from=2025-02-29"},
       "--from needs a date as YYYY-MM-DD, not '2025-02-29'"},
      {{"--history=h", "--from=26-01-01"}, "--from needs a date as YYYY-MM-DD, not '26-01-01'"},
      {{"--history=h", "--from=2026-02-01", "--to=2026-01-31"},
       "--to 2026-01-31 comes before --from 2026-02-01"},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.args);
    EXPECT_EQ(p.error.value_or("(accepted)"), c.error) << c.args[0];
  }
}

// --json and --html come from the output writers and not from the fixed rows, so finding them
// shows that both sources reach the help.
TEST(Options, HelpNamesEveryOption) {
  const std::string help = helpText();
  for (const char* text :
       {"Usage: tallyrix [OPTION]...", "-C, --directory=DIR", "--drive=L=DIR", "TALLYRIX_DRIVES",
        "--no-stamp", "--dry-run", "-q, --quiet", "-h, --help", "-V, --version", "--json=FILE",
        "--html=FILE", "--history=FILE", "--from=DATE", "--to=DATE", "3 the run's work is done",
        "75 another run", "130 SIGINT, 143 SIGTERM"}) {
    EXPECT_NE(help.find(text), std::string::npos) << text << "\n" << help;
  }
}

}  // namespace
}  // namespace tallyrix
