#include "platform/dos_name.h"

namespace tallyrix {

namespace {
bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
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

}  // namespace tallyrix
