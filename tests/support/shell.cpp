#include "support/shell.h"

#include <sys/wait.h>

#include <cstdlib>

namespace tallyrix::testing {

std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

int runShell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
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
