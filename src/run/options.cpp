/*
 * Turns one table of option rows into getopt_long's tables, the handling of each parsed value and
 * the --help text, so that the three cannot drift apart. optionRows() builds the table once, with
 * the fixed rows around one row for each command-line output writer. parseOptions() walks it to
 * hand out getopt's codes and again to match them, then checks how the options go together;
 * helpText() prints the rows in table order. The first fault found comes back as the text of the
 * error.
 */
#include "run/options.h"

#include <getopt.h>

#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallyrix {

namespace {

// The strings are borrowed, so they must live as long as the table, and longName and help must end
// in a NUL.
struct OptionRow {
  const char* longName;
  char shortName;        // 0 when there is none
  const char* argument;  // the argument's name in --help, or nullptr when it takes none
  const char* help;
  // Called only for rows whose output is empty. A row without an argument must not use the
  // pointer, which is null then.
  void (*apply)(Options&, const char* argument);
  // An output's option names its file instead.
  std::string_view output = {};
};

// The options of the outputs stand between these two groups.
const OptionRow kFirstOptions[] = {
    OptionRow{"directory", 'C', "DIR", "start in DIR, which holds TALLYRIX.CTL",
              [](Options& o, const char* a) { o.directory = a; }},
    OptionRow{"drive", 0, "L=DIR",
              "mount DOS drive L on DIR, an existing directory\n"
              "                         (repeatable; also a list separated by \";\":\n"
              "                         TALLYRIX_DRIVES=\"C=/srv/bbs/c; D=/mnt/d\")",
              [](Options& o, const char* a) { o.drives.emplace_back(a); }},
    OptionRow{"no-stamp", 0, nullptr, "only read the logs: append no stamp line to them",
              [](Options& o, const char*) { o.noStamp = true; }},
    OptionRow{"dry-run", 0, nullptr,
              "write no file at all; print the report as UTF-8 on\n"
              "                         standard output instead of showing the screen",
              [](Options& o, const char*) { o.dryRun = true; }},
    OptionRow{"quiet", 'q', nullptr, "show no screen",
              [](Options& o, const char*) { o.quiet = true; }},
    OptionRow{"history", 0, "FILE",
              "keep the board's history in the SQLite database FILE\n"
              "                         (created when missing) and read each log only\n"
              "                         from where the last run stopped",
              [](Options& o, const char* a) { o.history = a; }},
    OptionRow{"from", 0, "DATE", "with --history: the outputs begin at DATE (YYYY-MM-DD)",
              [](Options& o, const char* a) { o.from = a; }},
    OptionRow{"to", 0, "DATE", "with --history: the outputs end at DATE (YYYY-MM-DD)",
              [](Options& o, const char* a) { o.to = a; }},
};
const OptionRow kLastOptions[] = {
    OptionRow{"help", 'h', nullptr, "show this help and exit",
              [](Options& o, const char*) { o.help = true; }},
    OptionRow{"version", 'V', nullptr, "show the version and exit",
              [](Options& o, const char*) { o.version = true; }},
};

// The result points at the elements of outputWriters(), which must therefore outlive it.
std::vector<const OutputWriter*> commandLineOutputs() {
  std::vector<const OutputWriter*> outputs;
  for (const OutputWriter& writer : outputWriters()) {
    if (writer.channel == OutputChannel::CommandLine) outputs.push_back(&writer);
  }
  return outputs;
}

// Built on the first call and kept until the program ends. A row's position matters: it makes up
// the getopt code of an option without a short letter.
const std::vector<OptionRow>& optionRows() {
  static const std::vector<OptionRow> rows = [] {
    std::vector<OptionRow> all(std::begin(kFirstOptions), std::end(kFirstOptions));
    // The table's texts are literals, so their views end in a NUL.
    for (const OutputWriter* writer : commandLineOutputs()) {
      // The null apply is never called: parseOptions sees the non-empty output and stores the path
      // under that name.
      all.push_back(OptionRow{writer->option.data(), 0, "FILE", writer->optionHelp.data(), nullptr,
                              writer->option});
    }
    all.insert(all.end(), std::begin(kLastOptions), std::end(kLastOptions));
    return all;
  }();
  return rows;
}

// "--a, --b and --c", with `last` between the last two.
std::string listOptions(std::string_view last) {
  const std::vector<const OutputWriter*> outputs = commandLineOutputs();
  std::string text;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    // With json and html as the outputs and " and " as `last`, i = 1 is the final one, which gives
    // "--json and --html".
    if (i > 0) text += i + 1 == outputs.size() ? last : std::string_view(", ");
    text += "--";
    text += outputs[i]->option;
  }
  return text;
}

// A real date as YYYY-MM-DD.
bool isIsoDate(const std::string& text) {
  // The shape is tested first, so that stoi below gets digits alone and cannot throw. "26-01-01"
  // has 8 characters and fails here.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (const std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  const int year = std::stoi(text.substr(0, 4));
  const int month = std::stoi(text.substr(5, 2));
  const int day = std::stoi(text.substr(8, 2));
  // February has 29 days here; the leap test then turns that day down in common years. 2024-02-29
  // passes, while 2025-02-29 does not, as 2025 % 4 is 1.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is tested before it indexes kDays, so month 0 or 13 never reads outside the table.
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month != 2 || day != 29 || leap;
}

// getopt_long reports an option by its short letter, or by this plus its row.
constexpr int kLongOnly = 256;

}  // namespace

// Fills `options` as it goes, so after an error they hold what was read before it. The checks
// below the loop see the final values, whatever the order on the command line.
std::optional<std::string> parseOptions(int argc, char** argv, Options& options) {
  std::string shortOptions = ":";  // a missing argument is told apart from an unknown option
  const std::vector<OptionRow>& rows = optionRows();
  // One element more than there are rows: the last stays all zero, which ends the list for
  // getopt_long.
  std::vector<option> longOptions(rows.size() + 1);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const OptionRow& row = rows[i];
    // Codes from 256 up cannot meet a letter's. Row 0, --directory, answers to 'C'; row 1,
    // --drive, has no letter and gets 257.
    const int code = row.shortName != 0 ? row.shortName : kLongOnly + static_cast<int>(i);
    longOptions[i] = option{row.longName, row.argument != nullptr ? required_argument : no_argument,
                            nullptr, code};
    if (row.shortName != 0) {
      shortOptions += row.shortName;
      if (row.argument != nullptr) shortOptions += ':';
    }
  }
  // Starts getopt afresh, which a second parse (in the tests) needs; "+"
  // makes it stop at the first argument that is no option.
  optind = 0;
  // Keeps getopt from printing its own messages, since the error is returned to the caller.
  opterr = 0;
  // The plus must stand before the colon, or getopt would not see it as a mode: the whole string
  // is "+:C:qhV".
  shortOptions.insert(0, "+");
  for (;;) {
    const int code = ::getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), nullptr);
    if (code == -1) break;
    const char* given = argv[optind - 1];
    if (code == '?') {
      const std::string_view arg = given;
      if (arg.starts_with("--")) {
        // getopt_long answers '?' also when a value is given to an option that takes none. A full
        // option name before the equals sign tells that case, as in --quiet=yes.
        const std::size_t equals = arg.find('=');
        if (equals != std::string_view::npos) {
          for (const OptionRow& row : rows) {
            if (arg.substr(2, equals - 2) == row.longName) {
              return "option '--" + std::string(row.longName) + "' takes no argument";
            }
          }
        }
        return "unknown option '" + std::string(arg) + "'";
      }
      // Letters can be bundled, so the one at fault is taken from optopt: -h=x accepts h and then
      // refuses '='.
      return "unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'";
    }
    if (code == ':') return "option '" + std::string(given) + "' needs an argument";
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const OptionRow& row = rows[i];
      if (code == (row.shortName != 0 ? row.shortName : kLongOnly + static_cast<int>(i))) {
        // optarg is set here, as a missing argument was reported as ':' above. An empty value is
        // refused because an empty string in Options means that the option was not given.
        if (row.argument != nullptr && *optarg == '\0') {
          return "option '--" + std::string(row.longName) + "' needs a non-empty " + row.argument;
        }
        if (row.output.empty()) {
          row.apply(options, optarg);
        } else {
          // A later path replaces an earlier one for the same output: --json=a --json=b leaves b.
          options.outputs.paths[std::string(row.output)] = optarg;
        }
      }
    }
  }
  if (optind < argc) return "unexpected argument '" + std::string(argv[optind]) + "'";
  // Paths are held by output name, so --json=- given twice counts once, while --json=- with
  // --html=- counts two.
  std::size_t toStandardOutput = 0;
  for (const auto& [option, path] : options.outputs.paths) {
    if (path == "-") ++toStandardOutput;
  }
  if (toStandardOutput > 1) {
    return "only one of " + listOptions(" and ") + " can go to standard output";
  }
  // Each date is checked by itself first, so the comparison below has only real dates before it.
  for (const auto& [name, date] : {std::pair<const char*, const std::string&>{"--from", options.from},
                                   {"--to", options.to}}) {
    if (date.empty()) continue;
    if (options.history.empty()) return std::string(name) + " limits the history's outputs: it needs --history";
    if (!isIsoDate(date)) return std::string(name) + " needs a date as YYYY-MM-DD, not '" + date + "'";
  }
  // Dates of this fixed width sort as text in calendar order: 2026-01-31 is less than 2026-02-01
  // at the seventh character. Equal dates are accepted.
  if (!options.from.empty() && !options.to.empty() && options.to < options.from) {
    return "--to " + options.to + " comes before --from " + options.from;
  }
  // A dry run writes no file, and its standard output is the report.
  if (options.dryRun && options.outputs.any()) {
    return "--dry-run writes no file, so it cannot go with " + listOptions(" or ");
  }
  return std::nullopt;
}

std::string helpText() {
  std::string text =
      "Usage: tallyrix [OPTION]...\n"
      "Counts the day's RemoteAccess and FrontDoor log events and writes the\n"
      "statistics report. Settings come from TALLYRIX.CTL in the current\n"
      "directory; see tallyrix(1).\n"
      "\n";
  for (const OptionRow& row : optionRows()) {
    std::string left = "  ";
    // Four blanks take the place of "-q, ", so that the long names line up.
    left += row.shortName != 0 ? std::string("-") + row.shortName + ", " : std::string("    ");
    left += "--";
    left += row.longName;
    if (row.argument != nullptr) {
      left += "=";
      left += row.argument;
    }
    // Help texts start after 25 characters. "  -q, --quiet" has 13 and gets 12 blanks; a left part
    // of 25 or more sends its help to the next line, indented alike.
    if (left.size() < 25)
      left.resize(25, ' ');
    else
      left += "\n" + std::string(25, ' ');
    text += left + row.help + "\n";
  }
  text +=
      "\n"
      "Exit status: 0 success, 1 a fatal error (see TALLYRIX.ERR), 2 bad options,\n"
      "3 the run's work is done but a --json or --html output or its --history\n"
      "could not be written, 75 another run was using the installation or\n"
      "TALLYRIX.CTL was not obeyed, 128 + the signal when one stopped the run\n"
      "(130 SIGINT, 143 SIGTERM).\n";
  return text;
}

}  // namespace tallyrix
