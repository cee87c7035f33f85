#include "platform/dos_name.h"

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
  // The directory's own order is arbitrary; taking the least in byte order
  // makes the choice the same on every run and every machine.
  const std::string* best = nullptr;
  for (const std::string& entry : entries) {
    if (entry == wanted) return entry;
    if (sameDosName(entry, wanted) && (best == nullptr || entry < *best)) best = &entry;
  }
  return best != nullptr ? *best : std::string();
}

}  // namespace tallyrix
