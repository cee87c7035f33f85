/*
 * Turns a DOS name into a host path: lookUp refuses control bytes, lets the drive mounts translate
 * the name, then has findOnDisk settle the case against the disk. That walk goes component by
 * component and lists a directory only where the given spelling is missing. No file is created and
 * no state is kept, so an answer can be outdated by the time it is used.
 */
#include "platform/name_lookup.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

#include "platform/dos_name.h"
#include "platform/host_path.h"
#include "platform/run_error.h"

namespace tallyrix {

void checkName(std::string_view name) {
  for (char c : name) {
    // Without the cast a byte such as 0xE4 would be negative where char is signed, and count as a
    // control byte.
    if (static_cast<unsigned char>(c) < 0x20) {
      RunError failure(errnum::BadFileName);
      failure.reason = "a control character in the name";
      throw failure;
    }
  }
}

std::vector<std::string> entriesOf(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* entry = ::readdir(d)) {
    std::string_view n = entry->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(d);
  return names;
}

// DOS names ignore case and files copied from a DOS machine often arrive in
// lower case. A file still to be created keeps the name the control file
// gave it.
std::string findOnDisk(const std::string& path) {
  struct stat st;
  // Any other error, such as EACCES, does not show that a name is missing, so the path goes back
  // unchanged.
  if (::stat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR)) return path;
  std::string found;
  found.reserve(path.size());
  bool looking = true;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view part(path.data() + start, end - start);
    if (looking && !part.empty() && part != "." && part != "..") {
      const std::string asWritten = found + std::string(part);
      // lstat lets a dangling link count as present under its own spelling.
      if (::lstat(asWritten.c_str(), &st) == 0) {
        found += part;
      } else {
        std::string match;
        try {
          // `found` is empty or ends in a slash here: RA/LOGS/NEW.LOG grows through Ra/ to
          // Ra/logs/, where NEW.LOG matches nothing and is kept.
          match = matchDosName(part, entriesOf(found));
        } catch (RunError& failure) {
          std::string dir = shownPath(found.empty() ? "." : found);
          if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
          failure.caseDir = std::move(dir);
          failure.hostPath = path;
          throw;
        }
        if (match.empty()) {
          looking = false;
          found += part;
        } else {
          found += match;
        }
      }
    } else {
      found += part;
    }
    if (end < path.size()) found += '/';
    start = end + 1;
  }
  return found;
}

std::string lookUp(const DriveMap& drives, std::string_view name) {
  checkName(name);
  return findOnDisk(drives.hostPath(name));
}

bool parentIsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(parentOf(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string canonicalPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

}  // namespace tallyrix
