#include "platform/dos_name.h"

#include <algorithm>

#include "platform/run_error.h"

namespace tallyrix {

namespace {
bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Bytes above 127 are left alone: which letters they are depends on the code
// page the file was named in, and the file system stores them as raw bytes.
char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

std::string dosToPosix(std::string_view name) {
  if (name.size() >= 2 && isDriveLetter(name[0]) && name[1] == ':') name.remove_prefix(2);
  if (name.empty()) return ".";
  std::string posix(name);
  for (char& c : posix) {
    if (c == '\\') c = '/';
  }
  return posix;
}

bool sameDosName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (foldAscii(a[i]) != foldAscii(b[i])) return false;
  }
  return true;
}

std::string matchDosName(std::string_view wanted, const std::vector<std::string>& entries) {
  // Several entries that differ only by case (stats.rpt beside a planted
  // STATS.RPt) leave no way to tell which one the control file means, and
  // choosing one would let whoever can add a name to the directory choose,
  // so that is refused as access is.
  for (const std::string& entry : entries) {
    if (entry == wanted) return entry;
  }
  std::vector<std::string> matches;
  for (const std::string& entry : entries) {
    if (sameDosName(entry, wanted)) matches.push_back(entry);
  }
  if (matches.size() > 1) {
    std::sort(matches.begin(), matches.end());
    RunError failure(errnum::PathFileAccess);
    failure.reason = "several names match it only by case";
    failure.caseWanted = std::string(wanted);
    failure.caseMatches = std::move(matches);
    throw failure;
  }
  return matches.empty() ? std::string() : matches[0];
}

}  // namespace tallyrix
