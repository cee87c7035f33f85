/*
 * Maps DOS names with drive letters to host paths. Each mounted drive has a host root and a
 * current directory of its own, and one drive may be current for names without a letter. driveOf
 * picks the drive for a name, pathOnDrive resolves the rest against that drive's directory, and
 * underRoot puts the result below the root. A directory change takes two steps: planChangeDir
 * works it out without changing anything, and changedDir then records it.
 */
#include "platform/drive_map.h"

#include <cstring>
#include <vector>

#include "platform/dos_name.h"

namespace tallyrix {

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isSeparator(char c) { return c == '\\' || c == '/'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The entry with each ":L=" (L a letter) made ";L=".
std::string withColonsAsSemicolons(std::string_view entry) {
  std::string out(entry);
  for (std::size_t i = 0; i + 2 < out.size(); ++i) {
    // One character replaces another, so the positions still to be looked at do not shift.
    if (out[i] == ':' && isLetter(out[i + 1]) && out[i + 2] == '=') out[i] = ';';
  }
  return out;
}

// Joins `base` and `rest` ("\"- or "/"-separated) into a path from a drive's
// root. "." is dropped and ".." at the root stays there, as DOS keeps a
// name from leaving its drive.
std::string drivePathOf(std::string_view base, std::string_view rest) {
  // The parts are views into `base` and `rest`, so the path is put together before either can go
  // away.
  std::vector<std::string_view> parts;
  auto add = [&parts](std::string_view text) {
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t end = start;
      while (end < text.size() && !isSeparator(text[end])) ++end;
      const std::string_view part = text.substr(start, end - start);
      if (part == "..") {
        // Going up from an empty list does nothing: base "RA/LOGS" with "..\..\..\FD" gives "FD".
        // The parts of `base` are already in the list, so a ".." in `rest` can take them off.
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      start = end + 1;
    }
  };
  add(base);
  add(rest);
  std::string path;
  for (std::string_view part : parts) {
    if (!path.empty()) path += '/';
    path += part;
  }
  // There is no leading slash, and an empty path means the drive's root.
  return path;
}

std::string underRoot(const std::string& root, const std::string& drivePath) {
  if (drivePath.empty()) return root;
  std::string path = root;
  // A root that already ends in a slash gets no second one: "/" and "RA" make "/RA", and "/srv"
  // and "RA" make "/srv/RA".
  if (path.empty() || path.back() != '/') path += '/';
  return path + drivePath;
}

}  // namespace

void DriveMap::mount(char letter, std::string root) {
  // Mounting a letter again replaces its root and puts its current directory back at the root.
  drives_[upper(letter)] = Drive{std::move(root), {}};
}

std::optional<std::string> DriveMap::mountList(std::string_view list) {
  // Entries are collected first and mounted only once the whole list has been read, so a bad entry
  // leaves the drives as they were.
  std::vector<std::pair<char, std::string>> found;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(';', start);
    if (end == std::string_view::npos) end = list.size();
    std::string_view entry = list.substr(start, end - start);
    start = end + 1;
    while (!entry.empty() && isBlank(entry.front())) entry.remove_prefix(1);
    while (!entry.empty() && isBlank(entry.back())) entry.remove_suffix(1);
    if (entry.empty()) continue;
    // The length is tested first because the other tests read the first three characters. "C=" is
    // refused as too short and "C=data" because its directory is not absolute.
    if (entry.size() < 3 || !isLetter(entry[0]) || entry[1] != '=' || entry[2] != '/') {
      return "\"" + std::string(entry) +
             "\" is not a drive letter, \"=\" and an absolute directory";
    }
    // A PATH-like list, "C=/a:D=/b", would mount C on "/a:D=/b".
    if (const std::string colonList = withColonsAsSemicolons(entry); colonList != entry) {
      return "\"" + std::string(entry) +
             "\" looks like drives separated by \":\"; separate them by \";\", as in \"" +
             colonList + "\"";
    }
    found.emplace_back(entry[0], std::string(entry.substr(2)));
  }
  // They are mounted in list order, so a letter given twice ends up on its last directory.
  for (auto& [letter, root] : found) mount(letter, std::move(root));
  return std::nullopt;
}

std::optional<std::string> DriveMap::badMount(
    const std::function<int(const std::string& root)>& problem) const {
  for (const auto& [letter, drive] : drives_) {
    // `problem` returns 0 for a usable root and otherwise an errno value, which strerror turns
    // into the end of the message. The first bad drive ends the check.
    if (const int error = problem(drive.root); error != 0) {
      return "drive " + std::string(1, letter) + ": cannot be mounted on " + drive.root + ": " +
             std::strerror(error);
    }
  }
  return std::nullopt;
}

std::map<char, std::string> DriveMap::mounts() const {
  std::map<char, std::string> out;
  for (const auto& [letter, drive] : drives_) out[letter] = drive.root;
  return out;
}

void DriveMap::setCurrentDrive(char letter) {
  letter = upper(letter);
  // A letter that is not mounted leaves no drive current, shown by 0, instead of keeping the
  // earlier one.
  current_ = drives_.contains(letter) ? letter : 0;
}

int DriveMap::driveOf(std::string_view& dosName) const {
  // A name without a drive letter belongs to the current drive, or to none when that is 0, and is
  // left as it is. The prefix is cut off only for a mounted drive; -1 reports a letter that is not
  // mounted.
  if (dosName.size() < 2 || !isLetter(dosName[0]) || dosName[1] != ':') return current_;
  const char letter = upper(dosName[0]);
  if (!drives_.contains(letter)) return -1;
  dosName.remove_prefix(2);
  return letter;
}

DriveMap::NameDrive DriveMap::driveOfName(std::string_view dosName) const {
  NameDrive out;
  std::string_view rest = dosName;
  const int drive = driveOf(rest);
  if (drive > 0) out.drive = static_cast<char>(drive);
  // driveOf gives -1 only for a name that starts with a letter and a colon, so its first character
  // can be read here.
  if (drive < 0) out.unmounted = upper(dosName[0]);
  return out;
}

void DriveMap::makeCurrent(char letter, std::string_view fromRoot) {
  // The letter is used as given, unlike in setCurrentDrive, so it has to be the upper-case letter
  // of a mounted drive.
  current_ = letter;
  drives_.at(letter).cwd = drivePathOf({}, fromRoot);
}

std::string DriveMap::pathOnDrive(const Drive& drive, std::string_view rest) {
  // A leading separator starts from the drive's root; otherwise the name continues from the
  // drive's own directory. With that at "RA/LOGS", "..\RA.LOG" becomes "RA/RA.LOG" and "\RA.LOG"
  // becomes "RA.LOG".
  const bool rooted = !rest.empty() && isSeparator(rest[0]);
  return drivePathOf(rooted ? std::string_view() : std::string_view(drive.cwd), rest);
}

std::string DriveMap::hostPath(std::string_view dosName) const {
  std::string_view rest = dosName;
  const int drive = driveOf(rest);
  // Without a mounted drive the whole name is translated as plain text, which drops an unmounted
  // letter. With D on "/srv" and its directory at "RA", "D:X.LOG" takes the other way and becomes
  // "/srv/RA/X.LOG".
  if (drive <= 0) return dosToPosix(dosName);
  const Drive& d = drives_.at(static_cast<char>(drive));
  return underRoot(d.root, pathOnDrive(d, rest));
}

DriveMap::DirChange DriveMap::planChangeDir(std::string_view dosName) const {
  DirChange change;
  change.hostPath = hostPath(dosName);
  std::string_view rest = dosName;
  const int drive = driveOf(rest);
  // For a name on no mounted drive only the host path is filled in, and changedDir then has
  // nothing to record.
  if (drive <= 0) return change;
  change.drive = static_cast<char>(drive);
  change.drivePath = pathOnDrive(drives_.at(change.drive), rest);
  // DOS changes another drive's directory without making that drive
  // current; with no drive current there is nothing to keep.
  change.movesWorkingDirectory = current_ == 0 || drive == current_;
  return change;
}

void DriveMap::changedDir(const DirChange& change) {
  if (change.drive == 0) return;
  // A change on a mounted drive makes it current only when none was; otherwise the current drive
  // stays, even if another drive's directory moved.
  if (change.movesWorkingDirectory && current_ == 0) current_ = change.drive;
  drives_.at(change.drive).cwd = change.drivePath;
}

}  // namespace tallyrix
