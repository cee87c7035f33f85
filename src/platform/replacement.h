#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace tallyrix {

// True when `entry` is a hidden name under which a new copy of the file
// named `name` is written: "." name ".tallyrix-" and 16 lower-case letters
// and digits.
bool isReplacementName(std::string_view entry, std::string_view name);

// A new copy of a file, written beside it under a hidden name of this
// program's own (see isReplacementName) and renamed over it once it is
// whole and on the disk, so that a reader, a failed run or a power cut
// finds the old file or the new one, never an empty or half one. An
// unfinished copy is removed when it goes.
class Replacement {
 public:
  Replacement() = default;
  ~Replacement() { abandon(); }
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  // Creates the hidden file beside `target` with O_EXCL, so that nothing
  // another user put there is opened. It takes the mode of `like` (and, for
  // root, its owner), or without one what a new file gets under the umask.
  // With `sweep`, hidden copies of `target` that a killed run left, regular
  // files of the effective user, are removed first. Returns 0 or the errno;
  // on failure nothing was created.
  int create(const std::string& target, const struct stat* like, bool sweep);

  // The new file while it is being written; -1 before create and after
  // commit or abandon.
  int fd() const { return fd_; }

  // Makes room for `bytes` first where the file system can, writes them,
  // syncs the file, renames it over the target and syncs the directory.
  // Returns 0 or the errno of the first failure; a failure before the
  // rename removes the new file and leaves the target as it was.
  int commit(std::string_view bytes);

  // Removes the new file unless it was committed; never fails.
  void abandon();

 private:
  void sweepLeftOvers() const;

  int dirFd_ = -1;
  bool dirSyncable_ = false;
  int fd_ = -1;
  std::string name_;
  std::string hidden_;
};

// Writes `bytes` over what the open file `fd` holds, for a file that cannot
// be replaced by a new one (a link, a file of several names, a device): a
// regular file gets its whole room first, so that a full disk refuses the
// write before a byte of the old text is lost, and is cut to the new length
// and synced. Returns 0 or the errno.
int writeInPlace(int fd, std::string_view bytes);

// Whether the effective user may replace the file: it needs write access
// and, for root too, at least one write bit, as DOS keeps a read-only file.
// Returns 0, or the errno that refuses it (EACCES, EROFS, ...).
int replaceableFile(const std::string& path, const struct stat& st);

// As replaceableFile, raising the refusal as RunError: 75 with its reason
// for a file without a write bit, which the sysop made read-only and which
// stays as it is for root as well.
void refuseReadOnly(const std::string& path, const struct stat& st);

// Whether a target is replaced by a new file written beside it (see
// Replacement). A link, a file with other names or a device is written in
// place instead (see writeInPlace), as is a target whose directory takes
// no new file. `existing` is the target as it stands, none when missing.
bool replacedBeside(bool isLink, const struct stat* existing);

}  // namespace tallyrix
