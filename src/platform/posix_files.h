#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string_view>

#include "platform/drive_map.h"
#include "platform/files.h"
#include "platform/processors.h"
#include "platform/read_progress.h"

namespace tallyrix {

// Files on the real file system, tying together the layer's policies, each
// in its own file:
// - name lookup (name_lookup.h): DOS names are translated through the drive
//   mounts (see drive_map.h; without any, by dosToPosix) and each path
//   component that does not exist as written is looked up case-insensitively
//   in its directory; several entries that match only by case fail with 75.
//   The current drive is chosen from the working directory at construction.
// - shared-directory trust (dir_trust.h): in a directory that group or
//   others may write to, a file is written only through a link owned by the
//   effective user or the directory's owner, only when it is a regular file
//   of one of them with no other links, or /dev/null; anything else fails
//   with 75. The control file is opened only as a regular file that nobody
//   else can have put where it is (see Files::openControl).
// - whole-file replacement (replacement.h): the report and its copy are kept
//   until close, then written beside their target, synced and renamed over
//   it, or where that cannot serve written over it in place with their room
//   made first; a full disk leaves the old file whole. A file to replace
//   that the effective user may not write, or that has no write bit, fails
//   with 75.
// - appends (append_file.h): synced at close; a partly failed append is
//   taken back only when nobody appended after it. An append to a log read
//   in this run writes nothing when the name now means another file.
// Reading, read ahead and read aside, is in posix_reading.cpp, the run's
// lock in posix_run_lock.cpp. Failures carry the DOS name, the host path
// (see host_path.h) and the operating system's reason.
class PosixFiles : public Files {
 public:
  explicit PosixFiles(DriveMap drives = {});
  ~PosixFiles() override;

  // Where to say that a 0x1A byte ended a file before its physical end;
  // nothing is said without one.
  void setWarnings(std::ostream* warnings);
  // Kept up to date while a file is read; none without one.
  void setProgress(ReadProgress* progress);
  // Regular files of this size or more are read ahead (see read_ahead.h).
  static constexpr std::uint64_t kReadAheadFrom = 4 * 1024 * 1024;
  void setReadAheadFrom(std::uint64_t bytes);
  // A file's lines are counted in parts on threads of their own (see
  // PartedCount) with a share of at least this many bytes each.
  void setLeastShare(std::uint64_t bytes);
  // On a single processor a second thread buys nothing but its hand-offs:
  // with one processor usable, every file is then read on the run's own
  // thread, neither ahead nor aside (openReadAside opens nothing).
  void fitThreadsTo(const Processors& processors);

  FileId openRead(std::string_view name) override;
  FileId openReplace(std::string_view name) override;
  FileId openAppend(std::string_view name) override;
  bool nextLine(FileId file, std::string_view& line) override;
  std::size_t nextLines(FileId file, std::span<std::string_view> lines) override;
  std::span<const std::string_view> nextBatch(FileId file,
                                              std::span<std::string_view> room) override;
  void write(FileId file, std::string_view bytes) override;
  bool lacksFinalLineEnd(FileId file) override;
  ReadFacts readFacts(FileId file) override;
  std::string writtenPath(FileId file) override;
  LogIdentity identify(FileId file) override;
  std::uint64_t digestOf(FileId file, std::uint64_t from, std::uint64_t to) override;
  bool startAt(FileId file, std::uint64_t offset, bool skipStampLineEnd) override;
  TextEnd textEnd(FileId file) override;
  void close(FileId file) override;
  void closeAll() override;
  void changeDir(std::string_view dir) override;
  // Locks the directory that holds the control file, which outlives any
  // save of the file itself. Where the file system keeps no locks, says so
  // on the diagnostics and lets the run go on.
  bool lockRun(std::string_view controlName) override;
  FileId openControl(std::string_view name) override;
  AsideRead openReadAside(std::string_view name) override;
  ByteRanges* rangesOf(FileId file) override;
  bool takeAsRead(FileId file, std::string_view name) override;
  void searchLongLinesFor(std::span<const std::string_view> texts) override;

  // Where the layer says what it left undone without failing (a stamp line
  // not written); standard error unless set.
  void setDiagnostics(std::ostream& diagnostics);

  static constexpr int kLockWaitMilliseconds = 3000;
  static constexpr int kLockRetryMilliseconds = 100;
  // In place of flock(2) and of the wait above, for the tests of what a run
  // does when the lock is refused or held.
  void setLockCall(int (*lock)(int fd, int operation));
  void setLockWait(int milliseconds);
  [[noreturn]] void failPastEnd(FileId file) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tallyrix
