#include "support/shell.h"

#include <sys/wait.h>

#include <cstdlib>

namespace tallyrix::testing {

std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

int runShell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tallyrix::testing
