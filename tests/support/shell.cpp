/*
 * Runs command lines through the system's shell and hands their exit status and output back as
 * values. runProgramIn builds on quoted, runShell and readFile; the rest are small helpers for
 * tmux command lines, text counts and sample copies.
 */
#include "support/shell.h"

#include <sys/wait.h>

#include <cstdlib>


namespace tallyrix::testing {

std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

int runShell(const std::string& command) {
  const int status = std::system(command.c_str());
  // A command that exits with 3 gives 3, not the raw wait status.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ProgramRun runProgramIn(const std::filesystem::path& dir, const std::string& args,
                        const std::string& env) {
  // Removed with its files on return, so both are read into the result first.
  TempDir capture;
  const std::string command = "cd " + quoted(dir) + " && " + env + " " + TALLYRIX_BINARY + " " +
                              args + " </dev/null >" + quoted(capture / "out") + " 2>" +
                              quoted(capture / "err");
  ProgramRun r;
  r.status = runShell(command);
  r.out = readFile(capture / "out");
  r.err = readFile(capture / "err");
  return r;
}

std::string tmuxCommand(const std::string& socket) {
  return "SHELL=/bin/sh tmux -L " + socket + " -f /dev/null ";
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // The search resumes after the whole match: "aa" is found twice in "aaaa", at 0 and 2.
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + what.size()))
    ++n;
  return n;
}

std::filesystem::path copySample(const TempDir& tmp, const std::string& name) {
  const std::filesystem::path to = tmp / name;
  std::filesystem::copy(std::filesystem::path(TALLYRIX_SOURCE_DIR) / "examples", to,
                        std::filesystem::copy_options::recursive);
  return to;
}

}  // namespace tallyrix::testing
