#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tallyrix {

// DOS drive letters mounted on host directories, as a DOS emulator mounts
// them, and each drive's current directory. Without a mount a drive letter
// is dropped (see dosToPosix), so an installation without mounts resolves
// every name as it always has.
//
// One drive is current: the mounted drive whose directory holds the start
// directory, or none when no mounted drive does. The process's working
// directory is the current drive's current directory; every other mounted
// drive keeps its own, its root until a directory on it is entered.
//
// Every name on a mounted drive is resolved from that drive's root and its
// current directory here, ".." included, before the host sees it: the host
// would resolve ".." from wherever the working directory is and so could
// leave the drive, as DOS never lets a name do.
class DriveMap {
 public:
  // Mounts `letter` (either case) on the host directory `root`; a later
  // mount of the same letter replaces the earlier one.
  void mount(char letter, std::string root);
  // Adds the mounts of a list such as "C=/srv/bbs/c; D=/mnt/d" (blanks
  // around an entry are dropped, empty entries skipped). Returns an
  // explanation when an entry is not LETTER=DIR with an absolute DIR, or
  // holds ":L=" as a list separated by ":" would; nothing is mounted then.
  std::optional<std::string> mountList(std::string_view list);
  // Explains the first mount whose directory cannot be one: `problem`
  // gives the errno value that looking at a root found (ENOTDIR for a
  // file), or 0 for a directory.
  std::optional<std::string> badMount(
      const std::function<int(const std::string& root)>& problem) const;
  bool empty() const { return drives_.empty(); }
  // The mounted drives, by upper-case letter, with their host directories.
  std::map<char, std::string> mounts() const;

  // Makes current the mounted drive whose root holds `startDir` (the
  // deepest such root), with `startDir` as its current directory; both are
  // compared as canonical absolute paths, as `canonical` makes them
  // (realpath; an empty result means no such path).
  template <typename Canonical>
  void chooseCurrentDrive(const std::string& startDir, Canonical&& canonical);
  void setCurrentDrive(char letter);
  // The current drive's upper-case letter, or 0 when none is mounted.
  char currentDrive() const { return current_; }

  // Which drive a DOS name is on: the mounted drive of its letter, or the
  // current drive for a name without one (0: none); and its letter when no
  // drive of that letter is mounted (0: none), upper case.
  struct NameDrive {
    char drive = 0;
    char unmounted = 0;
  };
  NameDrive driveOfName(std::string_view dosName) const;

  // The host path a DOS name means. A name on a mounted drive (with no
  // letter: on the current one) is absolute, from the drive's root when it
  // starts with "\" and else from the drive's current directory, and no
  // ".." takes it above the drive's root. Any other name is dosToPosix's,
  // relative to the working directory unless it is rooted.
  std::string hostPath(std::string_view dosName) const;

  // What entering the directory `dosName` means: the host directory to
  // check, and whether it becomes the working directory (false when it is
  // on another mounted drive than the current one, whose own current
  // directory changes instead).
  struct DirChange {
    std::string hostPath;
    bool movesWorkingDirectory = true;
    char drive = 0;         // the mounted drive entered, or 0
    std::string drivePath;  // the directory on that drive, from its root
  };
  DirChange planChangeDir(std::string_view dosName) const;
  // Records a change that succeeded. Entering a mounted drive while no
  // drive is current makes it the current one.
  void changedDir(const DirChange& change);

 private:
  struct Drive {
    std::string root;
    std::string cwd;  // from the root, "/"-separated; empty at the root
  };
  // The mounted drive a name names (0 for none) and the rest of the name.
  int driveOf(std::string_view& dosName) const;
  // Where `rest` (a name without its drive letter) is on `drive`, from
  // its root.
  static std::string pathOnDrive(const Drive& drive, std::string_view rest);
  void makeCurrent(char letter, std::string_view fromRoot);

  std::map<char, Drive> drives_;
  char current_ = 0;
};

template <typename Canonical>
void DriveMap::chooseCurrentDrive(const std::string& startDir, Canonical&& canonical) {
  const std::string start = canonical(startDir);
  char best = 0;
  std::size_t bestSize = 0;
  current_ = 0;
  if (start.empty()) return;
  for (const auto& [letter, drive] : drives_) {
    std::string root = canonical(drive.root);
    if (root.empty()) continue;
    // The host's root holds every directory; it stays "" here.
    if (root.back() == '/') root.pop_back();
    const bool holds =
        start == root || root.empty() || (start.starts_with(root) && start[root.size()] == '/');
    if (holds && (best == 0 || root.size() > bestSize)) {
      best = letter;
      bestSize = root.size();
    }
  }
  if (best != 0) makeCurrent(best, std::string_view(start).substr(bestSize));
}

}  // namespace tallyrix
